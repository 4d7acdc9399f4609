// The rules every reader of a show form shares: lexemes and white space, fixed lexemes, the choice
// and sequencing that keep every reading, the guard on the context precedence, the parenthesis
// rule, the list form, and the readers of integers, texts and characters.
//
// A reader takes a context precedence, a text and a position in it, and gives every reading of a
// value that begins there: the value and the position after its last lexeme (white space after
// that lexeme is left unread), in order of increasing length. The entry operations turn these
// into readings that carry the remaining text.
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "ErrM.hpp"
#include "Text.hpp"

namespace ReadForm {

using tavik::Integer;
using tavik::Text;
using tavik::TextView;

// ---------------------------------------------------------------------------------------------
// Characters and lexemes.

namespace detail {
// What each ASCII character can be in a lexeme, as a set of these flags.
enum AsciiClass : std::uint8_t {
  spaceChar = 1,
  identifierStartChar = 2,
  identifierPartChar = 4,
  punctuationChar = 8,
  symbolChar = 16,
};
inline constexpr std::array<std::uint8_t, 128> asciiClasses = [] {
  std::array<std::uint8_t, 128> classes{};
  auto mark = [&classes](std::string_view chars, int flags) {
    for (char c : chars) classes[static_cast<unsigned char>(c)] |= static_cast<std::uint8_t>(flags);
  };
  mark(" \t\n\v\f\r", spaceChar);
  mark("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_",
       identifierStartChar | identifierPartChar);
  mark("0123456789", identifierPartChar);
  mark("'", identifierPartChar);
  mark(",;()[]{}`", punctuationChar);
  mark("!@#$%&*+./<=>?\\^|:-~", symbolChar);
  return classes;
}();
// An ASCII character with one of the flags.
inline bool asciiHas(char32_t c, int flags) { return c < 128 && (asciiClasses[c] & flags) != 0; }
// The rules for the characters beyond ASCII.
bool isSpaceBeyondAscii(char32_t c);
bool isIdentifierStartBeyondAscii(char32_t c);
bool isIdentifierPartBeyondAscii(char32_t c);
}  // namespace detail

// White space: codes 9 to 13, 32 and 160, and above 887 the space separators (category Zs).
inline bool isSpace(char32_t c) {
  return c < 128 ? detail::asciiHas(c, detail::spaceChar) : detail::isSpaceBeyondAscii(c);
}
// The first character of an identifier lexeme (a letter or "_"), and the characters that may
// continue one (letters, marks, number characters, "_" and "'").
inline bool isIdentifierStart(char32_t c) {
  return c < 128 ? detail::asciiHas(c, detail::identifierStartChar)
                 : detail::isIdentifierStartBeyondAscii(c);
}
inline bool isIdentifierPart(char32_t c) {
  return c < 128 ? detail::asciiHas(c, detail::identifierPartChar)
                 : detail::isIdentifierPartBeyondAscii(c);
}
inline bool isDecimalDigit(char32_t c) { return c >= U'0' && c <= U'9'; }
// The position after the white space that begins at `pos`.
inline std::size_t skipSpace(TextView text, std::size_t pos) {
  for (; pos < text.size(); ++pos) {
    char32_t c = text[pos];
    if (c - U'!' <= U'~' - U'!' || !isSpace(c)) break;  // a visible ASCII character is none
  }
  return pos;
}
// The position after the identifier lexeme whose first character is at `begin`.
inline std::size_t identifierEnd(TextView text, std::size_t begin) {
  std::size_t end = begin + 1;
  while (end < text.size() && isIdentifierPart(text[end])) ++end;
  return end;
}

enum class LexemeKind : std::uint8_t { Char, String, Punc, Symbol, Ident, Number, End };

// A range of positions in the text read.
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool empty() const { return begin == end; }
};

struct Lexeme {
  LexemeKind kind = LexemeKind::End;
  std::size_t begin = 0;   // its first character, after the white space before it
  std::size_t end = 0;     // the position after its last character
  char32_t character = 0;  // Char: the character
  Text text;               // String: the characters of the literal
  // Number: base 16, 8 or 10, the digits (without "0x" or "0o"), and for base 10 the fraction's
  // digits and the exponent's sign and digits, each empty when absent.
  int base = 10;
  Span digits;
  Span fraction;
  Span exponent;
};

// The lexeme after the white space at `pos`; nothing where no lexeme begins.
std::optional<Lexeme> lexAt(TextView text, std::size_t pos);
// The identifier lexeme after the white space at `pos`, if that is the lexeme there.
std::optional<Span> identifierAt(TextView text, std::size_t pos);
// The characters of a lexeme as written.
inline TextView spelling(TextView text, const Lexeme& lexeme) {
  return text.substr(lexeme.begin, lexeme.end - lexeme.begin);
}
// A number lexeme with an integer value: hexadecimal, octal, or decimal without fraction and
// exponent.
bool isIntegral(const Lexeme& lexeme);
// The value of an integral number lexeme, and the same when a machine word holds it.
Integer integerValue(TextView text, const Lexeme& lexeme);
std::optional<std::uint64_t> wordValue(TextView text, const Lexeme& lexeme);
// The number lexeme at `begin` when it is decimal digits alone, at most 15 of them: its value and
// the position after it, read without the general lexer. Nothing for every other lexeme, and
// where a base, a fraction or an exponent may follow the digits.
struct PlainDecimal {
  std::uint64_t value;
  std::size_t end;
};
std::optional<PlainDecimal> plainDecimalAt(TextView text, std::size_t begin);
// The text literal at `begin` when it has no escape: the span of its characters, between the
// quotes. Nothing for every other lexeme.
std::optional<Span> plainStringAt(TextView text, std::size_t begin);

// Matching a fixed lexeme: the position after it, or nothing when the next lexeme differs in kind
// or in any character.
inline std::optional<std::size_t> expectPunc(TextView text, std::size_t pos, char32_t punctuation) {
  // One of the punctuation characters is always a lexeme of its own.
  std::size_t begin = skipSpace(text, pos);
  if (begin >= text.size() || text[begin] != punctuation) return std::nullopt;
  return begin + 1;
}
std::optional<std::size_t> expectName(TextView text, std::size_t pos, std::string_view name);

// ---------------------------------------------------------------------------------------------
// Readings.

template <class T>
struct Parse {
  using Value = T;
  T value;
  std::size_t end;  // the position after the last lexeme read
};
template <class T>
using Parses = std::vector<Parse<T>>;

// A reader as a value: (context precedence, text, position) to its readings.
template <class T>
using Reader = std::function<Parses<T>(int prec, TextView text, std::size_t pos)>;

// What the entry operations give: each value with the text left after it.
template <class T>
using Readings = std::vector<std::pair<T, Text>>;

// The value type read by a reader.
template <class R>
using ValueOf =
    typename std::invoke_result_t<const R&, int, TextView, std::size_t>::value_type::Value;

// The context precedence of a field of a constructor; a value in parentheses and a list element
// are read at 0.
inline constexpr int fieldPrec = 11;
// Guard on the context precedence: a constructor with fields is read only at 10 or less.
inline bool guardAllows(int prec) { return prec <= 10; }

// Puts readings in order of increasing length; readings of equal length keep their order.
template <class T>
void orderByLength(Parses<T>& parses) {
  std::stable_sort(parses.begin(), parses.end(),
                   [](const Parse<T>& a, const Parse<T>& b) { return a.end < b.end; });
}

// Choice: every reading of both, none preferred, none dropped.
template <class T>
Parses<T> choice(Parses<T> first, Parses<T> second) {
  auto middle = static_cast<std::ptrdiff_t>(first.size());
  first.insert(first.end(), std::make_move_iterator(second.begin()),
               std::make_move_iterator(second.end()));
  std::inplace_merge(first.begin(), first.begin() + middle, first.end(),
                     [](const Parse<T>& a, const Parse<T>& b) { return a.end < b.end; });
  return first;
}

// Exhaustive sequencing: every reading is continued by `next` (value, position after it), and every
// reading of every continuation is a reading of the whole.
template <class T, class Next>
auto sequence(Parses<T> first, Next next) -> std::invoke_result_t<Next, T&&, std::size_t> {
  std::invoke_result_t<Next, T&&, std::size_t> all;
  for (Parse<T>& parse : first) {
    auto more = next(std::move(parse.value), parse.end);
    all.insert(all.end(), std::make_move_iterator(more.begin()),
               std::make_move_iterator(more.end()));
  }
  orderByLength(all);
  return all;
}

// Parenthesis rule: the readings of `core` at `prec`, and for "(" the readings of this rule again
// at 0, each followed by ")". The nesting is unfolded: after k opening parentheses, `core` is read
// at 0 and must be followed by k closing ones, so any depth of parentheses is read in a loop.
template <class Core>
auto readParens(const Core& core, int prec, TextView text, std::size_t pos)
    -> Parses<ValueOf<Core>> {
  std::optional<std::size_t> firstOpen = expectPunc(text, pos, U'(');
  if (!firstOpen) return core(prec, text, pos);
  std::vector<std::size_t> starts{pos, *firstOpen};  // the position after each further "("
  while (auto after = expectPunc(text, starts.back(), U'(')) starts.push_back(*after);
  Parses<ValueOf<Core>> all;
  for (std::size_t opened = 0; opened < starts.size(); ++opened) {
    for (auto& parse : core(opened == 0 ? prec : 0, text, starts[opened])) {
      std::optional<std::size_t> end = parse.end;
      for (std::size_t closed = 0; closed < opened && end; ++closed) {
        end = expectPunc(text, *end, U')');
      }
      if (end) all.push_back({std::move(parse.value), *end});
    }
  }
  orderByLength(all);
  return all;
}

// A reader wrapped by the parenthesis rule.
template <class T>
Reader<T> parens(Reader<T> core) {
  return [core = std::move(core)](int prec, TextView text, std::size_t pos) {
    return readParens(core, prec, text, pos);
  };
}

// A reader whose alternative yields nothing above context precedence 10.
template <class T>
Reader<T> guarded(Reader<T> alternative) {
  return [alternative = std::move(alternative)](int prec, TextView text, std::size_t pos) {
    return guardAllows(prec) ? alternative(prec, text, pos) : Parses<T>{};
  };
}

// The list form without the parenthesis rule: "[", then "]" or elements separated by ",", then
// "]"; each element is read at context precedence 0. Partial lists are continued element by
// element, so a long list is read in a loop and every way of reading the elements is kept.
template <class Element>
auto readBrackets(const Element& element, TextView text, std::size_t pos)
    -> Parses<std::vector<ValueOf<Element>>> {
  using T = ValueOf<Element>;
  struct Partial {
    std::vector<T> items;
    std::size_t pos;  // where the next element begins
  };
  Parses<std::vector<T>> lists;
  std::optional<std::size_t> open = expectPunc(text, pos, U'[');
  if (!open) return lists;
  if (auto close = expectPunc(text, *open, U']')) lists.push_back({{}, *close});
  std::vector<Partial> pending{{{}, *open}};
  while (!pending.empty()) {
    std::vector<Partial> continued;
    for (Partial& partial : pending) {
      Parses<T> elements = element(0, text, partial.pos);
      for (std::size_t i = 0; i < elements.size(); ++i) {
        // The last continuation takes the partial list over; the others copy it.
        std::vector<T> items;
        if (i + 1 < elements.size()) {
          items = partial.items;
        } else {
          items = std::move(partial.items);
        }
        items.push_back(std::move(elements[i].value));
        std::size_t after = elements[i].end;
        if (auto close = expectPunc(text, after, U']')) {
          lists.push_back({std::move(items), *close});
        } else if (auto comma = expectPunc(text, after, U',')) {
          continued.push_back({std::move(items), *comma});
        }
      }
    }
    pending = std::move(continued);
  }
  orderByLength(lists);
  return lists;
}

// The list form under the parenthesis rule.
template <class Element>
auto readListForm(const Element& element, int prec, TextView text, std::size_t pos)
    -> Parses<std::vector<ValueOf<Element>>> {
  auto brackets = [&element](int, TextView t, std::size_t p) {
    return readBrackets(element, t, p);
  };
  return readParens(brackets, prec, text, pos);
}

// ---------------------------------------------------------------------------------------------
// The readers of the basic kinds; none has a guard on the context precedence.

// An optional "-", then an integral number lexeme; unbounded.
Parses<Integer> readInteger(int prec, TextView text, std::size_t pos);
// A text literal, or the list form of character literals (the list form is not wrapped by the
// parenthesis rule a second time, so every text gives one reading).
Parses<Text> readText(int prec, TextView text, std::size_t pos);
// A character literal.
Parses<char32_t> readChar(int prec, TextView text, std::size_t pos);

// The reader of a type, for the types that have one: static Parses<T> read(prec, text, pos).
template <class T>
struct ReaderOf;

template <>
struct ReaderOf<Integer> {
  static Parses<Integer> read(int prec, TextView text, std::size_t pos) {
    return readInteger(prec, text, pos);
  }
};
template <>
struct ReaderOf<Text> {
  static Parses<Text> read(int prec, TextView text, std::size_t pos) {
    return readText(prec, text, pos);
  }
};
template <>
struct ReaderOf<char32_t> {
  static Parses<char32_t> read(int prec, TextView text, std::size_t pos) {
    return readChar(prec, text, pos);
  }
};
// Machine integers (signed, not characters): the integer reader, keeping the values the type holds.
template <class T>
concept MachineInteger = std::signed_integral<T> && !std::same_as<T, char> &&
                         !std::same_as<T, signed char> && !std::same_as<T, wchar_t>;
template <MachineInteger T>
struct ReaderOf<T> {
  static Parses<T> read(int prec, TextView text, std::size_t pos) {
    static const Integer least(std::numeric_limits<T>::min());
    static const Integer most(std::numeric_limits<T>::max());
    Parses<T> parses;
    for (Parse<Integer>& parse : readInteger(prec, text, pos)) {
      if (parse.value >= least && parse.value <= most) {
        parses.push_back({static_cast<T>(parse.value.get_si()), parse.end});
      }
    }
    return parses;
  }
};
template <class T>
struct ReaderOf<std::vector<T>> {
  static Parses<std::vector<T>> read(int prec, TextView text, std::size_t pos) {
    return readListForm(ReaderOf<T>::read, prec, text, pos);
  }
};

template <class T>
concept Readable = requires(int prec, TextView text, std::size_t pos) {
  { ReaderOf<T>::read(prec, text, pos) } -> std::same_as<Parses<T>>;
};

// ---------------------------------------------------------------------------------------------
// The entry operations, for any reader.

inline const Text noReadingMessage = U"read: no parse";
inline const Text ambiguousMessage = U"read: ambiguous parse";

// Readings with the text left after each.
template <class T>
Readings<T> withRemainingText(Parses<T> parses, TextView text) {
  Readings<T> readings;
  readings.reserve(parses.size());
  for (Parse<T>& parse : parses) {
    readings.emplace_back(std::move(parse.value), Text(text.substr(parse.end)));
  }
  return readings;
}

// The readings of a value at a context precedence.
template <class R>
Readings<ValueOf<R>> readsPrecWith(const R& reader, int prec, const Text& text) {
  return withRemainingText(reader(prec, text, 0), text);
}

// The list reader at a context precedence: the list form of the element reader, as readings.
template <class R>
Readings<std::vector<ValueOf<R>>> readListPrecWith(const R& element, int prec, const Text& text) {
  return withRemainingText(readListForm(element, prec, text, 0), text);
}

// The readings of a list: the list reader at context precedence 0.
template <class R>
Readings<std::vector<ValueOf<R>>> readListWith(const R& element, const Text& text) {
  return readListPrecWith(element, 0, text);
}

// The whole-text read: the one reading at 0 that leaves only white space; a failure when there
// is none or more than one.
template <class R>
ErrM::Err<ValueOf<R>> readWholeWith(const R& reader, const Text& text) {
  using T = ValueOf<R>;
  std::vector<T> complete;
  for (Parse<T>& parse : reader(0, text, 0)) {
    if (skipSpace(text, parse.end) == text.size()) complete.push_back(std::move(parse.value));
  }
  if (complete.empty()) return ErrM::Err<T>::Bad(noReadingMessage);
  if (complete.size() > 1) return ErrM::Err<T>::Bad(ambiguousMessage);
  return ErrM::Err<T>::Ok(std::move(complete.front()));
}

// The same entry operations by the type's own reader.
template <Readable T>
Readings<T> readsPrec(int prec, const Text& text) {
  return readsPrecWith(ReaderOf<T>::read, prec, text);
}
template <Readable T>
Readings<std::vector<T>> readList(const Text& text) {
  return readListWith(ReaderOf<T>::read, text);
}
template <Readable T>
Readings<std::vector<T>> readListPrec(int prec, const Text& text) {
  return readListPrecWith(ReaderOf<T>::read, prec, text);
}
template <Readable T>
ErrM::Err<T> readWhole(const Text& text) {
  return readWholeWith(ReaderOf<T>::read, text);
}

}  // namespace ReadForm
