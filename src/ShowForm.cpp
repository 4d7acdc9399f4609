#include "ShowForm.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace ShowForm {

namespace {

// The escape of each control character after its backslash.
constexpr std::array<std::string_view, 32> controlNames = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "a",   "b",   "t",   "n",
    "v",   "f",   "r",   "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
    "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

constexpr char32_t shiftOut = 14;

bool isDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

char* putChars(char* out, std::string_view chars) {
  std::memcpy(out, chars.data(), chars.size());
  return out + chars.size();
}

// The written form of a character; `next` is the following character of the same text, or
// `none` when there is none.
constexpr char32_t none = 0x110000;
char* putWritten(char* out, char32_t c, char32_t next) {
  if (c >= 32 && c <= 126 && c != U'\\') {
    *out++ = static_cast<char>(c);
    return out;
  }
  *out++ = '\\';
  if (c > 127) {
    out = putDecimal(out, static_cast<std::uint32_t>(c));
    if (isDigit(next)) out = putChars(out, "\\&");
  } else if (c == 127) {
    out = putChars(out, "DEL");
  } else if (c == U'\\') {
    *out++ = '\\';
  } else {
    out = putChars(out, controlNames[c]);
    if (c == shiftOut && next == U'H') out = putChars(out, "\\&");
  }
  return out;
}

// The longest written form of one character: a backslash, ten digits and "\&".
constexpr std::size_t maxWritten = 13;

// Copies the plain characters at the start of `text` into `out` (room for text.size() bytes)
// and returns how many there are.
template <class Chars>  // TextView or NarrowView
std::size_t copyPlain(Chars text, char* out) {
  std::size_t i = 0;
  for (; i < text.size() && isPlainInText(text[i]); ++i) out[i] = static_cast<char>(text[i]);
  return i;
}

// The written form of text[i], which is not plain in a text.
template <class Chars>
char* putEscaped(char* out, Chars text, std::size_t i) {
  if (text[i] == U'"') return putChars(out, "\\\"");
  return putWritten(out, text[i], i + 1 < text.size() ? char32_t(text[i + 1]) : none);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Sinks

void TextSink::put(std::string_view ascii) {
  putNarrow(NarrowView(reinterpret_cast<const unsigned char*>(ascii.data()), ascii.size()));
}

namespace {

// The ASCII prefix of a text narrowed into `out` (room for text.size() bytes); returns its length.
std::size_t narrowAscii(TextView text, char* out) {
  std::size_t i = 0;
  for (; i < text.size() && text[i] < 0x80; ++i) out[i] = static_cast<char>(text[i]);
  return i;
}

}  // namespace

// A text of ASCII up to a quarter of the buffer is gathered as bytes; a longer one, or one with
// other characters, goes to the target as it is, after what was gathered before it.
void BufferedTextSink::putLong(TextView text) {
  if (text.size() < capacity / 4) {
    char* at = gathering_.room(text.size());
    if (narrowAscii(text, at) == text.size()) return gathering_.advance(at + text.size());
  }
  gathering_.flush();
  gathering_.target().put(text);
}

void TextSink::putNarrow(NarrowView text) {
  tavik::forEachWidePiece(text, [this](TextView piece) { put(piece); });
}

// A narrow text of ASCII up to a quarter of the buffer is gathered as bytes; any other goes to
// the target as it is, after what was gathered before it.
void BufferedTextSink::putNarrow(NarrowView text) {
  if (text.size() < capacity / 4 &&
      std::ranges::all_of(text, [](unsigned char c) { return c < 0x80; })) {
    char* at = gathering_.room(text.size());
    std::memcpy(at, text.data(), text.size());
    return gathering_.advance(at + text.size());
  }
  gathering_.flush();
  gathering_.target().putNarrow(text);
}

// ---------------------------------------------------------------------------------------------
// Rules

namespace {

template <class AnySink>
void showsIntegerInto(AnySink& sink, const Integer& value, int prec) {
  if (value.fits_slong_p()) {
    detail::showsInt64(sink, value.get_si(), prec);
  } else {
    detail::showsDigits(sink, value.get_str(10), sgn(value) < 0, prec);
  }
}

}  // namespace

void showsInteger(Sink& sink, const Integer& value, int prec) {
  showsIntegerInto(sink, value, prec);
}

void showsInteger(BufferedSink& sink, const Integer& value, int prec) {
  showsIntegerInto(sink, value, prec);
}

void showsInt64(Sink& sink, std::int64_t value, int prec) { detail::showsInt64(sink, value, prec); }

namespace {

template <class Chars>
void showsChars(BufferedSink& sink, Chars text) {
  sink.put('"');
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t run = std::min(text.size() - i, BufferedSink::capacity / 2);
    char* at = sink.room(run);
    std::size_t plain = copyPlain(text.substr(i, run), at);
    sink.advance(at + plain);
    i += plain;
    if (plain == run) continue;
    sink.advance(putEscaped(sink.room(maxWritten), text, i));
    ++i;
  }
  sink.put('"');
}

template <class Chars>
void showsChars(Sink& sink, Chars text) {
  BufferedSink buffered(sink);
  showsChars(buffered, text);
  buffered.flush();
}

}  // namespace

void showsText(BufferedSink& sink, TextView text) { showsChars(sink, text); }
void showsText(BufferedSink& sink, NarrowView text) { showsChars(sink, text); }
void showsText(Sink& sink, TextView text) { showsChars(sink, text); }
void showsText(Sink& sink, NarrowView text) { showsChars(sink, text); }

void showsChar(Sink& sink, char32_t c) {
  char form[maxWritten + 2];
  char* out = form;
  *out++ = '\'';
  if (c == U'\'') {
    out = putChars(out, "\\'");
  } else {
    out = putWritten(out, c, none);
  }
  *out++ = '\'';
  sink.put(std::string_view(form, out - form));
}

}  // namespace ShowForm
