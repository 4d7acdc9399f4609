#include "ShowForm.hpp"

#include <array>
#include <charconv>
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

// Characters written as themselves inside a text: printable ASCII but the backslash and the
// double quote.
bool isPlainInText(char32_t c) { return c >= 32 && c <= 126 && c != U'\\' && c != U'"'; }

// Collects a show form in a local buffer and hands it to the sink in large pieces.
class Batch {
 public:
  // The longest written form of one character: a backslash, ten digits and "\&".
  static constexpr std::size_t maxWritten = 13;

  explicit Batch(Sink& sink) : sink_(sink) {}
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  // Room for at least one more written form.
  char* room() {
    if (end_ - used_ < static_cast<std::ptrdiff_t>(maxWritten)) flush();
    return used_;
  }
  void commit(char* upTo) { used_ = upTo; }
  void put(char c) {
    char* out = room();
    *out = c;
    used_ = out + 1;
  }
  // Copies the plain characters of `text` from `from` on, as many as fit; returns where it stopped.
  template <class Chars>
  std::size_t copyPlain(Chars text, std::size_t from) {
    char* out = room();
    while (from < text.size() && out != end_ && isPlainInText(text[from])) {
      *out++ = static_cast<char>(text[from++]);
    }
    used_ = out;
    return from;
  }
  void flush() {
    if (used_ != buffer_) sink_.put(std::string_view(buffer_, used_ - buffer_));
    used_ = buffer_;
  }

 private:
  Sink& sink_;
  char buffer_[8192];
  char* used_ = buffer_;
  char* const end_ = buffer_ + sizeof buffer_;
};

char* putChars(char* out, std::string_view chars) {
  std::memcpy(out, chars.data(), chars.size());
  return out + chars.size();
}

char* putDecimal(char* out, std::uint32_t value) { return std::to_chars(out, out + 10, value).ptr; }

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

}  // namespace

void showsInteger(Sink& sink, const Integer& value, int prec) {
  if (value.fits_slong_p()) {
    showsInt64(sink, value.get_si(), prec);
  } else {
    detail::showsDigits(sink, value.get_str(10), sgn(value) < 0, prec);
  }
}

void showsInt64(Sink& sink, std::int64_t value, int prec) { detail::showsInt64(sink, value, prec); }

namespace {

template <class Chars>
void showsChars(Sink& sink, Chars text) {
  Batch batch(sink);
  batch.put('"');
  std::size_t i = 0;
  while (i < text.size()) {
    i = batch.copyPlain(text, i);
    if (i == text.size()) break;
    char32_t c = text[i];
    char* out = batch.room();
    if (isPlainInText(c)) continue;  // the buffer was full; copy on
    if (c == U'"') {
      out = putChars(out, "\\\"");
    } else {
      out = putWritten(out, c, i + 1 < text.size() ? char32_t(text[i + 1]) : none);
    }
    batch.commit(out);
    ++i;
  }
  batch.put('"');
  batch.flush();
}

}  // namespace

void showsText(Sink& sink, TextView text) { showsChars(sink, text); }

void showsText(Sink& sink, NarrowView text) { showsChars(sink, text); }

void showsChar(Sink& sink, char32_t c) {
  char form[Batch::maxWritten + 2];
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
