/*
 * Turns positions in a text into lexemes, and lexemes into integers, characters and texts. `lexAt`
 * skips white space, chooses a lexeme kind from the first character and hands over to one `lex...`
 * function. A lexeme's number parts are spans of positions, so `wordValue` and `integerValue` must
 * be given the same text it was read from. The readers at the end wrap a core in `readParens` and
 * give lists of parses, each a value with the position after it. Failure is an empty optional or
 * an empty list, and the state outside the calls is constant tables.
 */
#include "ReadForm.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <string>

namespace ReadForm {

using tavik::Integer;
using tavik::Text;
using tavik::TextView;

namespace {

constexpr char32_t maxCode = 0x10FFFF;

// Symbol runs that are punctuation.
constexpr std::array<std::u32string_view, 10> reservedRuns = {U"..", U"::", U"=", U"\\", U"|",
                                                              U"<-", U"->", U"@", U"~",  U"=>"};

// The general category mask of a code point (none for values beyond Unicode).
std::uint32_t categoryMask(char32_t c) {
  // Tested before the cast because `UChar32` is signed: values from 0x80000000 up would turn
  // negative.
  if (c > maxCode) return 0;
  return U_GET_GC_MASK(static_cast<UChar32>(c));
}

// The characters whose category later versions of Unicode moved between letters and marks; the
// identifier rules follow Unicode 7.0, where these were the other way round.
struct CodeRange {
  // Both ends belong to the range.
  char32_t first;
  char32_t last;
};
constexpr std::array<CodeRange, 1> letterIn7 = {{{0x1885, 0x1886}}};
constexpr std::array<CodeRange, 3> markIn7 = {
    {{0x19B0, 0x19C0}, {0x19C8, 0x19C9}, {0x1CF2, 0x1CF3}}};

template <std::size_t N>
bool inRanges(const std::array<CodeRange, N>& ranges, char32_t c) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [c](const CodeRange& r) { return c >= r.first && c <= r.last; });
}

// Letters (Lu, Ll, Lt, Lm, Lo) of Unicode 7.0.
bool isLetter(char32_t c) {
  // The tables are asked before ICU, so for the listed characters the answer does not depend on
  // the Unicode version of the linked library.
  if (inRanges(letterIn7, c)) return true;
  if (inRanges(markIn7, c)) return false;
  return (categoryMask(c) & U_GC_L_MASK) != 0;
}

// The value of a digit in the base (2 to 16), or -1.
int digitValue(char32_t c, int base) {
  // The three ranges below are disjoint, so at most one assignment takes effect.
  int value = -1;
  if (isDecimalDigit(c)) value = static_cast<int>(c - U'0');
  if (c >= U'a' && c <= U'f') value = static_cast<int>(c - U'a') + 10;
  if (c >= U'A' && c <= U'F') value = static_cast<int>(c - U'A') + 10;
  // With base 10, 'f' has value 15 and gives -1; with base 8, so does '9'. A character that is no
  // digit keeps -1, which passes the comparison and is returned as it is.
  return value < base ? value : -1;
}

// Gives the position after the run of digits, or `pos` itself when no digit of the base stands
// there.
std::size_t skipDigits(TextView text, std::size_t pos, int base) {
  while (pos < text.size() && digitValue(text[pos], base) >= 0) ++pos;
  return pos;
}

// `pos` must not lie past the end of the text. A rest shorter than the prefix compares unequal.
bool startsWith(TextView text, std::size_t pos, std::u32string_view prefix) {
  return text.substr(pos, prefix.size()) == prefix;
}

// ---------------------------------------------------------------------------------------------
// Escapes, after the backslash.

struct Escape {
  char32_t character;
  // The position just after the escape, where the caller goes on reading.
  std::size_t end;
};

// Control characters by name; "SOH" stands before "SO", so it is taken first.
struct NamedCode {
  std::u32string_view name;
  char32_t code;
};
constexpr std::array<NamedCode, 34> namedCodes = {{
    {U"NUL", 0},  {U"SOH", 1},  {U"STX", 2},  {U"ETX", 3},   {U"EOT", 4},  {U"ENQ", 5},
    {U"ACK", 6},  {U"BEL", 7},  {U"BS", 8},   {U"HT", 9},    {U"LF", 10},  {U"VT", 11},
    {U"FF", 12},  {U"CR", 13},  {U"SO", 14},  {U"SI", 15},   {U"DLE", 16}, {U"DC1", 17},
    {U"DC2", 18}, {U"DC3", 19}, {U"DC4", 20}, {U"NAK", 21},  {U"SYN", 22}, {U"ETB", 23},
    {U"CAN", 24}, {U"EM", 25},  {U"SUB", 26}, {U"ESC", 27},  {U"FS", 28},  {U"GS", 29},
    {U"RS", 30},  {U"US", 31},  {U"SP", 32},  {U"DEL", 127},
}};

// Single-letter escapes and the characters that stand for themselves.
std::optional<char32_t> simpleEscape(char32_t c) {
  switch (c) {
    case U'a':
      return 7;
    case U'b':
      return 8;
    case U'f':
      return 12;
    case U'n':
      return 10;
    case U'r':
      return 13;
    case U't':
      return 9;
    case U'v':
      return 11;
    case U'\\':
    case U'"':
    case U'\'':
      return c;
    default:
      return std::nullopt;
  }
}

// All the digits of the base at `pos`, at least one, with a value a character can have.
std::optional<Escape> numericEscape(TextView text, std::size_t pos, int base) {
  std::uint32_t value = 0;
  std::size_t end = pos;
  for (; end < text.size(); ++end) {
    int digit = digitValue(text[end], base);
    if (digit < 0) break;
    value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
    // Checked after each digit, so the value going into the next multiplication is at most
    // 0x10FFFF and 32 bits cannot overflow. A value too large fails the whole escape instead of
    // ending it early: decimal 1114111 is accepted, 1114112 is not.
    if (value > maxCode) return std::nullopt;
  }
  // A marker without digits, such as \x in front of a quote, is no escape.
  if (end == pos) return std::nullopt;
  return Escape{value, end};
}

// Control characters written with a caret; `pos` is the character after it. The 32 characters from
// '@' to '_' map to codes 0 to 31, so ^A gives 65 - 64 = 1.
std::optional<Escape> caretEscape(TextView text, std::size_t pos) {
  if (pos >= text.size()) return std::nullopt;
  char32_t c = text[pos];
  if (c < U'@' || c > U'_') return std::nullopt;
  return Escape{c - 64, pos + 1};
}

// The first name in table order that fits wins, so \SOH is the single code 1. Code 14 followed by
// the letter H has to be written \SO\&H in a string.
std::optional<Escape> namedEscape(TextView text, std::size_t pos) {
  for (const NamedCode& named : namedCodes) {
    if (startsWith(text, pos, named.name)) return Escape{named.code, pos + named.name.size()};
  }
  return std::nullopt;
}

// `pos` is the character after the backslash. The cases start with different characters, as no
// name in the table begins with O or X. The empty escape \& and gaps are not known here:
// `lexString` takes them first, and in a character literal they fail.
std::optional<Escape> readEscape(TextView text, std::size_t pos) {
  if (pos >= text.size()) return std::nullopt;
  char32_t c = text[pos];
  if (auto simple = simpleEscape(c)) return Escape{*simple, pos + 1};
  // A decimal escape has no marker, so its first digit is already at `pos`; the octal and
  // hexadecimal forms skip one letter.
  if (isDecimalDigit(c)) return numericEscape(text, pos, 10);
  if (c == U'o' || c == U'O') return numericEscape(text, pos + 1, 8);
  if (c == U'x' || c == U'X') return numericEscape(text, pos + 1, 16);
  if (c == U'^') return caretEscape(text, pos + 1);
  return namedEscape(text, pos);
}

// ---------------------------------------------------------------------------------------------
// The lexeme kinds, each from its first character at `begin`.

Lexeme lexemeOf(LexemeKind kind, std::size_t begin, std::size_t end) {
  // Sets what all kinds share; callers fill in the character, text or number parts afterwards.
  Lexeme lexeme;
  lexeme.kind = kind;
  lexeme.begin = begin;
  lexeme.end = end;
  return lexeme;
}

std::optional<Lexeme> lexChar(TextView text, std::size_t begin) {
  std::size_t pos = begin + 1;
  // A bare quote cannot be the character, so '' and ''' are both refused; the quote needs its
  // escape '\''.
  if (pos >= text.size() || text[pos] == U'\'') return std::nullopt;
  char32_t character = text[pos];
  if (character == U'\\') {
    std::optional<Escape> escape = readEscape(text, pos + 1);
    if (!escape) return std::nullopt;
    character = escape->character;
    pos = escape->end;
  } else {
    ++pos;
  }
  // Exactly one character or escape fits between the quotes: 'ab' fails here because b stands
  // where the closing quote must be.
  if (pos >= text.size() || text[pos] != U'\'') return std::nullopt;
  Lexeme lexeme = lexemeOf(LexemeKind::Char, begin, pos + 1);
  lexeme.character = character;
  return lexeme;
}

// The position of the first '"' or backslash at or after `pos`, or the end of the text.
std::size_t plainRunEnd(TextView text, std::size_t pos) {
  while (pos < text.size() && text[pos] != U'"' && text[pos] != U'\\') ++pos;
  return pos;
}

// Decodes a literal while looking for its closing quote, so the lexeme carries the finished
// characters and not a span. One bad escape fails the whole literal.
std::optional<Lexeme> lexString(TextView text, std::size_t begin) {
  Text chars;
  std::size_t pos = begin + 1;
  while (pos < text.size() && text[pos] != U'"') {
    if (text[pos] != U'\\') {
      // The run holds at least one character, since `text[pos]` is neither a quote nor a
      // backslash; this keeps the loop moving forward.
      std::size_t runEnd = plainRunEnd(text, pos);
      chars.append(text.substr(pos, runEnd - pos));
      pos = runEnd;
    } else if (pos + 1 < text.size() && text[pos + 1] == U'&') {
      // Adds no character but ends a numeric or named escape: \12\&3 is code 12 and then '3',
      // while \123 is one character.
      pos += 2;  // the empty escape
    } else if (pos + 1 < text.size() && isSpace(text[pos + 1])) {
      pos = skipSpace(text, pos + 1);  // a gap: white space between two backslashes
      // White space after a backslash must lead to a second backslash; anything else, or the end
      // of the text, makes the literal invalid.
      if (pos >= text.size() || text[pos] != U'\\') return std::nullopt;
      ++pos;
    } else {
      std::optional<Escape> escape = readEscape(text, pos + 1);
      if (!escape) return std::nullopt;
      chars.push_back(escape->character);
      pos = escape->end;
    }
  }
  // The loop also stops at the end of the text, which means that the closing quote is absent.
  if (pos >= text.size()) return std::nullopt;
  Lexeme lexeme = lexemeOf(LexemeKind::String, begin, pos + 1);
  lexeme.text = std::move(chars);
  return lexeme;
}

// Takes the longest run of symbol characters and only then compares it as a whole: => is
// punctuation, while ==> is one symbol and is not split.
Lexeme lexSymbolRun(TextView text, std::size_t begin) {
  std::size_t end = begin;
  while (end < text.size() && detail::asciiHas(text[end], detail::symbolChar)) ++end;
  TextView run = text.substr(begin, end - begin);
  bool reserved = std::find(reservedRuns.begin(), reservedRuns.end(), run) != reservedRuns.end();
  return lexemeOf(reserved ? LexemeKind::Punc : LexemeKind::Symbol, begin, end);
}

// "0x" or "0o" with at least one digit of the base; nothing otherwise.
std::optional<Lexeme> lexBasedNumber(TextView text, std::size_t begin) {
  // The marker and one digit must both fit, so a bare 0x is refused here and `lexDecimal` then
  // reads just the 0.
  if (text[begin] != U'0' || begin + 2 >= text.size()) return std::nullopt;
  char32_t marker = text[begin + 1];
  int base = (marker == U'x' || marker == U'X') ? 16 : (marker == U'o' || marker == U'O') ? 8 : 0;
  if (base == 0 || digitValue(text[begin + 2], base) < 0) return std::nullopt;
  std::size_t end = skipDigits(text, begin + 2, base);
  Lexeme lexeme = lexemeOf(LexemeKind::Number, begin, end);
  lexeme.base = base;
  // The span leaves out the prefix: 0x1F at position 0 has digits {2, 4} and base 16.
  lexeme.digits = {begin + 2, end};
  return lexeme;
}

// Digits, then a fraction and an exponent, each only when complete.
Lexeme lexDecimal(TextView text, std::size_t begin) {
  // `base` is not set here, so the value functions use the default that `Lexeme` gives it. Traced
  // for 12.5e-3 at position 0: digits {0, 2}, fraction {3, 4}, exponent {5, 7}, end 7.
  Lexeme lexeme = lexemeOf(LexemeKind::Number, begin, skipDigits(text, begin, 10));
  lexeme.digits = {begin, lexeme.end};
  std::size_t pos = lexeme.end;
  // The point needs a digit after it, so in 1..5 the number is 1 and the points are left for the
  // next lexeme.
  if (pos + 1 < text.size() && text[pos] == U'.' && isDecimalDigit(text[pos + 1])) {
    lexeme.fraction = {pos + 1, skipDigits(text, pos + 1, 10)};
    pos = lexeme.fraction.end;
  }
  if (pos < text.size() && (text[pos] == U'e' || text[pos] == U'E')) {
    std::size_t digits = pos + 1;
    if (digits < text.size() && (text[digits] == U'+' || text[digits] == U'-')) ++digits;
    // `pos` has not moved yet, so an incomplete exponent is given back whole: 1e+ ends after the
    // 1.
    if (digits < text.size() && isDecimalDigit(text[digits])) {
      // The exponent span includes its sign.
      lexeme.exponent = {pos + 1, skipDigits(text, digits, 10)};
      pos = lexeme.exponent.end;
    }
  }
  lexeme.end = pos;
  return lexeme;
}

Lexeme lexNumber(TextView text, std::size_t begin) {
  // The based form goes first because `lexDecimal` would accept the leading 0 of 0x1F and stop
  // there.
  if (std::optional<Lexeme> based = lexBasedNumber(text, begin)) return std::move(*based);
  return lexDecimal(text, begin);
}

}  // namespace

// -----------------------------------------------------------------------------------------------

namespace detail {

bool isSpaceBeyondAscii(char32_t c) {
  if (c == 160) return true;
  // ICU's category decides from 888 up; codes from 161 to 887 are answered with false without a
  // lookup.
  return c > 887 && c <= maxCode && u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool isIdentifierStartBeyondAscii(char32_t c) { return isLetter(c); }

// Letters, marks and numbers all continue an identifier, so the tables of characters moved between
// letters and marks are not needed here. They matter for the first character, which must be a
// letter.
bool isIdentifierPartBeyondAscii(char32_t c) {
  return (categoryMask(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

}  // namespace detail

// The end of the text is a lexeme of its own, with `begin` equal to `end`; an empty result means
// that something is there which forms no lexeme.
std::optional<Lexeme> lexAt(TextView text, std::size_t pos) {
  std::size_t begin = skipSpace(text, pos);
  if (begin >= text.size()) return lexemeOf(LexemeKind::End, begin, begin);
  char32_t c = text[begin];
  if (c == U'\'') return lexChar(text, begin);
  if (c == U'"') return lexString(text, begin);
  if (detail::asciiHas(c, detail::punctuationChar)) {
    return lexemeOf(LexemeKind::Punc, begin, begin + 1);
  }
  if (detail::asciiHas(c, detail::symbolChar)) return lexSymbolRun(text, begin);
  if (isIdentifierStart(c)) return lexemeOf(LexemeKind::Ident, begin, identifierEnd(text, begin));
  if (isDecimalDigit(c)) return lexNumber(text, begin);
  return std::nullopt;
}

// Follows the same identifier steps as `lexAt` without building a lexeme. Anything other than an
// identifier, the end of the text included, gives nothing.
std::optional<Span> identifierAt(TextView text, std::size_t pos) {
  std::size_t begin = skipSpace(text, pos);
  if (begin >= text.size() || !isIdentifierStart(text[begin])) return std::nullopt;
  return Span{begin, identifierEnd(text, begin)};
}

// 0x1F counts, since based numbers set neither span; 1e3 does not, although its value is whole.
bool isIntegral(const Lexeme& lexeme) {
  return lexeme.kind == LexemeKind::Number && lexeme.fraction.empty() && lexeme.exponent.empty();
}

std::optional<std::uint64_t> wordValue(TextView text, const Lexeme& lexeme) {
  TextView digits = text.substr(lexeme.digits.begin, lexeme.digits.end - lexeme.digits.begin);
  // Digits are counted, not their value, so a small number with many leading zeros is also
  // refused. The largest case, 15 hexadecimal digits, needs 60 bits.
  if (digits.size() > 15) return std::nullopt;  // 15 digits fit a word in every base up to 16
  std::uint64_t value = 0;
  for (char32_t digit : digits) {
    value = value * static_cast<std::uint64_t>(lexeme.base) +
            static_cast<std::uint64_t>(digitValue(digit, lexeme.base));
  }
  return value;
}

// Reads a short decimal in one pass, without skipping white space first. An empty result does not
// mean that no number is there: 12.x is refused, while `lexDecimal` reads 12 from it.
std::optional<PlainDecimal> plainDecimalAt(TextView text, std::size_t begin) {
  constexpr std::size_t mostDigits = 15;
  // One digit more than allowed is scanned, enough to notice a number that is too long without
  // walking all of it. Sixteen decimal digits still fit 64 bits.
  std::size_t last = std::min(text.size(), begin + mostDigits + 1);
  std::uint64_t value = 0;
  std::size_t end = begin;
  for (; end < last && isDecimalDigit(text[end]); ++end) value = value * 10 + (text[end] - U'0');
  if (end == begin || end - begin > mostDigits) return std::nullopt;
  if (end < text.size()) {
    char32_t next = text[end];
    if (next == U'.' || next == U'e' || next == U'E') return std::nullopt;
    bool marker = next == U'x' || next == U'X' || next == U'o' || next == U'O';
    // Only a lone 0 can begin a based number: 0x1F is refused, while 10x gives 10 and ends at the
    // x.
    if (marker && end - begin == 1 && text[begin] == U'0') return std::nullopt;
  }
  return PlainDecimal{value, end};
}

// The span lies between the quotes, so the closing quote is at its `end` and "" gives an empty
// span. A backslash before that quote gives nothing, because the characters would then differ from
// the text.
std::optional<Span> plainStringAt(TextView text, std::size_t begin) {
  if (begin >= text.size() || text[begin] != U'"') return std::nullopt;
  std::size_t end = plainRunEnd(text, begin + 1);
  if (end >= text.size() || text[end] != U'"') return std::nullopt;
  return Span{begin + 1, end};
}

Integer integerValue(TextView text, const Lexeme& lexeme) {
  if (std::optional<std::uint64_t> word = wordValue(text, lexeme)) {
    return Integer(static_cast<unsigned long>(*word));
  }
  TextView digits = text.substr(lexeme.digits.begin, lexeme.digits.end - lexeme.digits.begin);
  // Narrowing to `char` loses nothing, as the lexer admits only ASCII digits and letters into this
  // span.
  std::string ascii(digits.begin(), digits.end());
  return Integer(ascii, lexeme.base);
}

std::optional<std::size_t> expectName(TextView text, std::size_t pos, std::string_view name) {
  // A name is a whole identifier lexeme: its characters, then none that would continue it.
  std::size_t begin = skipSpace(text, pos);
  // The subtraction is unsigned, so `begin` must not be past the end. The check also keeps the
  // loop below inside the text.
  if (text.size() - begin < name.size()) return std::nullopt;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // The cast stops a negative `char` from being widened to a huge code.
    if (text[begin + i] != static_cast<unsigned char>(name[i])) return std::nullopt;
  }
  std::size_t end = begin + name.size();
  // Looking for Foo in Foobar fails here, since the b would continue the identifier.
  if (end < text.size() && isIdentifierPart(text[end])) return std::nullopt;
  return end;
}

// -----------------------------------------------------------------------------------------------
// The basic readers.

namespace {

Parses<Integer> integerCore(int, TextView text, std::size_t pos) {
  std::optional<Lexeme> first = lexAt(text, pos);
  if (!first) return {};
  // The minus is a lexeme of its own, so white space may follow it: - 5 reads as -5. In --5 the
  // run is one symbol of two characters and does not match.
  if (first->kind == LexemeKind::Symbol && spelling(text, *first) == U"-") {
    std::optional<Lexeme> number = lexAt(text, first->end);
    if (!number || !isIntegral(*number)) return {};
    return {{-integerValue(text, *number), number->end}};
  }
  // Also turns away the end of the text and numbers with a fraction or exponent.
  if (!isIntegral(*first)) return {};
  return {{integerValue(text, *first), first->end}};
}

Parses<char32_t> charCore(int, TextView text, std::size_t pos) {
  std::optional<Lexeme> lexeme = lexAt(text, pos);
  if (!lexeme || lexeme->kind != LexemeKind::Char) return {};
  return {{lexeme->character, lexeme->end}};
}

// Keeps the order and the end position of each parse; only the value changes its type.
Parses<Text> textOfChars(Parses<std::vector<char32_t>> lists) {
  Parses<Text> texts;
  for (auto& list : lists) texts.push_back({Text(list.value.begin(), list.value.end()), list.end});
  return texts;
}

// A text is either a string literal or a bracketed list of characters, as in ['a', 'b'].
Parses<Text> textCore(int, TextView text, std::size_t pos) {
  std::optional<Lexeme> lexeme = lexAt(text, pos);
  if (!lexeme) return {};
  Parses<Text> literal;
  if (lexeme->kind == LexemeKind::String) literal.push_back({std::move(lexeme->text), lexeme->end});
  // The list is read again from `pos`, not from the end of the lexeme, which was needed only to
  // look for a literal.
  return choice(std::move(literal), textOfChars(readBrackets(readChar, text, pos)));
}

}  // namespace

// The core ignores its precedence argument, so `prec` has an effect only through `readParens`; the
// same holds for the two readers below.
Parses<Integer> readInteger(int prec, TextView text, std::size_t pos) {
  return readParens(integerCore, prec, text, pos);
}

Parses<Text> readText(int prec, TextView text, std::size_t pos) {
  return readParens(textCore, prec, text, pos);
}

Parses<char32_t> readChar(int prec, TextView text, std::size_t pos) {
  return readParens(charCore, prec, text, pos);
}

}  // namespace ReadForm
