// The stream layer over arbitrary bytes. The first byte chooses the codec (low four bits), the
// read block size (the next three) and whether the bytes come through a pipe or a memory file (the
// top bit); the rest is the input.
//
// Decoding the whole input at once (the input ending there) gives the characters before the first
// invalid sequence and its place, for our own codecs and ISO-8859-1 exactly those of a plain model
// decoder; the characters re-encode to the bytes before that place, or for codesets that write a
// character in more than one way to bytes that decode to them again. Reading the input through
// readDescriptor in small blocks gives the same characters, then the input's failure exactly there
// (again on the next demand), and reads at most a block ahead of the characters demanded. The same
// bytes read as 32-bit code points go through the encoder, which stops exactly at the first
// character the codec cannot represent, and what it wrote decodes back (in CP1258, which joins a
// letter and a combining mark it is given apart, at least without failure).
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.hpp"
#include "TextStream.hpp"

using tavik::Text;
using tavik::TextView;

namespace {

using FuzzCheck::require;

enum class Model {
  Utf8,
  Utf16Le,
  Utf16Be,
  Utf16Mark,
  Utf32Le,
  Utf32Be,
  Utf32Mark,
  Ascii,
  Latin1,
  None
};

// Where the characters decoded go back through the encoder.
enum class Reencoding {
  Bytes,       // to the very bytes decoded
  Characters,  // to bytes that decode to the same characters
  UpToEscape,  // as Characters, up to the first escape character (see reencodable)
};

struct CodecCase {
  const char* name;
  Model model;
  Reencoding reencoding;
  bool joinsMarks;  // decodes a letter and a combining mark encoded apart as one character
};

const CodecCase codecCases[] = {
    {"UTF-8", Model::Utf8, Reencoding::Bytes, false},
    {"UTF-16LE", Model::Utf16Le, Reencoding::Bytes, false},
    {"UTF-16BE", Model::Utf16Be, Reencoding::Bytes, false},
    {"UTF-16", Model::Utf16Mark, Reencoding::Bytes, false},
    {"UTF-32LE", Model::Utf32Le, Reencoding::Bytes, false},
    {"UTF-32BE", Model::Utf32Be, Reencoding::Bytes, false},
    {"UTF-32", Model::Utf32Mark, Reencoding::Bytes, false},
    {"ASCII", Model::Ascii, Reencoding::Bytes, false},
    {"ISO-8859-1", Model::Latin1, Reencoding::Bytes, false},
    {"EUC-JP", Model::None, Reencoding::Bytes, false},
    {"ISO-2022-JP", Model::None, Reencoding::UpToEscape, false},
    // Holds a letter back until the next byte shows whether a combining mark joins it.
    {"CP1258", Model::None, Reencoding::Characters, true},
};
constexpr std::size_t codecCount = std::size(codecCases);
constexpr std::size_t blockSizes[] = {1, 2, 3, 4, 5, 6, 7, 64};

std::shared_ptr<const TextStream::Codec> codecOf(std::size_t index) {
  static const auto codecs = [] {
    std::vector<std::shared_ptr<const TextStream::Codec>> all;
    for (const CodecCase& c : codecCases) {
      all.push_back(c.model == Model::Ascii ? TextStream::asciiCodec()
                                            : TextStream::codecFor(c.name));
    }
    return all;
  }();
  return codecs[index];
}

bool isScalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// ---- Model decoders ------------------------------------------------------------------------

struct Decoded {
  Text chars;
  std::vector<std::size_t> ends;  // the byte offset after each character (models only)
  std::size_t place = 0;          // bytes before the first invalid or incomplete sequence
  bool failed = false;
};

std::uint8_t byteAt(std::string_view bytes, std::size_t i) {
  return static_cast<std::uint8_t>(bytes[i]);
}

std::string utf8Of(char32_t c) {
  auto b = [](std::uint32_t v) { return static_cast<char>(v); };
  if (c < 0x80) return {b(c)};
  if (c < 0x800) return {b(0xC0 | c >> 6), b(0x80 | (c & 0x3F))};
  if (c < 0x10000) return {b(0xE0 | c >> 12), b(0x80 | (c >> 6 & 0x3F)), b(0x80 | (c & 0x3F))};
  return {b(0xF0 | c >> 18), b(0x80 | (c >> 12 & 0x3F)), b(0x80 | (c >> 6 & 0x3F)),
          b(0x80 | (c & 0x3F))};
}

// The character whose UTF-8 form begins at bytes[i] and its length: the bits by the lead byte's
// pattern, valid when they make a scalar value whose own encoding is these very bytes.
std::optional<std::pair<char32_t, std::size_t>> utf8At(std::string_view bytes, std::size_t i) {
  std::uint8_t lead = byteAt(bytes, i);
  std::size_t length = lead < 0x80             ? 1
                       : (lead & 0xE0) == 0xC0 ? 2
                       : (lead & 0xF0) == 0xE0 ? 3
                       : (lead & 0xF8) == 0xF0 ? 4
                                               : 0;
  if (length == 0 || i + length > bytes.size()) return std::nullopt;
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if ((byteAt(bytes, i + k) & 0xC0) != 0x80) return std::nullopt;
    c = c << 6 | (byteAt(bytes, i + k) & 0x3F);
  }
  if (!isScalar(c) || utf8Of(c) != bytes.substr(i, length)) return std::nullopt;
  return std::pair{c, length};
}

std::uint32_t unitAt(std::string_view bytes, std::size_t i, std::size_t width, bool little) {
  std::uint32_t unit = 0;
  for (std::size_t k = 0; k < width; ++k) {
    unit = unit << 8 | byteAt(bytes, little ? i + width - 1 - k : i + k);
  }
  return unit;
}

// UTF-16 and UTF-32 without byte order read little-endian only after a little-endian mark.
bool readsLittle(Model model, std::string_view bytes) {
  switch (model) {
    case Model::Utf16Le:
    case Model::Utf32Le:
      return true;
    case Model::Utf16Mark:
      return bytes.substr(0, 2) == "\xFF\xFE";
    case Model::Utf32Mark:
      return bytes.substr(0, 4) == std::string_view("\xFF\xFE\0\0", 4);
    default:
      return false;
  }
}

// The next character at bytes[i] and its length in bytes, by the model; nothing when the bytes
// there are invalid or incomplete.
std::optional<std::pair<char32_t, std::size_t>> modelAt(Model model, bool little,
                                                        std::string_view bytes, std::size_t i) {
  std::size_t left = bytes.size() - i;
  switch (model) {
    case Model::Utf8:
      return utf8At(bytes, i);
    case Model::Utf16Le:
    case Model::Utf16Be:
    case Model::Utf16Mark: {
      if (left < 2) return std::nullopt;
      char32_t high = unitAt(bytes, i, 2, little);
      if (high < 0xD800 || high > 0xDFFF) return std::pair{high, std::size_t{2}};
      if (high > 0xDBFF || left < 4) return std::nullopt;
      char32_t low = unitAt(bytes, i + 2, 2, little);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      return std::pair{0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00), std::size_t{4}};
    }
    case Model::Utf32Le:
    case Model::Utf32Be:
    case Model::Utf32Mark: {
      if (left < 4) return std::nullopt;
      char32_t c = unitAt(bytes, i, 4, little);
      if (!isScalar(c)) return std::nullopt;
      return std::pair{c, std::size_t{4}};
    }
    case Model::Ascii:
      if (byteAt(bytes, i) >= 0x80) return std::nullopt;
      return std::pair{char32_t{byteAt(bytes, i)}, std::size_t{1}};
    case Model::Latin1:
      return std::pair{char32_t{byteAt(bytes, i)}, std::size_t{1}};
    case Model::None:
      break;
  }
  return std::nullopt;
}

Decoded modelDecode(Model model, std::string_view bytes) {
  Decoded decoded;
  bool little = readsLittle(model, bytes);
  while (decoded.place < bytes.size()) {
    auto next = modelAt(model, little, bytes, decoded.place);
    if (!next) {
      decoded.failed = true;
      break;
    }
    decoded.chars.push_back(next->first);
    decoded.place += next->second;
    decoded.ends.push_back(decoded.place);
  }
  return decoded;
}

// The index of the first character the model's codec cannot represent.
std::size_t modelEncodable(Model model, TextView chars) {
  std::size_t i = 0;
  auto representable = [model](char32_t c) {
    return model == Model::Ascii ? c < 0x80 : model == Model::Latin1 ? c <= 0xFF : isScalar(c);
  };
  while (i < chars.size() && representable(chars[i])) ++i;
  return i;
}

// ---- Whole-buffer decoding and re-encoding -------------------------------------------------

Decoded decodeWhole(const TextStream::Codec& codec, std::string_view bytes) {
  Decoded decoded;
  auto decoder = codec.decoder();
  TextStream::Decoder::Step step = decoder->decode(bytes, decoded.chars);
  if (!step.invalid) decoder->finish(decoded.chars);
  decoded.place = step.consumed;
  decoded.failed = step.invalid || step.consumed < bytes.size();
  return decoded;
}

// Byte-order-free forms write big-endian without a mark, so the marked little-endian text
// re-encodes in the little-endian form, and any written text reads back in the big-endian one.
std::shared_ptr<const TextStream::Codec> reencodingCodec(std::size_t index,
                                                         std::string_view bytes) {
  Model model = codecCases[index].model;
  if (model == Model::Utf16Mark)
    return TextStream::codecFor(readsLittle(model, bytes) ? "UTF-16LE" : "UTF-16BE");
  if (model == Model::Utf32Mark)
    return TextStream::codecFor(readsLittle(model, bytes) ? "UTF-32LE" : "UTF-32BE");
  return codecOf(index);
}

// A stateful codeset's decoder passes an escape character that begins no escape sequence through
// as a character, but the encoder does not write one, as alone it would begin one: such a
// codeset re-encodes the decoded characters up to the first escape character.
std::size_t reencodable(std::size_t index, TextView chars) {
  return codecCases[index].reencoding != Reencoding::UpToEscape
             ? chars.size()
             : std::min(chars.find(U'\x1b'), chars.size());
}

void checkWholeDecode(std::size_t index, std::string_view bytes, const Decoded& whole) {
  const CodecCase& c = codecCases[index];
  require(whole.place <= bytes.size(), "the failing place lies within the input");
  if (c.model != Model::None) {
    Decoded model = modelDecode(c.model, bytes);
    require(whole.chars == model.chars, "whole-buffer decoding gives the model's characters");
    require(whole.place == model.place && whole.failed == model.failed,
            "whole-buffer decoding fails exactly where the model does");
  }
  std::string written;
  auto encoder = reencodingCodec(index, bytes)->encoder();
  const std::size_t encoded = encoder->encode(whole.chars, written);
  require(encoded == reencodable(index, whole.chars), "every decoded character re-encodes");
  if (c.reencoding == Reencoding::Bytes) {
    require(written == bytes.substr(0, whole.place),
            "decoded characters re-encode to the bytes before the failing place");
  } else {
    Decoded again = decodeWhole(*codecOf(index), written);
    require(!again.failed && again.chars == TextView(whole.chars).substr(0, encoded),
            "re-encoded characters decode to the same characters");
  }
}

// ---- Reading in blocks ---------------------------------------------------------------------

// The input behind a descriptor, and a second descriptor on it that tells how much was read.
struct Input {
  int fd = -1;
  int probe = -1;
  bool pipe = false;
  std::size_t size = 0;

  ~Input() {
    if (probe >= 0) ::close(probe);
  }
  std::size_t bytesRead() const {
    if (!pipe) return static_cast<std::size_t>(::lseek(probe, 0, SEEK_CUR));
    int waiting = 0;
    ::ioctl(probe, FIONREAD, &waiting);
    return size - static_cast<std::size_t>(waiting);
  }
};

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    require(written > 0, "the input is written");
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

constexpr std::size_t pipeCapacity = 65536;

// A pipe that already holds the whole input and is closed for writing, or a memory file.
void openInput(Input& input, std::string_view bytes, bool pipe) {
  input.size = bytes.size();
  input.pipe = pipe && bytes.size() <= pipeCapacity;
  if (input.pipe) {
    int ends[2];
    require(::pipe2(ends, O_CLOEXEC) == 0, "a pipe opens");
    writeAll(ends[1], bytes);
    ::close(ends[1]);
    input.fd = ends[0];
  } else {
    input.fd = ::memfd_create("fuzz_streams", MFD_CLOEXEC);
    require(input.fd >= 0, "a memory file opens");
    writeAll(input.fd, bytes);
    ::lseek(input.fd, 0, SEEK_SET);
  }
  input.probe = ::dup(input.fd);
  require(input.probe >= 0, "the probe descriptor opens");
}

bool isInputFailure(const TextStream::Failure& failure) {
  return failure.name == U"<fuzz>" && failure.operation == "hGetContents" &&
         failure.kind == "invalid argument" && failure.reason == "invalid byte sequence";
}

void checkBlockReading(std::size_t index, std::string_view bytes, const Decoded& whole,
                       std::size_t blockSize, bool pipe) {
  Decoded model;
  bool knowsEnds = codecCases[index].model != Model::None;
  if (knowsEnds) model = modelDecode(codecCases[index].model, bytes);
  Input input;
  openInput(input, bytes, pipe);
  TextStream::useCodec(codecOf(index));
  TextChunks::ChunkPtr chunk = TextStream::readDescriptor(input.fd, U"<fuzz>", true, blockSize);
  require(input.bytesRead() == 0, "nothing is read before the text is demanded");
  Text chars;
  bool failed = false;
  for (;;) {
    TextChunks::ChunkPtr next;
    try {
      next = chunk->next();
    } catch (const TextStream::Failure& failure) {
      require(isInputFailure(failure), "the failure is the invalid byte sequence of the input");
      try {
        (void)chunk->next();
        FuzzCheck::fail("the failure is met again by the next demand");
      } catch (const TextStream::Failure& again) {
        require(isInputFailure(again), "the failure is met again by the next demand");
      }
      failed = true;
      break;
    }
    if (!next) break;
    require(!next->chars().empty(), "every chunk holds characters");
    chars += next->chars();
    require(chars.size() <= whole.chars.size(), "blocks give no more characters than the whole");
    require(!knowsEnds || input.bytesRead() <= model.ends[chars.size() - 1] + blockSize + 3,
            "a block is read only when the characters before it are demanded");
    chunk = std::move(next);
  }
  require(chars == whole.chars, "blocks give the characters of the whole-buffer decode");
  require(failed == whole.failed, "blocks fail exactly when the whole-buffer decode does");
}

// ---- Encoding ------------------------------------------------------------------------------

void checkEncoding(std::size_t index, std::string_view bytes) {
  Text chars;
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) chars.push_back(unitAt(bytes, i, 4, true));
  const CodecCase& c = codecCases[index];
  std::string written;
  std::size_t encoded = codecOf(index)->encoder()->encode(chars, written);
  require(encoded <= chars.size(), "the encoder encodes no more than it is given");
  if (c.model != Model::None) {
    require(encoded == modelEncodable(c.model, chars),
            "the encoder stops exactly at the first character it cannot represent");
  } else if (encoded < chars.size()) {
    std::string alone;
    require(codecOf(index)->encoder()->encode(TextView(chars).substr(encoded, 1), alone) == 0,
            "the encoder stops only at a character it cannot represent");
  }
  auto reader = c.model == Model::Utf16Mark   ? TextStream::codecFor("UTF-16BE")
                : c.model == Model::Utf32Mark ? TextStream::codecFor("UTF-32BE")
                                              : codecOf(index);
  TextView taken = TextView(chars).substr(0, encoded);
  Decoded back = decodeWhole(*reader, written);
  require(!back.failed, "what the encoder wrote decodes");
  require(c.joinsMarks || back.chars == taken,
          "what the encoder wrote decodes to the characters it encoded");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t index = (data[0] & 0x0F) % codecCount;
  std::size_t blockSize = blockSizes[(data[0] >> 4) & 0x07];
  bool pipe = (data[0] & 0x80) != 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  Decoded whole = decodeWhole(*codecOf(index), bytes);
  checkWholeDecode(index, bytes, whole);
  checkBlockReading(index, bytes, whole, blockSize, pipe);
  checkEncoding(index, bytes);
  return 0;
}
