// Reading the show form of the fourteen syntax types: the edge cases of every type, the entry
// operations, round trips of random trees (also with extra parentheses and white space), and
// show forms nested a million levels deep.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "AbsTAVIK.hpp"
#include "RandomPrograms.hpp"
#include "ReadForm.hpp"
#include "TestSupport.hpp"

using tavik::asciiText;
using tavik::Integer;
using tavik::Text;

namespace {

using namespace AbsTAVIK;

// These builders keep the expected trees short: num(1) stands for EConst(IConst(1)), which is the
// show form "EConst (IConst 1)".
Var var(std::u32string_view name) { return IVar(Ident(Text(name))); }
Exp num(long n) { return EConst(IConst(n)); }
Label lab(long n) { return ELabel(n); }

// Gives the show form at precedence 0 for the messages of failed comparisons; the comparisons
// themselves work on the nodes.
std::string showNode(const Tree& tree) {
  return ShowForm::collect([&](ShowForm::Sink& sink) { showsTree(sink, tree.node(), 0); });
}

// Readings of any syntax type, as trees.
using TreeReadings = std::vector<std::pair<Tree, Text>>;
using TreeReader = std::function<TreeReadings(int, const Text&)>;

// Wraps the reader of one syntax type in a function whose signature does not mention the type, so
// that a single table can hold cases of many types.
template <SyntaxType T>
TreeReader as() {
  return [](int prec, const Text& text) {
    TreeReadings out;
    // Each reading is carried over with its remaining text, so the caller can still count them and
    // notice a second one.
    for (auto& [value, left] : readsPrec<T>(prec, text)) out.emplace_back(value, left);
    return out;
  };
}

struct ReadCase {
  // The case holds views and not copies of its texts, so these must outlive it. Literals do, and
  // so do the padded texts made later in a loop body.
  std::u32string_view text;
  TreeReader read;
  // The case is run once at each of these precedences, with the same result expected.
  std::vector<int> precs;
  std::optional<Tree> value;  // nothing: no reading
  // Looked at only when there is a value; by default the reading must use up the text.
  std::u32string_view left = U"";
};

void expectReading(const ReadCase& c) {
  for (int prec : c.precs) {
    // Characters are cut down to char for this message, so those beyond ASCII may look odd in it.
    SCOPED_TRACE("text " + std::string(c.text.begin(), c.text.end()) + " at " +
                 std::to_string(prec));
    TreeReadings readings = c.read(prec, Text(c.text));
    if (!c.value) {
      EXPECT_TRUE(readings.empty());
      continue;
    }
    ASSERT_EQ(readings.size(), 1u);
    // The syntax type is gone at this point, so the trees are compared through their nodes, and
    // both are shown when they differ.
    EXPECT_TRUE(equalTrees(readings[0].first.node(), c.value->node()))
        << showNode(readings[0].first) << " against " << showNode(*c.value);
    EXPECT_EQ(readings[0].second, c.left);
  }
}

const std::vector<int> atZero{0};
// 10 and 11 lie on either side of the limit above which a constructor with arguments needs
// parentheses. Constants without arguments, and forms already in parentheses, read the same at all
// three.
const std::vector<int> anyPrec{0, 10, 11};

TEST(ReadSyntax, OperatorsConstantsIdentifiersVariablesExpressionsAndSteps) {
  // The right operand is itself an operator expression, so its form needs parentheses within
  // parentheses.
  const Exp sum = EExp(num(1), Calc(Plus), EExp(num(2), Time, num(3)));
  // The number does not fit in 64 bits, so it is built from its decimal digits.
  const Integer thirty("123456789012345678901234567890");
  // An argument that has arguments itself needs its own parentheses: "EConst IConst 1" has no
  // reading, while "IConst -5" has one, because a negative integer is accepted bare. Names are
  // matched as whole lexemes with their exact case, so "IConst5", "plus" and "Less_Eqx" fail, yet
  // "Ident" may touch the quote after it. The step constructors differ in one capital,
  // OPlus_Eq_List against Oplus_Eq, and "OPlus_Eq" is neither. A name is also refused when it
  // belongs to another type, as with Time read as Oplus.
  const ReadCase cases[] = {
      {U"Calc Plus", as<Otime>(), {0, 10}, Calc(Plus)},
      {U"Calc Plus", as<Otime>(), {11}, {}},
      {U"(Calc Plus)", as<Otime>(), {11}, Calc(Plus)},
      {U"Calc (Plus)", as<Otime>(), atZero, Calc(Plus)},
      {U"Calc(Plus)", as<Otime>(), atZero, Calc(Plus)},
      {U"((Calc ((Plus))))", as<Otime>(), atZero, Calc(Plus)},
      {U"IConst 7", as<Const>(), atZero, IConst(7)},
      {U"ELabel 12", as<Label>(), atZero, ELabel(12)},
      {U"EExp (EConst (IConst 1)) (Calc Plus) (EExp (EConst (IConst 2)) Time (EConst (IConst "
       U"3)))",
       as<Exp>(), atZero, sum},
      {U"Plus", as<Oplus>(), anyPrec, Plus},
      {U"Index", as<Oplus>(), anyPrec, Index},
      {U"Time", as<Otime>(), anyPrec, Time},
      {U"Skip", as<Step>(), anyPrec, Skip},
      {U"EConst IConst 1", as<Exp>(), atZero, {}},
      {U"IConst -5", as<Const>(), atZero, IConst(-5)},
      {U"IConst - 5", as<Const>(), atZero, IConst(-5)},
      {U"IConst (-5)", as<Const>(), atZero, IConst(-5)},
      {U"IConst ((-5))", as<Const>(), atZero, IConst(-5)},
      {U"IConst 0x1F", as<Const>(), atZero, IConst(31)},
      {U"IConst 0X1f", as<Const>(), atZero, IConst(31)},
      {U"IConst 0o17", as<Const>(), atZero, IConst(15)},
      {U"IConst 007", as<Const>(), atZero, IConst(7)},
      {U"IConst 123456789012345678901234567890", as<Const>(), atZero, IConst(thirty)},
      {U"IConst 1e3", as<Const>(), atZero, {}},
      {U"IConst 1.0", as<Const>(), atZero, {}},
      {U"IConst +5", as<Const>(), atZero, {}},
      {U"IConst --5", as<Const>(), atZero, {}},
      {U"IConst 5x", as<Const>(), atZero, IConst(5), U"x"},
      {U"IConst 1.", as<Const>(), atZero, IConst(1), U"."},
      {U"IConst 0x", as<Const>(), atZero, IConst(0), U"x"},
      {U"Ident ['x']", as<Ident>(), atZero, Ident(U"x")},
      {U"Ident []", as<Ident>(), atZero, Ident(U"")},
      {U"Ident (['x'])", as<Ident>(), atZero, Ident(U"x")},
      {U"Ident ((['x','y']))", as<Ident>(), atZero, Ident(U"xy")},
      {U"Ident (\"x\")", as<Ident>(), atZero, Ident(U"x")},
      {U"Ident ('x')", as<Ident>(), atZero, {}},
      {U"Ident x", as<Ident>(), atZero, {}},
      {U"Ident \"x\"", as<Ident>(), {11}, {}},
      {U"Ident\"x\"", as<Ident>(), atZero, Ident(U"x")},
      {U"Ident \"\\SO\\&H\\1114111\"", as<Ident>(), atZero, Ident(U"\x0EH\U0010FFFF")},
      {U"Ident \"\\1114112\"", as<Ident>(), atZero, {}},
      {U"IConst5", as<Const>(), atZero, {}},
      {U"Plus'", as<Oplus>(), atZero, {}},
      {U"plus", as<Oplus>(), atZero, {}},
      {U"PLUS", as<Oplus>(), atZero, {}},
      {U"Less_Eq", as<Otime>(), atZero, Less_Eq},
      {U"Less", as<Otime>(), atZero, Less},
      {U"Not_Eq", as<Otime>(), atZero, Not_Eq},
      {U"Less_Eqx", as<Otime>(), atZero, {}},
      {U"Plus Minus", as<Oplus>(), atZero, Plus, U" Minus"},
      {U"Time", as<Oplus>(), atZero, {}},
      {U"Skip", as<Exp>(), atZero, {}},
      {U"IVar (Ident \"x\")", as<Var>(), {0, 10}, var(U"x")},
      {U"IVar Ident \"x\"", as<Var>(), atZero, {}},
      {U"Ident \"x\"", as<Var>(), atZero, {}},
      {U"EVar_List (IVar (Ident \"a\")) (EVar (Ident \"i\"))", as<Exp>(), atZero,
       EVar_List(var(U"a"), EVar(Ident(U"i")))},
      {U"ETop (IVar (Ident \"s\"))", as<Exp>(), atZero, ETop(var(U"s"))},
      {U"EEmpty (IVar (Ident \"s\"))", as<Exp>(), atZero, EEmpty(var(U"s"))},
      {U"OPlus_Eq_List (IVar (Ident \"x\")) (EConst (IConst 1)) Plus (EConst (IConst 2))",
       as<Step>(), atZero, OPlus_Eq_List(var(U"x"), num(1), Plus, num(2))},
      {U"Oplus_Eq (IVar (Ident \"x\")) Minus (EConst (IConst 2))", as<Step>(), atZero,
       Oplus_Eq(var(U"x"), Minus, num(2))},
      {U"OPlus_Eq (IVar (Ident \"x\")) Minus (EConst (IConst 2))", as<Step>(), atZero, {}},
      {U"Push (IVar (Ident \"x\")) (IVar (Ident \"y\"))", as<Step>(), atZero,
       Push(var(U"x"), var(U"y"))},
      {U"Pop (IVar (Ident \"x\")) (IVar (Ident \"y\"))", as<Step>(), atZero,
       Pop(var(U"x"), var(U"y"))},
      {U"Push (IVar (Ident \"x\")) (IVar (Ident \"y\")", as<Step>(), atZero, {}},
  };
  for (const ReadCase& c : cases) expectReading(c);
}

TEST(ReadSyntax, BlocksAndFlowchartParts) {
  // These parts are shared by several expected trees below.
  const Ikblk entryExit = Rblk1(lab(1), Rentry, Rexit);
  const Blk skip = Sstep(Skip);
  // The rules of the table above hold for the block types too. Where a second Ik2 or Sstep follows
  // bare as an argument, the outer constructor cannot be completed and there is no reading. Rentry
  // belongs to From and Rexit to Jump, and neither reads as the other. Extra parentheses are
  // accepted even around constants, as in "(Rentry)". After a complete value the rest is simply
  // left: a surplus parenthesis and what follows it come back as ") x".
  const ReadCase cases[] = {
      {U"Ik2 (Rblk1 (ELabel 1) Rentry Rexit) Ik1", as<Ik>(), atZero, Ik2(entryExit, Ik1)},
      {U"Ik2 (Rblk1 (ELabel 1) Rentry Rexit) (Ik2 (Rblk2 (ELabel 2) (Rfrom (ELabel 1)) Skip "
       U"(Rgoto (ELabel 1))) Ik1)",
       as<Ik>(), atZero,
       Ik2(entryExit, Ik2(Rblk2(lab(2), Rfrom(lab(1)), Skip, Rgoto(lab(1))), Ik1))},
      {U"ETAV (Sblk (Sstep Skip) (Sstep Skip))", as<TAV>(), atZero, ETAV(Sblk(skip, skip))},
      {U"Sif (EConst (IConst 1)) (Sstep Skip) (Sstep Skip) (EConst (IConst 0))", as<Blk>(), atZero,
       Sif(num(1), skip, skip, num(0))},
      {U"Sfrom (EConst (IConst 1)) (Sstep Skip) (Sstep Skip) (EConst (IConst 0))", as<Blk>(),
       atZero, Sfrom(num(1), skip, skip, num(0))},
      {U"Rfi (EConst (IConst 1)) (ELabel 2) (ELabel 3)", as<From>(), atZero,
       Rfi(num(1), lab(2), lab(3))},
      {U"Rif (EConst (IConst 1)) (ELabel 2) (ELabel 3)", as<Jump>(), atZero,
       Rif(num(1), lab(2), lab(3))},
      {U"Rexit", as<Jump>(), anyPrec, Rexit},
      {U"Rentry", as<From>(), anyPrec, Rentry},
      {U"Ik1", as<Ik>(), anyPrec, Ik1},
      {U"Rgoto (ELabel 1)", as<Jump>(), {0, 10}, Rgoto(lab(1))},
      {U"Rgoto (ELabel 1)", as<Jump>(), {11}, {}},
      {U"(Rgoto (ELabel 1))", as<Jump>(), {11}, Rgoto(lab(1))},
      {U"Rgoto ELabel 1", as<Jump>(), atZero, {}},
      {U"Sblk (Sstep Skip) Sstep Skip", as<Blk>(), atZero, {}},
      {U"ETAV Sstep Skip", as<TAV>(), atZero, {}},
      {U"Sblk (Sstep Skip) (Sstep Skip)", as<Blk>(), atZero, Sblk(skip, skip)},
      {U"ETAV (Sstep Skip)", as<TAV>(), atZero, ETAV(skip)},
      {U"((Rexit))", as<Jump>(), anyPrec, Rexit},
      {U"( Rexit )", as<Jump>(), anyPrec, Rexit},
      {U"(Ik2 (Rblk1 (ELabel 1) (Rentry) (Rexit)) (Ik1))", as<Ik>(), anyPrec, Ik2(entryExit, Ik1)},
      {U"rexit", as<Jump>(), atZero, {}},
      {U"REXIT", as<Jump>(), atZero, {}},
      {U"Rexit1", as<Jump>(), atZero, {}},
      {U"Rexit_", as<Jump>(), atZero, {}},
      {U"Rentry", as<Jump>(), atZero, {}},
      {U"Rexit", as<From>(), atZero, {}},
      {U"Rblk1 (ELabel 1) Rentry Rexit", as<Ik>(), atZero, {}},
      {U"Rblk1 (ELabel 1) Rentry Rexit", as<Ikblk>(), atZero, entryExit},
      {U"Rexit Rexit", as<Jump>(), atZero, Rexit, U" Rexit"},
      {U"Ik2 (Rblk1 (ELabel 1) Rentry Rexit) Ik2 (Rblk1 (ELabel 2) Rentry Rexit) Ik1",
       as<Ik>(),
       atZero,
       {}},
      {U"Sblk (Sblk (Sblk (Sstep Skip) (Sstep Skip)) (Sstep Skip)) (Sstep Skip)", as<Blk>(), atZero,
       Sblk(Sblk(Sblk(skip, skip), skip), skip)},
      {U"Sblk (Sstep Skip) (Sstep Skip)) x", as<Blk>(), atZero, Sblk(skip, skip), U") x"},
  };
  for (const ReadCase& c : cases) expectReading(c);
}

// Names and leaves read the same whether they end the text or many characters follow them: the
// reader takes words and leaves by runs of characters where enough of them are left.
TEST(ReadSyntax, NamesAndLeavesNearTheEndAndFarFromIt) {
  // A letter, a digit or a combining mark beyond ASCII carries the name on, so "Rexit" followed by
  // one has no reading. A no-break space ends the name, and so does U+2028, although it is not
  // white space. The integers step from fifteen digits to sixteen and on to 2 to the power 64, the
  // first value that no longer fits in 64 bits. A number with a fraction or a full exponent is
  // refused, while an unfinished exponent is left over: "1e+" gives 1 and leaves "e+".
  const ReadCase cases[] = {
      {U"Rexit", as<Jump>(), atZero, Rexit},
      {U"Rexit\u00E9", as<Jump>(), atZero, {}},
      {U"Rexit\u0663", as<Jump>(), atZero, {}},
      {U"Rexit\u0301", as<Jump>(), atZero, {}},
      {U"Rexit\u00A0", as<Jump>(), atZero, Rexit, U"\u00A0"},
      {U"Rexit\u2028", as<Jump>(), atZero, Rexit, U"\u2028"},
      {U"Rexit)", as<Jump>(), atZero, Rexit, U")"},
      {U"RexitRexitRexitRexit", as<Jump>(), atZero, {}},
      {U"Greater_Eq", as<Otime>(), atZero, Greater_Eq},
      {U"Greater_E", as<Otime>(), atZero, {}},
      {U"\u00C9Rexit", as<Jump>(), atZero, {}},
      {U"IConst 999999999999999", as<Const>(), atZero, IConst(999999999999999)},
      {U"IConst 1000000000000000", as<Const>(), atZero, IConst(1000000000000000)},
      {U"IConst 18446744073709551616", as<Const>(), atZero,
       IConst(Integer("18446744073709551616"))},
      {U"IConst 0", as<Const>(), atZero, IConst(0)},
      {U"IConst 1e", as<Const>(), atZero, IConst(1), U"e"},
      {U"IConst 1e+", as<Const>(), atZero, IConst(1), U"e+"},
      {U"IConst 0o8", as<Const>(), atZero, IConst(0), U"o8"},
      {U"IConst 12.5", as<Const>(), atZero, {}},
      {U"IConst 12e-5", as<Const>(), atZero, {}},
      {U"ELabel 7)", as<Label>(), atZero, lab(7), U")"},
      {U"Ident \"ab\\\"c\"", as<Ident>(), atZero, Ident(U"ab\"c")},
      {U"Ident \"ab\\&c\\ \\d\"", as<Ident>(), atZero, Ident(U"abcd")},
      {U"Ident \"\"", as<Ident>(), atZero, Ident(U"")},
      {U"Ident \"ab", as<Ident>(), atZero, {}},
      {U"Ident \"a\u3000b\"x", as<Ident>(), atZero, Ident(U"a\u3000b"), U"x"},
  };
  // Blanks cannot lengthen a name or a number, so they change how far away the end is without
  // changing the reading.
  const Text padding(20, U' ');
  for (const ReadCase& c : cases) {
    expectReading(c);
    Text padded = Text(c.text) + padding;
    Text left = Text(c.left) + padding;
    // The second run must give the same value with the blanks added to the remaining text. For
    // "Rexit)" the text left is the parenthesis and twenty blanks. A form without a reading must
    // still have none; in the unclosed string the blanks merely become part of its contents.
    expectReading({padded, c.read, c.precs, c.value, c.value ? TextView(left) : TextView()});
  }
}

TEST(ReadSyntax, WholeTextRead) {
  EXPECT_EQ(readWhole<Step>(U"  Skip  "), ErrM::Ok(Skip));
  // The reader for a part of the text would return the first Skip and leave the second; a
  // whole-text read accepts nothing but white space after the value.
  EXPECT_EQ(readWhole<Step>(U"Skip Skip").message(), ReadForm::noReadingMessage);
  EXPECT_EQ(readWhole<Jump>(U"  Rexit  "), ErrM::Ok(Rexit));
  EXPECT_EQ(readWhole<Jump>(U"Rexit Rexit").message(), ReadForm::noReadingMessage);
  // The ideographic space before the form and the line break after it both count as white space.
  EXPECT_EQ(readWhole<Var>(U"\u3000IVar (Ident \"x\")\n"), ErrM::Ok(var(U"x")));
  EXPECT_TRUE(readWhole<Var>(U"").isBad());
}

TEST(ReadSyntax, Lists) {
  auto oplus = readList<Oplus>(U"[Plus,Minus,Index]");
  ASSERT_EQ(oplus.size(), 1u);
  EXPECT_EQ(oplus[0].first, (std::vector<Oplus>{Plus, Minus, Index}));
  EXPECT_EQ(oplus[0].second, U"");
  // Blanks are accepted around the brackets, the commas and the elements, and the list may stand
  // in parentheses; the blank before x is not taken up.
  auto spaced = readList<Oplus>(U" ( [ Plus , Minus ] ) x");
  ASSERT_EQ(spaced.size(), 1u);
  EXPECT_EQ(spaced[0].first, (std::vector<Oplus>{Plus, Minus}));
  EXPECT_EQ(spaced[0].second, U" x");
  EXPECT_EQ(readList<Oplus>(U"[]")[0].first, std::vector<Oplus>{});
  // A comma must have an element on both sides, so one at the end, at the start or next to another
  // leaves the list without a reading.
  EXPECT_TRUE(readList<Oplus>(U"[Plus,]").empty());
  EXPECT_TRUE(readList<Oplus>(U"[,Plus]").empty());
  EXPECT_TRUE(readList<Oplus>(U"[Plus,,Minus]").empty());
  // Elements are read at precedence 0, so a constructor with an argument needs no parentheses
  // between the brackets.
  EXPECT_EQ(readList<Otime>(U"[Calc Plus]")[0].first, std::vector<Otime>{Calc(Plus)});
  auto jumps = readList<Jump>(U"[Rexit,Rgoto (ELabel 1)]");
  ASSERT_EQ(jumps.size(), 1u);
  EXPECT_EQ(jumps[0].first, (std::vector<Jump>{Rexit, Rgoto(lab(1))}));
  // The precedence of the list itself does not reach the elements: even at 11 the bare Rgoto form
  // is accepted inside the brackets.
  EXPECT_EQ(readListPrec<Jump>(11, U"[Rgoto (ELabel 1)]")[0].first,
            std::vector<Jump>{Rgoto(lab(1))});
  // The general reader for vectors also works with a syntax type as its element, not just the list
  // operations of this namespace.
  EXPECT_EQ(ReadForm::readWhole<std::vector<Var>>(U"[IVar (Ident \"x\"),IVar (Ident \"y\")]"),
            ErrM::Ok(std::vector<Var>{var(U"x"), var(U"y")}));
}

// ---------------------------------------------------------------------------------------------
// Round trips of random trees.

using random_programs::TreeWriter;
// Texts of any characters, integers of any sign and size.
const random_programs::Profile anyLeaves{.leaves = random_programs::showFormLeaves()};

template <class T>
class RoundTrip : public testing::Test {};

using AllSyntaxTypes = testing::Types<Ident, Var, Oplus, Otime, Const, Exp, Step, Blk, TAV, Label,
                                      Jump, From, Ikblk, Ik>;
TYPED_TEST_SUITE(RoundTrip, AllSyntaxTypes);

TYPED_TEST(RoundTrip, ShowFormReadsBackAsExactlyTheTree) {
  using T = TypeParam;
  TreeWriter trees(static_cast<unsigned>(T::sortOf) + 1, anyLeaves);
  for (int i = 0; i < 300; ++i) {
    // The tree is made without a static type, for the sort that belongs to T, and then turned into
    // a T, with its size argument drawn anew for each tree.
    T tree = T::fromTree(trees.tree(T::sortOf, static_cast<int>(trees.dice().below(6))));
    // Form and reading use the same precedence. At 11 a constructor with arguments is shown in
    // parentheses, and the reader has to accept exactly that form.
    for (int prec : {0, 11}) {
      Text form = asciiText(show(tree, prec));
      SCOPED_TRACE(show(tree, prec));
      Readings<T> readings = readsPrec<T>(prec, form);
      // More than one reading would mean that the show form is ambiguous, so the count matters as
      // much as the value.
      ASSERT_EQ(readings.size(), 1u);
      EXPECT_EQ(readings[0].first, tree);
      EXPECT_EQ(readings[0].second, U"");
    }
  }
}

TYPED_TEST(RoundTrip, ExtraParenthesesWhiteSpaceAndOtherLiteralFormsReadTheSameTree) {
  using T = TypeParam;
  TreeWriter trees(static_cast<unsigned>(T::sortOf) + 100, anyLeaves);
  random_programs::NoisyShowForm writer(static_cast<unsigned>(T::sortOf) + 100);
  for (int i = 0; i < 300; ++i) {
    T tree = T::fromTree(trees.tree(T::sortOf, static_cast<int>(trees.dice().below(6))));
    // The text varies the parentheses, white space and literals, but the tree it stands for stays
    // the same, so the original tree is still the expected result.
    Text noisy = writer.write(tree);
    // Prints the plain form of the tree, which is easier to follow than the noisy text.
    SCOPED_TRACE(show(tree));
    EXPECT_EQ(readWhole<T>(noisy), ErrM::Ok(tree));
  }
}

TEST(RoundTrip, ListsOfRandomTrees) {
  TreeWriter trees(7, anyLeaves);
  std::vector<Exp> list;
  for (int i = 0; i < 50; ++i) list.push_back(Exp::fromTree(trees.tree(Sort::Exp, 4)));
  // The list is written and read back as a whole, so commas within the elements' own texts must
  // not be taken for separators.
  auto readings = readList<Exp>(asciiText(showList(list)));
  ASSERT_EQ(readings.size(), 1u);
  EXPECT_EQ(readings[0].first, list);
  EXPECT_EQ(readings[0].second, U"");
}

// ---------------------------------------------------------------------------------------------
// Show forms nested a million levels deep, read with the default stack.

constexpr int deep = 1'000'000;

using test_support::repeated;

TEST(DeepInput, FlowchartOfAMillionBlocks) {
  // The outermost Ik2 has no parentheses, so there are deep - 1 opened ones and as many closed at
  // the end. With deep = 2 the form would be one Ik2 holding a block and then "(Ik2 (...) Ik1)".
  Text form = U"Ik2 (Rblk1 (ELabel 0) Rentry Rexit) " +
              repeated(U"(Ik2 (Rblk1 (ELabel 0) Rentry Rexit) ", deep - 1) + U"Ik1" +
              Text(deep - 1, U')');
  // The expected tree grows from the inside out, one block in each round, and ends up with as many
  // blocks as the form.
  Ik expected = Ik1;
  for (int i = 0; i < deep; ++i) expected = Ik2(Rblk1(lab(0), Rentry, Rexit), expected);
  EXPECT_EQ(readWhole<Ik>(form), ErrM::Ok(expected));
}

TEST(DeepInput, RunsOfAMillionBlocksNestedEitherWay) {
  const Text skip = U"(Sstep Skip)";
  // For deep = 3, with S for a step, this is "Sblk S (Sblk S (Sblk S S))": the closing parentheses
  // all stand at the end, so the reader has a million unfinished constructors before the first
  // inner one is complete.
  Text right = repeated(U"Sblk (Sstep Skip) (", deep - 1) + U"Sblk (Sstep Skip) (Sstep Skip)" +
               Text(deep - 1, U')');
  // The other way round, deep = 3 gives "Sblk (Sblk (Sblk S S) S) S". Here the first arguments are
  // nested, so the openings come together at the start and a parenthesis closes after each further
  // step.
  Text left = Text(U"Sblk ") + repeated(U"(Sblk ", deep - 1) + skip + U" " +
              repeated(U"(Sstep Skip)) ", deep - 1) + skip;
  Blk rightTree = Sstep(Skip);
  Blk leftTree = Sstep(Skip);
  // Each round adds one Sblk to both trees, on the right of one and on the left of the other, so
  // both have a million Sblk and one step more than that.
  for (int i = 0; i < deep; ++i) {
    rightTree = Sblk(Sstep(Skip), rightTree);
    leftTree = Sblk(leftTree, Sstep(Skip));
  }
  EXPECT_EQ(readWhole<Blk>(right), ErrM::Ok(rightTree));
  EXPECT_EQ(readWhole<Blk>(left), ErrM::Ok(leftTree));
  // The same form cut short reads nothing, however deep the failure.
  EXPECT_TRUE(readsPrec<Blk>(0, right.substr(0, right.size() - 1)).empty());
}

TEST(DeepInput, ChainOfAMillionOperators) {
  // Each operator opens a parenthesis for its right operand, and the constant in the middle is
  // followed by as many closing ones.
  Text form =
      repeated(U"EExp (EVar (Ident \"x\")) Time (", deep) + U"EConst (IConst 1)" + Text(deep, U')');
  Exp expected = num(1);
  for (int i = 0; i < deep; ++i) expected = EExp(EVar(Ident(U"x")), Time, expected);
  Text wrapped = U"ETop (IVar (Ident \"v\")) " + form;  // text after a complete value is left
  // Equality is checked on trees a million levels deep, so the comparison has to manage the depth
  // as well as the reader.
  EXPECT_EQ(readWhole<Exp>(form), ErrM::Ok(expected));
  auto readings = readsPrec<Exp>(0, wrapped);
  ASSERT_EQ(readings.size(), 1u);
  // The ETop value is complete before the long form begins, so what is left is that form and the
  // one blank in front of it.
  EXPECT_EQ(readings[0].second.size(), form.size() + 1);
}

TEST(DeepInput, AMillionPairsOfParentheses) {
  // Rgoto takes an argument and would be refused bare at precedence 11, but the parentheses around
  // it set the precedence back to 0.
  Text form = Text(deep, U'(') + U"Rgoto (ELabel 3)" + Text(deep, U')');
  EXPECT_EQ(readWhole<Jump>(form), ErrM::Ok(Rgoto(lab(3))));
  // The added parenthesis has no partner. It must be handed back as remaining text and must not
  // spoil the reading of the million pairs before it.
  auto readings = readsPrec<Jump>(11, form + U")");
  ASSERT_EQ(readings.size(), 1u);
  EXPECT_EQ(readings[0].second, U")");
}

}  // namespace
