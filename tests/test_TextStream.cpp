// The stream layer through its own interface: codecs, argument decoding, the lazy reader, the
// line writer, byte sinks and failure descriptions.
#include "TextStream.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iconv.h>

#include <bit>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ProcessSupport.hpp"

using tavik::asciiText;
using tavik::Text;
using tavik::TextView;

namespace {

using process_support::Pipe;
using process_support::TempDir;
using TextStream::ByteSink;
using TextStream::ChunkPtr;
using TextStream::Failure;
using TextStream::LineWriter;

// Selects a codec for one test and goes back to UTF-8 afterwards.
class UsingCodec {
 public:
  // The codec in use belongs to the stream layer as a whole, not to an object handed around, so it
  // governs every name and stream handled while the guard lives.
  explicit UsingCodec(std::string_view codeset) {
    TextStream::useCodec(TextStream::codecFor(codeset));
  }
  // This sets UTF-8 by name instead of remembering what was in use before. Guards in one scope may
  // therefore follow each other, the latest one ruling, and after the last has gone UTF-8 stands.
  // A guard ending inside another's life would leave UTF-8 in force, not the outer codec.
  ~UsingCodec() { TextStream::useCodec(TextStream::codecFor("UTF-8")); }
};

// Taking int values lets bytes above 0x7f and zero bytes be listed without casts. {'a', 0} gives
// two bytes, where the literal "a\0" turned into a string would stop at the zero.
std::string bytesOf(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes += static_cast<char>(v);
  return bytes;
}

// The characters of a chain up to its end or its failure.
struct Collected {
  Text chars;
  // Empty when the chain ended with a null pointer, set when a step of it threw.
  std::optional<Failure> failure;
};

Collected collect(ChunkPtr chunk) {
  Collected result;
  try {
    // The characters of a chunk are appended before the next one is asked for, so when next()
    // throws, everything delivered ahead of the failure is already in the result.
    for (; chunk; chunk = chunk->next()) result.chars += chunk->chars();
  } catch (const Failure& failure) {
    result.failure = failure;
  }
  return result;
}

// The errno kept in Failure::error is not compared here; tests that care about it check it
// themselves. The four checks are EXPECTs, so one mismatch does not hide the others.
void expectFailure(const Failure& f, const Text& name, const std::string& operation,
                   const std::string& kind, const std::string& reason) {
  EXPECT_EQ(f.name, name);
  EXPECT_EQ(f.operation, operation);
  EXPECT_EQ(f.kind, kind);
  EXPECT_EQ(f.reason, reason);
}

// ---- Codec choice ------------------------------------------------------------------------

TEST(TextStreamCodec, ChoiceByNormalisedName) {
  // Case and hyphens do not matter for the Unicode codecs: "u-t-f-8" and "utf8" both give "UTF-8".
  // Other names go to iconv with their spelling kept, UTF-7 among them, and a name iconv does not
  // know ends as ASCII.
  const std::pair<const char*, const char*> cases[] = {
      {"UTF-8", "UTF-8"},
      {"utf8", "UTF-8"},
      {"u-t-f-8", "UTF-8"},
      {"UTF-16", "UTF-16"},
      {"utf-16le", "UTF-16LE"},
      {"UTF16BE", "UTF-16BE"},
      {"UTF-32", "UTF-32"},
      {"Utf-32-Le", "UTF-32LE"},
      {"UTF-32BE", "UTF-32BE"},
      {"ISO-8859-1", "iconv ISO-8859-1"},
      {"ANSI_X3.4-1968", "iconv ANSI_X3.4-1968"},
      {"UTF-7", "iconv UTF-7"},
      {"NO-SUCH-CODESET", "ASCII"},
  };
  for (const auto& [codeset, expected] : cases) {
    EXPECT_EQ(TextStream::codecFor(codeset)->name(), expected) << codeset;
  }
}

// ---- Decoding ----------------------------------------------------------------------------

struct DecodeCase {
  const char* codeset;
  std::string bytes;
  Text chars;            // decoded before the stop, the input ending there unless it is invalid
  std::size_t consumed;  // bytes decoded
  bool invalid;          // stopped at an invalid sequence (else at an incomplete one or the end)
};

// Each case runs a fresh decoder over the whole input at once. Splitting input over several reads
// is left to the TextStreamInput tests.
TEST(TextStreamCodec, Decoding) {
  // Invalid and incomplete are told apart: "ab\xed\xa0\x80" holds an encoded surrogate and stops
  // as invalid after 2 bytes, while "ab\xe2\x82" also stops after 2 but may still be completed. A
  // byte-order mark is kept as U+FEFF, and UTF-16 or UTF-32 without one is read as big-endian.
  // Some literals are split because a hex escape would swallow a following letter such as b or c.
  const DecodeCase cases[] = {
      {"UTF-8", "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", U"a\u00e9\u20ac\U0001F600", 10, false},
      {"UTF-8", "\xef\xbb\xbfx", U"\ufeffx", 4, false},
      {"UTF-8", "\xed\x9f\xbf\xee\x80\x80\xf4\x8f\xbf\xbf", U"\ud7ff\ue000\U0010FFFF", 10, false},
      {"UTF-8", "a\r\n", U"a\r\n", 3, false},
      {"UTF-8", "\xc0\x80", U"", 0, true},
      {"UTF-8", "a\xc1\xbf", U"a", 1, true},
      {"UTF-8", "\xe0\x9f\xbf", U"", 0, true},
      {"UTF-8", "\xf0\x8f\xbf\xbf", U"", 0, true},
      {"UTF-8", "ab\xed\xa0\x80", U"ab", 2, true},
      {"UTF-8", "\xf4\x90\x80\x80", U"", 0, true},
      {"UTF-8", "\xf5\x80\x80\x80", U"", 0, true},
      {"UTF-8", "\x80", U"", 0, true},
      {"UTF-8", "\xe2\x28\xa1", U"", 0, true},
      {"UTF-8", "\xff", U"", 0, true},
      {"UTF-8", "ab\xe2\x82", U"ab", 2, false},
      {"UTF-8", "\xf0\x9f\x98", U"", 0, false},
      {"UTF-8", std::string(20, 'a') + "\xff" + std::string(20, 'b'), Text(20, U'a'), 20, true},
      {"UTF-16LE", bytesOf({'a', 0, 0x3d, 0xd8, 0x00, 0xde}), U"a\U0001F600", 6, false},
      {"UTF-16LE", bytesOf({0x00, 0xdc}), U"", 0, true},
      {"UTF-16LE", bytesOf({0x3d, 0xd8, 'a', 0}), U"", 0, true},
      {"UTF-16LE", bytesOf({'a', 0, 0x3d, 0xd8}), U"a", 2, false},
      {"UTF-16LE", bytesOf({'a', 0, 'b'}), U"a", 2, false},
      {"UTF-16BE", bytesOf({0, 'a', 0xd8, 0x3d, 0xde, 0x00}), U"a\U0001F600", 6, false},
      {"UTF-16", bytesOf({0xff, 0xfe, 'a', 0}), U"\ufeffa", 4, false},
      {"UTF-16", bytesOf({0xfe, 0xff, 0, 'a'}), U"\ufeffa", 4, false},
      {"UTF-16", bytesOf({0, 'a'}), U"a", 2, false},
      {"UTF-32LE", bytesOf({'a', 0, 0, 0, 0x00, 0xf6, 0x01, 0}), U"a\U0001F600", 8, false},
      {"UTF-32LE", bytesOf({0, 0xd8, 0, 0}), U"", 0, true},
      {"UTF-32LE", bytesOf({0, 0, 0x11, 0}), U"", 0, true},
      {"UTF-32LE", bytesOf({'a', 0, 0}), U"", 0, false},
      {"UTF-32BE", bytesOf({0, 0, 0, 'a'}), U"a", 4, false},
      {"UTF-32", bytesOf({0xff, 0xfe, 0, 0, 'a', 0, 0, 0}), U"\ufeffa", 8, false},
      {"UTF-32", bytesOf({0, 0, 0, 'a'}), U"a", 4, false},
      {"ISO-8859-1", "\xe9\xff", U"\u00e9\u00ff", 2, false},
      {"ANSI_X3.4-1968", "a\xe9", U"a", 1, true},
      {"EUC-JP", "a\xa4\xa2\xa4", U"a\u3042", 3, false},
      {"ISO-2022-JP", "\x1b$B$\"\x1b(Bb", U"\u3042b", 9, false},
      {"NO-SUCH-CODESET", "a\x80", U"a", 1, true},
      // A letter waits for a combining mark that may join it: the end of the input or an invalid
      // sequence after it gives it alone.
      {"CP1258", "a", U"a", 1, false},
      {"CP1258", "ab", U"ab", 2, false},
      {"CP1258",
       "a\xcc"
       "b",
       U"\u00e0b", 3, false},
      {"CP1258", "\xc3\xcc", U"\u1eb0", 2, false},
      {"CP1258", "q\xcc", U"q\u0300", 2, false},
      {"CP1258",
       "ab\x81"
       "c",
       U"ab", 2, true},
      {"TCVN5712-1", "a", U"a", 1, false},
      {"TCVN5712-1", "\x01", U"\u00da", 1, false},
      {"TCVN5712-1", "ea\xb3", U"e\u00e1", 3, false},
      {"CP1255", "\xe0", U"\u05d0", 1, false},
      {"CP1255", "\xe0\xc8", U"\ufb2f", 2, false},
      {"CP1255", "\xe9\xff", U"\u05d9", 1, true},
      // A vowel sign written before its consonant comes after it.
      {"TSCII", "\xa6", U"\u0bc6", 1, false},
      {"TSCII", "\xa6\xb8", U"\u0b95\u0bc6", 2, false},
      {"TSCII", "\x8a", U"\u0bb8\u0bcd", 1, false},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.codeset << " " << testing::PrintToString(c.bytes));
    Text out;
    // A decoder may hold state, such as a letter awaiting its mark or a byte order, so it is not
    // shared between cases.
    auto decoder = TextStream::codecFor(c.codeset)->decoder();
    auto step = decoder->decode(c.bytes, out);
    // finish() gives out what the decoder still holds at the end of the input. After an invalid
    // sequence decode() must have given it out already: for CP1258 "ab\x81c" the b is expected
    // without any call to finish().
    if (!step.invalid) decoder->finish(out);
    EXPECT_EQ(out, c.chars);
    EXPECT_EQ(step.consumed, c.consumed);
    // For CP1258 "a" the byte counts as consumed by decode() even if the letter itself comes only
    // from finish(); a truncated sequence, in contrast, is not counted.
    EXPECT_EQ(step.invalid, c.invalid);
  }
}

// ---- Encoding ----------------------------------------------------------------------------

struct EncodeCase {
  const char* codeset;
  Text chars;
  std::string bytes;    // the encoding up to the stop
  std::size_t encoded;  // characters encoded
};

TEST(TextStreamCodec, Encoding) {
  // Encoding stops in front of the first character the codeset cannot hold and returns how many
  // went before it. U"ab\xdcff" followed by c gives the bytes "ab" and the count 2; the c is not
  // reached.
  const EncodeCase cases[] = {
      {"UTF-8", U"a\u00e9\u20ac\U0001F600", "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", 4},
      {"UTF-8",
       U"ab\xdcff"
       U"c",
       "ab", 2},
      {"UTF-8", U"\xd800", "", 0},
      {"UTF-8", Text{U'a', char32_t{0x110000}}, "a", 1},
      {"UTF-16LE", U"a\U0001F600", bytesOf({'a', 0, 0x3d, 0xd8, 0x00, 0xde}), 2},
      {"UTF-16BE", U"a\U0001F600", bytesOf({0, 'a', 0xd8, 0x3d, 0xde, 0x00}), 2},
      {"UTF-16", U"a", bytesOf({0, 'a'}), 1},
      {"UTF-16BE", U"a\xdc80", bytesOf({0, 'a'}), 1},
      {"UTF-32LE", U"a\U0001F600", bytesOf({'a', 0, 0, 0, 0x00, 0xf6, 0x01, 0}), 2},
      {"UTF-32BE", U"a\xdfff", bytesOf({0, 0, 0, 'a'}), 1},
      {"UTF-32", U"a", bytesOf({0, 0, 0, 'a'}), 1},
      {"ISO-8859-1", U"\u00e9\u20ac", "\xe9", 1},
      {"ANSI_X3.4-1968", U"a\u00e9", "a", 1},
      {"EUC-JP", U"\u3042\xdcff", "\xa4\xa2", 1},
      // A stateful encoding returns to its initial state at the end of each piece.
      {"ISO-2022-JP", U"a\u3042", "a\x1b$B$\"\x1b(B", 2},
      {"ISO-2022-JP", U"\u3042\xdcff", "\x1b$B$\"\x1b(B", 1},
      {"NO-SUCH-CODESET", U"ab\u00e9", "ab", 2},
      // A tag character stops a codeset that cannot hold it, and is written by one that can.
      {"ISO-8859-1", U"a\U000E0041b", "a", 1},
      {"GB18030", U"a\U000E0041", "a\xd3\x36\x9c\x33", 2},
      // A character that the codeset would write as another stops it.
      {"EUC-JP", U"a\u00a5", "a", 1},
      {"EUC-JP", U"\u203e", "", 0},
      {"CP932", U"\u2015\u2014", "\x81\x5c", 1},
      {"SHIFT_JIS", U"\u00a5\\", "\x5c", 1},
      {"ISO-2022-JP", U"a\x1b", "a", 1},
  };
  for (const EncodeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.codeset << " " << c.encoded);
    // The output starts with a character of its own, to show that encode() appends to the string
    // and does not replace it, even when it takes nothing.
    std::string out = "=";
    EXPECT_EQ(TextStream::codecFor(c.codeset)->encoder()->encode(c.chars, out), c.encoded);
    EXPECT_EQ(out, "=" + c.bytes);
  }
}

// Texts of every length up to 40 with one character of each width at every place: the ASCII
// runs around it go through the fast paths in groups of 16.
TEST(TextStreamCodec, Utf8RoundTripAroundEveryPlace) {
  // The longest text, 40 characters, spans two whole groups of 16 and a rest of 8, so the odd
  // character falls in the first group, in a later one and in the tail.
  auto codec = TextStream::codecFor("UTF-8");
  // These take 2, 3 and 4 bytes in UTF-8. The last one is a lone surrogate, which UTF-8 cannot
  // encode, so it checks where encoding stops.
  for (char32_t other : {U'\u00e9', U'\u20ac', U'\U0001F600', U'\xdcff'}) {
    for (std::size_t length = 1; length <= 40; ++length) {
      for (std::size_t place = 0; place < length; ++place) {
        Text text(length, U'k');
        text[place] = other;
        std::string bytes;
        std::size_t encoded = codec->encoder()->encode(text, bytes);
        // Encoding must stop exactly at the surrogate, with all the ASCII before it written: for
        // place 20 that is a count of 20 and twenty k's. There is nothing to read back then.
        if (other == U'\xdcff') {
          ASSERT_EQ(encoded, place);
          ASSERT_EQ(bytes, std::string(place, 'k'));
          continue;
        }
        ASSERT_EQ(encoded, length);
        Text back;
        auto step = codec->decoder()->decode(bytes, back);
        ASSERT_EQ(back, text) << length << " " << place;
        // Equal characters are not enough: the decoder must also report that no byte was left
        // over.
        ASSERT_EQ(step.consumed, bytes.size());
      }
    }
  }
}

// The codesets iconv serves: all that `iconv -l` lists, or these when it lists nothing.
const char* const kIconvCodesets[] = {
    "EUC-JP", "CP932",  "SHIFT_JIS", "ISO-2022-JP", "ISO-2022-KR", "UTF-7",   "GB18030",
    "BIG5",   "IBM037", "IBM930",    "CP1255",      "TSCII",       "UNICODE", "KOI8-R"};

// Words in the listing that are not codesets do no harm, since the callers skip each name that
// codecFor() does not hand to iconv.
std::vector<std::string> iconvCodesets() {
  std::vector<std::string> names;
  // Error output is thrown away, so where the iconv program is missing the listing is just empty
  // and the fallback below applies.
  if (FILE* listing = ::popen("iconv -l 2>/dev/null", "r")) {
    std::string name;
    for (int c = std::fgetc(listing); c != EOF; c = std::fgetc(listing)) {
      // Commas and white space both end a name, and runs of them yield no empty names because of
      // the check below.
      if (c != ',' && !std::isspace(c)) {
        name += static_cast<char>(c);
      } else if (!name.empty()) {
        // The listing writes names with trailing slashes: "KOI8-R//" becomes "KOI8-R". When there
        // are none, find() returns npos and substr() keeps the whole word.
        names.push_back(name.substr(0, name.find("//")));
        name.clear();
      }
    }
    ::pclose(listing);
  }
  if (names.empty()) names.assign(std::begin(kIconvCodesets), std::end(kIconvCodesets));
  return names;
}

// All of ASCII and of the blocks where glibc's codesets write characters as others (Latin, Greek,
// Cyrillic, Hebrew, Arabic, punctuation and symbols, box drawing, kana, compatibility forms) and
// the tags it drops; a stride through the rest of the code space, surrogates and beyond.
Text sampleCodePoints() {
  Text sample;
  // The ranges are half-open, so {0x0, 0x800} ends at U+07FF.
  const std::pair<char32_t, char32_t> blocks[] = {
      {0x0, 0x800}, {0x2000, 0x2700}, {0x3000, 0x3100}, {0xF800, 0x10000}, {0xE0000, 0xE0080}};
  for (auto [from, to] : blocks) {
    for (char32_t c = from; c < to; ++c) sample.push_back(c);
  }
  // This stride also runs through the blocks above and the surrogates. A character met twice costs
  // only time, as each one is judged alone.
  for (char32_t c = 0x801; c < 0x10000; c += 61) sample.push_back(c);
  // The step is 3 more than 0x1000, so successive samples shift within their 4096-character plane
  // sections: U+10000, U+11003, U+12006 and so on.
  for (char32_t c = 0x10000; c < 0x110000; c += 4099) sample.push_back(c);
  // The two ends of the surrogate range, the last code point and the first value beyond it, which
  // the strides might step over.
  for (char32_t c : {0xD800, 0xDFFF, 0x10FFFF, 0x110000}) sample.push_back(c);
  return sample;
}

// One direction of glibc's iconv, each conversion ending in the initial state.
class RawConversion {
 public:
  // iconv_open() takes the target first and the source second. Failure is not reported here, so
  // callers check opened() before converting.
  RawConversion(const std::string& to, const std::string& from)
      : cd_(::iconv_open(to.c_str(), from.c_str())) {}
  ~RawConversion() {
    if (opened()) ::iconv_close(cd_);
  }
  // A copy would close the same conversion descriptor a second time.
  RawConversion(const RawConversion&) = delete;
  RawConversion& operator=(const RawConversion&) = delete;
  // iconv_open() reports failure as the value -1 cast to iconv_t, not as a null pointer.
  bool opened() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // Converts the whole input or gives nullopt, whether the input was invalid, cut short or too
  // long for the buffer.
  std::optional<std::string> operator()(std::string_view in) {
    // The longest input is the 128 ASCII characters in a row, 512 bytes of UTF-32. Output that
    // does not fit makes iconv() fail and so ends as nullopt, not as a shortened result.
    char buffer[1024];
    // iconv() asks for a non-const pointer but only moves it along; the input bytes are not
    // changed.
    char* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    // iconv() returns -1 on an error but a count of irreversible conversions otherwise. A
    // character replaced by a similar one therefore passes here, which is why the tests also read
    // the bytes back.
    bool whole = ::iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1);
    // A null input writes whatever returns the output to its initial state and resets the
    // descriptor. It runs even when the conversion failed, so that one rejected character does not
    // leave a shift state behind for the next.
    bool ended = ::iconv(cd_, nullptr, nullptr, &outPtr, &outLeft) != static_cast<std::size_t>(-1);
    if (!whole || !ended) return std::nullopt;
    return std::string(buffer, outPtr);
  }

 private:
  iconv_t cd_;
};

// Naming the byte order keeps iconv from writing or expecting a byte-order mark, and lets the
// memory of char32_t values serve directly as its input.
const char* const kUtf32 = std::endian::native == std::endian::little ? "UTF-32LE" : "UTF-32BE";

// The view points into the caller's character, hence the reference: with a parameter by value it
// would dangle on return.
std::string_view unitsOf(const char32_t& c) { return {reinterpret_cast<const char*>(&c), 4}; }

// glibc writes some characters as others, and drops some: the encoder takes exactly the characters
// that, written alone, read back as themselves, and what it writes reads back as what it took.
TEST(TextStreamCodec, IconvEncodesOnlyCharactersThatReadBack) {
  const Text sample = sampleCodePoints();
  std::size_t codesets = 0;
  for (const std::string& codeset : iconvCodesets()) {
    auto codec = TextStream::codecFor(codeset);
    // This passes over names served by the stream layer's own codecs, such as UTF-8, and those
    // that fell back to ASCII.
    if (codec->name() != "iconv " + codeset) continue;
    SCOPED_TRACE(codeset);
    ++codesets;
    RawConversion write(codeset, kUtf32), read(kUtf32, codeset), readWritten(kUtf32, codeset);
    ASSERT_TRUE(write.opened() && read.opened() && readWritten.opened());
    // One encoder goes through the whole sample, so a refused character must leave it fit for the
    // next one.
    auto encoder = codec->encoder();
    for (const char32_t& c : sample) {
      std::optional<std::string> alone = write(unitsOf(c));
      // An empty optional compares unequal to a value, so a failed read counts as not reading
      // back. In EUC-JP the yen sign U+00A5 comes out as another character and must be refused.
      const bool readsBack = alone && read(*alone) == unitsOf(c);
      std::string written;
      const bool taken = encoder->encode(TextView(&c, 1), written) == 1;
      ASSERT_EQ(taken, readsBack) << std::hex << "U+" << static_cast<unsigned>(c);
      if (taken) {
        // The encoder's bytes may differ from glibc's own for the same character; what counts is
        // that they read back as it.
        ASSERT_EQ(readWritten(written), unitsOf(c)) << std::hex << "U+" << static_cast<unsigned>(c);
      }
    }
  }
  // This shows that the loop did not skip its way to success. The fallback list has 14 names and
  // the count must be larger, so that list alone does not meet it.
  EXPECT_GT(codesets, std::size(kIconvCodesets));
}

// An encoder writes ASCII as its own bytes exactly when glibc, and our own codecs, write every
// ASCII character, alone and all in a row, as its own byte, and read it back; what follows ASCII
// is then written as without it.
TEST(TextStreamCodec, EncodersTellWhetherTheyWriteAsciiAsItsBytes) {
  // SHIFT_JIS is false because of the backslash: the Encoding cases show byte 0x5c standing for
  // the yen sign and the backslash being refused. The unknown name is true because it gets the
  // ASCII codec.
  const std::pair<const char*, bool> known[] = {
      {"UTF-8", true},      {"ANSI_X3.4-1968", true}, {"ISO-8859-1", true}, {"KOI8-R", true},
      {"CP1255", true},     {"SHIFT_JIS", false},     {"IBM037", false},    {"ISO-2022-JP", false},
      {"UTF-7", false},     {"UTF-16", false},        {"UTF-32LE", false},  {"UNICODE", false},
      {"no-such-set", true}};
  for (auto [codeset, asBytes] : known) {
    EXPECT_EQ(TextStream::codecFor(codeset)->encoder()->writesAsciiAsBytes(), asBytes) << codeset;
  }
  std::string ascii;
  // Building the string byte by byte keeps the NUL at its front, so it holds all 128 characters.
  for (int c = 0; c < 0x80; ++c) ascii += static_cast<char>(c);
  const Text asciiChars = asciiText(ascii);
  // The same characters seen as UTF-32 units for iconv, 4 bytes each. The view borrows from
  // asciiChars, which must outlive it.
  const std::string_view asciiUnits(reinterpret_cast<const char*>(asciiChars.data()),
                                    4 * asciiChars.size());
  const Text sample = sampleCodePoints();
  std::size_t saying = 0;
  for (const std::string& codeset : iconvCodesets()) {
    if (TextStream::codecFor(codeset)->name() != "iconv " + codeset) continue;
    SCOPED_TRACE(codeset);
    RawConversion write(codeset, kUtf32), read(kUtf32, codeset);
    // Writing them in one go catches encodings in which a character changes how the next is
    // written; the loop below then tries each one alone, in both directions.
    bool asBytes = write(asciiUnits) == ascii;
    for (char32_t c = 0; c < 0x80 && asBytes; ++c) {
      asBytes = write(unitsOf(c)) == std::string(1, static_cast<char>(c)) &&
                read(std::string(1, static_cast<char>(c))) == unitsOf(c);
    }
    // Adds 1 for each codeset that writes ASCII as its bytes, for the check after the loop.
    saying += asBytes;
    auto encoder = TextStream::codecFor(codeset)->encoder();
    EXPECT_EQ(encoder->writesAsciiAsBytes(), asBytes);
    // The property below is promised only by encoders that say yes; a stateful encoding need not
    // have it.
    if (!asBytes) continue;
    // What follows a run of ASCII is written as without it.
    for (std::size_t i = 0; i < sample.size(); i += 37) {
      // The index is below the size, so substr() yields two characters, or one at the very end of
      // the sample.
      const Text after = sample.substr(i, 2);
      std::string alone, afterAscii;
      std::size_t taken = encoder->encode(after, alone);
      // The second character, or both, may be refused; the prefix must then add exactly its own 2
      // to the count and change nothing else.
      ASSERT_EQ(encoder->encode(U"a~" + after, afterAscii), taken + 2);
      ASSERT_EQ(afterAscii, "a~" + alone) << std::hex << "U+" << static_cast<unsigned>(after[0]);
    }
  }
  // Without this the test would pass even if no codeset had reached the checks in the loop.
  EXPECT_GT(saying, 0u);
}

// ---- Arguments and file names ------------------------------------------------------------

TEST(TextStreamArguments, UndecodableBytesAreKept) {
  // A byte that cannot be decoded becomes U+DC00 plus its value: 0xff turns into U+DCFF. A
  // sequence cut off at the end is kept byte by byte, so "x\xe2\x82" gives three characters.
  const std::pair<std::string, Text> utf8[] = {
      {"plain", U"plain"},
      {"a\xc3\xa9", U"a\u00e9"},
      {"\xff", U"\xdcff"},
      {"\xc3", U"\xdcc3"},
      {"x\xe2\x82", U"x\xdce2\xdc82"},
      {"\xed\xa0\x80", U"\xdced\xdca0\xdc80"},
      {"\x80"
       "a\xc3\xa9",
       U"\xdc80"
       U"a\u00e9"},
  };
  for (const auto& [bytes, text] : utf8) {
    EXPECT_EQ(TextStream::decodeKeepingBytes(bytes), text);
    // The way back restores the exact bytes. That lets a file name survive decoding even when it
    // is not valid in the codec.
    EXPECT_EQ(TextStream::encodeKeepingBytes(text), bytes);
  }
  UsingCodec latin1("ISO-8859-1");
  EXPECT_EQ(TextStream::decodeKeepingBytes("\xff\xe9"), U"\u00ff\u00e9");
  // In ISO-8859-1 every byte decodes, yet U+DC80 still stands for the raw byte 0x80 when encoding.
  EXPECT_EQ(TextStream::encodeKeepingBytes(U"\u00ff\xdc80"), "\xff\x80");
  // The euro sign is neither in ISO-8859-1 nor a kept byte, so there is no result at all instead
  // of a partial one.
  EXPECT_EQ(TextStream::encodeKeepingBytes(U"\u20ac"), std::nullopt);
  // A letter held back for a combining mark comes before an undecodable byte after it.
  UsingCodec vietnamese("CP1258");
  // For "a\x81" the decoder is still holding the a when it meets the bad byte. The letter has to
  // come out first, or the text would have its characters in the wrong order.
  const std::pair<std::string, Text> held[] = {
      {"a", U"a"},
      {"ab", U"ab"},
      {"a\xcc", U"\u00e0"},
      {"a\x81", U"a\xdc81"},
      {"a\x81"
       "b\x8a",
       U"a\xdc81"
       U"b\xdc8a"},
  };
  for (const auto& [bytes, text] : held) {
    EXPECT_EQ(TextStream::decodeKeepingBytes(bytes), text) << testing::PrintToString(bytes);
  }
}

// ---- Failures ----------------------------------------------------------------------------

TEST(TextStreamFailure, KindsOfSystemErrors) {
  // Several errno values share one kind. Those that belong to no group end as plain "failed", as
  // the last three here do.
  const std::pair<int, const char*> cases[] = {
      {ENOENT, "does not exist"},
      {ENXIO, "does not exist"},
      {EPERM, "permission denied"},
      {EACCES, "permission denied"},
      {EFBIG, "permission denied"},
      {EROFS, "permission denied"},
      {EDQUOT, "permission denied"},
      {ENOTDIR, "inappropriate type"},
      {EISDIR, "inappropriate type"},
      {EBADF, "invalid argument"},
      {EINVAL, "invalid argument"},
      {ENAMETOOLONG, "invalid argument"},
      {ELOOP, "invalid argument"},
      {EILSEQ, "invalid argument"},
      {ENOMEM, "resource exhausted"},
      {ENFILE, "resource exhausted"},
      {EMFILE, "resource exhausted"},
      {ENOSPC, "resource exhausted"},
      {EAGAIN, "resource exhausted"},
      {EIO, "hardware fault"},
      {EBUSY, "resource busy"},
      {ETXTBSY, "resource busy"},
      {ENODEV, "unsupported operation"},
      {EPIPE, "resource vanished"},
      {ESTALE, "resource vanished"},
      {EINTR, "interrupted"},
      {EFAULT, "failed"},
      {EOVERFLOW, "failed"},
      {ENOEXEC, "failed"},
  };
  for (const auto& [error, kind] : cases) {
    EXPECT_EQ(TextStream::kindOf(error), kind) << std::strerror(error);
    Failure failure = TextStream::systemFailure(U"f", "openFile", error);
    // A system failure takes its kind from the same table and its reason from strerror(), and
    // keeps the number itself in error.
    expectFailure(failure, U"f", "openFile", kind, std::strerror(error));
    EXPECT_EQ(failure.error, error);
  }
}

TEST(TextStreamFailure, Description) {
  // An empty operation or reason disappears together with its punctuation, but an empty name
  // leaves its colon: the second case starts with ": openFile".
  const std::pair<Failure, Text> cases[] = {
      {Failure(U"F", "openFile", "does not exist", "No such file or directory"),
       U"F: openFile: does not exist (No such file or directory)"},
      {Failure(U"", "openFile", "does not exist", "r"), U": openFile: does not exist (r)"},
      {Failure(U"<stdout>", "", "invalid argument", "invalid character"),
       U"<stdout>: invalid argument (invalid character)"},
      {Failure(U"n\u00e9", "hGetContents", "failed", ""), U"n\u00e9: hGetContents: failed"},
  };
  for (const auto& [failure, text] : cases) {
    EXPECT_EQ(TextStream::describe(failure), text);
    // The report is the description with the program name in front and a line feed behind, ready
    // to be written as it is.
    EXPECT_EQ(TextStream::failureReport(failure), TextStream::programName() + U": " + text + U"\n");
  }
  // what() is a byte string in UTF-8. The kept byte U+DCFF has no encoding there and shows as a
  // question mark.
  EXPECT_STREQ(Failure(U"n\u00e9\xdcff", "op", "k", "r").what(), "n\xc3\xa9?: op: k (r)");
}

// ---- Reading -----------------------------------------------------------------------------

TEST(TextStreamInput, ReadsOnlyWhenDemandedOneReadAtATime) {
  Pipe pipe;
  pipe.put("abcde");
  // The flag says whether the chain closes the descriptor at its end; here the pipe keeps it. The
  // last argument is the block size, 2 bytes for each read.
  ChunkPtr head = TextStream::readDescriptor(pipe.read, U"p", false, 2);
  EXPECT_EQ(head->chars(), U"");
  // Creating the chain and looking at its empty head has read nothing: all 5 bytes still wait in
  // the pipe.
  EXPECT_EQ(pipe.waiting(), 5);
  ChunkPtr first = head->next();
  EXPECT_EQ(first->chars(), U"ab");
  EXPECT_EQ(pipe.waiting(), 3);
  ChunkPtr second = first->next();
  EXPECT_EQ(second->chars(), U"cd");
  ChunkPtr third = second->next();
  // With 5 bytes and blocks of 2 the chunks hold 2, 2 and 1 bytes.
  EXPECT_EQ(third->chars(), U"e");
  EXPECT_EQ(pipe.waiting(), 0);
  // What one read() gives is delivered at once, though the block is not full.
  pipe.put("f");
  EXPECT_EQ(third->next()->chars(), U"f");
  pipe.closeWrite();
  // next() was already called on this chunk. It gives the same following chunk again without a new
  // read; only the step after that meets the closed pipe and returns null, which marks the end.
  EXPECT_EQ(third->next()->next(), nullptr);
}

TEST(TextStreamInput, ReadsOnUntilACharacterIsDecoded) {
  Pipe pipe;
  pipe.put("\xf0\x9f\x98\x80z");
  ChunkPtr head = TextStream::readDescriptor(pipe.read, U"p", false, 1);
  // With blocks of one byte a single next() makes four reads here, going on until the first
  // character is whole and not handing out empty chunks in between.
  EXPECT_EQ(head->next()->chars(), U"\U0001F600");
  // The z has not been touched, so reading stopped as soon as there was something to deliver.
  EXPECT_EQ(pipe.waiting(), 1);
}

// A letter that a combining mark may join is delivered once the next read shows what follows it.
TEST(TextStreamInput, HeldLetterWaitsForTheNextRead) {
  UsingCodec vietnamese("CP1258");
  Pipe pipe;
  pipe.put("xa");
  ChunkPtr first = TextStream::readDescriptor(pipe.read, U"p", false)->next();
  EXPECT_EQ(first->chars(), U"x");
  // The a has been read, since nothing waits in the pipe, but it is withheld from the first chunk.
  EXPECT_EQ(pipe.waiting(), 0);
  // Byte 0xcc is the combining grave accent, which joins the held a into U+00E0. The e after it
  // may take a mark too and is held in its turn.
  pipe.put(
      "\xcc"
      "e");
  ChunkPtr second = first->next();
  EXPECT_EQ(second->chars(), U"\u00e0");
  pipe.closeWrite();
  ChunkPtr third = second->next();
  // The end of the input releases the held e, so one more chunk comes before the null pointer.
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->chars(), U"e");
  EXPECT_EQ(third->next(), nullptr);
}

struct ReadCase {
  const char* codeset;
  const char* what;
  std::string bytes;
  // What must come out before the end or the failure, whatever the block size.
  Text delivered;
  bool fails;
};

TEST(TextStreamInput, DeliversEverythingBeforeAnInvalidSequence) {
  // At the end of a file an incomplete sequence is a failure: "ab\n\xe2\x82" delivers "ab\n" and
  // then throws, although the decoder by itself calls it merely unfinished.
  const ReadCase cases[] = {
      {"UTF-8", "valid", "x\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\r\ny\n",
       U"x\u00e9\u20ac\U0001F600\r\ny\n", false},
      {"UTF-8", "byte-order mark kept", "\xef\xbb\xbfx", U"\ufeffx", false},
      {"UTF-8", "empty", "", U"", false},
      {"UTF-8", "invalid at the start",
       "\xff"
       "abc",
       U"", true},
      {"UTF-8", "invalid in the middle",
       "ab\ncd\xc3\x28"
       "ef\n",
       U"ab\ncd", true},
      {"UTF-8", "cut off at the end", "ab\n\xe2\x82", U"ab\n", true},
      {"UTF-8", "surrogate", "ab\xed\xb0\x80", U"ab", true},
      {"CP1258", "letter at the end", "x\nab", U"x\nab", false},
      {"CP1258", "letter and mark", "a\xcc\ne\xcc", U"\u00e0\n\u00e8", false},
      {"CP1258", "invalid after a letter", "x\nab\x81\n", U"x\nab", true},
      {"TCVN5712-1", "letter at the end", "x\nab", U"x\nab", false},
      {"TCVN5712-1", "letter and mark", "ea\xb3", U"e\u00e1", false},
      {"CP1255", "letter at the end", "x\n\xe0", U"x\n\u05d0", false},
      {"CP1255", "invalid after a letter", "x\n\xe0\xff", U"x\n\u05d0", true},
  };
  TempDir dir;
  for (const ReadCase& c : cases) {
    UsingCodec codec(c.codeset);
    std::string path = dir.file("input", c.bytes);
    // Small blocks cut characters apart at different places: with 1 the euro sign arrives in three
    // reads, with 2 and 3 the cuts move, and 4096 takes each input in one read.
    for (std::size_t block : {1, 2, 3, 5, 4096}) {
      SCOPED_TRACE(testing::Message() << c.codeset << " " << c.what << ", blocks of " << block);
      // openFile() turns the name back into bytes with the codec in use, so the path must be
      // decoded with that same codec.
      Collected got = collect(TextStream::openFile(TextStream::decodeKeepingBytes(path), block));
      EXPECT_EQ(got.chars, c.delivered);
      ASSERT_EQ(got.failure.has_value(), c.fails);
      if (c.fails) {
        // The fault lies in reading, so the operation is "hGetContents", although the chain came
        // from openFile().
        expectFailure(*got.failure, TextStream::decodeKeepingBytes(path), "hGetContents",
                      "invalid argument", "invalid byte sequence");
      }
    }
  }
}

TEST(TextStreamInput, FailureSurfacesOnlyWhereItLiesAndAgain) {
  TempDir dir;
  std::string path = dir.file("bad", "ab\xff");
  // The bad byte is in the same block as "ab", yet this step succeeds; only the step beyond the
  // good characters fails.
  ChunkPtr first = TextStream::openFile(asciiText(path))->next();
  EXPECT_EQ(first->chars(), U"ab");
  // The second round shows that the failure is remembered: asking the same chunk again throws
  // again and does not pass for the end of the text.
  for (int i = 0; i < 2; ++i) {
    try {
      first->next();
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.reason, "invalid byte sequence");
    }
  }
}

TEST(TextStreamInput, DecodesWithTheCodecInUse) {
  TempDir dir;
  UsingCodec utf16("UTF-16");
  std::string path = dir.file("le", bytesOf({0xff, 0xfe, 'a', 0, 0x3d, 0xd8, 0x00, 0xde}));
  // The name goes through the same codec, and comes back to the same bytes.
  Text name = TextStream::decodeKeepingBytes(path);
  // Blocks of 1 and 3 bytes split both the 2-byte units and the surrogate pair. The byte order
  // learned from the mark has to last beyond the block that held it.
  for (std::size_t block : {1, 3, 64}) {
    EXPECT_EQ(collect(TextStream::openFile(name, block)).chars, U"\ufeffa\U0001F600");
  }
  // The UTF-16 guard is still alive; this one takes over for the reads that follow.
  UsingCodec latin1("ISO-8859-1");
  path = dir.file("latin1", "caf\xe9");
  EXPECT_EQ(collect(TextStream::openFile(asciiText(path), 2)).chars, U"caf\u00e9");
  // The shift state of a stateful encoding carries over from block to block.
  UsingCodec iso2022("ISO-2022-JP");
  // After x, an escape sequence switches to two-byte characters, and another switches back to
  // ASCII before y. With one-byte blocks each escape and each character is spread over several
  // reads.
  path = dir.file("iso2022", "x\x1b$B$\"$$\x1b(By");
  for (std::size_t block : {1, 2, 64}) {
    EXPECT_EQ(collect(TextStream::openFile(asciiText(path), block)).chars, U"x\u3042\u3044y");
  }
}

TEST(TextStreamInput, DescriptorClosesAtTheEndOfItsText) {
  TempDir dir;
  int fd = ::open(dir.file("f", "abc").c_str(), O_RDONLY);
  ChunkPtr head = TextStream::readDescriptor(fd, U"f", true, 2);
  ChunkPtr first = head->next();
  // F_GETFD only succeeds on an open descriptor, so this shows that the descriptor outlives the
  // first chunk.
  EXPECT_NE(::fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(first->next()->next(), nullptr);
  // The end of the text was reached just above, and the chain closed the descriptor itself because
  // it was told to own it.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  // This looks at the errno left by the fcntl() call above, so no other system call may come
  // between the two.
  EXPECT_EQ(errno, EBADF);
}

TEST(TextStreamInput, ReadFailureByTheErrorTable) {
  TempDir dir;
  // A directory can be opened for reading, but read() on it fails with EISDIR, which gives a real
  // read error without special hardware.
  int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  Collected got = collect(TextStream::readDescriptor(fd, U"d", true));
  ASSERT_TRUE(got.failure);
  expectFailure(*got.failure, U"d", "hGetContents", "inappropriate type", std::strerror(EISDIR));
  ::close(fd);
}

TEST(TextStreamInput, OpenFailures) {
  TempDir dir;
  std::string file = dir.file("file", "x");
  std::string loop = dir.path() + "/loop";
  // A symbolic link to itself makes open() fail with ELOOP.
  ASSERT_EQ(::symlink(loop.c_str(), loop.c_str()), 0);
  struct Case {
    std::string path;
    const char* kind;
    std::string reason;
  };
  // The plain directory is the odd one out: the system would open it, so openFile() refuses it
  // itself, with a reason of its own and not the text of strerror().
  const Case cases[] = {
      {dir.path() + "/missing", "does not exist", std::strerror(ENOENT)},
      {dir.path() + "/missing/x", "does not exist", std::strerror(ENOENT)},
      {"", "does not exist", std::strerror(ENOENT)},
      {file + "/x", "inappropriate type", std::strerror(ENOTDIR)},
      {dir.path(), "inappropriate type", "is a directory"},
      {loop, "invalid argument", std::strerror(ELOOP)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Text name = TextStream::decodeKeepingBytes(c.path);
    try {
      // Opening is not lazy: openFile() throws at once, before any chunk is asked for.
      TextStream::openFile(name);
      ADD_FAILURE() << "opened";
    } catch (const Failure& failure) {
      expectFailure(failure, name, "openFile", c.kind, c.reason);
    }
  }
}

TEST(TextStreamInput, NoPermission) {
  // Root passes the permission check, so the open would succeed and the test would fail for no
  // reason in the code.
  if (geteuid() == 0) GTEST_SKIP() << "root may open any file";
  TempDir dir;
  std::string path = dir.file("secret", "x");
  ::chmod(path.c_str(), 0);
  try {
    TextStream::openFile(asciiText(path));
    ADD_FAILURE() << "opened";
  } catch (const Failure& failure) {
    expectFailure(failure, asciiText(path), "openFile", "permission denied", std::strerror(EACCES));
  }
}

TEST(TextStreamInput, FileNameWithAnUndecodableByte) {
  TempDir dir;
  std::string path = dir.file("\xff", "inside");
  Text name = TextStream::decodeKeepingBytes(path);
  // The file name is the single byte 0xff, not valid UTF-8, and is kept as U+DCFF. openFile() must
  // turn it back into that byte to find the file.
  EXPECT_EQ(name.back(), U'\xdcff');
  EXPECT_EQ(collect(TextStream::openFile(name)).chars, U"inside");
}

// ---- Writing -----------------------------------------------------------------------------

TEST(TextStreamOutput, BlockBufferedSinkWritesFullBlocks) {
  Pipe pipe;
  // A block of 8 bytes: 7 stay in the sink, and the eighth fills the block and sends it out.
  ByteSink sink(pipe.write, U"<stdout>", ByteSink::Buffering::Block, 8);
  sink.append("1234567");
  EXPECT_EQ(pipe.take(), "");
  sink.append("8");
  EXPECT_EQ(pipe.take(), "12345678");
  sink.append("abcdefghijklmnopq");
  // Of these 17 letters two whole blocks go out, and the q waits for the flush.
  EXPECT_EQ(pipe.take(), "abcdefghijklmnop");
  sink.flush();
  EXPECT_EQ(pipe.take(), "q");
  ByteSink unbuffered(pipe.write, U"<stderr>", ByteSink::Buffering::None);
  unbuffered.append("now");
  EXPECT_EQ(pipe.take(), "now");
}

// How the characters of a line are put: one at a time, as a text, as an ASCII string, or as a
// narrow text.
enum class PutStyle { Each, Text, Ascii, Narrow };

// Each style takes another overload of put(), and for ASCII text all of them must have the same
// effect.
void putAll(LineWriter& line, const Text& chars, PutStyle style) {
  switch (style) {
    case PutStyle::Each:
      for (char32_t c : chars) line.put(c);
      break;
    case PutStyle::Text:
      line.put(TextView(chars));
      break;
    case PutStyle::Ascii:
      // Only the low byte of each character is kept, so U+3042 would arrive as 0x42. Callers that
      // compare two runs in the same style are unaffected, as both runs get the same input.
      line.put(std::string(chars.begin(), chars.end()));
      break;
    case PutStyle::Narrow: {
      // A narrow text holds one unsigned byte for each character: U+00E9 fits, while anything
      // above U+00FF is cut to its low byte.
      std::basic_string<unsigned char> narrow(chars.begin(), chars.end());
      line.put(tavik::NarrowView(narrow));
      break;
    }
  }
}

struct DropCase {
  bool lineBuffered;
  Text produced;        // put before the producer fails
  std::string reached;  // what reaches the device
};

TEST(TextStreamOutput, FailureWhileProducingDropsWhatGatheredSinceTheLastHandOver) {
  const std::string x2047(2047, 'x');
  // A hand-over passes on 2047 characters, and only once a further one arrives: 2047 produced
  // leave nothing, 2048 bring out 2047, 4094 still only 2047, and 4095 both lots. A line feed
  // causes a hand-over only when the writer is line-buffered.
  const DropCase cases[] = {
      {false, U"", ""},
      {false, Text(2046, U'x'), ""},
      {false, Text(2047, U'x'), ""},
      {false, Text(2048, U'x'), x2047},
      {false, Text(4094, U'x'), x2047},
      {false, Text(4095, U'x'), x2047 + x2047},
      {false, U"ab\ncd", ""},
      {true, U"ab\ncd", "ab\n"},
      {true, U"ab\ncd\nef", "ab\ncd\n"},
      {true, U"ab\n" + Text(2047, U'x') + U"y", "ab\n" + x2047},
      {true, Text(2047, U'x') + U"\nz", x2047 + "\n"},
  };
  for (PutStyle style : {PutStyle::Each, PutStyle::Text, PutStyle::Ascii}) {
    for (const DropCase& c : cases) {
      SCOPED_TRACE(testing::Message() << "style " << int(style) << ", line-buffered "
                                      << c.lineBuffered << ", " << c.produced.size());
      Pipe pipe;
      // The sink's block of 16384 bytes is larger than any case, so the sink adds no boundary of
      // its own, and the flush below shows exactly what the writer handed over.
      ByteSink sink(pipe.write, U"<stdout>", ByteSink::Buffering::Block, 1 << 14);
      LineWriter writer(sink, TextStream::codecFor("UTF-8")->encoder(), c.lineBuffered);
      // The producer's own exception must come through writeLine() unchanged.
      EXPECT_THROW(writer.writeLine([&](LineWriter& line) {
        putAll(line, c.produced, style);
        throw Failure(U"<stdin>", "hGetContents", "invalid argument", "invalid byte sequence");
      }),
                   Failure);
      sink.flush();
      EXPECT_EQ(pipe.take(), c.reached);
      // The writer goes on with the next line after the dropped characters.
      writer.writeLine(std::string_view("next"));
      sink.flush();
      // Only the new line appears, so the characters of the failed line were discarded and not put
      // in front of this one.
      EXPECT_EQ(pipe.take(), "next\n");
    }
  }
}

TEST(TextStreamOutput, LineBufferingFlushesAfterEachLineFeed) {
  Pipe pipe;
  ByteSink sink(pipe.write, U"<stdout>", ByteSink::Buffering::Block);
  LineWriter terminal(sink, TextStream::codecFor("UTF-8")->encoder(), true);
  terminal.writeLine(U"ab\nc\u00e9");
  // No flush is called here: the line-buffered writer flushes the sink itself.
  EXPECT_EQ(pipe.take(), "ab\nc\xc3\xa9\n");
  terminal.put(U"partial");
  // Without a line feed the text stays with this writer. It remains there to the end, which is why
  // "partial" is missing from what the second writer sends through the same sink.
  EXPECT_EQ(pipe.take(), "");

  LineWriter file(sink, TextStream::codecFor("UTF-8")->encoder(), false);
  file.writeLine(U"ab\ncd");
  EXPECT_EQ(pipe.take(), "");
  sink.flush();
  EXPECT_EQ(pipe.take(), "ab\ncd\n");
}

struct UnencodableCase {
  const char* codeset;
  Text line;
  std::string reached;
};

TEST(TextStreamOutput, UnencodableCharacterEndsTheHandOver) {
  // What stands before the bad character still reaches the sink. With 2100 x's a first hand-over
  // takes 2047, and the second writes the other 53 before it stops.
  const UnencodableCase cases[] = {
      {"UTF-8", U"\xdcff", ""},
      {"UTF-8",
       U"ab\xdcff"
       U"cd",
       "ab"},
      {"UTF-8",
       Text(2100, U'x') + U"\xdcff"
                          U"yz",
       std::string(2100, 'x')},
      {"UTF-8", Text(3000, U'x') + U"\xd800", std::string(3000, 'x')},
      {"ISO-8859-1", U"caf\u00e9 \u20ac", "caf\xe9 "},
      {"ANSI_X3.4-1968", U"caf\u00e9", "caf"},
  };
  for (const UnencodableCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.codeset << " " << c.line.size());
    Pipe pipe;
    ByteSink sink(pipe.write, U"<stdout>", ByteSink::Buffering::Block, 1 << 14);
    LineWriter writer(sink, TextStream::codecFor(c.codeset)->encoder(), false);
    try {
      writer.writeLine(c.line);
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      // Encoding failures carry the name of the sink and the operation "commitBuffer", the same as
      // failed writes do.
      expectFailure(failure, U"<stdout>", "commitBuffer", "invalid argument", "invalid character");
    }
    sink.flush();
    EXPECT_EQ(pipe.take(), c.reached);
  }
}

TEST(TextStreamOutput, EncodingWaitsForTheHandOver) {
  Pipe pipe;
  ByteSink sink(pipe.write, U"<stdout>", ByteSink::Buffering::Block);
  LineWriter writer(sink, TextStream::codecFor("UTF-8")->encoder(), false);
  try {
    writer.writeLine([](LineWriter& line) {
      // U+DCFF cannot be encoded, but putting it raises nothing because the text is only gathered.
      // The producer's failure therefore comes first, and it names <stdin>, not <stdout>.
      line.put(U"a\xdcff");
      throw Failure(U"<stdin>", "hGetContents", "invalid argument", "invalid byte sequence");
    });
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.name, U"<stdin>");
  }
  sink.flush();
  // The a was encodable, yet it is dropped along with the rest, as no hand-over had taken place.
  EXPECT_EQ(pipe.take(), "");
}

TEST(TextStreamOutput, WriteFailuresByTheErrorTable) {
  // By default, writing to a pipe without a reader kills the process with SIGPIPE. Ignored, the
  // signal gives way to the EPIPE error that the test wants to see.
  std::signal(SIGPIPE, SIG_IGN);
  Pipe pipe;
  pipe.closeRead();
  // Writes to this device fail with ENOSPC, as on a full disk.
  int full = ::open("/dev/full", O_WRONLY);
  // Duplicating and then closing gives a descriptor number that is known not to be open, for
  // EBADF.
  int closed = ::dup(0);
  ::close(closed);
  struct Case {
    int fd;
    int error;
    const char* kind;
  };
  const Case cases[] = {
      {pipe.write, EPIPE, "resource vanished"},
      {full, ENOSPC, "resource exhausted"},
      {closed, EBADF, "invalid argument"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ByteSink sink(c.fd, U"<stdout>", ByteSink::Buffering::Block);
    // Line buffering makes writeLine() write to the device itself, so the error surfaces inside
    // the try block.
    LineWriter writer(sink, TextStream::codecFor("UTF-8")->encoder(), true);
    try {
      writer.writeLine(std::string_view("line"));
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      expectFailure(failure, U"<stdout>", "commitBuffer", c.kind, std::strerror(c.error));
      EXPECT_EQ(failure.error, c.error);
    }
  }
  ::close(full);
}

// A codec's encoder, saying what it is asked to say about ASCII, counting its hand-overs.
class CountingEncoder : public TextStream::Encoder {
 public:
  // The counter is a reference because the writer takes ownership of the encoder, leaving the test
  // no way to ask it later. The int must outlive the encoder.
  CountingEncoder(std::unique_ptr<Encoder> encoder, bool asciiAsBytes, int& calls)
      : encoder_(std::move(encoder)), asciiAsBytes_(asciiAsBytes), calls_(calls) {}
  std::size_t encode(TextView chars, std::string& out) override {
    ++calls_;
    return encoder_->encode(chars, out);
  }
  // The answer is the one given by the test, not the wrapped encoder's, so that the writer can be
  // made to send everything through encode().
  bool writesAsciiAsBytes() const override { return asciiAsBytes_; }

 private:
  std::unique_ptr<Encoder> encoder_;
  bool asciiAsBytes_;
  int& calls_;
};

// What reaches a pipe after each line, and whether the line failed.
struct Written {
  // Holds one entry more than there are lines: the last is what only the final flush brought out.
  std::vector<std::string> afterEachLine;
  std::vector<bool> failed;
  int encodeCalls = 0;
};

Written writeThrough(const char* codeset, bool asciiAsBytes, bool lineBuffered, PutStyle style,
                     const std::vector<Text>& lines) {
  Written written;
  Pipe pipe;
  // A block of 1000 bytes is smaller than a hand-over, so long lines reach the pipe in part before
  // they end, and the moment of arrival is compared as well as the bytes.
  ByteSink sink(pipe.write, U"<stdout>", ByteSink::Buffering::Block, 1000);
  auto encoder = std::make_unique<CountingEncoder>(TextStream::codecFor(codeset)->encoder(),
                                                   asciiAsBytes, written.encodeCalls);
  LineWriter writer(sink, std::move(encoder), lineBuffered);
  for (const Text& line : lines) {
    bool failed = false;
    try {
      writer.writeLine([&](LineWriter& out) { putAll(out, line, style); });
    } catch (const Failure&) {
      // A failure is only noted, and the same writer goes on, so the lines after it also check
      // that it recovered.
      failed = true;
    }
    written.failed.push_back(failed);
    written.afterEachLine.push_back(pipe.take());
  }
  sink.flush();
  written.afterEachLine.push_back(pipe.take());
  return written;
}

Text asciiRun(std::size_t size) {
  Text run;
  // Runs through the 95 printable characters from space to tilde: index 94 is the tilde, and 95 is
  // the space again. There is no line feed among them.
  for (std::size_t i = 0; i < size; ++i) run += static_cast<char32_t>(U' ' + i % 95);
  return run;
}

// Writing ASCII as bytes gives what the encoder writes, byte for byte and hand-over by hand-over,
// across the 2048-character boundaries, beside other characters, unencodable ones and line feeds.
TEST(TextStreamOutput, AsciiWrittenAsBytesMatchesTheEncoder) {
  // Some codesets here refuse characters of this line: SHIFT_JIS the backslash and ISO-2022-JP the
  // escape character, as the Encoding cases show. Such lines must fail alike in both runs.
  const Text backslashes = U"a\\b~c\x1b" + asciiRun(300);
  // The lengths lie on both sides of a hand-over of 2047 characters, with the non-ASCII character
  // just before, at and after it. The short line at the end shows the writer's state after all the
  // others.
  const std::vector<Text> lines = {
      U"",
      U"plain",
      U"\u00e9",
      U"ab\u00e9",
      U"abcd\u00e9f",
      U"abcdefghij\u00e9",
      U"abcdefghijklmnopqrstu\u00e9vw",
      asciiRun(2046),
      asciiRun(2047),
      asciiRun(2048),
      asciiRun(4095),
      asciiRun(5000),
      asciiRun(2046) + U"\u00e9" + asciiRun(10),
      asciiRun(2047) + U"\u00e9" + asciiRun(10),
      asciiRun(2048) + U"\u00e9" + asciiRun(3000),
      U"\u00e9" + asciiRun(2100),
      U"x\u3042y\u00e9z" + asciiRun(40) + U"\u4e2d",
      U"ab\ncd\n" + asciiRun(2047) + U"\nef",
      asciiRun(2100) + U"\xdcff" + asciiRun(20),
      asciiRun(100) + U"\u20ac" + asciiRun(20),
      backslashes,
      asciiRun(7),
  };
  for (const char* codeset : {"UTF-8", "ANSI_X3.4-1968", "ISO-8859-1", "KOI8-R", "SHIFT_JIS",
                              "IBM037", "ISO-2022-JP", "UTF-16"}) {
    const bool asBytes = TextStream::codecFor(codeset)->encoder()->writesAsciiAsBytes();
    for (PutStyle style : {PutStyle::Each, PutStyle::Text, PutStyle::Ascii, PutStyle::Narrow}) {
      for (bool lineBuffered : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << codeset << ", style " << int(style) << ", line-buffered " << lineBuffered);
        // Told that ASCII is not written as bytes, the writer puts every character through the
        // encoder; this is the reference for the run below.
        Written general = writeThrough(codeset, false, lineBuffered, style, lines);
        Written fast = writeThrough(codeset, asBytes, lineBuffered, style, lines);
        EXPECT_EQ(fast.afterEachLine, general.afterEachLine);
        EXPECT_EQ(fast.failed, general.failed);
        if (asBytes) {
          // Equal output alone would not show that the short way was taken; fewer encoder calls
          // do.
          EXPECT_LT(fast.encodeCalls, general.encodeCalls);
          Written asciiOnly =
              writeThrough(codeset, true, lineBuffered, style, {asciiRun(5000), U"", U"a\nb"});
          // Lines of nothing but ASCII must not touch the encoder at all, not even at a hand-over,
          // for an empty line or around a line feed.
          EXPECT_EQ(asciiOnly.encodeCalls, 0);
        }
      }
    }
  }
}

}  // namespace
