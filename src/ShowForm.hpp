// The rules every show form shares: constructor layout, integers, texts, characters and lists.
//
// A show form is one line of printable ASCII. Show operations append to a Sink, so that a dump
// can be written while it is produced; show() returns the whole form as a string.
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "SharedText.hpp"
#include "Text.hpp"

namespace ShowForm {

using tavik::NarrowView;
using tavik::SharedText;

using tavik::Integer;
using tavik::TextView;

// Where a show form goes, piece by piece.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void put(std::string_view ascii) = 0;
  void put(char c) { put(std::string_view(&c, 1)); }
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

// Gathers small pieces and hands them on to another sink in large ones; flush() hands on the
// rest. A walk that writes many short pieces uses one.
class BufferedSink final : public Sink {
 public:
  explicit BufferedSink(Sink& target) : target_(target) {}
  BufferedSink(const BufferedSink&) = delete;
  BufferedSink& operator=(const BufferedSink&) = delete;

  void put(std::string_view ascii) override {
    if (ascii.size() > capacity - used_) {
      flush();
      if (ascii.size() > capacity) {
        target_.put(ascii);
        return;
      }
    }
    ascii.copy(buffer_ + used_, ascii.size());
    used_ += ascii.size();
  }
  void put(char c) {
    if (used_ == capacity) flush();
    buffer_[used_++] = c;
  }
  void flush() {
    if (used_ > 0) target_.put(std::string_view(buffer_, used_));
    used_ = 0;
  }

 private:
  static constexpr std::size_t capacity = 8192;
  Sink& target_;
  std::size_t used_ = 0;
  char buffer_[capacity];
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
template <class AnySink>
void showsInt64(AnySink& sink, std::int64_t value, int prec) {
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  showsDigits(sink, std::string_view(digits, end - digits), value < 0, prec);
}
}  // namespace detail

void showsInteger(Sink& sink, const Integer& value, int prec);
void showsInt64(Sink& sink, std::int64_t value, int prec);
inline void showsInt64(BufferedSink& sink, std::int64_t value, int prec) {
  detail::showsInt64(sink, value, prec);
}

// Text rule: double quotes around the written forms of the characters, "\&" where needed.
void showsText(Sink& sink, TextView text);
void showsText(Sink& sink, NarrowView text);
template <std::same_as<SharedText> Shared>
void showsText(Sink& sink, const Shared& text) {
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
