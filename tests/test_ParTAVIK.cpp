// The parse entries: the trees they build, the syntax-error messages, the order and extent in
// which they take tokens, and inputs nested a million levels deep.
#include "ParTAVIK.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestSupport.hpp"

using tavik::asciiText;
using tavik::Integer;
using tavik::Text;

namespace {

using namespace AbsTAVIK;
using LexTAVIK::TokenList;

// Widens an ASCII literal to the character type the lexer reads. The rows of the tables stay plain
// C strings this way; rows with other characters go through decode instead.
Text text(const std::string& ascii) { return asciiText(ascii); }
// Narrows each character to a char, so the result is faithful for ASCII only. That is enough here,
// as the messages passed to it quote ASCII tokens.
std::string ascii(const Text& t) { return std::string(t.begin(), t.end()); }

// What an entry gives: the show form of the tree, or the message.
struct Outcome {
  // Decides how the other field is read: a tree when true, a message when false. A test that
  // compares only the text would miss a parse that ended the wrong way.
  bool ok;
  std::string text;
};

// The entry is a template argument, not a parameter, so each instantiation is a plain function of
// the same signature. Entries whose results differ in type, such as Err<Var> and Err<Exp>, can
// then stand in one table. T has to be named because the pointer's type depends on it.
template <class T, ErrM::Err<T> (*entry)(TokenList)>
Outcome run(const TokenList& tokens) {
  // The entry takes its list by value, so this passes a copy and the caller still holds the tokens
  // during the parse. That suits the short inputs here; the deep tests call the entries directly
  // with a temporary list.
  ErrM::Err<T> result = entry(tokens);
  if (result.isOk()) return {true, show(result.value())};
  return {false, ascii(result.message())};
}

using Entry = Outcome (*)(const TokenList&);
// One alias per parse entry, each tying the category to its own function. A mismatched pair, such
// as Var with pExp, does not compile, as the function's type must be Err<T>(TokenList).
constexpr Entry pVarRun = run<Var, ParTAVIK::pVar>;
constexpr Entry pOplusRun = run<Oplus, ParTAVIK::pOplus>;
constexpr Entry pOtimeRun = run<Otime, ParTAVIK::pOtime>;
constexpr Entry pConstRun = run<Const, ParTAVIK::pConst>;
constexpr Entry pExpRun = run<Exp, ParTAVIK::pExp>;
constexpr Entry pStepRun = run<Step, ParTAVIK::pStep>;
constexpr Entry pBlkRun = run<Blk, ParTAVIK::pBlk>;
constexpr Entry pTAVRun = run<TAV, ParTAVIK::pTAV>;
constexpr Entry pLabelRun = run<Label, ParTAVIK::pLabel>;
constexpr Entry pJumpRun = run<Jump, ParTAVIK::pJump>;
constexpr Entry pFromRun = run<From, ParTAVIK::pFrom>;
constexpr Entry pIkblkRun = run<Ikblk, ParTAVIK::pIkblk>;
constexpr Entry pIkRun = run<Ik, ParTAVIK::pIk>;

// ---------------------------------------------------------------------------------------------
// Trees, in show form.

struct TreeCase {
  const char* name;
  Entry entry;
  const char* text;
  const char* tree;
};

// The rows pin the grouping as well as the constructors. Operators have no precedence and group to
// the right: "1 + 2 * 3 - 4" is 1 + (2 * (3 - 4)), and "x + 1 < y" is x + (1 < y). Leading zeros
// vanish ("007" gives 7), the update operators are two tokens ("+ ="), and the empty text is a
// whole Ik, namely Ik1.
const TreeCase treeCases[] = {
    {"pVar", pVarRun, "x", "IVar (Ident \"x\")"},
    {"pOplus", pOplusRun, "^", "Index"},
    {"pOtime", pOtimeRun, "+", "Calc Plus"},
    {"pOtime", pOtimeRun, "*", "Time"},
    {"pOtime", pOtimeRun, "!=", "Not_Eq"},
    {"pConst", pConstRun, "007", "IConst 7"},
    {"pConst", pConstRun, "9999999999999999999", "IConst 9999999999999999999"},
    {"pConst", pConstRun, "123456789012345678901234567890",
     "IConst 123456789012345678901234567890"},
    {"pExp", pExpRun, "1 + 2 * 3 - 4",
     "EExp (EConst (IConst 1)) (Calc Plus) (EExp (EConst (IConst 2)) Time (EExp (EConst (IConst "
     "3)) (Calc Minus) (EConst (IConst 4))))"},
    {"pExp", pExpRun, "x <= y = z",
     "EExp (EVar (Ident \"x\")) Less_Eq (EExp (EVar (Ident \"y\")) Eq (EVar (Ident \"z\")))"},
    {"pExp", pExpRun, "x + 1 < y",
     "EExp (EVar (Ident \"x\")) (Calc Plus) (EExp (EConst (IConst 1)) Less (EVar (Ident \"y\")))"},
    {"pExp", pExpRun, "x", "EVar (Ident \"x\")"},
    {"pExp", pExpRun, "x [ y ]", "EVar_List (IVar (Ident \"x\")) (EVar (Ident \"y\"))"},
    {"pExp", pExpRun, "top x", "ETop (IVar (Ident \"x\"))"},
    {"pExp", pExpRun, "empty x", "EEmpty (IVar (Ident \"x\"))"},
    {"pStep", pStepRun, "x [ 1 ] + = 2",
     "OPlus_Eq_List (IVar (Ident \"x\")) (EConst (IConst 1)) Plus (EConst (IConst 2))"},
    {"pStep", pStepRun, "x + = 1 + 2",
     "Oplus_Eq (IVar (Ident \"x\")) Plus (EExp (EConst (IConst 1)) (Calc Plus) (EConst (IConst "
     "2)))"},
    {"pStep", pStepRun, "push x y", "Push (IVar (Ident \"x\")) (IVar (Ident \"y\"))"},
    {"pStep", pStepRun, "pop x y", "Pop (IVar (Ident \"x\")) (IVar (Ident \"y\"))"},
    {"pBlk", pBlkRun, "skip skip skip", "Sblk (Sstep Skip) (Sblk (Sstep Skip) (Sstep Skip))"},
    {"pBlk", pBlkRun, "if x then skip else skip fi x + 1",
     "Sif (EVar (Ident \"x\")) (Sstep Skip) (Sstep Skip) (EExp (EVar (Ident \"x\")) (Calc Plus) "
     "(EConst (IConst 1)))"},
    {"pBlk", pBlkRun, "from x do skip loop x - = 1 until x = 0",
     "Sfrom (EVar (Ident \"x\")) (Sstep Skip) (Sstep (Oplus_Eq (IVar (Ident \"x\")) Minus (EConst "
     "(IConst 1)))) (EExp (EVar (Ident \"x\")) Eq (EConst (IConst 0)))"},
    {"pTAV", pTAVRun, "skip", "ETAV (Sstep Skip)"},
    {"pLabel", pLabelRun, "l 3", "ELabel 3"},
    {"pJump", pJumpRun, "goto l 1", "Rgoto (ELabel 1)"},
    {"pJump", pJumpRun, "if x goto l 1 else l 2", "Rif (EVar (Ident \"x\")) (ELabel 1) (ELabel 2)"},
    {"pFrom", pFromRun, "fi x from l 1 else l 2", "Rfi (EVar (Ident \"x\")) (ELabel 1) (ELabel 2)"},
    {"pFrom", pFromRun, "entry", "Rentry"},
    {"pIkblk", pIkblkRun, "l 1 : entry skip exit", "Rblk2 (ELabel 1) Rentry Skip Rexit"},
    {"pIk", pIkRun, "", "Ik1"},
    {"pIk", pIkRun, "l 1 : entry exit ;", "Ik2 (Rblk1 (ELabel 1) Rentry Rexit) Ik1"},
    {"pIk", pIkRun, "l 1 : entry skip exit ; l 2 : from l 1 x + = 1 goto l 1 ;",
     "Ik2 (Rblk2 (ELabel 1) Rentry Skip Rexit) (Ik2 (Rblk2 (ELabel 2) (Rfrom (ELabel 1)) (Oplus_Eq "
     "(IVar (Ident \"x\")) Plus (EConst (IConst 1))) (Rgoto (ELabel 1))) Ik1)"},
};

TEST(ParTAVIKTrees, EachEntryBuildsTheTreeOfItsCategory) {
  for (const TreeCase& c : treeCases) {
    SCOPED_TRACE(std::string(c.name) + " on " + c.text);
    // A fresh token list is made for each row. The checks below are EXPECT, not ASSERT, so one
    // wrong row does not hide the rows after it; the trace names the row that failed.
    Outcome outcome = c.entry(ParTAVIK::myLexer(text(c.text)));
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.text, c.tree);
  }
}

// Literals read as numbers of every size: small ones, those just past the small ones, those that
// fill 64 bits and those beyond. Each is the number its digits say, compares as that number, and
// lends its value to copies that change on their own.
TEST(ParTAVIKTrees, LiteralsOfEverySizeAreTheirNumbers) {
  // The values sit on both sides of two borders: 1023 and 1024, then 18446744073709551615, which
  // is 2^64 - 1, and 2^64. The forms with leading zeros must give the same numbers as those
  // without.
  const char* const literals[] = {"0",
                                  "00",
                                  "7",
                                  "1023",
                                  "01023",
                                  "1024",
                                  "4096",
                                  "18446744073709551615",
                                  "18446744073709551616"};
  for (const char* digits : literals) {
    SCOPED_TRACE(digits);
    // The same digits go through a label and a constant, since both hold an integer literal but in
    // different constructors.
    ErrM::Err<Label> label = ParTAVIK::pLabel(ParTAVIK::myLexer(text(std::string("l ") + digits)));
    ErrM::Err<Const> constant = ParTAVIK::pConst(ParTAVIK::myLexer(text(digits)));
    ASSERT_TRUE(label.isOk() && constant.isOk());
    // The base is given outright, so "01023" is read in decimal as 1023, whatever its leading
    // zero.
    const Integer expected(digits, 10);
    EXPECT_EQ(label.value().asELabel(), expected);
    EXPECT_EQ(constant.value(), IConst(expected));
    // Uses the ordering of the trees, not just equality: the constant must come out greater than
    // the number one below it. For "0" that neighbour is -1, so a negative value is compared too.
    EXPECT_EQ(constant.value(), max(constant.value(), IConst(expected - 1)));
    // The copy is changed and the tree read again. If the two shared storage that the addition
    // wrote to, the last check would see expected + 1 in the tree.
    Integer copy = constant.value().asIConst();
    copy += 1;
    EXPECT_EQ(copy, expected + 1);
    EXPECT_EQ(constant.value().asIConst(), expected);
  }
}

// Equal identifiers of one parse may share a leaf: the tree is the one built apart, and it
// outlives a tree of another parse of the same text.
TEST(ParTAVIKTrees, RepeatedIdentifiersGiveTheTreeBuiltApart) {
  // Seventy characters, far more than the short names beside it, so a repeated long identifier is
  // tried along with the repeated x.
  const std::string longName(70, 'v');
  const std::string program = "x + y * x + " + longName + " * " + longName + " + x";
  auto parsed = [&] { return ParTAVIK::pExp(ParTAVIK::myLexer(text(program))); };
  ErrM::Err<Exp> first = parsed();
  ErrM::Err<Exp> second = parsed();
  ASSERT_TRUE(first.isOk() && second.isOk());
  auto name = [](const std::string& n) { return EVar(Ident(Text(n.begin(), n.end()))); };
  Exp x = name("x");
  Exp v = name(longName);
  // The expected tree is built from separate nodes, grouped to the right: x + (y * (x + (v * (v +
  // x)))). Equality must therefore go by content and not by which leaf is shared.
  Exp built =
      EExp(x, Calc(Plus),
           EExp(name("y"), Time, EExp(x, Calc(Plus), EExp(v, Time, EExp(v, Calc(Plus), x)))));
  EXPECT_EQ(first.value(), built) << show(first.value());
  // Overwriting the first result drops its tree while the second is still in use. A leaf that
  // belonged to both parses, or to a table that went with the first, would show up in the next
  // line.
  first = ParTAVIK::pExp(ParTAVIK::myLexer(text("z")));
  EXPECT_EQ(show(second.value()), show(built));
}

// Names that a table of shared leaves could take for one another: those of up to eight ASCII
// characters, which differ only in their last one, those of nine, non-ASCII ones and names equal
// but for their length. Each, repeated, is the identifier of its own text.
TEST(ParTAVIKTrees, NamesAlikeStayApart) {
  const std::vector<Text> names = {
      U"a", U"aa",     U"abcdefgh", U"abcdefgi", U"abcdefghi",    U"abcdefghj",
      U"e", U"\u00e9", U"\u00e9e",  U"e\u00e9",  U"\u00c6r\u00f8"};
  Text program;
  // Each of the eleven names occurs twice, with the other ten between its two uses. The second
  // round meets names that were already seen, which is where a lookup could return the wrong leaf.
  for (int round = 0; round < 2; ++round) {
    for (const Text& name : names) program += name + U" + ";
  }
  // Every name is followed by an operator, so the last one needs an operand. The tree is then 22
  // nested EExp nodes with this constant at the bottom.
  program += U"0";
  ErrM::Err<Exp> parsed = ParTAVIK::pExp(ParTAVIK::myLexer(program));
  ASSERT_TRUE(parsed.isOk()) << ascii(parsed.message());
  Exp exp = parsed.value();
  for (int round = 0; round < 2; ++round) {
    for (const Text& name : names) {
      // An ASSERT, because asEExp on the next line is meant for this constructor; a tree that is
      // too short stops the test here.
      ASSERT_EQ(exp.ctor(), Exp::Ctor::EExp);
      auto [left, op, right] = exp.asEExp();
      EXPECT_EQ(left, EVar(Ident(name)));
      // Grouping to the right puts the next name on the left of the right operand, so stepping
      // down this side visits the names in the order written.
      exp = right;
    }
  }
  EXPECT_EQ(exp, EConst(IConst(Integer(0))));
}

// ---------------------------------------------------------------------------------------------
// Messages.

struct MessageCase {
  const char* name;
  Entry entry;
  const char* text;
  const char* message;
};

// The line is that of the first token the parse cannot take, and at most four tokens are quoted:
// "x y z w v u" stops at v. When the lexical error is itself the failing place, as in "x _",
// nothing is quoted. When it comes after a proper token, as in "x\n\ny _", that token is quoted
// and the error's own line and column follow in brackets.
const MessageCase messageCases[] = {
    {"pVar", pVarRun, "x y", "syntax error at line 1 before y"},
    {"pVar", pVarRun, "", "syntax error at end of file"},
    {"pVar", pVarRun, "x y z w v u", "syntax error at line 1 before y z w v"},
    {"pVar", pVarRun, "x\ny", "syntax error at line 2 before y"},
    {"pVar", pVarRun, "x [ 1 ]", "syntax error at line 1 before [ 1 ]"},
    {"pVar", pVarRun, "_x", "syntax error at line 1 due to lexer error"},
    {"pVar", pVarRun, "\xEF\xBB\xBFx", "syntax error at line 1 due to lexer error"},
    {"pVar", pVarRun, "x _", "syntax error at line 1 due to lexer error"},
    {"pVar", pVarRun, "x\n\ny _",
     "syntax error at line 3 before y (lexer error at line 3, column 3)"},
    {"pOplus", pOplusRun, "*", "syntax error at line 1 before *"},
    {"pExp", pExpRun, "1 +", "syntax error at end of file"},
    {"pExp", pExpRun, "top x [ 1 ]", "syntax error at line 1 before [ 1 ]"},
    {"pExp", pExpRun, "x [ 1 ] [ 2 ]", "syntax error at line 1 before [ 2 ]"},
    {"pStep", pStepRun, "x = 1", "syntax error at line 1 before = 1"},
    {"pIk", pIkRun, "l 1 : entry exit", "syntax error at end of file"},
    {"pIk", pIkRun, "l 1 : entry exit ; x", "syntax error at line 1 before x"},
    {"pIk", pIkRun, "x", "syntax error at line 1 before x"},
    {"pTAV", pTAVRun, "skip\n  skip fi", "syntax error at line 2 before fi"},
};

// Decodes the UTF-8 of a test text (ASCII and the byte-order mark only).
Text decode(const std::string& utf8) {
  Text out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    // Near the end of the text fewer than three bytes remain; compare then takes the shorter
    // piece, which is unequal, so no separate length check is needed.
    if (utf8.compare(i, 3, "\xEF\xBB\xBF") == 0) {
      out += U'\uFEFF';
      // Two here and one from the loop step past the three bytes of the mark.
      i += 2;
    } else {
      out += static_cast<char32_t>(utf8[i]);
    }
  }
  return out;
}

TEST(ParTAVIKMessages, FailureNamesThePlaceAndUpToFourTokens) {
  for (const MessageCase& c : messageCases) {
    SCOPED_TRACE(std::string(c.name) + " on " + c.text);
    // Uses decode instead of text because one row begins with a byte-order mark, which must reach
    // the lexer as the single character U+FEFF.
    Outcome outcome = c.entry(ParTAVIK::myLexer(decode(c.text)));
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.text, c.message);
  }
}

// Tokens that the scanner never makes map to no terminal: the parse fails at them.
TEST(ParTAVIKMessages, TokenWithoutTerminalIsASyntaxError) {
  using namespace LexTAVIK;
  struct Case {
    Token token;
    const char* message;
  };
  const Case cases[] = {
      {PT(Pn(0, 1, 1), TS(U"x", 0)), "syntax error at line 1 before x"},
      {PT(Pn(0, 1, 1), TS(U"y", 33)), "syntax error at line 1 before y"},
      {PT(Pn(0, 2, 1), TL(U"a")), "syntax error at line 2 before \"a\""},
      {PT(Pn(0, 1, 1), TD(U"1.5")), "syntax error at line 1 before 1.5"},
      {PT(Pn(0, 1, 1), TC(U"c")), "syntax error at line 1 before c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Outcome outcome = pExpRun(TokenList(std::vector<Token>{c.token}));
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.text, c.message);
  }
  // A TS token counts by its number, not its text.
  Outcome plus = pOplusRun(TokenList(std::vector<Token>{PT(Pn(0, 1, 1), TS(U"minus", 3))}));
  EXPECT_TRUE(plus.ok);
  EXPECT_EQ(plus.text, "Plus");
}

TEST(ParTAVIKMessages, ParsedLeavesTheMessageUnbuiltUntilAsked) {
  TokenList tokens = ParTAVIK::myLexer(U"x y");
  ParTAVIK::Parsed<Var> parsed = ParTAVIK::parse<Var>(tokens);
  ASSERT_TRUE(parsed.isBad());
  EXPECT_EQ(parsed.error().rest().front().posn(), LexTAVIK::Pn(2, 1, 3));
  EXPECT_EQ(parsed.message(), U"syntax error at line 1 before y");
  // Turning the result into an Err must give the same failure as one made directly from the
  // message, so callers may use either form.
  EXPECT_EQ(parsed.toErr(), ErrM::Bad<Var>(U"syntax error at line 1 before y"));

  ParTAVIK::Parsed<Var> ok = ParTAVIK::parse<Var>(ParTAVIK::myLexer(U"x"));
  ASSERT_TRUE(ok.isOk());
  EXPECT_EQ(show(ok.value()), "IVar (Ident \"x\")");
  EXPECT_EQ(ok.toErr(), ErrM::Ok(ok.value()));
}

// ---------------------------------------------------------------------------------------------
// How far the input is read: a lazy input of one piece per token, which fails when pulled past
// its last piece.

class Pieces : public TextStream::ChunkSource {
 public:
  // The counter belongs to the caller and is only pointed to, so it must outlive the token list
  // that pulls from this source. Passing it from outside lets a test read the count while the
  // lexer owns the source.
  Pieces(std::vector<Text> pieces, int* pulls) : pieces_(std::move(pieces)), pulls_(pulls) {}
  bool pull(Text& out) override {
    // One counter is both the index of the next piece and the number handed out. Running out
    // throws instead of returning false, so reading one piece too many cannot pass for a normal
    // end of input.
    if (static_cast<std::size_t>(*pulls_) == pieces_.size())
      throw std::runtime_error("read past the end");
    out += pieces_[(*pulls_)++];
    return true;
  }

 private:
  std::vector<Text> pieces_;
  int* pulls_;
};

// The test keeps the counter and the list keeps the source. An exception from a pull comes out of
// whichever call asks for the token, be it the parse or the message.
TokenList lazyTokens(std::vector<Text> pieces, int* pulls) {
  return ParTAVIK::myLexer(
      TextStream::chunksFrom(std::make_shared<Pieces>(std::move(pieces), pulls)));
}

TEST(ParTAVIKLaziness, FailedParseStopsAtTheOffendingTokenAndTheMessageAtTheFourth) {
  int pulls = 0;
  // Each piece ends in a blank, so a token is complete once its own piece is read and the number
  // of pulls equals the number of tokens scanned.
  TokenList tokens = lazyTokens({U"x ", U"y ", U"z ", U"w ", U"v ", U"u "}, &pulls);
  ParTAVIK::Parsed<Var> parsed = ParTAVIK::parse<Var>(tokens);
  ASSERT_TRUE(parsed.isBad());
  EXPECT_EQ(pulls, 2);  // y and the blank that ends it
  // Asking for the message reads on from y to the fourth quoted token, through pieces three to
  // five.
  EXPECT_EQ(parsed.message(), U"syntax error at line 1 before y z w v");
  EXPECT_EQ(pulls, 5);  // v and the blank that ends it; u is never read
}

TEST(ParTAVIKLaziness, MessageAtALexicalErrorLooksOnlyToTheEndOfTheList) {
  int pulls = 0;
  TokenList tokens = lazyTokens({U"x ", U"_"}, &pulls);
  ParTAVIK::Parsed<Var> parsed = ParTAVIK::parse<Var>(tokens);
  ASSERT_TRUE(parsed.isBad());
  EXPECT_EQ(parsed.message(), U"syntax error at line 1 due to lexer error");
  // The list ends at the lexical error, so the message finds no further tokens to quote. A third
  // pull would have thrown.
  EXPECT_EQ(pulls, 2);
}

TEST(ParTAVIKLaziness, InputFailureBeforeTheDecisionReachesTheCaller) {
  int pulls = 0;
  // No blank follows x, so the scanner must ask for more to learn whether the identifier goes on.
  // That second pull throws before pVar can accept or reject, and the exception must pass through
  // instead of becoming a Bad.
  TokenList tokens = lazyTokens({U"x"}, &pulls);
  EXPECT_THROW(ParTAVIK::pVar(tokens), std::runtime_error);
}

// Equal identifiers share a leaf whose count must be whole whichever way the parse ends: a
// syntax error and an input failure release the trees on the stacks, each holding the leaf.
TEST(ParTAVIKLaziness, SharedLeavesOutliveEveryEndOfTheParse) {
  // The failure comes at the fourth x, when three earlier ones are already in trees on the stack,
  // each holding the same leaf.
  EXPECT_EQ(pExpRun(ParTAVIK::myLexer(text("x * x * x x"))).text,
            "syntax error at line 1 before x");
  int pulls = 0;
  // Here the last x is complete, but the parser needs the token after it to choose between another
  // operator and the end, and that pull throws with the stack still full.
  EXPECT_THROW(ParTAVIK::pExp(lazyTokens({U"x * x * x "}, &pulls)), std::runtime_error);
  ErrM::Err<Exp> kept = ParTAVIK::pExp(ParTAVIK::myLexer(text("x * x")));
  ASSERT_TRUE(kept.isOk());
  auto [left, op, right] = kept.value().asEExp();
  // Drops the tree that left and right were taken from. They must keep the leaf alive by
  // themselves for the two checks that follow.
  kept = ParTAVIK::pExp(ParTAVIK::myLexer(text("y")));
  EXPECT_EQ(show(left), "EVar (Ident \"x\")");
  EXPECT_EQ(show(right), "EVar (Ident \"x\")");
}

// ---------------------------------------------------------------------------------------------
// Deep input: a million nested levels with the default stack.

constexpr int deep = 1000000;

// The unit `times` over, then the end.
Text repeated(std::string_view unit, int times, std::string_view end = "") {
  return text(test_support::repeated(unit, times) + std::string(end));
}

TEST(ParTAVIKDeep, MillionBlocksNestToTheRight) {
  ErrM::Err<Blk> result = ParTAVIK::pBlk(ParTAVIK::myLexer(repeated("skip ", deep)));
  ASSERT_TRUE(result.isOk()) << ascii(result.message());
  Blk blk = result.value();
  // Starts at one because the innermost block is not wrapped in an Sblk: n blocks make n - 1
  // pairs, as three skips make two.
  int blocks = 1;
  for (; blk.ctor() == Blk::Ctor::Sblk; ++blocks) {
    auto [first, rest] = blk.asSblk();
    ASSERT_EQ(first.ctor(), Blk::Ctor::Sstep);
    // Moves to the rest of the program. An ASSERT on the first part above keeps the nesting
    // honest: each left side must be a single step, not a group of blocks.
    blk = rest;
  }
  EXPECT_EQ(blocks, deep);
}

TEST(ParTAVIKDeep, MillionFlowchartBlocksChain) {
  ErrM::Err<Ik> result = ParTAVIK::pIk(ParTAVIK::myLexer(repeated("l 1 : entry exit ; ", deep)));
  ASSERT_TRUE(result.isOk()) << ascii(result.message());
  Ik ik = result.value();
  // Starts at zero, unlike the count of nested blocks, because the chain ends in an empty Ik1 and
  // every block has its own Ik2.
  int blocks = 0;
  for (; ik.ctor() == Ik::Ctor::Ik2; ++blocks) ik = std::get<1>(ik.asIk2());
  EXPECT_EQ(blocks, deep);
}

TEST(ParTAVIKDeep, MillionOperatorsGroupToTheRight) {
  ErrM::Err<Exp> result = ParTAVIK::pExp(ParTAVIK::myLexer(repeated("x * ", deep, "1")));
  ASSERT_TRUE(result.isOk()) << ascii(result.message());
  Exp exp = result.value();
  int operators = 0;
  // The loop ends at the first node that is not an operator, which must be the closing 1. The
  // number of turns is thus the number of operators, one for each "x * ".
  for (; exp.ctor() == Exp::Ctor::EExp; ++operators) {
    auto [left, op, right] = exp.asEExp();
    ASSERT_EQ(left.ctor(), Exp::Ctor::EVar);
    exp = right;
  }
  EXPECT_EQ(operators, deep);
  EXPECT_EQ(show(exp), "EConst (IConst 1)");
}

TEST(ParTAVIKDeep, FailureAfterAMillionBlocksUnwindsTheStacks) {
  // Blocks group to the right, so none is combined until the last has been read, and the stack
  // holds all million when fi arrives. Releasing them after the failure must not recurse once per
  // block.
  ErrM::Err<TAV> result = ParTAVIK::pTAV(ParTAVIK::myLexer(repeated("skip ", deep, "fi")));
  ASSERT_TRUE(result.isBad());
  EXPECT_EQ(result.message(), U"syntax error at line 1 before fi");
}

}  // namespace
