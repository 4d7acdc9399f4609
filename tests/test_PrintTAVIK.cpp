// The printer: the layout of token sequences, text producers, the printing of integers, doubles,
// characters, texts and lists, of every syntax type with its precedences, and of trees a million
// levels deep.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "PrintTAVIK.hpp"
#include "TestSupport.hpp"

using tavik::TextView;

using tavik::Integer;
using tavik::Text;

namespace {

using namespace AbsTAVIK;
using namespace PrintTAVIK;

using test_support::utf8;

// Overload for token lists, joining the one for a single text that the using declaration brings
// in. The result keeps one string per token, so an empty token still shows up as "" and counts
// differ when tokens are split or merged wrongly.
std::vector<std::string> utf8(const std::vector<Text>& texts) {
  std::vector<std::string> out;
  for (const Text& t : texts) out.push_back(utf8(t));
  return out;
}

// Each text becomes exactly one token, whatever it contains. A text such as "} ;" therefore stays
// a single unit here, although the same characters as two tokens would trigger the brace rule.
Doc tokensDoc(const std::vector<Text>& tokens) {
  std::vector<Doc> docs;
  for (const Text& t : tokens) docs.push_back(doc(t));
  return concatD(docs);
}

Ident id(const char32_t* text) { return Ident(text); }
// The same identifier text can be a variable on its own (IVar) or an expression (EVar). The two
// have different types, so tests choose var or ev by the constructor argument they fill.
Var var(const char32_t* text) { return IVar(Ident(text)); }
Exp ev(const char32_t* text) { return EVar(Ident(text)); }
Exp num(long n) { return EConst(IConst(Integer(n))); }
Label lab(long n) { return ELabel(Integer(n)); }
// Wraps the step in a block, because Sblk, Sif and Sfrom take blocks while Rblk2 takes the bare
// step Skip.
Blk skip() { return Sstep(Skip); }

// ---------------------------------------------------------------------------------------------
// Layout

struct LayoutCase {
  std::vector<Text> tokens;
  Text rendered;
};

// A blank is owed by the token before it, and a few tokens cancel it. For x [ 1 ] + = 2, "x" is
// followed by a blank, "[" is not, "1" pulls the "]" to itself without a blank after it, so "+"
// follows directly, and "+" and "=" each get one. The last token gets none, which yields "x [1]+ =
// 2".
TEST(Layout, TokenSequencesRenderByTheRules) {
  const LayoutCase cases[] = {
      {{}, U""},
      {{U"x"}, U"x"},
      {{U"l", U"1", U":", U"entry", U"exit", U";"}, U"l 1 : entry exit ;\n"},
      {{U"x", U"[", U"1", U"]", U"+", U"=", U"2"}, U"x [1]+ = 2"},
      {{U"(", U"x", U"+", U"1", U")"}, U"(x + 1)"},
      {{U"f", U"(", U"a", U",", U"b", U")", U"c"}, U"f (a, b)c"},
      {{U"(", U")"}, U"()"},
      {{U"[", U"]"}, U"[]"},
      {{U"x", U";", U";"}, U"x ;\n;\n"},
      // A consumed "]" or "," is not the token before the next one.
      {{U"a", U"]", U"]", U"]"}, U"a]]]"},
      {{U"a", U"]", U"]"}, U"a]]"},
      {{U",", U"a"}, U", a"},
      {{U"[", U",", U"a"}, U"[, a"},
      {{U"a", U",", U",", U"b"}, U"a, , b"},
      // Braces move the indentation; a line break removes the white space after it.
      {{U"{", U"}"}, U"{\n  }\n"},
      {{U"a", U"}"}, U"a \n}\n"},
      {{U"{", U"x", U"}", U";", U"y"}, U"{\n  x \n} ;\ny"},
      // The line break of the second "}" merges into the one that ends the first.
      {{U"{", U"{", U"x", U"}", U"}", U"y"}, U"{\n  {\n    x \n  }\n  }\ny"},
      {{U"}", U"}", U"x"}, U"\n}\n}\nx"},
      {{U"}", U")"}, U"\n}\n)"},
      {{U"x", U"} ;"}, U"x } ;"},
      // Token texts are units of any content.
      {{U";", U" x"}, U";\nx"},
      {{U";", U" ", U"\t", U"b"}, U";\nb"},
      {{U";", U"", U"}"}, U";\n}\n"},
      {{U"a", U"\n", U"b"}, U"a \n b"},
      {{U"a", U" b"}, U"a  b"},
      {{U"{", U"  y"}, U"{\n  y"},
      // The blank rule looks at the output that follows, not at the tokens.
      {{U"a", U""}, U"a"},
      {{U"a", U"", U"b"}, U"a  b"},
      {{U"", U"", U""}, U""},
  };
  for (const LayoutCase& c : cases) {
    // The comparison is made on UTF-8 strings so that a failure shows readable text, and the
    // tokens are printed as a list because the rendered text alone does not show where they begin
    // and end.
    EXPECT_EQ(utf8(render(tokensDoc(c.tokens))), utf8(c.rendered))
        << "tokens: " << ::testing::PrintToString(utf8(c.tokens));
  }
}

TEST(Layout, ALineBreakRemovesExactlyTheListedWhiteSpace) {
  // Code points that a line break must swallow when they come directly after it, including several
  // outside ASCII, such as the no-break space 0xA0.
  const char32_t whiteSpace[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0xA0,
                                 0x1680, 0x2000, 0x2005, 0x200A, 0x202F, 0x205F, 0x3000};
  for (char32_t c : whiteSpace) {
    // Two copies of c stand before the x and one after it. Both leading ones must go, which shows
    // that a whole run is removed, and the trailing one must stay, which shows that removal stops
    // at the first other character.
    EXPECT_EQ(utf8(render(tokensDoc({U";", Text{c, c, U'x', c}}))),
              utf8(Text{U';', U'\n', U'x', c}))
        << std::hex << static_cast<unsigned>(c);
  }
  // Near misses that must survive a line break. They include 0x85, 0x2028 and 0x2029, which other
  // definitions of white space do count, so a library classification function cannot simply
  // replace the list.
  const char32_t notWhiteSpace[] = {0x85, 0x180E, 0x200B, 0x2028, 0x2029, 0xFEFF, 0x08, 0x1F};
  for (char32_t c : notWhiteSpace) {
    // The blank behind c has to survive too: once c has stopped the removal, later white space is
    // ordinary text.
    EXPECT_EQ(utf8(render(tokensDoc({U";", Text{c, U' ', U'x'}}))),
              utf8(Text{U';', U'\n', c, U' ', U'x'}))
        << std::hex << static_cast<unsigned>(c);
  }
}

TEST(Layout, RenderingIgnoresHowTheSequenceIsComposed) {
  Doc flat = tokensDoc({U"a", U"[", U"b", U"]", U"}", U";"});
  // The same six tokens as in flat, grouped unevenly, with empty sequences mixed in that must add
  // nothing. The "b" comes from a composed producer and must still count as one token.
  Doc nested = concatD({concatD({doc(U"a"), concatD({})}),
                        concatD({concatD({doc(U"["), doc(concatS({U"b"}))}), doc(U"]")}),
                        concatD({doc(U"}"), concatD({concatD({doc(U";")})})})});
  EXPECT_EQ(utf8(render(nested)), utf8(render(flat)));
  // Token lists are compared as well as rendered text, since different token lists can render
  // alike: {"a"} and {"a", ""} both give "a".
  EXPECT_EQ(utf8(tokenTexts(nested)), utf8(tokenTexts(flat)));
  // A sequence renders the same every time.
  EXPECT_EQ(utf8(render(nested)), "a [b]\n} ;\n");
}

// One level of recursion per nested sequence would exhaust the call stack at this depth, both
// while rendering and when the documents are destroyed at the end of the test. Both must therefore
// work without recursing along the nesting.
TEST(Layout, SequencesComposedAMillionLevelsDeepRenderAndFree) {
  constexpr int n = 1'000'000;
  Doc left = doc(U"x");
  Doc right = doc(U"x");
  for (int i = 0; i < n; ++i) {
    // left carries its depth in the first element and right in the last, so a traversal that
    // handles just one of the two directions iteratively still fails.
    left = concatD({left, doc(U"x")});
    right = concatD({doc(U"x"), right});
  }
  // Applying the repeated producer to "x" puts n copies of "x " in front of it. That makes n + 1
  // tokens and no blank at the end, matching the starting token plus one per loop pass.
  Text expected = replicateS(n, U"x ")(U"x");
  EXPECT_EQ(render(left), expected);
  EXPECT_EQ(render(right), expected);
}

// ---------------------------------------------------------------------------------------------
// Text producers and sequences

TEST(TextProducers, ComposeTheirTextsInOrder) {
  // A producer is applied to the text that is to follow it and returns its own text with that one
  // appended. A default-constructed producer hands the argument back unchanged, and text() gives
  // the producer's text with nothing after it.
  TextProducer ab = U"ab";
  EXPECT_EQ(ab(U"cd"), U"abcd");
  EXPECT_EQ(TextProducer()(U"cd"), U"cd");
  EXPECT_EQ(concatS({ab, {}, U"c", ab}).text(), U"abcab");
  EXPECT_EQ(concatS({}).text(), U"");
  EXPECT_EQ(replicateS(3, ab).text(), U"ababab");
  EXPECT_EQ(replicateS(0, ab).text(), U"");
  // A negative count acts like zero instead of failing or wrapping round to a huge one.
  EXPECT_EQ(replicateS(-2, ab).text(), U"");
  // The inner repeat gives "bb", the concatenation "abb", and the outer repeat doubles that to
  // "abbabb".
  EXPECT_EQ(replicateS(2, concatS({U"a", replicateS(2, U"b")})).text(), U"abbabb");
}

TEST(TextProducers, ProducersNestedAMillionLevelsDeepApplyAndFree) {
  TextProducer p = U"a";
  // Odd passes append a "b", while even passes wrap the producer in a repeat of one that adds
  // depth but no text. The 500,000 odd passes plus the initial "a" give the 500,001 characters
  // expected below.
  for (int i = 0; i < 1'000'000; ++i) p = i % 2 ? concatS({p, U"b"}) : replicateS(1, p);
  Text text = p.text();
  ASSERT_EQ(text.size(), 500'001u);
  EXPECT_EQ(text.substr(0, 4), U"abbb");
}

TEST(TokenSeqs, ConcatenationParenthesesAndPrecedence) {
  Doc ab = concatD({doc(U"a"), doc(U"b")});
  // An empty sequence holds no tokens at all, in contrast to doc(TextProducer()) further down,
  // which holds one token with empty text. The layout tells them apart too, because an empty token
  // between two others adds a second blank.
  EXPECT_TRUE(tokenTexts(concatD({})).empty());
  EXPECT_EQ(utf8(tokenTexts(concatD({ab, Doc(), ab}))),
            (std::vector<std::string>{"a", "b", "a", "b"}));
  EXPECT_EQ(utf8(tokenTexts(parenth(ab))), (std::vector<std::string>{"(", "a", "b", ")"}));
  // Parentheses are added even around nothing, so the result is two tokens rather than none.
  EXPECT_EQ(utf8(tokenTexts(parenth(Doc()))), (std::vector<std::string>{"(", ")"}));
  // One token made of composed producers; the empty producer is one empty token.
  EXPECT_EQ(utf8(tokenTexts(doc(concatS({U"x", replicateS(2, U"y")})))),
            std::vector<std::string>{"xyy"});
  EXPECT_EQ(utf8(tokenTexts(doc(TextProducer()))), std::vector<std::string>{""});
  // The context is the level the surroundings ask for, the production the level the value has.
  // Parentheses appear when the context is strictly greater: 2 against 1 gets them, 1 against 1
  // does not.
  struct Case {
    std::int64_t context, production;
    bool parenthesised;
  };
  const Case cases[] = {{0, 0, false}, {1, 0, true},  {1, 1, false},
                        {2, 1, true},  {0, 1, false}, {-1, 0, false}};
  for (const Case& c : cases) {
    // ab has two tokens, so a count of four means that one pair of parentheses was added and two
    // means that none was.
    EXPECT_EQ(tokenTexts(prPrec(c.context, c.production, ab)).size(), c.parenthesised ? 4u : 2u)
        << c.context << " " << c.production;
  }
}

// ---------------------------------------------------------------------------------------------
// Basic instances

TEST(BasicInstances, MkEscEscapesTheQuoteBackslashLineFeedAndTab) {
  struct Case {
    char32_t q, c;
    Text escaped;
  };
  // The quote q is escaped by comparing it with c, so the other kind of quote stays bare, and with
  // q = 'a' even the letter a gets a backslash. Characters such as carriage return and 0x01 pass
  // through unchanged, as does é.
  const Case cases[] = {
      {U'"', U'"', U"\\\""},    {U'\'', U'\'', U"\\'"}, {U'"', U'\'', U"'"},   {U'\'', U'"', U"\""},
      {U'"', U'\\', U"\\\\"},   {U'\'', U'\n', U"\\n"}, {U'"', U'\t', U"\\t"}, {U'"', U'\r', U"\r"},
      {U'"', 0x01, Text{0x01}}, {U'"', U'é', U"é"},     {U'"', U'a', U"a"},    {U'a', U'a', U"\\a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8(mkEsc(c.q, c.c).text()), utf8(c.escaped)) << utf8(Text{c.q, U' ', c.c});
  }
}

TEST(BasicInstances, IntegersPrintInDecimalAtEveryLevel) {
  EXPECT_EQ(utf8(tokenTexts(prt(0, Integer(-5)))), std::vector<std::string>{"-5"});
  // A raised level adds no parentheses to a bare integer, not even a negative one. The syntax node
  // IConst differs: at level 1 it prints 4 as "(4)".
  EXPECT_EQ(utf8(tokenTexts(prt(7, Integer(-5)))), std::vector<std::string>{"-5"});
  EXPECT_EQ(utf8(printTree(Integer(0))), "0");
  // Leading zeros are lost because the number is stored by value, not as the text it was read
  // from.
  EXPECT_EQ(utf8(printTree(Integer("007"))), "7");
  EXPECT_EQ(utf8(printTree(Integer("-123456789012345678901234567890"))),
            "-123456789012345678901234567890");
}

TEST(BasicInstances, DoublesPrintTheirShortestDigits) {
  struct Case {
    double value;
    const char* text;
  };
  // The cases pin both edges of the plain notation: 0.1 and 9999999.0 use it, 0.05 and 1e7 switch
  // to an exponent. At least one digit follows the point in either form. Zero keeps its sign,
  // while NaN prints without one. 0.1 + 0.2 needs 17 digits, since fewer would name a different
  // double.
  const Case cases[] = {
      {0.1, "0.1"},
      {1.0, "1.0"},
      {100.0, "100.0"},
      {9999999.0, "9999999.0"},
      {1e7, "1.0e7"},
      {12345678.0, "1.2345678e7"},
      {1234567.5, "1234567.5"},
      {0.05, "5.0e-2"},
      {0.123, "0.123"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e-7, "1.0e-7"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-2.5, "-2.5"},
      {1e100, "1.0e100"},
      {5e-324, "5.0e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
      {std::nan(""), "NaN"},
      {-std::nan(""), "NaN"},
  };
  for (const Case& c : cases) {
    // Level 3 is passed to show that doubles ignore it, and the one-element list shows that sign,
    // digits and exponent form a single token.
    EXPECT_EQ(utf8(tokenTexts(prt(3, c.value))), std::vector<std::string>{c.text}) << c.text;
  }
}

TEST(BasicInstances, CharactersAndTextsAreQuotedTokens) {
  EXPECT_EQ(utf8(tokenTexts(prt(0, U'a'))), std::vector<std::string>{"'a'"});
  EXPECT_EQ(utf8(printTree(U'\'')), "'\\''");
  EXPECT_EQ(utf8(printTree(U'"')), "'\"'");
  EXPECT_EQ(utf8(tokenTexts(prt(4, U'\n'))), std::vector<std::string>{"'\\n'"});
  // Contains each escaped character plus a single quote and é. Between double quotes the single
  // quote must stay as it is, unlike in the character literal tested above.
  const Text text = U"\"\\\n\t'é";
  const std::vector<std::string> quoted{"\"\\\"\\\\\\n\\t'é\""};
  EXPECT_EQ(utf8(tokenTexts(prt(0, text))), quoted);
  // A list of characters is the exception to element-by-element printing: it gives one quoted
  // token, the same as a Text with that content.
  EXPECT_EQ(utf8(tokenTexts(prtList(2, std::vector<char32_t>(text.begin(), text.end())))), quoted);
  EXPECT_EQ(utf8(tokenTexts(prt(0, Text()))), std::vector<std::string>{"\"\""});
}

TEST(BasicInstances, ListsConcatenateTheirElements) {
  const std::vector<Integer> ints{Integer(1), Integer(2)};
  EXPECT_EQ(utf8(tokenTexts(prtList(0, ints))), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(utf8(render(prtList(0, ints))), "1 2");
  EXPECT_EQ(utf8(render(prt(0, ints))), "1 2");
  EXPECT_TRUE(tokenTexts(prtList(0, std::vector<Integer>{})).empty());
  // Nested lists flatten without any mark, and the empty inner list leaves no gap: {1}, {} and {1,
  // 2} give "1 1 2".
  EXPECT_EQ(utf8(printTree(std::vector<std::vector<Integer>>{{Integer(1)}, {}, ints})), "1 1 2");
  EXPECT_EQ(utf8(printTree(std::vector<Text>{U"a", U"b"})), "\"a\" \"b\"");
  // The level is handed on to each element.
  const std::vector<Exp> exps{num(1), ev(U"x")};
  // Each element gets its own parentheses and the list itself none. No blank separates them,
  // because the token before a ")" takes it along and nothing is then owed to the "(" that
  // follows.
  EXPECT_EQ(utf8(render(prt(1, exps))), "(1)(x)");
  EXPECT_EQ(utf8(render(prt(1, std::vector<std::vector<Exp>>{exps, {num(2)}}))), "(1)(x)(2)");
}

// ---------------------------------------------------------------------------------------------
// Syntax instances

struct PrintCase {
  // Already rendered when the case list is built, so one table can mix printTree with render at
  // different levels.
  Text printed;
  const char* expected;
};

void expectPrinted(const std::vector<PrintCase>& cases) {
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The zero-based index identifies the failing row, since the printed text alone does not say
    // which tree it came from.
    EXPECT_EQ(utf8(cases[i].printed), cases[i].expected) << "case " << i;
  }
}

// Plus, Minus and Index have to be wrapped in Calc to serve as the operator of EExp, whereas Time,
// Div and the comparisons are passed directly. The wrapper leaves no trace in the output.
TEST(SyntaxInstances, ExpressionLevelConstructorsPrintTheirRules) {
  expectPrinted({
      {printTree(var(U"x")), "x"},
      {printTree(var(U"")), ""},
      {printTree(Plus), "+"},
      {printTree(Minus), "-"},
      {printTree(Index), "^"},
      {printTree(Calc(Index)), "^"},
      {printTree(Time), "*"},
      {printTree(Div), "/"},
      {printTree(Eq), "="},
      {printTree(Less), "<"},
      {printTree(Greater), ">"},
      {printTree(Less_Eq), "<="},
      {printTree(Greater_Eq), ">="},
      {printTree(Not_Eq), "!="},
      {printTree(IConst(Integer(42))), "42"},
      {printTree(IConst(Integer(-3))), "-3"},
      {printTree(EConst(IConst(Integer("-123456789012345678901234567890")))),
       "-123456789012345678901234567890"},
      {printTree(ELabel(Integer("98765432109876543210"))), "l 98765432109876543210"},
      {printTree(lab(7)), "l 7"},
      {printTree(num(0)), "0"},
      {printTree(ev(U"x")), "x"},
      {printTree(EVar_List(var(U"x"), num(1))), "x [1]"},
      {printTree(EVar_List(var(U"x"), EVar_List(var(U"y"), num(0)))), "x [y [0]]"},
      {printTree(EExp(EVar_List(var(U"x"), EExp(ev(U"i"), Calc(Plus), num(1))), Less_Eq,
                      ETop(var(U"s")))),
       "x [i + 1]<= top s"},
      {printTree(EExp(EVar_List(var(U"x"), num(1)), Calc(Plus), ev(U"y"))), "x [1]+ y"},
      {printTree(EExp(num(1), Calc(Plus), EExp(num(2), Time, EExp(num(3), Calc(Minus), num(4))))),
       "1 + 2 * 3 - 4"},
      // No parentheses: a left operand that is an operator expression leaves no trace.
      {printTree(EExp(EExp(num(1), Calc(Plus), num(2)), Time, num(3))), "1 + 2 * 3"},
      {printTree(ETop(var(U"s"))), "top s"},
      {printTree(EEmpty(var(U"s"))), "empty s"},
      {printTree(EExp(ev(U"a"), Not_Eq, ev(U"b"))), "a != b"},
      {printTree(EExp(ev(U"a"), Div, EExp(ev(U"b"), Greater, ev(U"c")))), "a / b > c"},
  });
}

// The spacing after an index depends on its nesting. In x [1] the "1" takes the "]" along, so "+"
// follows without a blank. In x [b [1]] the "1" takes the first "]", and the second is an ordinary
// token that owes a blank, giving "x [b [1]] + = 2".
TEST(SyntaxInstances, StatementLevelConstructorsPrintTheirRules) {
  Ikblk first = Rblk1(lab(1), Rentry, Rexit);
  expectPrinted({
      {printTree(Oplus_Eq(var(U"i"), Plus, num(1))), "i + = 1"},
      {printTree(OPlus_Eq_List(var(U"x"), num(1), Plus, num(2))), "x [1]+ = 2"},
      {printTree(OPlus_Eq_List(var(U"x"), EVar_List(var(U"b"), num(1)), Plus, num(2))),
       "x [b [1]] + = 2"},
      {printTree(Push(var(U"x"), var(U"s"))), "push x s"},
      {printTree(Pop(var(U"x"), var(U"s"))), "pop x s"},
      {printTree(Skip), "skip"},
      {printTree(skip()), "skip"},
      {printTree(Sif(ev(U"x"), skip(), skip(), EExp(ev(U"x"), Calc(Plus), num(1)))),
       "if x then skip else skip fi x + 1"},
      {printTree(Sblk(Sblk(skip(), skip()), skip())), "skip skip skip"},
      {printTree(Sblk(skip(), Sblk(skip(), skip()))), "skip skip skip"},
      {printTree(Sfrom(EExp(ev(U"i"), Eq, num(0)), skip(), skip(), EExp(ev(U"i"), Eq, num(3)))),
       "from i = 0 do skip loop skip until i = 3"},
      {printTree(ETAV(skip())), "skip"},
      {printTree(Rgoto(lab(2))), "goto l 2"},
      {printTree(Rif(EVar_List(var(U"a"), num(1)), lab(2), lab(3))), "if a [1]goto l 2 else l 3"},
      {printTree(Rexit), "exit"},
      {printTree(Rfrom(lab(1))), "from l 1"},
      {printTree(Rfi(EExp(ev(U"x"), Greater_Eq, num(2)), lab(1), lab(2))),
       "fi x >= 2 from l 1 else l 2"},
      {printTree(Rentry), "entry"},
      {printTree(first), "l 1 : entry exit"},
      {printTree(Rblk2(lab(3), Rfrom(lab(2)), Skip, Rgoto(lab(2)))),
       "l 3 : from l 2 skip goto l 2"},
      {printTree(Ik1), ""},
      {printTree(Ik2(first, Ik1)), "l 1 : entry exit ;\n"},
      {printTree(Ik2(
           Rblk2(lab(7), Rentry, Oplus_Eq(var(U"x"), Minus, EVar_List(var(U"a"), num(1))), Rexit),
           Ik1)),
       "l 7 : entry x - = a [1]exit ;\n"},
  });
}

// Checks the tokens before layout, where mistakes that the rendered text can hide become visible.
// The update operator is two tokens, "+" and "=", which is why it prints with a blank inside, and
// a label is its keyword "l" followed by the number.
TEST(SyntaxInstances, TokensAreTheRulesKeywordsAndFields) {
  using Tokens = std::vector<std::string>;
  EXPECT_EQ(utf8(tokenTexts(prt(0, Calc(Index)))), Tokens{"^"});
  EXPECT_EQ(utf8(tokenTexts(prt(0, lab(7)))), (Tokens{"l", "7"}));
  EXPECT_EQ(utf8(tokenTexts(prt(0, IConst(Integer("007"))))), Tokens{"7"});
  EXPECT_EQ(utf8(tokenTexts(prt(0, Oplus_Eq(var(U"x"), Plus, num(1))))),
            (Tokens{"x", "+", "=", "1"}));
  EXPECT_EQ(
      utf8(tokenTexts(prt(0, Ik2(Rblk2(lab(1), Rfi(ev(U"n"), lab(1), lab(3)),
                                       Pop(var(U"x"), var(U"s")), Rif(ev(U"c"), lab(3), lab(4))),
                                 Ik1)))),
      (Tokens{"l", "1", ":",  "fi", "n",    "from", "l", "1",    "else", "l", "3", "pop",
              "x", "s", "if", "c",  "goto", "l",    "3", "else", "l",    "4", ";"}));
  EXPECT_TRUE(tokenTexts(prt(0, Ik1)).empty());
}

// The level applies to the outermost node alone and its fields are printed at their own levels, so
// the result is "(1 + 2)" and not "((1) + (2))". Even the empty Ik1 is wrapped, giving "()", while
// a bare Ident ignores the level.
TEST(SyntaxInstances, ALevelAboveZeroParenthesisesOnlyTheWholeValue) {
  expectPrinted({
      {render(prt(1, EExp(num(1), Calc(Plus), num(2)))), "(1 + 2)"},
      {render(prt(0, EExp(num(1), Calc(Plus), num(2)))), "1 + 2"},
      {render(prt(-1, Skip)), "skip"},
      {render(prt(1, Skip)), "(skip)"},
      {render(prt(1, Ik1)), "()"},
      {render(prt(1, Ik2(Rblk1(lab(1), Rentry, Rexit), Ik1))), "(l 1 : entry exit ;\n)"},
      {render(prt(5, Sblk(skip(), Sblk(skip(), skip())))), "(skip skip skip)"},
      {render(prt(1, var(U"x"))), "(x)"},
      {render(prt(1, IConst(Integer(4)))), "(4)"},
      {render(prt(1, id(U"x"))), "x"},
  });
  EXPECT_EQ(utf8(tokenTexts(prt(1, EExp(num(1), Calc(Plus), num(2))))),
            (std::vector<std::string>{"(", "1", "+", "2", ")"}));
}

// No separator is placed between elements, and an Ikblk gets its ";" from the Ik2 around it, not
// from the block itself. Two blocks in a plain list thus run on in one line.
TEST(SyntaxInstances, ListsOfSyntaxValuesUseTheDefault) {
  expectPrinted({
      {render(prtList(0, std::vector<Step>{Skip, Push(var(U"x"), var(U"y")), Skip})),
       "skip push x y skip"},
      {render(prtList(1, std::vector<Step>{Skip, Skip})), "(skip)(skip)"},
      {render(prtList(0, std::vector<Ikblk>{Rblk1(lab(1), Rentry, Rexit),
                                            Rblk1(lab(2), Rfrom(lab(1)), Rexit)})),
       "l 1 : entry exit l 2 : from l 1 exit"},
      {render(prtList(0, std::vector<Oplus>{Plus, Minus})), "+ -"},
      {render(prtList(0, std::vector<Ik>{})), ""},
      {render(prtList(0, std::vector<Ident>{id(U"a"), id(U"b")})), "a b"},
  });
}

TEST(SyntaxInstances, WorkedExamples) {
  // Builds the condition twice, once for the test after "if" and once for the assertion after
  // "fi", which Sif takes as its last argument.
  auto iLess3 = [] { return EExp(ev(U"i"), Less, num(3)); };
  TAV loop = ETAV(Sfrom(EExp(ev(U"i"), Eq, num(0)), skip(),
                        Sblk(Sif(iLess3(), Sstep(OPlus_Eq_List(var(U"a"), ev(U"i"), Plus, num(1))),
                                 Sstep(Pop(var(U"x"), var(U"s"))), iLess3()),
                             Sstep(Oplus_Eq(var(U"i"), Plus, num(1)))),
                        EExp(ev(U"i"), Eq, num(3))));
  EXPECT_EQ(utf8(printTree(loop)),
            "from i = 0 do skip loop if i < 3 then a [i]+ = 1 else pop x s fi i < 3 i + = 1 "
            "until i = 3");

  // Ik2 holds one block and the rest of the chart, with Ik1 as the end. Each Ik2 adds a ";" after
  // its block, and the line break that follows puts every block on its own line.
  Ik chart = Ik2(Rblk2(lab(1), Rentry, Oplus_Eq(var(U"n"), Plus, num(1)), Rgoto(lab(2))),
                 Ik2(Rblk1(lab(2), Rfi(EExp(ev(U"n"), Eq, num(1)), lab(1), lab(3)),
                           Rif(EExp(ev(U"n"), Less, num(10)), lab(3), lab(4))),
                     Ik2(Rblk2(lab(3), Rfrom(lab(2)),
                               OPlus_Eq_List(var(U"a"), ev(U"n"), Index, ev(U"n")), Rgoto(lab(2))),
                         Ik2(Rblk1(lab(4), Rfrom(lab(2)), Rexit), Ik1))));
  EXPECT_EQ(utf8(printTree(chart)),
            "l 1 : entry n + = 1 goto l 2 ;\n"
            "l 2 : fi n = 1 from l 1 else l 3 if n < 10 goto l 3 else l 4 ;\n"
            "l 3 : from l 2 a [n]^ = n goto l 2 ;\n"
            "l 4 : from l 2 exit ;\n");
}

// Identifiers may hold texts the scanner never makes; the layout rules then apply to them.
TEST(SyntaxInstances, IdentifiersOfAnyTextFollowTheLayoutRules) {
  // The layout compares token text without knowing that it came from an identifier. With "]" as
  // the index the tokens are a [ ] ], where the first "]" takes the second along, giving "a []]".
  // The tab in "\t x" survives because it follows "pop " or "fi " and not a line break.
  expectPrinted({
      {printTree(id(U"{")), "{\n  "},
      {printTree(id(U" ")), " "},
      {printTree(EExp(ev(U"{"), Calc(Plus), ev(U"x"))), "{\n  + x"},
      {printTree(EExp(ev(U"}"), Calc(Plus), ev(U"x"))), "\n}\n+ x"},
      {printTree(Oplus_Eq(var(U";"), Plus, ev(U"y"))), ";\n+ = y"},
      {printTree(Push(var(U" "), var(U"s"))), "push   s"},
      {printTree(Push(var(U""), var(U"s"))), "push  s"},
      {printTree(Push(var(U"s"), var(U""))), "push s"},
      {printTree(EVar_List(var(U"a"), ev(U"]"))), "a []]"},
      {printTree(EVar_List(var(U"a"), ev(U","))), "a [,]"},
      {printTree(EExp(ev(U"f"), Calc(Plus), ev(U")"))), "f +)"},
      {printTree(Ik2(Rblk2(lab(1), Rentry, Push(var(U"\n"), var(U"}")), Rexit), Ik1)),
       "l 1 : entry push \n \n}\nexit ;\n"},
      {printTree(Ik2(Rblk1(lab(1), Rentry, Rgoto(lab(2))),
                     Ik2(Rblk2(lab(2), Rentry, Pop(var(U"\t x"), var(U"s")), Rexit), Ik1))),
       "l 1 : entry goto l 2 ;\nl 2 : entry pop \t x s exit ;\n"},
      {printTree(Ik2(Rblk1(lab(1), Rfi(ev(U"\t x"), lab(1), lab(2)), Rexit), Ik1)),
       "l 1 : fi \t x from l 1 else l 2 exit ;\n"},
  });
}

// The layout written to a sink is the text render gives, whichever way its pieces arrive: ASCII
// gathered in blocks, identifiers outside ASCII after a long ASCII stretch or at the start, long
// identifiers as they are.
TEST(SyntaxInstances, PrintingToASinkWritesTheRenderedText) {
  struct Texts final : TextSink {
    // May be called any number of times with pieces of any size, so it appends. The using
    // declaration after it is needed because this override would otherwise hide the other put
    // overloads of the base class.
    void put(TextView text) override { whole += text; }
    using TextSink::put;
    Text whole;
  };
  // Builds the given number of "push s t" blocks in front of one final push that ends in name. The
  // chain nests to the right, so name is the last thing written.
  auto run = [](std::size_t blocks, const Text& name) {
    Blk tail = Sstep(Push(var(U"a"), IVar(Ident(name))));
    for (std::size_t i = 0; i < blocks; ++i) tail = Sblk(Sstep(Push(var(U"s"), var(U"t"))), tail);
    return ETAV(tail);
  };
  // Much longer than an ordinary identifier, to exercise the path for long texts, both in pure
  // ASCII and, in the last case, with one character outside ASCII at its end.
  const Text longName(20000, U'n');
  const struct {
    TAV tree;
    // Counts the final push as well, so it is one more than the blocks given to run. The loop
    // below starts at 1 for that reason.
    std::size_t pushes;
    Text last;
  } cases[] = {
      {run(0, U"\u00e4"), 1, U"\u00e4"},
      {run(5000, U"z\u00e4hler"), 5001, U"z\u00e4hler"},
      {run(5000, longName), 5001, longName},
      {run(3, longName + U"\u00e9"), 4, longName + U"\u00e9"},
  };
  for (const auto& c : cases) {
    Text expected;
    for (std::size_t i = 1; i < c.pushes; ++i) expected += U"push s t ";
    expected += U"push a " + c.last;
    Texts sink;
    printTreeTo(sink, c.tree);
    EXPECT_EQ(sink.whole, expected) << c.pushes;
    // The same tree is printed both ways against one independently built text, so an error shared
    // by the two paths is caught too.
    EXPECT_EQ(printTree(c.tree), expected) << c.pushes;
  }
}

// ---------------------------------------------------------------------------------------------
// Deep trees

class DeepTrees : public ::testing::Test {
 protected:
  // Shared by the tests below as the nesting depth. It is large enough that printing, copying or
  // freeing with one stack frame per level would overflow the stack.
  static constexpr int n = 1'000'000;
};

TEST_F(DeepTrees, ARunOfAMillionBlocksPrintsAsOneLine) {
  Blk right = skip();
  Blk left = skip();
  for (int i = 0; i < n; ++i) {
    // right grows through its second field and left through its first. Both hold n + 1 skips and
    // must print the same line, since the nesting of blocks leaves no trace.
    right = Sblk(skip(), right);
    left = Sblk(left, skip());
  }
  const Text expected = replicateS(n, U"skip ")(U"skip");
  EXPECT_EQ(printTree(right), expected);
  EXPECT_EQ(printTree(ETAV(left)), expected);
  // The closing parenthesis comes after the whole deep tree has been printed, so the traversal
  // must still know about it once the million levels are done.
  EXPECT_EQ(render(prt(1, left)), U"(" + expected + U")");
}

TEST_F(DeepTrees, AFlowchartOfAMillionBlocksPrintsOneLinePerBlock) {
  Ik chart = Ik1;
  // The chart is built from its end, because each Ik2 needs the rest as its second field. Counting
  // down from n leaves block 1 outermost, so the labels print in rising order.
  for (int i = n; i > 0; --i) chart = Ik2(Rblk1(lab(i), Rentry, Rgoto(lab(i + 1))), chart);
  std::string expected;
  for (int i = 1; i <= n; ++i) {
    expected += "l " + std::to_string(i) + " : entry goto l " + std::to_string(i + 1) + " ;\n";
  }
  EXPECT_EQ(utf8(printTree(chart)), expected);
}

TEST_F(DeepTrees, ChainsOfAMillionOperatorsPrintInOrder) {
  Exp right = ev(U"x");
  Exp left = ev(U"x");
  for (int i = 0; i < n; ++i) {
    // Time goes with the right-nested chain and Calc(Minus) with the left-nested one, so both
    // kinds of operator are met at depth.
    right = EExp(ev(U"x"), Time, right);
    left = EExp(left, Calc(Minus), ev(U"x"));
  }
  EXPECT_EQ(printTree(right), replicateS(n, U"x * ")(U"x"));
  // Here the deep expression is a field of a statement, so the text of the outer node must come
  // first and the chain after it, with no parentheses round the left operands.
  EXPECT_EQ(printTree(Oplus_Eq(var(U"y"), Plus, left)), U"y + = " + replicateS(n, U"x - ")(U"x"));
}

}  // namespace
