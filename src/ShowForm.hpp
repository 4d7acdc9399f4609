// The rules every show form shares: constructor layout, integers, texts, characters and lists;
// and the sinks that show forms and printed trees are written to.
//
// A show form is one line of printable ASCII. Show operations append to a Sink, so that a dump
// can be written while it is produced; show() returns the whole form as a string.
#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "SharedText.hpp"
#include "Text.hpp"

namespace ShowForm {

using tavik::Integer;
using tavik::NarrowView;
using tavik::SharedText;
using tavik::TextView;

// ---------------------------------------------------------------------------------------------
// Sinks: where written forms go. A show form is ASCII and goes to a Sink; a printed tree is program
// text, whose identifiers may lie outside ASCII, and goes to a TextSink, which takes ASCII pieces
// as well. One adapter deriving from TextSink serves both (a line of standard output, say).
// Writers of many small pieces gather them in a BufferedSink or BufferedTextSink, which hands
// them on in large pieces: one virtual call per block instead of one per piece.

// Where ASCII goes, piece by piece.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void put(std::string_view ascii) = 0;
  void put(char c) { put(std::string_view(&c, 1)); }
};

// Where texts go, and ASCII with them.
class TextSink : public Sink {
 public:
  virtual void put(TextView text) = 0;
  // Widens the ASCII and puts it as text; a sink that takes bytes itself overrides it.
  void put(std::string_view ascii) override;
  // The characters of a narrow text; by default widened and put in pieces.
  virtual void putNarrow(NarrowView text);
  using Sink::put;
};

// Appends to a string.
class StringSink final : public Sink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  void put(std::string_view ascii) override { out_.append(ascii); }
  using Sink::put;

 private:
  std::string& out_;
};

namespace detail {

// The buffer both buffered sinks gather in. A writer may also write into it directly: room(n)
// gives space for n bytes (n at most `capacity`), advance(end) keeps what was written up to end.
template <class Target>
class Gathering {
 public:
  static constexpr std::size_t capacity = 16384;
  static constexpr std::size_t shortPiece = 16;

  explicit Gathering(Target& target) : target_(target) {}
  Gathering(const Gathering&) = delete;
  Gathering& operator=(const Gathering&) = delete;

  char* room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - at_) < n) flush();
    return at_;
  }
  void advance(char* end) { at_ = end; }
  void putAscii(std::string_view ascii) {
    if (static_cast<std::size_t>(end_ - at_) < ascii.size()) {
      flush();
      if (ascii.size() > capacity) return target_.put(ascii);
    }
    if (ascii.size() <= shortPiece) {  // a keyword, a name, digits: not worth a call to copy
      for (char c : ascii) *at_++ = c;
      return;
    }
    ascii.copy(at_, ascii.size());
    at_ += ascii.size();
  }
  void putChar(char c) {
    if (at_ == end_) flush();
    *at_++ = c;
  }
  void flush() {
    if (at_ != buffer_) target_.put(std::string_view(buffer_, at_ - buffer_));
    at_ = buffer_;
  }
  Target& target() { return target_; }

 private:
  Target& target_;
  char buffer_[capacity];
  char* at_ = buffer_;
  char* const end_ = buffer_ + capacity;
};

}  // namespace detail

// Gathers ASCII and hands it on to another sink in large pieces; flush() hands on the rest.
class BufferedSink final : public Sink {
 public:
  static constexpr std::size_t capacity = detail::Gathering<Sink>::capacity;

  explicit BufferedSink(Sink& target) : gathering_(target) {}

  void put(std::string_view ascii) override { gathering_.putAscii(ascii); }
  void put(char c) { gathering_.putChar(c); }
  char* room(std::size_t n) { return gathering_.room(n); }
  void advance(char* end) { gathering_.advance(end); }
  void flush() { gathering_.flush(); }

 private:
  detail::Gathering<Sink> gathering_;
};

// Gathers ASCII and texts and hands them on to another sink in large pieces: ASCII (texts of
// ASCII too) as bytes, any other text as it is; flush() hands on the rest.
class BufferedTextSink final : public TextSink {
 public:
  static constexpr std::size_t capacity = detail::Gathering<TextSink>::capacity;

  explicit BufferedTextSink(TextSink& target) : gathering_(target) {}

  void put(std::string_view ascii) override { gathering_.putAscii(ascii); }
  void put(char c) { gathering_.putChar(c); }
  void put(TextView text) override {
    if (text.size() <= shortText) {
      char* at = gathering_.room(text.size());
      char32_t all = 0;
      for (std::size_t i = 0; i < text.size(); ++i) {
        all |= text[i];
        at[i] = static_cast<char>(text[i]);
      }
      if (all < 0x80) return gathering_.advance(at + text.size());
    }
    putLong(text);
  }
  void putNarrow(NarrowView text) override;
  char* room(std::size_t n) { return gathering_.room(n); }
  void advance(char* end) { gathering_.advance(end); }
  void flush() { gathering_.flush(); }

 private:
  // The length up to which a text is narrowed here, in the caller.
  static constexpr std::size_t shortText = 64;
  void putLong(TextView text);

  detail::Gathering<TextSink> gathering_;
};

// The context precedence of a field of a constructor; a whole value and a list element use 0.
inline constexpr int fieldPrec = 11;

// Constructor rule: opens a constructor with fields ("(" at 11 or more, then the name and the
// blank before the first field) and closes it again. The overloads for a BufferedSink let a walk
// write without a virtual call per piece.
namespace detail {
template <class AnySink>
void openConstructor(AnySink& sink, std::string_view name, int prec) {
  if (prec >= fieldPrec) sink.put('(');
  sink.put(name);
  sink.put(' ');
}
template <class AnySink>
void closeConstructor(AnySink& sink, int prec) {
  if (prec >= fieldPrec) sink.put(')');
}
}  // namespace detail

inline void openConstructor(Sink& sink, std::string_view name, int prec) {
  detail::openConstructor(sink, name, prec);
}
inline void openConstructor(BufferedSink& sink, std::string_view name, int prec) {
  detail::openConstructor(sink, name, prec);
}
inline void closeConstructor(Sink& sink, int prec) { detail::closeConstructor(sink, prec); }
inline void closeConstructor(BufferedSink& sink, int prec) { detail::closeConstructor(sink, prec); }

// Integer rule: decimal digits, "-" for a negative value, in parentheses at precedence 7 or more.
// The overload for a BufferedSink writes without a virtual call per piece.
namespace detail {
inline constexpr int negativePrec = 7;
template <class AnySink>
void showsDigits(AnySink& sink, std::string_view digits, bool negative, int prec) {
  bool enclose = negative && prec >= negativePrec;
  if (enclose) sink.put('(');
  sink.put(digits);
  if (enclose) sink.put(')');
}
inline constexpr char digitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
template <class Unsigned>
char* putDigitsBefore(char* end, Unsigned value) {
  while (value >= 100) {
    std::memcpy(end -= 2, digitPairs + 2 * (value % 100), 2);
    value /= 100;
  }
  if (value >= 10) {
    std::memcpy(end -= 2, digitPairs + 2 * value, 2);
  } else {
    *--end = static_cast<char>('0' + value);
  }
  return end;
}
// The number of decimal digits of a value: the bit width gives the length or one more.
inline constexpr std::uint64_t lengthBounds[20] = {0,
                                                   10,
                                                   100,
                                                   1000,
                                                   10000,
                                                   100000,
                                                   1000000,
                                                   10000000,
                                                   100000000,
                                                   1000000000,
                                                   10000000000,
                                                   100000000000,
                                                   1000000000000,
                                                   10000000000000,
                                                   100000000000000,
                                                   1000000000000000,
                                                   10000000000000000,
                                                   100000000000000000,
                                                   1000000000000000000,
                                                   10000000000000000000u};
inline std::size_t decimalLength(std::uint64_t value) {
  std::size_t atMost = static_cast<std::size_t>(std::bit_width(value | 1) * 1233) >> 12;
  return atMost + (value >= lengthBounds[atMost] ? 1 : 0);
}
}  // namespace detail

// In-place writers: each writes a form at `out`, which has room for it, and returns its end.
// The longest form of an Integer that fits 64 bits: "(-9223372036854775808)".
inline constexpr std::size_t maxInt64Form = 22;

// The decimal digits of a value.
inline char* putDecimal(char* out, std::uint64_t value) {
  char* end = out + detail::decimalLength(value);
  if (value <= UINT32_MAX) {  // the common case, in cheaper arithmetic
    detail::putDigitsBefore(end, static_cast<std::uint32_t>(value));
  } else {
    detail::putDigitsBefore(end, value);
  }
  return end;
}

// The integer rule for a value that fits 64 bits.
inline char* putInt64(char* out, std::int64_t value, int prec) {
  if (value >= 0) return putDecimal(out, static_cast<std::uint64_t>(value));
  bool enclose = prec >= detail::negativePrec;
  if (enclose) *out++ = '(';
  *out++ = '-';
  out = putDecimal(out, 0 - static_cast<std::uint64_t>(value));
  if (enclose) *out++ = ')';
  return out;
}

namespace detail {
template <class AnySink>
void showsInt64(AnySink& sink, std::int64_t value, int prec) {
  char form[maxInt64Form];
  sink.put(std::string_view(form, putInt64(form, value, prec) - form));
}
}  // namespace detail

void showsInteger(Sink& sink, const Integer& value, int prec);
void showsInteger(BufferedSink& sink, const Integer& value, int prec);
void showsInt64(Sink& sink, std::int64_t value, int prec);
inline void showsInt64(BufferedSink& sink, std::int64_t value, int prec) {
  sink.advance(putInt64(sink.room(maxInt64Form), value, prec));
}

// Text rule: double quotes around the written forms of the characters, "\&" where needed.
// Characters written as themselves inside a text: printable ASCII but the backslash and the
// double quote.
constexpr bool isPlainInText(char32_t c) { return c >= 32 && c <= 126 && c != U'\\' && c != U'"'; }
// The text form of `text` written at `at` (room for text.size() + 2 bytes) when every character
// is plain: the end of what was written, or null, with nothing meant to be kept, otherwise.
template <class Chars>  // TextView or NarrowView
char* putPlainTextAt(char* at, Chars text) {
  bool plain = true;
  at[0] = '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    at[i + 1] = static_cast<char>(text[i]);
    plain &= isPlainInText(text[i]);
  }
  at[text.size() + 1] = '"';
  return plain ? at + text.size() + 2 : nullptr;
}
void showsText(Sink& sink, TextView text);
void showsText(Sink& sink, NarrowView text);
void showsText(BufferedSink& sink, TextView text);
void showsText(BufferedSink& sink, NarrowView text);
template <class AnySink, std::same_as<SharedText> Shared>
void showsText(AnySink& sink, const Shared& text) {
  text.visit([&](auto chars) { showsText(sink, chars); });
}
// Single-character rule.
void showsChar(Sink& sink, char32_t c);

// List rule: "[", the elements at precedence 0 separated by ",", "]".
template <class T, class ShowElement>
void showsList(Sink& sink, const std::vector<T>& elements, ShowElement showElement) {
  sink.put('[');
  bool first = true;
  for (const T& element : elements) {
    if (!first) sink.put(',');
    first = false;
    showElement(sink, element, 0);
  }
  sink.put(']');
}

// The show form collected into a string.
template <class ShowsInto>
std::string collect(ShowsInto showsInto) {
  std::string out;
  StringSink sink(out);
  showsInto(sink);
  return out;
}

// ---------------------------------------------------------------------------------------------
// The show operations of the basic kinds, under the names every showable type uses:
//   shows(sink, value, prec)   appends the show form at a context precedence
//   show(value, prec = 0)      the show form as a string
//   showsList / showList       the list show form
// Characters take exactly char32_t, so that an int argument means an integer.

inline void shows(Sink& sink, const Integer& value, int prec) { showsInteger(sink, value, prec); }
inline void shows(Sink& sink, std::int64_t value, int prec) { showsInt64(sink, value, prec); }
inline void shows(Sink& sink, TextView text, int /*prec*/) { showsText(sink, text); }
template <std::same_as<char32_t> Char>
void shows(Sink& sink, Char c, int /*prec*/) {
  showsChar(sink, c);
}

inline std::string show(const Integer& value, int prec = 0) {
  return collect([&](Sink& sink) { showsInteger(sink, value, prec); });
}
inline std::string show(std::int64_t value, int prec = 0) {
  return collect([&](Sink& sink) { showsInt64(sink, value, prec); });
}
inline std::string show(TextView text, int /*prec*/ = 0) {
  return collect([&](Sink& sink) { showsText(sink, text); });
}
template <std::same_as<char32_t> Char>
std::string show(Char c, int /*prec*/ = 0) {
  return collect([&](Sink& sink) { showsChar(sink, c); });
}

// A list of any showable elements; the elements' own shows is found by argument-dependent lookup
// or among the overloads above. The context precedence of a list plays no part.
template <class T>
void showsList(Sink& sink, const std::vector<T>& elements) {
  showsList(sink, elements, [](Sink& s, const T& e, int p) { shows(s, e, p); });
}
template <class T>
void shows(Sink& sink, const std::vector<T>& elements, int /*prec*/) {
  showsList(sink, elements);
}
template <class T>
std::string showList(const std::vector<T>& elements) {
  return collect([&](Sink& sink) { showsList(sink, elements); });
}
template <class T>
std::string show(const std::vector<T>& elements, int /*prec*/ = 0) {
  return showList(elements);
}

// A whole constructor with fields: the name, then each field at precedence 11 after a blank,
// in parentheses at precedence 11 or more.
template <class... Fields>
void showsConstructor(Sink& sink, std::string_view name, int prec, const Fields&... fields) {
  static_assert(sizeof...(Fields) > 0, "a constructor without fields shows as its name");
  openConstructor(sink, name, prec);
  bool first = true;
  auto field = [&](const auto& value) {
    if (!first) sink.put(' ');
    first = false;
    shows(sink, value, fieldPrec);
  };
  (field(fields), ...);
  closeConstructor(sink, prec);
}

}  // namespace ShowForm
