// The shared read rules: white space, lexemes, escapes, the basic readers and the machinery of
// readings (choice, sequencing, parentheses, lists, the entry operations).
#include "ReadForm.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "SyntaxSupport.hpp"

using tavik::Integer;
using tavik::Text;
using tavik::TextView;

namespace {

using ReadForm::LexemeKind;
using ReadForm::Parses;
using syntax_support::runOfA;

// ---------------------------------------------------------------------------------------------
// White space.

TEST(WhiteSpace, SetIsTheControlsBlanksAndSpaceSeparatorsAbove887) {
  // Below 887 the accepted codes are the five controls 9 to 13, the blank 32 and the no-break
  // space 160. Above it come space separators, among them both ends and the middle of the run
  // 0x2000 to 0x200A.
  const std::vector<char32_t> spaces = {9,      10,     11,     12,     13,     32,     160,
                                        0x1680, 0x2000, 0x2005, 0x200A, 0x202F, 0x205F, 0x3000};
  for (char32_t c : spaces)
    EXPECT_TRUE(ReadForm::isSpace(c)) << "code " << static_cast<std::uint32_t>(c);
  // The refused codes sit close to the accepted ones: 8 and 14 enclose 9 to 13, 31 is just below
  // 32, and 0x200B follows 0x200A. Unicode counts 133, 0x2028 and 0x2029 as white space, but these
  // rules do not. 0x110000 lies past the last code point, so isSpace must also answer for values
  // that are no character.
  const std::vector<char32_t> others = {0,      8,      14,     31,     'a',     133,
                                        0x2028, 0x2029, 0x200B, 0xFEFF, 0x110000};
  for (char32_t c : others)
    EXPECT_FALSE(ReadForm::isSpace(c)) << "code " << static_cast<std::uint32_t>(c);
}

// ---------------------------------------------------------------------------------------------
// Lexemes.

struct LexemeCase {
  std::u32string_view text;
  bool lexeme;  // false: no lexeme begins there
  // Compared only when lexeme is true; otherwise it is a filler.
  LexemeKind kind;
  std::u32string_view spelled;  // the characters of the lexeme
};

// End and the empty spelling are fillers here, since the test returns before it looks at them. A
// text that holds nothing but white space is a different case: it gives a real End lexeme, so its
// entries in the table have lexeme set to true.
LexemeCase noLexeme(std::u32string_view text) { return {text, false, LexemeKind::End, U""}; }

class LexemeTest : public testing::TestWithParam<LexemeCase> {};

TEST_P(LexemeTest, FirstLexemeAndItsExtent) {
  const LexemeCase& c = GetParam();
  // White space before the lexeme is skipped, so a text may begin with blanks. The assertion on
  // has_value must stay ahead of the uses below, because the optional is empty where no lexeme
  // begins.
  std::optional<ReadForm::Lexeme> lexeme = ReadForm::lexAt(c.text, 0);
  ASSERT_EQ(lexeme.has_value(), c.lexeme);
  if (!c.lexeme) return;
  EXPECT_EQ(lexeme->kind, c.kind);
  // The spelling is cut from the text by the lexeme's extent, so this checks where the lexeme
  // begins and ends: for "1.5e3x" the x must stay outside.
  EXPECT_EQ(ReadForm::spelling(c.text, *lexeme), c.spelled);
}

// Short names for the kinds keep the table below to one line or less for each case.
constexpr LexemeKind Char = LexemeKind::Char, String = LexemeKind::String, Punc = LexemeKind::Punc,
                     Symbol = LexemeKind::Symbol, Ident = LexemeKind::Ident,
                     Number = LexemeKind::Number, End = LexemeKind::End;

// A case's name: the kind of the first lexeme (or NoLexeme) and the case's place in the list.
std::string lexemeCaseName(const testing::TestParamInfo<LexemeCase>& info) {
  // The array is indexed by the numeric value of the kind, so its order must match that of
  // LexemeKind. A kind added or moved there needs the same change here, or cases get a wrong name.
  static constexpr const char* kindNames[] = {"Char",  "String", "Punc", "Symbol",
                                              "Ident", "Number", "End"};
  const LexemeCase& c = info.param;
  // Many cases share a kind, so the index is what makes the name unique, as GoogleTest requires of
  // parameterised tests.
  std::string kind = c.lexeme ? kindNames[static_cast<int>(c.kind)] : "NoLexeme";
  return kind + "_" + std::to_string(info.index);
}

// A lexeme takes the longest run that is still well formed and leaves the rest. "0x" has no
// hexadecimal digit after the x, so the lexeme is the number "0"; "1.e3" stops at "1" because a
// fraction needs a digit, and "0O78" stops before the 8. Symbol runs work the same way: "=" and
// "=>" are reserved and count as Punc, while "==" is an ordinary Symbol. A broken literal such as
// "'ab'" gives no lexeme at all rather than a shorter one.
INSTANTIATE_TEST_SUITE_P(
    Kinds, LexemeTest,
    testing::Values(
        LexemeCase{U"", true, End, U""}, LexemeCase{U" \t\n\u00A0\u3000", true, End, U""},
        LexemeCase{U"'a'b", true, Char, U"'a'"}, LexemeCase{U"'\\''", true, Char, U"'\\''"},
        noLexeme(U"''"), noLexeme(U"'ab'"), noLexeme(U"'a"), noLexeme(U"'\\&'"),
        noLexeme(U"'\\ \\'"), LexemeCase{U"\"ab\" x", true, String, U"\"ab\""}, noLexeme(U"\"ab"),
        LexemeCase{U"\"a\\\"b\"", true, String, U"\"a\\\"b\""}, LexemeCase{U",x", true, Punc, U","},
        LexemeCase{U";", true, Punc, U";"}, LexemeCase{U"((", true, Punc, U"("},
        LexemeCase{U")", true, Punc, U")"}, LexemeCase{U"[", true, Punc, U"["},
        LexemeCase{U"]", true, Punc, U"]"}, LexemeCase{U"{", true, Punc, U"{"},
        LexemeCase{U"}", true, Punc, U"}"}, LexemeCase{U"`", true, Punc, U"`"},
        LexemeCase{U"-5", true, Symbol, U"-"}, LexemeCase{U"--5", true, Symbol, U"--"},
        LexemeCase{U"->", true, Punc, U"->"}, LexemeCase{U"<-", true, Punc, U"<-"},
        LexemeCase{U"..", true, Punc, U".."}, LexemeCase{U"...", true, Symbol, U"..."},
        LexemeCase{U"::", true, Punc, U"::"}, LexemeCase{U"=", true, Punc, U"="},
        LexemeCase{U"==", true, Symbol, U"=="}, LexemeCase{U"=>", true, Punc, U"=>"},
        LexemeCase{U"\\", true, Punc, U"\\"}, LexemeCase{U"\\\\", true, Symbol, U"\\\\"},
        LexemeCase{U"|", true, Punc, U"|"}, LexemeCase{U"@", true, Punc, U"@"},
        LexemeCase{U"~", true, Punc, U"~"},
        LexemeCase{U"!#$%&*+./<>?^:", true, Symbol, U"!#$%&*+./<>?^:"},
        LexemeCase{U"x'y_1 z", true, Ident, U"x'y_1"}, LexemeCase{U"_a(", true, Ident, U"_a"},
        LexemeCase{U"\u00E91", true, Ident, U"\u00E91"},
        LexemeCase{U"a\u0301\u0663\u216B\u00B2!", true, Ident, U"a\u0301\u0663\u216B\u00B2"},
        LexemeCase{U"IConst5", true, Ident, U"IConst5"}, noLexeme(U"'x"), noLexeme(U"\u0663"),
        // Letters and marks as Unicode 7.0 has them, where later versions moved them.
        LexemeCase{U"\u1885\u1886!", true, Ident, U"\u1885\u1886"}, noLexeme(U"\u19B0"),
        noLexeme(U"\u19C9"), noLexeme(U"\u1CF3"),
        LexemeCase{U"a\u19B0\u19C0\u1CF2\u1885 ", true, Ident, U"a\u19B0\u19C0\u1CF2\u1885"},
        noLexeme(U"\u00B2"), noLexeme(U"\u0301a"), noLexeme(U"\u0001"), noLexeme(U"\u2028x"),
        LexemeCase{U"0x1Fg", true, Number, U"0x1F"}, LexemeCase{U"0X1f", true, Number, U"0X1f"},
        LexemeCase{U"0o17", true, Number, U"0o17"}, LexemeCase{U"0O78", true, Number, U"0O7"},
        LexemeCase{U"0x", true, Number, U"0"}, LexemeCase{U"0xg", true, Number, U"0"},
        LexemeCase{U"0o8", true, Number, U"0"}, LexemeCase{U"1x1", true, Number, U"1"},
        LexemeCase{U"007", true, Number, U"007"}, LexemeCase{U"1.5.", true, Number, U"1.5"},
        LexemeCase{U"1.", true, Number, U"1"}, LexemeCase{U"1.e3", true, Number, U"1"},
        LexemeCase{U"1e3", true, Number, U"1e3"}, LexemeCase{U"1E+3", true, Number, U"1E+3"},
        LexemeCase{U"1e-3", true, Number, U"1e-3"}, LexemeCase{U"1e", true, Number, U"1"},
        LexemeCase{U"1e+", true, Number, U"1"}, LexemeCase{U"1.5e3x", true, Number, U"1.5e3"},
        LexemeCase{U"1\u0663", true, Number, U"1"}),
    lexemeCaseName);

// The first half checks how a number is split into parts, the second how its value is worked out
// while stepping through a text of several numbers.
TEST(Lexeme, NumberPartsAndIntegerValues) {
  struct Case {
    std::u32string_view text;
    int base;
    // The digits come without the base prefix, the fraction without its point, and the exponent
    // without the e but with its sign: "2.5E+10" splits into 2, 5 and +10.
    std::u32string_view digits, fraction, exponent;
    // False as soon as there is a fraction or an exponent.
    bool integral;
  } cases[] = {
      {U"0x1F", 16, U"1F", U"", U"", true},   {U"0o17", 8, U"17", U"", U"", true},
      {U"007", 10, U"007", U"", U"", true},   {U"1.25", 10, U"1", U"25", U"", false},
      {U"1e-3", 10, U"1", U"", U"-3", false}, {U"2.5E+10", 10, U"2", U"5", U"+10", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    std::optional<ReadForm::Lexeme> lexeme = ReadForm::lexAt(c.text, 0);
    ASSERT_TRUE(lexeme && lexeme->kind == Number);
    // A span is half open, so its length is end minus begin and a part that is absent comes out as
    // the empty text. In "1.25" the fraction covers positions 2 to 4 and gives "25".
    auto part = [&](ReadForm::Span span) {
      return c.text.substr(span.begin, span.end - span.begin);
    };
    EXPECT_EQ(lexeme->base, c.base);
    EXPECT_EQ(part(lexeme->digits), c.digits);
    EXPECT_EQ(part(lexeme->fraction), c.fraction);
    EXPECT_EQ(part(lexeme->exponent), c.exponent);
    EXPECT_EQ(ReadForm::isIntegral(*lexeme), c.integral);
  }
  Text text = U"0x1F 0o17 007";
  std::vector<Integer> values;
  // Each round starts where the last lexeme ended, and lexAt skips the blank in between. The end
  // of the text still yields a lexeme, so the loop needs the test for End to stop; an empty
  // optional would stop it too.
  for (std::size_t pos = 0; auto lexeme = ReadForm::lexAt(text, pos);) {
    if (lexeme->kind == End) break;
    values.push_back(ReadForm::integerValue(text, *lexeme));
    pos = lexeme->end;
  }
  // 0x1F is 16 + 15 = 31, 0o17 is 8 + 7 = 15, and leading zeros do not make 007 octal.
  EXPECT_EQ(values, (std::vector<Integer>{31, 15, 7}));
}

TEST(Lexeme, FixedLexemesMatchWholeLexemesOnly) {
  // The result is the position just after the name, counted from the start of the text: two blanks
  // and seven characters give 9.
  EXPECT_EQ(ReadForm::expectName(U"  Less_Eq x", 0, "Less_Eq"), 9u);
  // The underscore carries the identifier on, so the lexeme here is Less_Eq and its beginning does
  // not count as a match. The prime and the combining accent in the next two lines have the same
  // effect.
  EXPECT_EQ(ReadForm::expectName(U"Less_Eq", 0, "Less"), std::nullopt);
  EXPECT_EQ(ReadForm::expectName(U"Plus'", 0, "Plus"), std::nullopt);
  EXPECT_EQ(ReadForm::expectName(U"Plus\u0301", 0, "Plus"), std::nullopt);
  EXPECT_EQ(ReadForm::expectName(U"plus", 0, "Plus"), std::nullopt);
  // A parenthesis or a quote cannot belong to an identifier, so the name ends there without any
  // blank.
  EXPECT_EQ(ReadForm::expectName(U"Ok(", 0, "Ok"), 2u);
  EXPECT_EQ(ReadForm::expectName(U"Ok\"", 0, "Ok"), 2u);
  EXPECT_EQ(ReadForm::expectName(U"Pl", 0, "Plus"), std::nullopt);
  // A blank and a no-break space are skipped, the parenthesis stands at 2, and the answer is 3.
  EXPECT_EQ(ReadForm::expectPunc(U" \u00A0( x", 0, U'('), 3u);
  EXPECT_EQ(ReadForm::expectPunc(U"[", 0, U'('), std::nullopt);
  EXPECT_EQ(ReadForm::expectPunc(U"", 0, U')'), std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// Escapes, read through the text reader (a text literal) and the character reader.

// The one whole-text reading of a text literal, or nothing.
std::optional<Text> literalText(std::u32string_view between) {
  Text literal = U"\"" + Text(between) + U"\"";
  // The literal must be the whole text, so an escape that ends it too early or leaves it open
  // shows up as a bad result and not as a shorter text.
  ErrM::Err<Text> read = ReadForm::readWhole<Text>(literal);
  if (read.isBad()) return std::nullopt;
  return read.value();
}

// Numeric escapes take as many digits as follow: \120, \x78 and \o170 are each 120, the letter x.
// The escape \& stands for no character and serves as a separator: \SO\&H is code 14 followed by
// H, whereas \SOH is code 1, since the longer name wins. Likewise \1234\&5 is U+04D2 and then the
// digit 5. A backslash, white space and another backslash also vanish from the text.
TEST(Escapes, EveryRowOfTheTable) {
  struct Case {
    std::u32string_view between;
    // Where a NUL occurs, the expected text is built with an explicit length, because conversion
    // from a plain literal would stop at it. The lone surrogate 0xD800 is built from its number,
    // as a literal cannot spell it.
    Text text;
  } cases[] = {
      {U"\\a\\b\\f\\n\\r\\t\\v", U"\a\b\f\n\r\t\v"},
      {U"\\\\\\\"\\'", U"\\\"'"},
      {U"\\120\\x78\\X78\\o170\\O170", U"xxxxx"},
      {U"\\0\\00065\\x0041\\o0", Text(U"\0A", 2) + U"A" + Text(1, U'\0')},
      {U"\\1114111\\x10FFFF\\o4177777", U"\U0010FFFF\U0010FFFF\U0010FFFF"},
      {U"\\55296", Text(1, char32_t{0xD800})},
      {U"\\^@\\^A\\^Z\\^[\\^\\\\^]\\^^\\^_", Text(U"\0\x01\x1A\x1B\x1C\x1D\x1E\x1F", 8)},
      {U"\\SP\\DEL", U" \x7F"},
      {U"\\SOH", U"\x01"},
      {U"\\SO\\&H", U"\x0EH"},
      {U"\\SOH\\&", U"\x01"},
      {U"\\SO", U"\x0E"},
      {U"a\\&b\\&", U"ab"},
      {U"a\\   \\b", U"ab"},
      {U"a\\\n\t\u3000\\b", U"ab"},
      {U"", U""},
      {U"\n\x01\u00E9'", U"\n\x01\u00E9'"},
      {U"\\1234\\&5", U"\u04D25"},
  };
  // The control escapes \^@ to \^_ follow from the code of the last character less 64: for the
  // opening bracket, 91 - 64 = 27, which is 0x1B.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.between.begin(), c.between.end()));
    EXPECT_EQ(literalText(c.between), c.text);
  }
}

TEST(Escapes, EveryControlName) {
  // The place of a name in this list is the code it stands for, from NUL at 0 to US at 31, so the
  // order must not change.
  const std::vector<std::u32string_view> names = {
      U"NUL", U"SOH", U"STX", U"ETX", U"EOT", U"ENQ", U"ACK", U"BEL", U"BS",  U"HT",  U"LF",
      U"VT",  U"FF",  U"CR",  U"SO",  U"SI",  U"DLE", U"DC1", U"DC2", U"DC3", U"DC4", U"NAK",
      U"SYN", U"ETB", U"CAN", U"EM",  U"SUB", U"ESC", U"FS",  U"GS",  U"RS",  U"US"};
  for (std::size_t code = 0; code < names.size(); ++code) {
    Text escape = U"\\" + Text(names[code]);
    EXPECT_EQ(literalText(escape), Text(1, static_cast<char32_t>(code)))
        << std::string(names[code].begin(), names[code].end());
    // The same escape is read once more between single quotes, so that the text reader and the
    // character reader are held to one table.
    Text literal = U"'" + escape + U"'";
    EXPECT_EQ(ReadForm::readWhole<char32_t>(literal), ErrM::Ok(static_cast<char32_t>(code)));
  }
}

TEST(Escapes, LiteralsThatAreNoLexeme) {
  // The first three are 1114112 in decimal, hexadecimal and octal, one more than the greatest
  // code. The twenty nines exceed 64 bits, so a sum that wrapped round could not be relied on to
  // refuse them. A lone backslash takes the closing quote as its escape and leaves the literal
  // open, and \S and \DE are only beginnings of names.
  const std::vector<std::u32string_view> bad = {
      U"\\1114112", U"\\x110000", U"\\o4200000", U"\\99999999999999999999",
      U"\\q",       U"\\^a",      U"\\^",        U"\\o",
      U"\\x",       U"\\xg",      U"\\S",        U"\\",
      U"a\\ b",     U"\\ ",       U"\\DE"};
  for (std::u32string_view between : bad) {
    EXPECT_EQ(literalText(between), std::nullopt) << std::string(between.begin(), between.end());
  }
}

// ---------------------------------------------------------------------------------------------
// The basic readers.

struct IntegerCase {
  std::u32string_view text;
  int prec;
  std::optional<std::string> value;  // decimal; nothing: no reading
  // Compared only when there is a value.
  std::u32string_view left;
};

class IntegerReaderTest : public testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerReaderTest, ReadingsAndRemainingText) {
  const IntegerCase& c = GetParam();
  // The result holds one pair for each reading, the value and the text left after it, so that
  // neither a missing nor a second reading can go unnoticed.
  ReadForm::Readings<Integer> readings = ReadForm::readsPrec<Integer>(c.prec, Text(c.text));
  if (!c.value) {
    EXPECT_TRUE(readings.empty());
    return;
  }
  ASSERT_EQ(readings.size(), 1u);
  EXPECT_EQ(readings[0].first, Integer(*c.value));
  EXPECT_EQ(readings[0].second, c.left);
}

// A case's name: the value read (or NoReading) and the case's place in the list.
std::string integerCaseName(const testing::TestParamInfo<IntegerCase>& info) {
  const std::optional<std::string>& value = info.param.value;
  // GoogleTest names may hold only letters, digits and underscores, so the sign is spelled out: -5
  // in the ninth place becomes Minus5_8, as the index counts from 0.
  std::string read = !value               ? "NoReading"
                     : (*value)[0] == '-' ? "Minus" + value->substr(1)
                                          : "Value" + *value;
  return read + "_" + std::to_string(info.index);
}

// The minus is a lexeme of its own, so blanks may follow it, and it is accepted at precedence 11
// without parentheses. It must stand directly before a number: "-(5)" has no reading, and "--5"
// begins with the single symbol "--". "1e3" has none either, because the reader takes the whole
// number lexeme and does not fall back to 1, while in "1." the point never joins the lexeme and is
// left over.
INSTANTIATE_TEST_SUITE_P(
    Forms, IntegerReaderTest,
    testing::Values(IntegerCase{U"5", 0, "5", U""}, IntegerCase{U"-5", 11, "-5", U""},
                    IntegerCase{U"- 5 ", 11, "-5", U" "}, IntegerCase{U"(-5)", 0, "-5", U""},
                    IntegerCase{U" ( ( - 5 ) ) x", 11, "-5", U" x"},
                    IntegerCase{U"0x1F", 0, "31", U""}, IntegerCase{U"-0X1f", 0, "-31", U""},
                    IntegerCase{U"0o17", 0, "15", U""}, IntegerCase{U"007", 0, "7", U""},
                    IntegerCase{U"123456789012345678901234567890", 11,
                                "123456789012345678901234567890", U""},
                    IntegerCase{U"5x", 0, "5", U"x"}, IntegerCase{U"1.", 0, "1", U"."},
                    IntegerCase{U"0x", 0, "0", U"x"}, IntegerCase{U"5)", 0, "5", U")"},
                    IntegerCase{U"1e3", 0, {}, U""}, IntegerCase{U"1.0", 0, {}, U""},
                    IntegerCase{U"+5", 0, {}, U""}, IntegerCase{U"--5", 0, {}, U""},
                    IntegerCase{U"-(5)", 0, {}, U""}, IntegerCase{U"(5", 0, {}, U""},
                    IntegerCase{U"x", 0, {}, U""}, IntegerCase{U"", 0, {}, U""}),
    integerCaseName);

// A text is either a string literal or a bracketed list of character literals, and both may stand
// in parentheses. Each element may have parentheses of its own, but a single character in
// parentheses is no text, and neither is a list of string literals.
TEST(TextReader, LiteralOrListOfCharacters) {
  struct Case {
    std::u32string_view text;
    std::optional<std::u32string_view> value;
    std::u32string_view left;
  } cases[] = {
      {U"\"ab\" x", U"ab", U" x"},
      {U"['x','y']", U"xy", U""},
      {U"[ 'x' , ('y') ]", U"xy", U""},
      {U"[]", U"", U""},
      {U"(\"ab\")", U"ab", U""},
      {U"((['x']))", U"x", U""},
      {U"['\\n','\\'','\"']", U"\n'\"", U""},
      {U"('x')", std::nullopt, U""},
      {U"x", std::nullopt, U""},
      {U"['x',]", std::nullopt, U""},
      {U"[,'x']", std::nullopt, U""},
      {U"['x' 'y']", std::nullopt, U""},
      {U"['x'", std::nullopt, U""},
      {U"[\"x\"]", std::nullopt, U""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    // Neither form depends on the context, so the lowest precedence and that of an argument must
    // give the same result.
    for (int prec : {0, 11}) {
      ReadForm::Readings<Text> readings = ReadForm::readsPrec<Text>(prec, Text(c.text));
      if (!c.value) {
        EXPECT_TRUE(readings.empty());
        continue;
      }
      ASSERT_EQ(readings.size(), 1u);
      EXPECT_EQ(readings[0].first, *c.value);
      EXPECT_EQ(readings[0].second, c.left);
    }
  }
}

TEST(CharReader, LiteralUnderParentheses) {
  EXPECT_EQ(ReadForm::readWhole<char32_t>(U" ( ('x') ) "), ErrM::Ok(U'x'));
  EXPECT_EQ(ReadForm::readWhole<char32_t>(U"'\\1114111'"), ErrM::Ok(U'\U0010FFFF'));
  EXPECT_TRUE(ReadForm::readWhole<char32_t>(U"\"x\"").isBad());
  EXPECT_TRUE(ReadForm::readWhole<char32_t>(U"x").isBad());
}

TEST(BasicEntryOperations, ListsOfIntegersAndTexts) {
  // Parentheses and blanks around the list are taken up, but the blank before "rest" stays in the
  // remaining text.
  auto lists = ReadForm::readList<Integer>(U" ( [1, -2 ,(3)] ) rest");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].first, (std::vector<Integer>{1, -2, 3}));
  EXPECT_EQ(lists[0].second, U" rest");
  // The elements are read as texts, so the list of characters ['b'] and the empty list [] are two
  // of them and give "b" and the empty text.
  EXPECT_EQ(ReadForm::readWhole<std::vector<Text>>(U"[\"a\",['b'],[]]"),
            ErrM::Ok(std::vector<Text>{U"a", U"b", U""}));
  // Comparing the message tells a text without a reading from one with several, which is also bad
  // but has another message.
  EXPECT_EQ(ReadForm::readWhole<std::vector<Integer>>(U"[1,]").message(),
            ReadForm::noReadingMessage);
  EXPECT_TRUE(ReadForm::readListPrec<Integer>(11, U"[1,2").empty());
}

TEST(BasicEntryOperations, MachineIntegersReadWhatTheyHold) {
  EXPECT_EQ(ReadForm::readWhole<int>(U"(-5)"), ErrM::Ok(-5));
  // The least value has a magnitude one greater than the largest, so the range has to be judged
  // with the sign applied. The same digits without the minus are refused below.
  EXPECT_EQ(ReadForm::readWhole<std::int64_t>(U"-9223372036854775808"),
            ErrM::Ok(std::numeric_limits<std::int64_t>::min()));
  EXPECT_EQ(ReadForm::readWhole<std::int64_t>(U"0x7FFFFFFFFFFFFFFF"),
            ErrM::Ok(std::numeric_limits<std::int64_t>::max()));
  EXPECT_TRUE(ReadForm::readWhole<std::int64_t>(U"9223372036854775808").isBad());
  // 2147483648 is 2 to the power 31, one more than a 32-bit int holds; it must be refused and not
  // wrapped.
  EXPECT_TRUE(ReadForm::readWhole<int>(U"2147483648").isBad());
  EXPECT_TRUE(ReadForm::readWhole<int>(U"1.0").isBad());
  auto readings = ReadForm::readsPrec<int>(11, U"- 7 x");
  ASSERT_EQ(readings.size(), 1u);
  EXPECT_EQ(readings[0], (std::pair<int, Text>{-7, U" x"}));
  EXPECT_EQ(ReadForm::readWhole<std::vector<int>>(U"[1,-2]"), ErrM::Ok(std::vector<int>{1, -2}));
}

// ---------------------------------------------------------------------------------------------
// The machinery of readings, with readers that can give several readings.

// Reads "x"; the value is the context precedence it was read at.
Parses<int> precOfX(int prec, TextView text, std::size_t pos) {
  // Without the name there are no readings; an empty list is how a reader reports failure.
  std::optional<std::size_t> after = ReadForm::expectName(text, pos, "x");
  if (!after) return {};
  return {{prec, *after}};
}

// Turns the readings into plain pairs, which GoogleTest can compare and print.
std::vector<std::pair<int, std::size_t>> valuesAndEnds(const Parses<int>& parses) {
  std::vector<std::pair<int, std::size_t>> out;
  for (const auto& parse : parses) out.emplace_back(parse.value, parse.end);
  return out;
}

TEST(Readings, ChoiceKeepsEveryReadingInOrderOfLength) {
  Text text = U"a a a";
  // For "a a a" this reader gives three readings, of one, two and three letters, ending at 1, 3
  // and 5; the value is the number of letters.
  Parses<int> tens = runOfA(0, text, 0);
  // The factor marks the readings of the second reader, so the expected list shows that of two
  // readings with the same end the one from the first argument comes first.
  for (auto& parse : tens) parse.value *= 10;
  EXPECT_EQ(valuesAndEnds(ReadForm::choice(runOfA(0, text, 0), std::move(tens))),
            (std::vector<std::pair<int, std::size_t>>{
                {1, 1}, {10, 1}, {2, 3}, {20, 3}, {3, 5}, {30, 5}}));
}

TEST(Readings, SequencingContinuesEveryReading) {
  Text text = U"a a a";
  // The continuation runs once for each first reading, with its value and its end. After one "a"
  // the second part can take one or two, giving 11 and 12; after two it can take one, giving 21;
  // after three nothing is left, so that reading drops out.
  Parses<int> pairs = ReadForm::sequence(runOfA(0, text, 0), [&](int first, std::size_t pos) {
    Parses<int> seconds = runOfA(0, text, pos);
    for (auto& parse : seconds) parse.value += 10 * first;
    return seconds;
  });
  EXPECT_EQ(valuesAndEnds(pairs),
            (std::vector<std::pair<int, std::size_t>>{{11, 3}, {12, 5}, {21, 5}}));
}

TEST(Readings, ParenthesesResetThePrecedenceAndNest) {
  // Without parentheses the reader sees the precedence of the context, here 11.
  EXPECT_EQ(valuesAndEnds(ReadForm::readParens(precOfX, 11, U"x", 0)),
            (std::vector<std::pair<int, std::size_t>>{{11, 1}}));
  // Inside parentheses the precedence falls to 0. The end is 9, just after the second closing
  // parenthesis; the third has no partner and is left unread.
  EXPECT_EQ(valuesAndEnds(ReadForm::readParens(precOfX, 11, U" ( (x ) ) )", 0)),
            (std::vector<std::pair<int, std::size_t>>{{0, 9}}));
  EXPECT_TRUE(ReadForm::readParens(precOfX, 0, U"((x)", 0).empty());
  // Inside parentheses only the reading followed by ")" survives.
  EXPECT_EQ(valuesAndEnds(ReadForm::readParens(runOfA, 0, U"(a a) a", 0)),
            (std::vector<std::pair<int, std::size_t>>{{2, 5}}));
  // With no parentheses to close, both readings remain.
  EXPECT_EQ(valuesAndEnds(ReadForm::readParens(runOfA, 0, U"a a", 0)),
            (std::vector<std::pair<int, std::size_t>>{{1, 1}, {2, 3}}));
}

TEST(Readings, GuardRefusesAbovePrecedenceTen) {
  ReadForm::Reader<int> guardedX = ReadForm::guarded<int>(precOfX);
  EXPECT_EQ(guardedX(10, U"x", 0).size(), 1u);
  EXPECT_TRUE(guardedX(11, U"x", 0).empty());
  // The guard sits inside the parentheses, which hand it precedence 0, so a context of 11 is no
  // obstacle here.
  EXPECT_EQ(ReadForm::parens(guardedX)(11, U"(x)", 0).size(), 1u);
}

TEST(Readings, ListFormKeepsEveryWayOfReadingTheElements) {
  // The first element could also be read as a single "a", but then neither a comma nor a bracket
  // follows, so only the list 2, 1 remains.
  auto lists = ReadForm::readListWith(runOfA, U"[a a, a]");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].first, (std::vector<int>{2, 1}));
  // An element reader that reads "a" or "a a" in two ways each gives every combination.
  ReadForm::Reader<int> doubled = [](int prec, TextView s, std::size_t pos) {
    // The same reader is given twice, and choice does not merge equal readings.
    return ReadForm::choice(runOfA(prec, s, pos), runOfA(prec, s, pos));
  };
  auto both = ReadForm::readListWith(doubled, U"[a,a]");
  // Two readings for each of two elements make 2 * 2 = 4 lists.
  EXPECT_EQ(both.size(), 4u);
  // Two readings of the whole text are ambiguous even when their values are equal, as they are
  // here.
  EXPECT_EQ(ReadForm::readWholeWith(doubled, U"a").message(), ReadForm::ambiguousMessage);
  // The reading of one "a" leaves a letter over and is dropped; the other leaves just a blank,
  // which counts as the end.
  EXPECT_EQ(ReadForm::readWholeWith(runOfA, U" a a "), ErrM::Ok(2));
  EXPECT_EQ(ReadForm::readWholeWith(runOfA, U"a b").message(), ReadForm::noReadingMessage);
  // The brackets give each element precedence 0.
  EXPECT_EQ(ReadForm::readListWith(precOfX, U"[x, x]")[0].first, (std::vector<int>{0, 0}));
}

TEST(Readings, EntryOperationsGiveTheRemainingTexts) {
  auto readings = ReadForm::readsPrecWith(runOfA, 0, U"a a b");
  // Both beginnings of the text count, the shorter first, and the remaining text keeps its leading
  // blank.
  ASSERT_EQ(readings.size(), 2u);
  EXPECT_EQ(readings[0], (std::pair<int, Text>{1, U" a b"}));
  EXPECT_EQ(readings[1], (std::pair<int, Text>{2, U" b"}));
}

TEST(Readings, DeepParenthesesAndLongListsAreReadInLoops) {
  constexpr std::size_t n = 1'000'000;
  // With a call for each parenthesis the stack would have to hold a million frames; the test
  // passes only if the depth is kept elsewhere.
  Text deep = Text(n, U'(') + U"-7" + Text(n, U')');
  EXPECT_EQ(ReadForm::readWhole<Integer>(deep), ErrM::Ok(Integer(-7)));
  Text list = U"[";
  // The first element goes in without a comma, since a comma after the bracket would leave the
  // list without a reading.
  for (std::size_t i = 0; i < n; ++i) list += i == 0 ? U"'a'" : U",'a'";
  list += U"]";
  EXPECT_EQ(ReadForm::readWhole<Text>(list), ErrM::Ok(Text(n, U'a')));
}

}  // namespace
