// The lexer: token lists of edge texts, the reserved words, show forms of tokens and positions,
// the token operations, the automaton and its tables, the lazy token list over chunks, long inputs.
#include "LexTAVIK.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "Grammar.hpp"
#include "ProcessSupport.hpp"
#include "Scanner.hpp"
#include "TextChunks.hpp"
#include "TokenList.hpp"

using tavik::SharedText;

using tavik::Text;
using tavik::TextView;

namespace {

using namespace LexTAVIK;
using TextStream::ChunkPtr;
using LineCol = std::pair<std::int64_t, std::int64_t>;

// The list is scanned to its end while it is written, so one string comparison checks the kind,
// text, number and position of each token, and where an error ends the list.
std::string dump(const Text& text) { return showList(tokens(text)); }

struct ListCase {
  const char* name;
  Text text;
  std::string tokens;
};

// The token lists of texts at the edges of every rule.
const ListCase listCases[] = {
    {"assignment", U"x1:=2",
     R"([PT (Pn 0 1 1) (TV "x1"),PT (Pn 2 1 3) (TS ":" 6),PT (Pn 3 1 4) (TS "=" 10),PT (Pn 4 1 5) (TI "2")])"},
    {"lone bang after a block", U"l 1 : entry exit ; !x",
     R"([PT (Pn 0 1 1) (TS "l" 25),PT (Pn 2 1 3) (TI "1"),PT (Pn 4 1 5) (TS ":" 6),PT (Pn 6 1 7) (TS "entry" 19),)"
     R"(PT (Pn 12 1 13) (TS "exit" 20),PT (Pn 17 1 18) (TS ";" 7),Err (Pn 20 1 21)])"},
    {"lone bang before a letter", U"x y !z",
     R"([PT (Pn 0 1 1) (TV "x"),PT (Pn 2 1 3) (TV "y"),Err (Pn 5 1 6)])"},
    {"operators", U"1 + 2 * 3 - 4",
     R"([PT (Pn 0 1 1) (TI "1"),PT (Pn 2 1 3) (TS "+" 3),PT (Pn 4 1 5) (TI "2"),PT (Pn 6 1 7) (TS "*" 2),)"
     R"(PT (Pn 8 1 9) (TI "3"),PT (Pn 10 1 11) (TS "-" 4),PT (Pn 12 1 13) (TI "4")])"},
    {"tab and line feed", U"a\tb\n  c",
     R"([PT (Pn 0 1 1) (TV "a"),PT (Pn 2 1 9) (TV "b"),PT (Pn 6 2 3) (TV "c")])"},
    {"leading tab", U"\ta", R"([PT (Pn 1 1 9) (TV "a")])"},
    {"tab from column 8", U"       x\tb", R"([PT (Pn 7 1 8) (TV "x"),PT (Pn 9 1 17) (TV "b")])"},
    {"carriage return", U"a\r\nb", R"([PT (Pn 0 1 1) (TV "a"),PT (Pn 3 2 1) (TV "b")])"},
    {"lone carriage return", U"a\rb", R"([PT (Pn 0 1 1) (TV "a"),PT (Pn 2 1 3) (TV "b")])"},
    {"vertical tab and form feed", U"\v\fx", R"([PT (Pn 2 1 3) (TV "x")])"},
    {"empty text", U"", "[]"},
    {"white space only", U" \t\n\r\v\f ", "[]"},
    {"comparison symbols", U"<=>=!=<>",
     R"([PT (Pn 0 1 1) (TS "<=" 9),PT (Pn 2 1 3) (TS ">=" 12),PT (Pn 4 1 5) (TS "!=" 1),)"
     R"(PT (Pn 6 1 7) (TS "<" 8),PT (Pn 7 1 8) (TS ">" 11)])"},
    {"bang equals equals", U"!==", R"([PT (Pn 0 1 1) (TS "!=" 1),PT (Pn 2 1 3) (TS "=" 10)])"},
    {"bang at the end", U"!", "[Err (Pn 1 1 2)]"},
    {"bang at the end after a token", U"x !", R"([PT (Pn 0 1 1) (TV "x"),Err (Pn 3 1 4)])"},
    {"identifier with a digit", U"l1", R"([PT (Pn 0 1 1) (TV "l1")])"},
    {"case of reserved words", U"IF if", R"([PT (Pn 0 1 1) (TV "IF"),PT (Pn 3 1 4) (TS "if" 24)])"},
    {"leading zeros", U"007", R"([PT (Pn 0 1 1) (TI "007")])"},
    {"digits then letters", U"12ab", R"([PT (Pn 0 1 1) (TI "12"),PT (Pn 2 1 3) (TV "ab")])"},
    {"quote and underscore inside", U"x'_1", R"([PT (Pn 0 1 1) (TV "x'_1")])"},
    {"underscore first", U"_x", "[Err (Pn 0 1 1)]"},
    {"double quote", U"x\"y", R"([PT (Pn 0 1 1) (TV "x"),Err (Pn 1 1 2)])"},
    {"number sign", U"#", "[Err (Pn 0 1 1)]"},
    {"latin letter inside", U"a\u00E9b", R"([PT (Pn 0 1 1) (TV "a\233b")])"},
    {"latin letters first", U"\u00C0\u00FF", R"([PT (Pn 0 1 1) (TV "\192\255")])"},
    {"latin letter then digit", U"\u00E91", R"([PT (Pn 0 1 1) (TV "\233\&1")])"},
    {"latin letter ends before next token", U"\u00E9 x",
     R"([PT (Pn 0 1 1) (TV "\233"),PT (Pn 2 1 3) (TV "x")])"},
    {"multiplication sign inside", U"a\u00D7b", R"([PT (Pn 0 1 1) (TV "a"),Err (Pn 2 1 3)])"},
    {"multiplication sign first", U"\u00D7x", "[Err (Pn 1 1 2)]"},
    {"division sign first", U"\u00F7", "[Err (Pn 1 1 2)]"},
    {"bang then multiplication sign", U"!\u00D7", "[Err (Pn 1 1 2)]"},
    {"micro sign", U"x\u00B5", R"([PT (Pn 0 1 1) (TV "x"),Err (Pn 1 1 2)])"},
    {"no-break space", U"x\u00A0y", R"([PT (Pn 0 1 1) (TV "x"),Err (Pn 1 1 2)])"},
    {"beyond latin-1", U"\u0100x", "[Err (Pn 0 1 1)]"},
    {"letter of another script inside", U"x\u03B1", R"([PT (Pn 0 1 1) (TV "x"),Err (Pn 1 1 2)])"},
    {"character outside the basic plane", U"x \U0001F600",
     R"([PT (Pn 0 1 1) (TV "x"),Err (Pn 2 1 3)])"},
    {"byte-order mark", U"\uFEFFx", "[Err (Pn 0 1 1)]"},
    {"control character", U"x\x01", R"([PT (Pn 0 1 1) (TV "x"),Err (Pn 1 1 2)])"},
    {"all symbols", U"!= * + - / : ; < <= = > >= [ ] ^",
     R"([PT (Pn 0 1 1) (TS "!=" 1),PT (Pn 3 1 4) (TS "*" 2),PT (Pn 5 1 6) (TS "+" 3),PT (Pn 7 1 8) (TS "-" 4),)"
     R"(PT (Pn 9 1 10) (TS "/" 5),PT (Pn 11 1 12) (TS ":" 6),PT (Pn 13 1 14) (TS ";" 7),PT (Pn 15 1 16) (TS "<" 8),)"
     R"(PT (Pn 17 1 18) (TS "<=" 9),PT (Pn 20 1 21) (TS "=" 10),PT (Pn 22 1 23) (TS ">" 11),)"
     R"(PT (Pn 24 1 25) (TS ">=" 12),PT (Pn 27 1 28) (TS "[" 13),PT (Pn 29 1 30) (TS "]" 14),)"
     R"(PT (Pn 31 1 32) (TS "^" 15)])"},
};

TEST(LexTAVIKScanner, TokenListsOfEdgeTexts) {
  for (const ListCase& c : listCases) EXPECT_EQ(dump(c.text), c.tokens) << c.name;
}

// ---------------------------------------------------------------------------------------------
// Reserved words

// The reserved words and symbols: the grammar's terminals between the error terminal and the
// identifier.
std::vector<Text> reservedTexts() {
  std::vector<Text> texts;
  // Both bounds are inclusive. The order of the terminals is kept, because the tests take the text
  // at index i to have token number i + 1.
  for (int t = Grammar::firstReserved; t <= Grammar::lastReserved; ++t) {
    texts.emplace_back(Grammar::terminalTexts[t]);
  }
  return texts;
}

TEST(LexTAVIKReserved, EveryWordAndSymbolGivesItsNumber) {
  const std::vector<Text> words = reservedTexts();
  // Numbered from 1 in the order of their texts.
  EXPECT_TRUE(std::ranges::adjacent_find(words, std::greater_equal<>()) == words.end());
  for (std::size_t i = 0; i < words.size(); ++i) {
    // The maker passed in would give an identifier, so a result equal to the TS value proves that
    // the text was found as reserved and not handed to the maker.
    Tok tok = eitherResIdent([](SharedText s) { return TV(s); }, words[i]);
    EXPECT_EQ(tok, TS(words[i], static_cast<std::int64_t>(i + 1))) << i;
    // Two lookups exist, eitherResIdent and a search of the tree from resWords(). They have to
    // agree on hits here and on misses in the next test.
    EXPECT_EQ(tok, treeFind([](SharedText s) { return TV(s); }, words[i], resWords()));
    // The same word through the whole scanner: it must come out as one token at the start of the
    // text, so the automaton may not split a symbol such as "<=".
    EXPECT_EQ(dump(words[i]), showList(std::vector<Token>{PT(Pn(0, 1, 1), tok)})) << i;
  }
  // The loop above takes its numbers from the grammar's own order and would follow a renumbering.
  // These literals pin three of the numbers that the expected token lists also spell out.
  EXPECT_EQ(eitherResIdent(TV, U"<=").number(), 9);
  EXPECT_EQ(eitherResIdent(TV, U"l").number(), 25);
  EXPECT_EQ(eitherResIdent(TV, U"until").number(), 32);
}

TEST(LexTAVIKReserved, OtherLexemesGoToTheIdentifierMaker) {
  using namespace std::string_view_literals;
  // The last two hold "op" of "pop" and "mp" of "empty" in one code point, followed by U+0000.
  const std::u32string_view others[] = {U"IF",     U"Else",        U"l1",           U"do_", U"!",
                                        U"",       U"untill",      U"ifs",          U"e",   U"<>",
                                        U"\u00E9", U"p\u706F\0"sv, U"e\u706D\0ty"sv};
  // The texts are near misses: other case, a longer word, a lone prefix, the empty text. The last
  // two have as many code points as "pop" and "empty", and the sv suffix keeps the U+0000 in the
  // length. A lookup that packed characters into bytes without checking their width would be
  // fooled: 0x70 + (0x706F << 8) is 0x706F70, the same value as the three letters of "pop".
  for (std::u32string_view text : others) {
    Tok viaIndex = eitherResIdent(TV, text);
    EXPECT_EQ(viaIndex, TV(text));
    EXPECT_EQ(viaIndex, treeFind(TV, text, resWords()));
  }
  EXPECT_EQ(eitherResIdent(TI, U"IF"), TI(U"IF"));  // the maker decides what an identifier is
}

// One expected node, with its children named by token number. Numbers are enough to identify nodes
// because each reserved text has its own.
struct Shape {
  int number;
  int left;   // 0 for none
  int right;  // 0 for none
  int depth;
};

// The balanced shape of the tree: children by number and depth from 1 at the root.
const Shape shapes[] = {
    {1, 0, 0, 6},    {2, 1, 0, 5},  {3, 2, 4, 4},    {4, 0, 0, 5},  {5, 3, 7, 3},    {6, 0, 0, 5},
    {7, 6, 8, 4},    {8, 0, 0, 5},  {9, 5, 13, 2},   {10, 0, 0, 5}, {11, 10, 12, 4}, {12, 0, 0, 5},
    {13, 11, 15, 3}, {14, 0, 0, 5}, {15, 14, 16, 4}, {16, 0, 0, 5}, {17, 9, 25, 1},  {18, 0, 0, 5},
    {19, 18, 20, 4}, {20, 0, 0, 5}, {21, 19, 23, 3}, {22, 0, 0, 5}, {23, 22, 24, 4}, {24, 0, 0, 5},
    {25, 21, 29, 2}, {26, 0, 0, 5}, {27, 26, 28, 4}, {28, 0, 0, 5}, {29, 27, 31, 3}, {30, 0, 0, 5},
    {31, 30, 32, 4}, {32, 0, 0, 5},
};

void collectShape(const BTree& tree, int depth, std::vector<Shape>& out) {
  // An empty tree has no token to read, so it has to be turned away before tok() or key() is
  // called.
  if (tree.ctor() == BTree::Ctor::N) return;
  // Maps an empty child to 0, which can't clash with a real node because the numbers start at 1.
  auto numberOf = [](const BTree& t) {
    return t.ctor() == BTree::Ctor::N ? 0 : static_cast<int>(t.tok().number());
  };
  // The node's key and its token's text are separate values; this checks that they are the same
  // text and that the token is a TS.
  EXPECT_EQ(tree.tok(), TS(tree.key(), tree.tok().number()));
  // The node is recorded before its subtrees, so the result is in pre-order and starts with the
  // root. Callers that want number order must sort it.
  out.push_back({numberOf(tree), numberOf(tree.left()), numberOf(tree.right()), depth});
  collectShape(tree.left(), depth + 1, out);
  collectShape(tree.right(), depth + 1, out);
}

// The root of a run of n words is the one at index n / 2, counted from 0. For 32 words that is
// index 16, number 17. Its left run 1 to 16 gives 9, then 1 to 8 gives 5, 1 to 4 gives 3, 1 to 2
// gives 2, and 1 is left at depth 6. The right run 18 to 32 has 15 words, so index 7 gives 25.
TEST(LexTAVIKReserved, TreeIsBalancedByTheMiddleRule) {
  std::vector<Shape> found;
  collectShape(resWords(), 1, found);
  // This must stop the test on a mismatch, because the loop below uses the indexes of found to
  // read shapes.
  ASSERT_EQ(found.size(), std::size(shapes));
  std::sort(found.begin(), found.end(),
            [](const Shape& a, const Shape& b) { return a.number < b.number; });
  for (std::size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].number, shapes[i].number);
    EXPECT_EQ(found[i].left, shapes[i].left) << shapes[i].number;
    EXPECT_EQ(found[i].right, shapes[i].right) << shapes[i].number;
    EXPECT_EQ(found[i].depth, shapes[i].depth) << shapes[i].number;
  }
  EXPECT_EQ(resWords().key(), U"else");
}

// ---------------------------------------------------------------------------------------------
// Show forms

TEST(LexTAVIKShow, ValuesAtBothPrecedences) {
  struct Case {
    std::string at0;
    std::string at11;
    std::string shown0;
    std::string shown11;
  };
  // Shows one value at precedence 0 and at 11. At 11 a constructor with arguments is put in
  // parentheses, while the bare N stays as it is. Negative fields have parentheses at both levels.
  auto forms = [](const auto& value) { return std::pair{show(value, 0), show(value, 11)}; };
  // Each entry pairs what show returned with what is wanted, and each half holds the form at 0
  // first and the form at 11 second.
  const std::pair<std::pair<std::string, std::string>, std::pair<std::string, std::string>>
      cases[] = {
          {forms(Pn(2, 1, 3)), {"Pn 2 1 3", "(Pn 2 1 3)"}},
          {forms(Pn(-1, 0, -7)), {"Pn (-1) 0 (-7)", "(Pn (-1) 0 (-7))"}},
          {forms(TS(U":", 6)), {R"(TS ":" 6)", R"((TS ":" 6))"}},
          {forms(TS(U"x", -3)), {R"(TS "x" (-3))", R"((TS "x" (-3)))"}},
          {forms(TL(U"a\"b")), {R"(TL "a\"b")", R"((TL "a\"b"))"}},
          {forms(TI(U"007")), {R"(TI "007")", R"((TI "007"))"}},
          {forms(TV(U"\u00E91")), {R"(TV "\233\&1")", R"((TV "\233\&1"))"}},
          {forms(TD(U"1.5")), {R"(TD "1.5")", R"((TD "1.5"))"}},
          {forms(TC(U"\n")), {R"(TC "\n")", R"((TC "\n"))"}},
          {forms(PT(Pn(2, 1, 3), TS(U":", 6))),
           {R"(PT (Pn 2 1 3) (TS ":" 6))", R"((PT (Pn 2 1 3) (TS ":" 6)))"}},
          {forms(Err(Pn(20, 1, 21))), {"Err (Pn 20 1 21)", "(Err (Pn 20 1 21))"}},
          {forms(N), {"N", "N"}},
          {forms(B(U"!=", TS(U"!=", 1), N, N)),
           {R"(B "!=" (TS "!=" 1) N N)", R"((B "!=" (TS "!=" 1) N N))"}},
          {forms(B(U"b", TV(U"v"), B(U"a", TV(U"u"), N, N), N)),
           {R"(B "b" (TV "v") (B "a" (TV "u") N N) N)",
            R"((B "b" (TV "v") (B "a" (TV "u") N N) N))"}},
      };
  for (const auto& [got, want] : cases) {
    EXPECT_EQ(got.first, want.first);
    EXPECT_EQ(got.second, want.second);
  }
}

// List elements are written at precedence 0, without outer parentheses, and the comma has no space
// after it. The cases cover vectors of three element types as well as the lazy list.
TEST(LexTAVIKShow, ListsOfTokensAndPositions) {
  EXPECT_EQ(showList(std::vector<Token>{}), "[]");
  EXPECT_EQ(showList(std::vector<Token>{PT(Pn(0, 1, 1), TV(U"x")), PT(Pn(2, 1, 3), TV(U"y"))}),
            R"([PT (Pn 0 1 1) (TV "x"),PT (Pn 2 1 3) (TV "y")])");
  EXPECT_EQ(showList(std::vector<Posn>{Pn(0, 1, 1), Pn(-1, 2, 3)}), "[Pn 0 1 1,Pn (-1) 2 3]");
  EXPECT_EQ(showList(std::vector<Tok>{TI(U"1")}), R"([TI "1"])");
  EXPECT_EQ(showList(TokenList()), "[]");
  EXPECT_EQ(showList(tokens(U"x y")), R"([PT (Pn 0 1 1) (TV "x"),PT (Pn 2 1 3) (TV "y")])");
}

// The dump writes tokens straight into its buffer; every form it writes is the show form: texts
// narrow and wide, plain and escaped, around the length copied in place, and the widest fields.
TEST(LexTAVIKShow, TheDumpWritesTheShowFormOfEveryToken) {
  // The smallest 64-bit value has the longest decimal form: 19 digits and a sign, 22 characters
  // with the parentheses. A buffer estimate that is too small for a field would show up here.
  constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();
  // Exactly 64 plain characters. The cases below vary this text to 65 characters, and to 63
  // letters followed by a quote, which is still 64 long but needs an escape at its very end.
  const Text plain64(64, U'a');
  const std::string plain64Form(64, 'a');
  struct Case {
    Token token;
    std::string form;
  };
  // Two escapes need a separator. After code 14, written \SO, a following H would read as \SOH, so
  // \& stands between them. After \233 a following digit 9 would extend the number, so \& stands
  // there too. In "x\256y" the next character is a letter and no separator is needed.
  const Case cases[] = {
      {PT(Pn(0, 1, 1), TV(U"x")), R"(PT (Pn 0 1 1) (TV "x"))"},
      {Err(Pn(5, 2, 3)), "Err (Pn 5 2 3)"},
      {PT(Pn(-1, 4294967296, 4294967295), TS(U";", 7)),
       R"(PT (Pn (-1) 4294967296 4294967295) (TS ";" 7))"},
      {PT(Pn(least, least, least), TS(U"if", least)),
       R"(PT (Pn (-9223372036854775808) (-9223372036854775808) (-9223372036854775808)))"
       R"( (TS "if" (-9223372036854775808)))"},
      {Err(Pn(least, 9, 10)), "Err (Pn (-9223372036854775808) 9 10)"},
      {PT(Pn(99, 100, 1000000000000000000), TI(U"007")),
       R"(PT (Pn 99 100 1000000000000000000) (TI "007"))"},
      {PT(Pn(0, 1, 1), TL(U"a\"b\\c\n")), R"(PT (Pn 0 1 1) (TL "a\"b\\c\n"))"},
      {PT(Pn(0, 1, 1), TD(U"\x0eH\x7f")), R"(PT (Pn 0 1 1) (TD "\SO\&H\DEL"))"},
      {PT(Pn(0, 1, 1), TC(U"")), R"(PT (Pn 0 1 1) (TC ""))"},
      {PT(Pn(0, 1, 1), TV(U"\u00e99")), R"(PT (Pn 0 1 1) (TV "\233\&9"))"},
      {PT(Pn(0, 1, 1), TV(SharedText::literal(U"\u00e99"))), R"(PT (Pn 0 1 1) (TV "\233\&9"))"},
      {PT(Pn(0, 1, 1), TV(SharedText::literal(U"x\u0100y"))), R"(PT (Pn 0 1 1) (TV "x\256y"))"},
      {PT(Pn(0, 1, 1), TV(plain64)), "PT (Pn 0 1 1) (TV \"" + plain64Form + "\")"},
      {PT(Pn(0, 1, 1), TV(plain64 + U"b")), "PT (Pn 0 1 1) (TV \"" + plain64Form + "b\")"},
      {PT(Pn(0, 1, 1), TV(plain64.substr(1) + U"\"")),
       "PT (Pn 0 1 1) (TV \"" + plain64Form.substr(1) + "\\\"\")"},
      {PT(Pn(0, 1, 1), TV(SharedText::literal(plain64))),
       "PT (Pn 0 1 1) (TV \"" + plain64Form + "\")"},
  };
  std::vector<Token> all;
  std::string dumped = "[";
  for (const Case& c : cases) {
    // Each token is checked alone, then as a list of one, and after the loop once more within the
    // list of all cases, where it follows other output in the same dump.
    EXPECT_EQ(show(c.token), c.form);
    EXPECT_EQ(showList(TokenList(std::vector<Token>{c.token})), "[" + c.form + "]");
    // The comma depends on whether all is still empty, so the token may only be added after this
    // line.
    dumped += (all.empty() ? "" : ",") + c.form;
    all.push_back(c.token);
  }
  EXPECT_EQ(showList(TokenList(all)), dumped + "]");
}

// A right spine of a million nodes shows and is destroyed without deep recursion.
TEST(LexTAVIKShow, DeepTreeShowsAndIsFreed) {
  constexpr int depth = 1'000'000;
  BTree tree = N;
  // The old tree is moved into the right child of a new node, so building takes no copies and the
  // spine grows by one node a round.
  for (int i = 0; i < depth; ++i) tree = B(U"k", TI(U"1"), N, std::move(tree));
  std::size_t length = 0;
  // Counts the characters instead of storing them, since the shown form is about 19 million
  // characters long and only its length is checked.
  struct Counting : ShowForm::Sink {
    std::size_t* length;
    void put(std::string_view ascii) override { *length += ascii.size(); }
  } sink;
  sink.length = &length;
  shows(sink, tree, 0);
  // Each node: "B \"k\" (TI \"1\") N " plus "(" and ")" below the root; then the last "N".
  std::size_t node = std::string(R"(B "k" (TI "1") N )").size();
  // One node adds 17 characters and each node but the root adds two parentheses, so the total is
  // 17,000,000 + 1,999,998 + 1 = 18,999,999.
  EXPECT_EQ(length, depth * node + 2 * (depth - 1) + 1);
}

// ---------------------------------------------------------------------------------------------
// Token operations

TEST(LexTAVIKTokens, TokenPosNamesTheFirstTokensLine) {
  EXPECT_EQ(tokenPos(TokenList()), U"end of file");
  EXPECT_EQ(tokenPos(std::vector<Token>{}), U"end of file");
  EXPECT_EQ(tokenPos(std::vector<Token>{Err(Pn(20, 1, 21))}), U"line 1");
  EXPECT_EQ(tokenPos(std::vector<Token>{PT(Pn(90, 12, 3), TV(U"x")), Err(Pn(99, 13, 1))}),
            U"line 12");
  EXPECT_EQ(tokenPos(tokens(U"\n\n  x y")), U"line 3");
}

TEST(LexTAVIKTokens, PrTokenWritesTheTokensText) {
  // Only the TL case is written with quotes and escapes. The others give their bare text, so "007"
  // keeps its zeros, and the number of a TS is dropped.
  const std::pair<Token, Text> cases[] = {
      {PT(Pn(0, 1, 1), TS(U"<=", 9)), U"<="},        {PT(Pn(0, 1, 1), TI(U"007")), U"007"},
      {PT(Pn(0, 1, 1), TL(U"a\"b")), U"\"a\\\"b\""}, {PT(Pn(0, 1, 1), TV(U"x'1")), U"x'1"},
      {PT(Pn(0, 1, 1), TD(U"2.5")), U"2.5"},         {PT(Pn(0, 1, 1), TC(U"c")), U"c"},
  };
  for (const auto& [token, text] : cases) EXPECT_EQ(prToken(token), text) << show(token);
}

TEST(LexTAVIKTokens, PositionsOfTokens) {
  Token token = PT(Pn(7, 2, 5), TV(U"ab"));
  EXPECT_EQ(tokenPosn(token), Pn(7, 2, 5));
  EXPECT_EQ(tokenPosn(Err(Pn(3, 1, 4))), Pn(3, 1, 4));
  EXPECT_EQ(posLineCol(Pn(7, 2, 5)), LineCol(2, 5));
  EXPECT_EQ(tokenLineCol(Err(Pn(3, 1, 4))), LineCol(1, 4));
  auto [lineCol, text] = mkPosToken(token);
  EXPECT_EQ(lineCol, LineCol(2, 5));
  EXPECT_EQ(text, U"ab");
  EXPECT_EQ(share(U"abc"), U"abc");
  // The action decides the kind of token; tok hands it the position and the text.
  EXPECT_EQ(tok(actInteger, Pn(1, 1, 2), U"42"), PT(Pn(1, 1, 2), TI(U"42")));
}

TEST(LexTAVIKTokens, UnescapeInitTail) {
  const std::pair<Text, Text> cases[] = {
      {U"\"ab\\n\"", U"ab\n"},   {U"\"\\x", U"\\x"},     {U"\"", U""},       {U"\"a\\", U"a\\"},
      {U"\"\\t\\\\\"", U"\t\\"}, {U"\"\\\"\"", U"\""},   {U"\"\\'\"", U"'"}, {U"\"a\"b\"", U"a\"b"},
      {U"\"\\\\n\"", U"\\n"},    {U"\"\\qn\"", U"\\qn"},
  };
  for (const auto& [written, value] : cases) EXPECT_EQ(unescapeInitTail(written), value);
}

TEST(LexTAVIKTokens, EqualityAndOrdering) {
  struct Case {
    Token a;
    Token b;
    std::strong_ordering order;
  };
  // Each case is decided by one rule. PT sorts before Err whatever the positions. Then the
  // position decides, offset first and line before column. Then the token: its constructor before
  // its text, so TS "z" is less than TL "a", and its text before its number, so TS "a" 9 is less
  // than TS "b" 1. Text goes by code point, which puts U+00E9 after z.
  const Case cases[] = {
      {PT(Pn(0, 1, 1), TV(U"x")), PT(Pn(2, 1, 3), TV(U"x")), std::strong_ordering::less},
      {PT(Pn(9, 9, 9), TV(U"x")), Err(Pn(0, 1, 1)), std::strong_ordering::less},
      {Err(Pn(0, 1, 2)), Err(Pn(0, 1, 1)), std::strong_ordering::greater},
      {Err(Pn(4, 1, 5)), Err(Pn(4, 1, 5)), std::strong_ordering::equal},
      {PT(Pn(0, 1, 1), TS(U"z", 1)), PT(Pn(0, 1, 1), TL(U"a")), std::strong_ordering::less},
      {PT(Pn(0, 1, 1), TS(U"a", 2)), PT(Pn(0, 1, 1), TS(U"a", 1)), std::strong_ordering::greater},
      {PT(Pn(0, 1, 1), TS(U"a", 9)), PT(Pn(0, 1, 1), TS(U"b", 1)), std::strong_ordering::less},
      {PT(Pn(0, 1, 1), TV(U"ab")), PT(Pn(0, 1, 1), TV(U"a")), std::strong_ordering::greater},
      {PT(Pn(0, 1, 1), TV(U"\u00E9")), PT(Pn(0, 1, 1), TV(U"z")), std::strong_ordering::greater},
      {PT(Pn(0, 1, 1), TC(U"a")), PT(Pn(0, 1, 1), TD(U"b")), std::strong_ordering::greater},
      {PT(Pn(0, 2, 1), TI(U"1")), PT(Pn(0, 1, 9), TI(U"1")), std::strong_ordering::greater},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compare(c.a, c.b), c.order) << show(c.a) << " " << show(c.b);
    // Equality has to agree with the ordering, so that two tokens are equal exactly when neither
    // sorts first.
    EXPECT_EQ(c.a == c.b, c.order == 0) << show(c.a) << " " << show(c.b);
    EXPECT_EQ(max(c.a, c.b), c.order > 0 ? c.a : c.b);
    EXPECT_EQ(min(c.a, c.b), c.order > 0 ? c.b : c.a);
  }
  // The offset alone settles this, although the line and column of the first position are larger.
  EXPECT_EQ(compare(Pn(1, 9, 9), Pn(2, 1, 1)), std::strong_ordering::less);
  EXPECT_NE(TS(U"a", 1), TS(U"a", 2));
}

// ---------------------------------------------------------------------------------------------
// The automaton

TEST(LexTAVIKAutomaton, MovePosnKeepsTabStopsOfEight) {
  struct Case {
    Posn from;
    char32_t c;
    Posn to;
  };
  // A tab at column c moves to ((c - 1) / 8 + 1) * 8 + 1: columns 1 and 8 both go to 9, and 9 and
  // 16 both go to 17. Only the line feed starts a new line here; carriage return, vertical tab and
  // form feed move one column like a letter. The offset grows by one for each character, even one
  // outside the basic plane.
  const Case cases[] = {
      {Pn(0, 1, 1), U'\t', Pn(1, 1, 9)},     {Pn(7, 1, 8), U'\t', Pn(8, 1, 9)},
      {Pn(8, 1, 9), U'\t', Pn(9, 1, 17)},    {Pn(3, 1, 16), U'\t', Pn(4, 1, 17)},
      {Pn(5, 3, 7), U'\n', Pn(6, 4, 1)},     {Pn(0, 1, 1), U'\r', Pn(1, 1, 2)},
      {Pn(0, 1, 1), U'\v', Pn(1, 1, 2)},     {Pn(0, 1, 1), U'\f', Pn(1, 1, 2)},
      {Pn(0, 1, 1), U'\u00E9', Pn(1, 1, 2)}, {Pn(4, 2, 3), U'\U0001F600', Pn(5, 2, 4)},
  };
  for (const Case& c : cases) EXPECT_EQ(movePosn(c.from, c.c), c.to) << show(c.from);
}

TEST(LexTAVIKAutomaton, Utf8EncodeGivesOneToFourBytes) {
  struct Case {
    char32_t c;
    std::vector<int> bytes;
  };
  // The cases sit at the borders between lengths: 7F and 80, 7FF and 800, 10000, and the last code
  // point 10FFFF. For U+00D7, binary 11 010111, the upper bits give C0 + 3 = C3 and the lower six
  // give 80 + 17 hex = 97.
  const Case cases[] = {
      {U'a', {0x61}},
      {U'\x7F', {0x7F}},
      {U'\u0080', {0xC2, 0x80}},
      {U'\u00D7', {0xC3, 0x97}},
      {U'\u07FF', {0xDF, 0xBF}},
      {U'\u0800', {0xE0, 0xA0, 0x80}},
      {U'\uFEFF', {0xEF, 0xBB, 0xBF}},
      {U'\U00010000', {0xF0, 0x90, 0x80, 0x80}},
      {U'\U0010FFFF', {0xF4, 0x8F, 0xBF, 0xBF}},
  };
  for (const Case& c : cases) {
    Utf8Bytes encoded = utf8Encode(c.c);
    // Only the first size bytes belong to the encoding, so the comparison stops there.
    EXPECT_EQ(std::vector<int>(encoded.bytes, encoded.bytes + encoded.size), c.bytes)
        << static_cast<std::uint32_t>(c.c);
  }
}

// The automaton restated by character classes: the next state of every state on every byte.
int expectedTransition(int state, int b) {
  auto in = [b](int lo, int hi) { return b >= lo && b <= hi; };
  bool letter = in('A', 'Z') || in('a', 'z');
  bool digit = in('0', '9');
  bool blank = in(0x09, 0x0D) || b == 0x20;
  // State 0 is the start. A result of -1 means that no move exists, which ends the match; whether
  // a token comes of it depends on the last accepting state that was passed.
  switch (state) {
    case 0:
      if (b == '!') return 1;
      if (b == 0xC3) return 2;
      if (blank) return 3;
      if (b == '<' || b == '>') return 4;
      // Bytes from 0x80 up can't match this ASCII set, so a lead byte is never mistaken for a
      // symbol.
      if (std::string_view("*+-/:;=[]^").find(static_cast<char>(b)) != std::string_view::npos &&
          b != 0)
        return 5;
      if (letter) return 6;
      if (digit) return 7;
      return -1;
    // State 1 follows a bang and accepts nothing, so a bang without "=" is an error. State 4
    // follows < or > and is accepting, so those stand as symbols of their own when no "=" comes.
    case 1:
    case 4:
      return b == '=' ? 5 : -1;
    case 2:
      // After C3 the continuation bytes 80 to BF stand for U+00C0 to U+00FF. Two of these are
      // signs and not letters: 97 is U+00D7 and B7 is U+00F7. Leaving them out here makes both end
      // an identifier.
      return in(0x80, 0xBF) && b != 0x97 && b != 0xB7 ? 6 : -1;
    case 3:
      return blank ? 3 : -1;
    case 6:
      if (letter || digit || b == '_' || b == '\'') return 6;
      // A lead byte inside an identifier goes back to state 2, which is not accepting. If the
      // continuation byte then fails, the match falls back to the identifier before the lead byte.
      return b == 0xC3 ? 2 : -1;
    case 7:
      return digit ? 7 : -1;
    // State 5 lands here: the symbol is complete and no byte can extend it, which is why "!=="
    // splits into "!=" and "=".
    default:
      return -1;
  }
}

TEST(LexTAVIKAutomaton, PackedTablesHoldExactlyTheTransitions) {
  int owned = 0;
  int transitions = 0;
  for (int state = 0; state < scanStates; ++state) {
    for (int b = 0; b < 256; ++b) {
      EXPECT_EQ(scanTransition(state, b), expectedTransition(state, b)) << state << " " << b;
      // The comparison adds 1 for each real move, giving the number of table entries that must be
      // in use.
      transitions += expectedTransition(state, b) != -1;
    }
    // With a default of -1, a byte whose entry belongs to another state leads nowhere, rather than
    // to some fallback state.
    EXPECT_EQ(scanDefault[state], -1);
    // Every row fits in the tables, so a lookup needs no upper bound test.
    EXPECT_LT(scanBase[state] + 255, scanEntries) << state;
  }
  for (int entry = 0; entry < scanEntries; ++entry) {
    // A check value of -1 marks a free entry, and its table value has to be 0.
    if (scanCheck[entry] == -1) {
      EXPECT_EQ(scanTable[entry], 0) << entry;
    } else {
      ++owned;
    }
  }
  // Each transition owns an entry of its own, and no entry is owned without one.
  EXPECT_EQ(owned, transitions);
  using K = AcceptKind::Ctor;
  // Indexed by state. States 0 to 2 accept nothing, 3 is white space and is skipped, and 4 to 7
  // run a rule. A new state needs a row here, in the actions below and in expectedTransition.
  const K kinds[] = {K::AcceptNone,   K::AcceptNone,   K::AcceptNone,   K::AcceptSkip,
                     K::AcceptAction, K::AcceptAction, K::AcceptAction, K::AcceptAction};
  const Action actions[] = {nullptr,   nullptr,   nullptr,  nullptr,
                            actSymbol, actSymbol, actIdent, actInteger};
  for (int state = 0; state < scanStates; ++state) {
    EXPECT_EQ(scanAccept[state].ctor, kinds[state]);
    EXPECT_EQ(scanAccept[state].action, actions[state]);
  }
}

TEST(LexTAVIKAutomaton, NextByteDeliversUtf8AndMovesAtTheFirstByte) {
  Text text = U"a\u00E9";
  ScanInput input = startInput(text);
  // At the start of a text the previous character reads as a line feed, as if a line had just
  // ended.
  EXPECT_EQ(prevChar(input), U'\n');
  auto first = nextByte(input);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->byte, 0x61);
  EXPECT_EQ(first->after.posn, Pn(1, 1, 2));
  auto lead = nextByte(first->after);
  ASSERT_TRUE(lead);
  EXPECT_EQ(lead->byte, 0xC3);
  EXPECT_EQ(lead->after.posn, Pn(2, 1, 3));  // already past the character
  EXPECT_EQ(prevChar(lead->after), U'\u00E9');
  auto continuation = nextByte(lead->after);
  ASSERT_TRUE(continuation);
  EXPECT_EQ(continuation->byte, 0xA9);
  // The position counts characters, not bytes, so the second byte of U+00E9 leaves it where the
  // first one put it.
  EXPECT_EQ(continuation->after.posn, Pn(2, 1, 3));
  EXPECT_FALSE(nextByte(continuation->after));
}

// The trace of a, U+00D7, b: a token a, then a failing scan that ends after the U+00D7.
TEST(LexTAVIKAutomaton, ScanNextTrace) {
  Text text = U"a\u00D7b";
  ScanInput start = startInput(text);
  ScanResult first = scanNext(start, 0);
  ASSERT_EQ(first.ctor, ScanResult::Ctor::ScanToken);
  // The scan went on past the a: C3 led to state 2, then 97 led nowhere. The result falls back to
  // the last accepting point, so both the length and the position are those right after the a.
  EXPECT_EQ(first.length, 1);
  EXPECT_EQ(first.action, actIdent);
  EXPECT_EQ(first.input.posn, Pn(1, 1, 2));
  ScanResult second = scanNext(first.input, 0);
  ASSERT_EQ(second.ctor, ScanResult::Ctor::ScanError);
  EXPECT_EQ(second.input.posn, Pn(2, 1, 3));
  EXPECT_EQ(second.input.pending.count, 1);  // the 97 that led nowhere

  // scanMatch shows both ends of that same scan: the last accepted point has length 1, while the
  // place where it stopped is already behind the U+00D7.
  MatchResult match = scanMatch(start, 0, start, 0, NoAccept);
  EXPECT_EQ(match.last.ctor, LastAccept::Ctor::AcceptedToken);
  EXPECT_EQ(match.last.length, 1);
  EXPECT_EQ(match.stopped.posn, Pn(2, 1, 3));
}

TEST(LexTAVIKAutomaton, ScanNextOutcomes) {
  struct Case {
    Text text;
    ScanResult::Ctor ctor;
    std::int64_t length;
    Posn posn;
  };
  const Case cases[] = {
      {U"", ScanResult::Ctor::ScanEnd, 0, Pn(0, 0, 0)},
      {U" \t\nx", ScanResult::Ctor::ScanSkip, 3, Pn(3, 2, 1)},
      {U"<=x", ScanResult::Ctor::ScanToken, 2, Pn(2, 1, 3)},
      {U"!x", ScanResult::Ctor::ScanError, 0, Pn(1, 1, 2)},
      {U"!", ScanResult::Ctor::ScanError, 0, Pn(1, 1, 2)},
      {U"_", ScanResult::Ctor::ScanError, 0, Pn(0, 1, 1)},
      {U"\u00F7", ScanResult::Ctor::ScanError, 0, Pn(1, 1, 2)},
      {U"\u00C0\u00FFa1", ScanResult::Ctor::ScanToken, 4, Pn(4, 1, 5)},
  };
  for (const Case& c : cases) {
    ScanResult result = scanNext(startInput(c.text), 0);
    EXPECT_EQ(result.ctor, c.ctor) << show(TV(c.text));
    // The end result is compared by its kind alone, so the zero length and position in that row
    // are placeholders.
    if (c.ctor == ScanResult::Ctor::ScanEnd) continue;
    EXPECT_EQ(result.length, c.length) << show(TV(c.text));
    EXPECT_EQ(result.input.posn, c.posn) << show(TV(c.text));
  }
}

TEST(LexTAVIKAutomaton, LastAcceptMapsOnlyTheAction) {
  ScanInput input = startInput(U"ab");
  // The mapping changes the action's type from a function to an int, so the results are of type
  // LastAcceptOf<int>; the lengths come through unchanged.
  auto numbered = [](Action a) { return a == actIdent ? 6 : 0; };
  auto token = mapLastAccept(numbered, AcceptedToken(actIdent, input, 2));
  EXPECT_EQ(token.ctor, LastAcceptOf<int>::Ctor::AcceptedToken);
  EXPECT_EQ(token.action, 6);
  EXPECT_EQ(token.length, 2);
  auto skip = mapLastAccept(numbered, AcceptedSkip(input, 3));
  EXPECT_EQ(skip.ctor, LastAcceptOf<int>::Ctor::AcceptedSkip);
  EXPECT_EQ(skip.length, 3);
  EXPECT_EQ(mapLastAccept(numbered, NoAccept).ctor, LastAcceptOf<int>::Ctor::NoAccept);
}

TEST(LexTAVIKAutomaton, RuleActions) {
  EXPECT_EQ(actSymbol(Pn(1, 1, 2), U"<="), PT(Pn(1, 1, 2), TS(U"<=", 9)));
  // Reserved words are recognised here and not in the automaton: actIdent looks the whole lexeme
  // up, so "goto" gets its number and "gotos" stays an identifier.
  EXPECT_EQ(actIdent(Pn(0, 1, 1), U"goto"), PT(Pn(0, 1, 1), TS(U"goto", 23)));
  EXPECT_EQ(actIdent(Pn(0, 1, 1), U"gotos"), PT(Pn(0, 1, 1), TV(U"gotos")));
  EXPECT_EQ(actInteger(Pn(0, 1, 1), U"007"), PT(Pn(0, 1, 1), TI(U"007")));
}

// ---------------------------------------------------------------------------------------------
// The token list against scanNext, over random texts and random chunkings

// The list by the steps of tokens, over scanNext.
std::vector<Token> scannedByScanNext(const Text& text) {
  std::vector<Token> list;
  ScanInput input = startInput(text);
  for (;;) {
    // Each round starts again in state 0. Skips and tokens move the input forward, so the loop
    // reaches either the end or an error.
    ScanResult result = scanNext(input, 0);
    switch (result.ctor) {
      case ScanResult::Ctor::ScanEnd:
        return list;
      // The position comes from the result, where the scan stopped, not from the input the scan
      // began with.
      case ScanResult::Ctor::ScanError:
        list.push_back(Err(result.input.posn));
        return list;
      case ScanResult::Ctor::ScanSkip:
        input = result.input;
        break;
      case ScanResult::Ctor::ScanToken:
        // The action needs the position and the start of the lexeme from before the scan, so it
        // has to run before input is replaced.
        list.push_back(result.action(input.posn, TextView(input.rest.at, result.length)));
        input = result.input;
        break;
    }
  }
}

// Hands out the given pieces, one per pull, counting the characters handed out; then ends, or
// fails on every later pull.
class Pieces : public TextStream::ChunkSource {
 public:
  Pieces(std::vector<Text> pieces, bool failAtEnd = false)
      : pieces_(std::move(pieces)), failAtEnd_(failAtEnd) {}
  // Appends a piece and returns true, or returns false at the end. With failAtEnd_ set it throws
  // there instead, and again on each later call, so repeated demands can be tested.
  bool pull(Text& out) override {
    if (next_ < pieces_.size()) {
      // The size must be added before next_ moves on in the line below.
      handed_ += pieces_[next_].size();
      out += pieces_[next_++];
      return true;
    }
    if (failAtEnd_) throw std::runtime_error("invalid byte sequence");
    return false;
  }
  // Lets the laziness tests see how far the input has been pulled at a given moment.
  std::size_t handed() const { return handed_; }

 private:
  std::vector<Text> pieces_;
  std::size_t next_ = 0;
  bool failAtEnd_;
  std::size_t handed_ = 0;
};

std::vector<Text> onePerPiece(const Text& text) {
  std::vector<Text> pieces;
  for (char32_t c : text) pieces.emplace_back(1, c);
  return pieces;
}

Text randomText(std::mt19937& rng) {
  // The pieces favour the places where rules meet: reserved words next to digits and letters, a
  // bang next to "=", Latin letters next to the two excluded signs, and characters that no rule
  // takes.
  static const char32_t* const pieces[] = {U"a",          U"Z",
                                           U"l",          U"if",
                                           U"else",       U"until",
                                           U"0",          U"7",
                                           U"_",          U"'",
                                           U"!",          U"=",
                                           U"<",          U">",
                                           U":",          U";",
                                           U"+",          U"*",
                                           U"[",          U"^",
                                           U" ",          U"\t",
                                           U"\n",         U"\r",
                                           U"\v",         U"\"",
                                           U"#",          U"\u00E9",
                                           U"\u00C0",     U"\u00FF",
                                           U"\u00D7",     U"\u00F7",
                                           U"\u00B5",     U"\u00A0",
                                           U"\u0100",     U"\uFEFF",
                                           U"\U0001F600", std::u32string_view(U"\0", 1).data(),
                                           U"\u0080"};
  Text text;
  // Gives 0 to 23 pieces, so the empty text occurs as well.
  std::size_t length = rng() % 24;
  for (std::size_t i = 0; i < length; ++i) {
    const char32_t* piece = pieces[rng() % std::size(pieces)];
    // The U+0000 piece looks like an empty string when appended through its pointer, so it has to
    // be added as a single character.
    if (*piece == 0) {
      text += U'\0';
    } else {
      text += piece;
    }
  }
  return text;
}

std::vector<Text> randomPieces(const Text& text, std::mt19937& rng) {
  std::vector<Text> pieces;
  for (std::size_t at = 0; at < text.size();) {
    // Pieces are 1 to 4 characters long and never empty. The last may be shorter, since substr
    // stops at the end of the text.
    std::size_t n = 1 + rng() % 4;
    pieces.push_back(text.substr(at, n));
    at += n;
  }
  return pieces;
}

TEST(LexTAVIKList, AgreesWithScanNextOverRandomTextsAndChunkings) {
  // The fixed seed makes a failing round come back on the next run.
  std::mt19937 rng(7);
  for (int round = 0; round < 4000; ++round) {
    Text text = randomText(rng);
    // The expected list comes from single scanNext steps. The lazy list must match it twice, once
    // over the whole text and once over a random split, so a difference points to the list's own
    // scanning or to its handling of chunk borders.
    std::string expected = showList(scannedByScanNext(text));
    ASSERT_EQ(showList(tokens(text)), expected) << show(TV(text));
    ChunkPtr chunks = TextStream::chunksFrom(std::make_shared<Pieces>(randomPieces(text, rng)));
    ASSERT_EQ(showList(tokens(std::move(chunks))), expected) << show(TV(text));
  }
}

TEST(LexTAVIKList, TokensSplitAcrossChunks) {
  // The borders fall inside a reserved word, a symbol, a number, an identifier and runs of white
  // space. For example "12", "3 !", "=" must read as "123 !=", giving the number 123 and the
  // symbol "!=". Tabs split between chunks check that the column carries over.
  const std::vector<Text> pieces[] = {
      {U"el", U"se", U" x"}, {U"<", U"=", U"1"},
      {U"a\u00E9", U"b"},    {U"12", U"3 !", U"="},
      {U"x", U"\u00D7"},     {U"\t", U"\ty"},
      {U"i", U"f"},          {U"a \t", U"\n ", U"\r\v", U"\f\t", U"  \nb"},
      {U"a  ", U"  ", U" "}, {U"  ", U"\u00E9 "},
      {U"\n", U"\t!"},
  };
  for (const std::vector<Text>& split : pieces) {
    Text whole;
    for (const Text& piece : split) whole += piece;
    ChunkPtr chunks = TextStream::chunksFrom(std::make_shared<Pieces>(split));
    EXPECT_EQ(showList(tokens(std::move(chunks))), dump(whole)) << show(TV(whole));
  }
}

// ---------------------------------------------------------------------------------------------
// Laziness

// After each demand, how many characters of the text have been read.
struct DemandCase {
  Text text;
  std::vector<std::size_t> readAfterEachToken;  // then the end of the list is demanded
};

const DemandCase demandCases[] = {
    {U"ab cd;e", {3, 6, 7, 7}}, {U"\u00E9 x", {2, 3}}, {U"!=x", {3, 3}},  {U"<x", {2, 2}},
    {U"1 2", {2, 3}},           {U"  x  ", {4}},       {U"x !y", {2, 4}}, {U"x \u00D7y", {2, 3}},
};

TEST(LexTAVIKLazy, ATokenReadsOneCharacterPastItsEnd) {
  for (const DemandCase& c : demandCases) {
    // With one character in each piece, the count of characters handed out is exactly what the
    // scanner has asked for.
    auto source = std::make_shared<Pieces>(onePerPiece(c.text));
    TokenList list = tokens(TextStream::chunksFrom(source));
    // Making the list pulls nothing; the first read happens when a token or the end is demanded.
    EXPECT_EQ(source->handed(), 0u);
    bool error = false;
    for (std::size_t expected : c.readAfterEachToken) {
      ASSERT_FALSE(list.empty()) << show(TV(c.text));
      EXPECT_EQ(source->handed(), expected) << show(TV(c.text)) << " at " << show(list.front());
      error = list.front().ctor() == Token::Ctor::Err;
      list.pop();
    }
    EXPECT_TRUE(list.empty()) << show(TV(c.text));
    // After an error the list ends without reading on, so only a list without one must have
    // consumed the whole text.
    if (!error) {
      EXPECT_EQ(source->handed(), c.text.size()) << show(TV(c.text));
    }
  }
}

TEST(LexTAVIKLazy, AConsumerThatStopsEarlyLeavesTheRestUnread) {
  std::vector<Text> pieces{U"x y"};
  // A scanner that read ahead would pull from these pieces, and the count at the end would give it
  // away.
  for (int i = 0; i < 100'000; ++i) pieces.push_back(U" zz");
  auto source = std::make_shared<Pieces>(std::move(pieces));
  TokenList list = tokens(TextStream::chunksFrom(source));
  EXPECT_EQ(list.front(), PT(Pn(0, 1, 1), TV(U"x")));
  TokenList second = list.rest();
  EXPECT_EQ(second.front(), PT(Pn(2, 1, 3), TV(U"y")));
  EXPECT_EQ(source->handed(), 6u);  // "x y" and the piece that shows where y ends
}

TEST(LexTAVIKLazy, AFailureOfTheInputReachesWhoeverDemandsTheToken) {
  struct Case {
    Text good;      // the characters before the failure
    int delivered;  // tokens that can be produced
  };
  // One token is delivered where the character after it is already there: in "ab c" the space ends
  // ab, but c could still go on, so its demand runs into the failure. In "x;" the ";" also asks
  // for one more character before it is given out.
  const Case cases[] = {{U"ab c", 1}, {U"ab ", 1}, {U"x;", 1}, {U"", 0}, {U"x y", 1}};
  for (const Case& c : cases) {
    TokenList list = tokens(TextStream::chunksFrom(std::make_shared<Pieces>(
        c.good.empty() ? std::vector<Text>{} : std::vector<Text>{c.good}, true)));
    for (int i = 0; i < c.delivered; ++i) list.pop();
    EXPECT_THROW(list.empty(), std::runtime_error) << show(TV(c.good));
    // The failed demand must not be remembered as an empty list or as a token; asking again pulls
    // again and throws again.
    EXPECT_THROW(list.front(), std::runtime_error) << show(TV(c.good));  // and again
  }
  // The dump writes the tokens before the failure.
  std::string written;
  ShowForm::StringSink sink(written);
  TokenList list =
      tokens(TextStream::chunksFrom(std::make_shared<Pieces>(std::vector<Text>{U"ab c"}, true)));
  EXPECT_THROW(showsList(sink, std::move(list)), std::runtime_error);
  // What was written before the failure stays in the sink: the opening bracket and the first
  // token, without a closing bracket.
  EXPECT_EQ(written, R"([PT (Pn 0 1 1) (TV "ab"))");
}

TEST(LexTAVIKLazy, InputBehindTheScannerIsFreed) {
  auto source = std::make_shared<Pieces>(std::vector<Text>{U"aa ", U"bb ", U"cc"});
  ChunkPtr head = TextStream::chunksFrom(source);
  // A weak pointer observes the chunk without keeping it alive. The head is moved into the list on
  // the next line, so this test holds no owning pointer of its own.
  std::weak_ptr<const TextStream::Chunk> firstPiece = head->next();
  TokenList list = tokens(std::move(head));
  Token aa = list.front();
  list.pop();
  // The next scan starts at the space that ends "aa ", so the first piece is still needed until bb
  // has been demanded.
  EXPECT_FALSE(firstPiece.expired());
  EXPECT_EQ(list.front(), PT(Pn(3, 1, 4), TV(U"bb")));
  EXPECT_TRUE(firstPiece.expired());
  EXPECT_EQ(aa, PT(Pn(0, 1, 1), TV(U"aa")));  // a token's text does not hold the input
}

// Hands out the given texts, one per pull, moved rather than copied.
class MovedPieces : public TextStream::ChunkSource {
 public:
  explicit MovedPieces(std::vector<Text> pieces) : pieces_(std::move(pieces)) {}
  bool pull(Text& out) override {
    if (next_ == pieces_.size()) return false;
    // Swapping hands over the stored buffer without allocating. The test below pulls a long piece
    // under a memory limit, and a copy would fail here instead of where the token's text is
    // stored. Whatever out held before ends up in the used slot, so it is not appended to as in
    // Pieces.
    out.swap(pieces_[next_++]);
    return true;
  }

 private:
  std::vector<Text> pieces_;
  std::size_t next_ = 0;
};

// While it lives, the address space may grow by no more than `headroom` bytes.
class AddressSpaceLimit {
 public:
  explicit AddressSpaceLimit(std::size_t headroom) {
    getrlimit(RLIMIT_AS, &saved_);
    // The first number in statm is the size of the address space in pages. The limit counts from
    // there, so it has to be read just before the limit is set.
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    // Starting from a copy keeps the hard limit as it was, so the destructor can raise the soft
    // limit again.
    rlimit lowered = saved_;
    lowered.rlim_cur = pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) + headroom;
    // Stays false if the size could not be read or the limit was refused; the test checks this so
    // that it doesn't run without a limit.
    set_ = pages > 0 && setrlimit(RLIMIT_AS, &lowered) == 0;
  }
  ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &saved_); }
  // A copy would restore the old limit when it ended, while the original was still meant to hold.
  AddressSpaceLimit(const AddressSpaceLimit&) = delete;
  AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;
  bool set() const { return set_; }

 private:
  rlimit saved_{};
  bool set_ = false;
};

// A token whose text cannot be stored is not made: the demand throws, and a later one makes the
// token as if nothing had failed, for a lexeme within one chunk and one over several.
TEST(LexTAVIKLazy, AFailedAllocationLeavesTheListAsItWas) {
  if (process_support::kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space";
  const std::size_t length = std::size_t{8} << 20;  // stored in 8 MiB
  // Both splits give x and then the same identifier of 8 Mi letters. In the first it lies in one
  // chunk, in the second its first letter ends one chunk and the rest fills the next.
  const std::vector<Text> splits[] = {{U"x " + Text(length, U'y')},
                                      {U"x y", Text(length - 1, U'y')}};
  for (const std::vector<Text>& pieces : splits) {
    TokenList list = tokens(TextStream::chunksFrom(std::make_shared<MovedPieces>(pieces)));
    EXPECT_EQ(list.front(), PT(Pn(0, 1, 1), TV(U"x")));
    list.pop();
    {
      // 4 MiB of room is less than the 8 MiB the token's text takes, so storing it has to fail.
      // The inner block ends the limit before the demand is repeated.
      AddressSpaceLimit limit(std::size_t{4} << 20);
      ASSERT_TRUE(limit.set());
      EXPECT_THROW(list.empty(), std::bad_alloc);
    }
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front().posn(), Pn(2, 1, 3));
    EXPECT_TRUE(list.front().tok().text() == Text(length, U'y'));  // not printed: 8 Mi long
    list.pop();
    EXPECT_TRUE(list.empty());
  }
}

// ---------------------------------------------------------------------------------------------
// The token list as a value

TEST(LexTAVIKList, PositionsAreIndependentAndSharedCellsAreScannedOnce) {
  TokenList list = tokens(U"a b c");
  TokenList copy = list;
  // Moves only this list's position; the copy still stands at the first token.
  list.pop();
  EXPECT_EQ(copy.front().tok().text(), U"a");
  EXPECT_EQ(list.front().tok().text(), U"b");
  EXPECT_EQ(&copy.rest().front(), &list.front());  // one memoised cell
  TokenList rest = list.rest();
  EXPECT_EQ(rest.front().tok().text(), U"c");
  EXPECT_EQ(list.front().tok().text(), U"b");
  std::vector<Text> texts;
  for (const Token& token : copy) texts.emplace_back(token.tok().text());
  EXPECT_EQ(texts, (std::vector<Text>{U"a", U"b", U"c"}));
  rest.pop();
  EXPECT_TRUE(rest.empty());
  // Once past the last token, empty() is true and both front() and pop() throw instead of
  // returning something.
  EXPECT_THROW(rest.front(), std::out_of_range);
  EXPECT_THROW(rest.pop(), std::out_of_range);
}

TEST(LexTAVIKList, ListOfGivenTokens) {
  std::vector<Token> given;
  // Tokens given as a vector come back unchanged and in order, even ones like these TL tokens that
  // the scanner's rules don't produce.
  for (int i = 0; i < 600; ++i) given.push_back(PT(Pn(i, 1, i + 1), TL(U"s")));
  given.push_back(Err(Pn(600, 1, 601)));
  TokenList list(given);
  std::vector<Token> walked;
  for (const Token& token : list) walked.push_back(token);
  EXPECT_EQ(walked, given);
  EXPECT_TRUE(TokenList(std::vector<Token>{}).empty());
}

TEST(LexTAVIKList, TokensOutliveTheirList) {
  Token kept = Err(Pn(0, 1, 1));
  // Placeholders that are overwritten below, since both variables have to exist outside the block
  // in which the list lives.
  Tok payload = TS(U"", 0);
  {
    TokenList list = tokens(Text(U"first second"));
    list.pop();
    kept = list.front();
    payload = list.front().tok();
  }
  EXPECT_EQ(kept, PT(Pn(6, 1, 7), TV(U"second")));
  EXPECT_EQ(payload.text(), U"second");
}

// ---------------------------------------------------------------------------------------------
// Long inputs

TEST(LexTAVIKLong, IdentifierAsLongAsTheText) {
  Text name(1'000'000, U'q');
  name[0] = U'\u00E9';
  EXPECT_EQ(tokens(name).front().tok().text(), name);
  std::vector<Text> pieces;
  // Pieces of 997 characters cut the name into 1004 parts, the last with 9 characters, so the
  // token has to be put together from many chunks.
  for (std::size_t at = 0; at < name.size(); at += 997) pieces.push_back(name.substr(at, 997));
  TokenList chained = tokens(TextStream::chunksFrom(std::make_shared<Pieces>(pieces)));
  EXPECT_EQ(chained.front(), PT(Pn(0, 1, 1), TV(name)));
  chained.pop();
  EXPECT_TRUE(chained.empty());
}

// Runs `work` on a thread with a small stack, so that deep recursion would fail.
void onSmallStack(void (*work)(void*), void* argument) {
  // A thread takes a single pointer, so the function and its argument travel together. The struct
  // lives in this frame, which is fine because the thread is joined before the function returns.
  struct Call {
    void (*work)(void*);
    void* argument;
  } call{work, argument};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // A chain of a million nested destructor calls would not fit in 256 KiB, so recursive freeing
  // would crash the test.
  pthread_attr_setstacksize(&attributes, 256 * 1024);
  pthread_t thread;
  // On failure this leaves the function, so that a thread that was never started is not joined.
  ASSERT_EQ(pthread_create(
                &thread, &attributes,
                [](void* p) -> void* {
                  auto* c = static_cast<Call*>(p);
                  c->work(c->argument);
                  return nullptr;
                },
                &call),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

TEST(LexTAVIKLong, ALongListIsScannedAndFreedWithoutRecursion) {
  constexpr int count = 1'500'000;
  Text text;
  for (int i = 0; i < count; ++i) text += U"x\n";
  // Placed on the heap so that it can be deleted on the other thread.
  auto* list = new TokenList(tokens(std::move(text)));
  std::size_t seen = 0;
  Posn last{};
  // The walk uses a copy while the original still holds the first cell, so the scanned cells stay
  // linked and the later delete has the whole chain to free.
  for (TokenList at = *list; !at.empty(); at.pop(), ++seen) last = at.front().posn();
  EXPECT_EQ(seen, static_cast<std::size_t>(count));
  EXPECT_EQ(last, Pn(2 * (count - 1), count, 1));
  onSmallStack([](void* p) { delete static_cast<TokenList*>(p); }, list);
}

TEST(LexTAVIKLong, ADeepTreeIsFreedWithoutRecursion) {
  auto* tree = new BTree(N);
  // Here the old tree becomes the left child, so the spine runs left, unlike the right spine in
  // the show test. Both directions have to be freed without recursion.
  for (int i = 0; i < 1'000'000; ++i) *tree = B(U"k", TI(U"1"), std::move(*tree), N);
  onSmallStack([](void* p) { delete static_cast<BTree*>(p); }, tree);
}

}  // namespace
