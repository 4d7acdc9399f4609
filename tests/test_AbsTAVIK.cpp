// The syntax trees as values: ordering and equality, the show form of every constructor, total
// order and one-line show forms over random trees of every type, and trees a million levels deep.
#include "AbsTAVIK.hpp"

#include <gtest/gtest.h>

#include <compare>
#include <functional>
#include <string>
#include <vector>

#include "RandomPrograms.hpp"
#include "SyntaxSupport.hpp"
#include "TestSupport.hpp"

using tavik::Integer;

namespace {

using namespace AbsTAVIK;

// Shows a tree through its node, so it also serves where the static type is only Tree, as in the
// tables and random trees below. Precedence 0 is the outermost position; 11 is the position of a
// constructor's field.
std::string showTree(const Tree& tree, int prec = 0) {
  return ShowForm::collect([&](ShowForm::Sink& sink) { showsTree(sink, tree.node(), prec); });
}

using syntax_support::hasFields;

Var var(const char32_t* name) { return IVar(Ident(name)); }
// Two calls with the same number give equal trees with separate nodes, which the tests of equality
// between trees built apart rely on.
Exp num(long n) { return EConst(IConst(n)); }

// ---------------------------------------------------------------------------------------------
// Equality and ordering.

template <class T>
void expectStrictlyIncreasing(const std::vector<T>& values) {
  // The caller lists the values in ascending order without duplicates. Pairs that are not
  // neighbours are compared too, so an order that is right only between neighbours still fails:
  // eleven values give 55 pairs. Each pair is tried in both directions.
  for (std::size_t i = 0; i < values.size(); ++i) {
    for (std::size_t j = i + 1; j < values.size(); ++j) {
      EXPECT_TRUE(compare(values[i], values[j]) < 0) << show(values[i]) << " < " << show(values[j]);
      EXPECT_TRUE(compare(values[j], values[i]) > 0) << show(values[j]) << " > " << show(values[i]);
      EXPECT_FALSE(values[i] == values[j]) << show(values[i]) << " == " << show(values[j]);
    }
  }
}

TEST(AbsTAVIKOrdering, ConstructorIndexDecidesFirst) {
  expectStrictlyIncreasing<Oplus>({Plus, Minus, Index});
  // The three Calc values stand together because the constructor index is looked at first; their
  // operators then decide among themselves, in the order checked just above.
  expectStrictlyIncreasing<Otime>({Calc(Plus), Calc(Minus), Calc(Index), Time, Div, Eq, Less,
                                   Greater, Less_Eq, Greater_Eq, Not_Eq});
  // The constant 100 comes before a variable because its constructor has the lower index, whatever
  // number it holds.
  Var x = var(U"x");
  expectStrictlyIncreasing<Exp>({num(100), EVar(Ident(U"a")), EVar_List(x, num(0)),
                                 EExp(num(0), Time, num(0)), ETop(x), EEmpty(x)});
  expectStrictlyIncreasing<Exp>({EVar(Ident(U"x")), ETop(var(U"x"))});
  // Skip has no fields and is still the greatest, so neither the number of fields nor the size of
  // a tree plays a part. Rexit and Rentry show the same below.
  expectStrictlyIncreasing<Step>({Oplus_Eq(x, Plus, num(0)), OPlus_Eq_List(x, num(0), Plus, num(0)),
                                  Push(x, x), Pop(x, x), Skip});
  Label l = ELabel(1);
  expectStrictlyIncreasing<Jump>({Rgoto(l), Rif(num(0), l, l), Rexit});
  expectStrictlyIncreasing<From>({Rfrom(l), Rfi(num(0), l, l), Rentry});
}

TEST(AbsTAVIKOrdering, LeavesByCodePointAndByValue) {
  // The empty text is less than the others and a prefix is less than its extensions. Z (U+005A)
  // precedes a (U+0061), as a dictionary order would not have it, and the accented letter (U+00E9)
  // follows z (U+007A).
  expectStrictlyIncreasing<Ident>({Ident(U""), Ident(U"Z"), Ident(U"a"), Ident(U"ab"),
                                   Ident(U"abc"), Ident(U"b"), Ident(U"z"), Ident(U"\u00e9"),
                                   Ident(U"\U0001F600")});
  Integer huge("1000000000000000000000000000000");
  // Values, not digits, are compared: as texts, 10 would come before 9 and -1 before the larger
  // negative number.
  expectStrictlyIncreasing<Const>(
      {IConst(-huge), IConst(-1), IConst(0), IConst(9), IConst(10), IConst(huge)});
  expectStrictlyIncreasing<Label>({ELabel(-3), ELabel(9), ELabel(10)});
  // Leading zeros belong to the numeral and not to the value, so they leave no trace in the tree.
  EXPECT_EQ(IConst(Integer("007")), IConst(7));
  EXPECT_EQ(ELabel(Integer("007")), ELabel(7));
}

// Integers of one limb are kept in the node, larger ones apart: values on both sides of that
// line, of both signs, compare, show and copy out as the numbers they are.
TEST(AbsTAVIKOrdering, IntegersAroundOneLimb) {
  // This is 2^64 - 1, the largest number that 64 bits hold; the list below steps one beyond it on
  // either side of zero. It also holds 2^63, the first number too large for a signed 64-bit
  // integer. The list must ascend, as it goes through the pairwise check.
  const Integer limbTop("18446744073709551615");
  const std::vector<Integer> values = {-limbTop - 1, -limbTop,   Integer(-1),
                                       Integer(0),   Integer(1), Integer("9223372036854775808"),
                                       limbTop,      limbTop + 1};
  std::vector<Const> constants;
  for (const Integer& value : values) constants.push_back(IConst(value));
  expectStrictlyIncreasing<Const>(constants);
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(values[i].get_str());
    EXPECT_EQ(constants[i].asIConst(), values[i]);
    // The second constant is built from the decimal digits, so equality has to come from the
    // number and not from a shared node.
    EXPECT_EQ(constants[i], IConst(Integer(values[i].get_str())));
    std::string digits = values[i].get_str();
    // A negative number gets parentheses of its own inside those of the label: -1 shows as (ELabel
    // (-1)), but 1 as (ELabel 1).
    EXPECT_EQ(show(ELabel(values[i]), 11),
              "(ELabel " + (sgn(values[i]) < 0 ? "(" + digits + ")" : digits) + ")");
    // Changing the number read from a tree must leave the tree as it was; the last check of the
    // loop reads the node again to see that.
    Integer copy = constants[i].asIConst();
    copy *= 3;
    EXPECT_EQ(copy, values[i] * 3);
    EXPECT_EQ(constants[i].asIConst(), values[i]);
  }
}

TEST(AbsTAVIKOrdering, FieldsDecideFromLeftToRight) {
  Blk skip = Sstep(Skip);
  // Push has a lower index than Skip, so this block is less than the one above. The checks below
  // depend on that direction.
  Blk push = Sstep(Push(var(U"x"), var(U"y")));
  // Equal first fields, built apart: the second fields decide.
  EXPECT_TRUE(compare(Sblk(Sstep(Skip), push), Sblk(Sstep(Skip), skip)) < 0);
  EXPECT_TRUE(compare(Sblk(Sstep(Skip), skip), Sblk(Sstep(Skip), push)) > 0);
  // The left operand decides before the operator, the operator before the right operand.
  expectStrictlyIncreasing<Exp>({EExp(num(1), Not_Eq, num(9)), EExp(num(2), Calc(Plus), num(0)),
                                 EExp(num(2), Time, num(0)), EExp(num(2), Time, num(1))});
  // A chain that is a proper prefix of another is less.
  Ikblk b = Rblk1(ELabel(1), Rentry, Rexit);
  Ikblk c = Rblk1(ELabel(2), Rentry, Rexit);
  // The first block decides before the length does: the chain of c alone is greater than the
  // longer chain that starts with b, because label 2 is greater than label 1.
  expectStrictlyIncreasing<Ik>({Ik1, Ik2(b, Ik1), Ik2(b, Ik2(c, Ik1)), Ik2(c, Ik1)});
  // Only the last field differs.
  expectStrictlyIncreasing<Ikblk>(
      {Rblk2(ELabel(1), Rentry, Skip, Rgoto(ELabel(1))), Rblk2(ELabel(1), Rentry, Skip, Rexit)});
}

TEST(AbsTAVIKOrdering, MaxAndMinTieRule) {
  Exp x = EExp(num(1), Time, EVar(Ident(U"v")));
  Exp xAgain = EExp(num(1), Time, EVar(Ident(U"v")));
  ASSERT_EQ(x, xAgain);
  // If both names held one node, the checks below could not tell which argument was returned.
  ASSERT_NE(x.node(), xAgain.node());
  // On a tie max returns its second argument and min its first. The values are equal, so only the
  // node's identity shows which one came back.
  EXPECT_EQ(AbsTAVIK::max(x, xAgain).node(), xAgain.node());
  EXPECT_EQ(AbsTAVIK::min(x, xAgain).node(), x.node());
  // With unequal values both argument orders are tried, so a max that always returned its second
  // argument would fail here.
  Exp bigger = EExp(num(2), Time, EVar(Ident(U"v")));
  EXPECT_EQ(AbsTAVIK::max(x, bigger).node(), bigger.node());
  EXPECT_EQ(AbsTAVIK::max(bigger, x).node(), bigger.node());
  EXPECT_EQ(AbsTAVIK::min(x, bigger).node(), x.node());
  EXPECT_EQ(AbsTAVIK::min(bigger, x).node(), x.node());
}

// ---------------------------------------------------------------------------------------------
// Show form.

struct ShowCase {
  // The text is made when the table is built, so the loop over the cases only compares strings.
  std::string shown;
  std::string expected;
};

void expectShows(const std::vector<ShowCase>& cases) {
  for (const ShowCase& c : cases) EXPECT_EQ(c.shown, c.expected);
}

TEST(AbsTAVIKShow, TreesOfParsedTexts) {
  Var x = var(U"x");
  Exp arithmetic = EExp(num(1), Calc(Plus), EExp(num(2), Time, EExp(num(3), Calc(Minus), num(4))));
  // In the third row the accented letter, code point 233, is written as a decimal escape. The
  // digit 1 follows it, so an empty escape is put between them; without it the two would read as
  // the single code 2331.
  expectShows({
      {show(x), "IVar (Ident \"x\")"},
      {show(var(U"x'")), "IVar (Ident \"x'\")"},
      {show(var(U"\u00e91")), "IVar (Ident \"\\233\\&1\")"},
      {show(Plus), "Plus"},
      {show(Calc(Plus)), "Calc Plus"},
      {show(Time), "Time"},
      {show(IConst(Integer("007"))), "IConst 7"},
      {show(ELabel(7)), "ELabel 7"},
      {show(arithmetic),
       "EExp (EConst (IConst 1)) (Calc Plus) (EExp (EConst (IConst 2)) Time (EExp (EConst "
       "(IConst 3)) (Calc Minus) (EConst (IConst 4))))"},
      {show(OPlus_Eq_List(x, num(1), Plus, num(2))),
       "OPlus_Eq_List (IVar (Ident \"x\")) (EConst (IConst 1)) Plus (EConst (IConst 2))"},
      {show(Push(x, var(U"y"))), "Push (IVar (Ident \"x\")) (IVar (Ident \"y\"))"},
      {show(Sblk(Sstep(Skip), Sblk(Sstep(Skip), Sstep(Skip)))),
       "Sblk (Sstep Skip) (Sblk (Sstep Skip) (Sstep Skip))"},
      {show(ETAV(Sstep(Skip))), "ETAV (Sstep Skip)"},
      {show(Rgoto(ELabel(3))), "Rgoto (ELabel 3)"},
      {show(Rentry), "Rentry"},
      {show(Ik2(Rblk1(ELabel(1), Rentry, Rexit), Ik1)), "Ik2 (Rblk1 (ELabel 1) Rentry Rexit) Ik1"},
      {show(Ik1), "Ik1"},
  });
}

TEST(AbsTAVIKShow, ContextPrecedenceAndNegativeIntegers) {
  Var x = var(U"x");
  // The threshold lies between 10 and 11: at 10 a constructor with fields stays bare, at 11 it is
  // parenthesised. A negative integer is parenthesised even when the whole tree is shown at 0,
  // because it is itself a field.
  expectShows({
      {show(Plus, 11), "Plus"},
      {show(Calc(Plus), 11), "(Calc Plus)"},
      {show(x, 11), "(IVar (Ident \"x\"))"},
      {show(x, 10), "IVar (Ident \"x\")"},
      {show(IConst(-5)), "IConst (-5)"},
      {show(EConst(IConst(-5))), "EConst (IConst (-5))"},
      {show(ELabel(-5), 11), "(ELabel (-5))"},
      {show(Ident(U"x")), "Ident \"x\""},
      {show(Ident(U"x"), 11), "(Ident \"x\")"},
      {show(Ident(U"")), "Ident \"\""},
      {show(Ident(U"a\n\"\\"), 0), "Ident \"a\\n\\\"\\\\\""},
  });
}

TEST(AbsTAVIKShow, ListsAndTheAppendingForm) {
  using ShowForm::showList;  // the generic list form must not clash with the trees' own
  EXPECT_EQ(showList(std::vector<Var>{var(U"x"), var(U"y")}),
            "[IVar (Ident \"x\"),IVar (Ident \"y\")]");
  EXPECT_EQ(AbsTAVIK::showList(std::vector<Exp>{}), "[]");
  std::string out = "dump: ";
  AbsTAVIK::StringSink sink(out);
  // The same sink is used through its base and by its own type, and both must append to the one
  // string after the text it already holds.
  AbsTAVIK::Sink& anySink = sink;
  shows(anySink, Calc(Minus), 11);
  sink.put(' ');
  AbsTAVIK::showsList(sink, std::vector<Oplus>{Plus, Index});
  EXPECT_EQ(out, "dump: (Calc Minus) [Plus,Index]");
}

TEST(AbsTAVIKShow, EveryConstructorWritesItsNameAndFieldsInOrder) {
  struct Case {
    Tree value;
    std::string expected;  // at context precedence 0
  };
  // Fields of the same type get different values here, x and y, e and f, l and m, b and c, so that
  // a constructor that writes two of them in the wrong order cannot pass.
  Var x = var(U"x");
  Var y = var(U"y");
  Exp e = EVar(Ident(U"e"));
  Exp f = num(2);
  Label l = ELabel(1);
  Label m = ELabel(2);
  Blk b = Sstep(Skip);
  Blk c = Sstep(Pop(x, y));
  // The capital names are the shown forms of the lower-case values as fields, with their
  // parentheses already in place.
  const std::string X = "(IVar (Ident \"x\"))", Y = "(IVar (Ident \"y\"))";
  const std::string E = "(EVar (Ident \"e\"))", F = "(EConst (IConst 2))";
  const std::string B = "(Sstep Skip)", C = "(Sstep (Pop " + X + " " + Y + "))";
  const Case cases[] = {
      {Ident(U"i"), "Ident \"i\""},
      {x, "IVar (Ident \"x\")"},
      {Plus, "Plus"},
      {Minus, "Minus"},
      {Index, "Index"},
      {Calc(Index), "Calc Index"},
      {Time, "Time"},
      {Div, "Div"},
      {Eq, "Eq"},
      {Less, "Less"},
      {Greater, "Greater"},
      {Less_Eq, "Less_Eq"},
      {Greater_Eq, "Greater_Eq"},
      {Not_Eq, "Not_Eq"},
      {IConst(0), "IConst 0"},
      {EConst(IConst(3)), "EConst (IConst 3)"},
      {EVar(Ident(U"v")), "EVar (Ident \"v\")"},
      {EVar_List(x, e), "EVar_List " + X + " " + E},
      {EExp(e, Div, f), "EExp " + E + " Div " + F},
      {ETop(x), "ETop " + X},
      {EEmpty(y), "EEmpty " + Y},
      {Oplus_Eq(x, Minus, e), "Oplus_Eq " + X + " Minus " + E},
      {OPlus_Eq_List(x, e, Index, f), "OPlus_Eq_List " + X + " " + E + " Index " + F},
      {Push(x, y), "Push " + X + " " + Y},
      {Pop(y, x), "Pop " + Y + " " + X},
      {Skip, "Skip"},
      {Sstep(Skip), "Sstep Skip"},
      {Sif(e, b, c, f), "Sif " + E + " " + B + " " + C + " " + F},
      {Sblk(c, b), "Sblk " + C + " " + B},
      {Sfrom(f, c, b, e), "Sfrom " + F + " " + C + " " + B + " " + E},
      {ETAV(c), "ETAV " + C},
      {ELabel(12), "ELabel 12"},
      {Rgoto(m), "Rgoto (ELabel 2)"},
      {Rif(e, l, m), "Rif " + E + " (ELabel 1) (ELabel 2)"},
      {Rexit, "Rexit"},
      {Rfrom(l), "Rfrom (ELabel 1)"},
      {Rfi(f, m, l), "Rfi " + F + " (ELabel 2) (ELabel 1)"},
      {Rentry, "Rentry"},
      {Rblk1(l, Rfrom(m), Rexit), "Rblk1 (ELabel 1) (Rfrom (ELabel 2)) Rexit"},
      {Rblk2(m, Rentry, Skip, Rgoto(l)), "Rblk2 (ELabel 2) Rentry Skip (Rgoto (ELabel 1))"},
      {Ik1, "Ik1"},
      {Ik2(Rblk1(l, Rentry, Rexit), Ik1), "Ik2 (Rblk1 (ELabel 1) Rentry Rexit) Ik1"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(showTree(k.value), k.expected);
    // One expected text serves both precedences: at 11 the parentheses are the whole difference,
    // and a constructor without fields has none.
    EXPECT_EQ(showTree(k.value, 11), hasFields(k.value) ? "(" + k.expected + ")" : k.expected);
  }
}

// ---------------------------------------------------------------------------------------------
// Properties on random trees of every type.

// The ordering as defined, field by field and recursively; fine for the small random trees.
std::strong_ordering definedOrder(const Node* a, const Node* b) {
  // Both nodes must come from trees of the same type, since an index orders the constructors
  // within one type. Past the next line the two have the same constructor, so the leaf kind and
  // arity read from the first hold for the second as well.
  const KindInfo& k = info(a->kind);
  if (auto byIndex = k.index <=> info(b->kind).index; byIndex != 0) return byIndex;
  // The comparison gives an int of which only the sign counts; comparing it with 0 turns it into
  // an ordering.
  if (k.leaf == Leaf::Text) return a->text().compare(b->text()) <=> 0;
  if (k.leaf == Leaf::Integer) return cmp(a->number(), b->number()) <=> 0;
  for (std::uint8_t i = 0; i < k.arity; ++i) {
    if (auto byField = definedOrder(a->kids()[i], b->kids()[i]); byField != 0) return byField;
  }
  // Reached by constructors without fields and by those whose fields are all equal.
  return std::strong_ordering::equal;
}

// Zero on the left swaps the sides: less becomes greater, greater becomes less, and equal stays.
std::strong_ordering reversed(std::strong_ordering order) { return 0 <=> order; }

template <class T>
class AbsTAVIKProperties : public ::testing::Test {
 protected:
  // With the copies a test gets 90 values: 60 drawn, then 30 repeated.
  static constexpr int samples = 60;

  // Random values followed by copies of the first half built apart: equal values that share no
  // nodes.
  static std::vector<T> randomValues(unsigned seed) {
    // Both calls start from the same seed, and the count only says when to stop, so the second
    // repeats the start of the first: the value at 60 + i equals the value at i.
    std::vector<T> values = generate(seed, samples);
    for (T& copy : generate(seed, samples / 2)) values.push_back(std::move(copy));
    return values;
  }

 private:
  static std::vector<T> generate(unsigned seed, int count) {
    // Few texts and numbers, so that equal trees built apart turn up often.
    random_programs::TreeWriter trees(seed, {.leaves = random_programs::fewLeaves()});
    std::vector<T> values;
    for (int i = 0; i < count; ++i) {
      // The nesting comes from the writer's own dice, so the seed fixes it together with the
      // trees.
      int nesting = static_cast<int>(trees.dice().below(5));
      values.push_back(T::fromTree(trees.tree(T::sortOf, nesting)));
    }
    return values;
  }
};

using SyntaxTypes = ::testing::Types<Ident, Var, Oplus, Otime, Const, Exp, Step, Blk, TAV, Label,
                                     Jump, From, Ikblk, Ik>;
// Each typed test below runs once for every type in the list, which is why the tests use only what
// the types have in common.
TYPED_TEST_SUITE(AbsTAVIKProperties, SyntaxTypes);

TYPED_TEST(AbsTAVIKProperties, CompareIsATotalOrderConsistentWithEquality) {
  std::vector<TypeParam> values = this->randomValues(17);
  // The number of original values is also the index of the first copy, so taking it from a copy's
  // index gives the original.
  const std::size_t copies = this->samples;
  for (std::size_t i = copies; i < values.size(); ++i) {
    // Constructors without fields are shared constants, where a copy may well be the same node;
    // only the others must have nodes of their own.
    if (hasFields(values[i])) {
      ASSERT_NE(values[i].node(), values[i - copies].node());
    }
    EXPECT_TRUE(values[i] == values[i - copies]) << show(values[i]);
  }
  for (const TypeParam& a : values) {
    for (const TypeParam& b : values) {
      std::strong_ordering order = compare(a, b);
      // The recursive definition is the reference; the checks after it tie each operator to this
      // one result, so they cannot disagree with compare or with each other.
      ASSERT_EQ(order, definedOrder(a.node(), b.node())) << show(a) << " / " << show(b);
      ASSERT_EQ(reversed(order), compare(b, a)) << show(a) << " / " << show(b);
      ASSERT_EQ(a == b, order == 0) << show(a) << " / " << show(b);
      ASSERT_EQ(a != b, order != 0);
      ASSERT_EQ(a < b, order < 0);
      ASSERT_EQ(a <= b, order <= 0);
      ASSERT_EQ(a > b, order > 0);
      ASSERT_EQ(a >= b, order >= 0);
      ASSERT_EQ(a <=> b, order);
      // The tie rule again, now over the random pairs: when the two are equal, max gives b and min
      // gives a.
      ASSERT_EQ(AbsTAVIK::max(a, b).node(), (order <= 0 ? b : a).node());
      ASSERT_EQ(AbsTAVIK::min(a, b).node(), (order <= 0 ? a : b).node());
    }
  }
}

TYPED_TEST(AbsTAVIKProperties, CompareIsTransitive) {
  std::vector<TypeParam> values = this->randomValues(29);
  for (const TypeParam& a : values) {
    for (const TypeParam& b : values) {
      // Only chains where a is at most b and b at most c say something about a and c. Equal values
      // are kept, so a break in transitivity through a tie is found too.
      if (compare(a, b) > 0) continue;
      for (const TypeParam& c : values) {
        if (compare(b, c) <= 0) {
          ASSERT_TRUE(compare(a, c) <= 0) << show(a) << " / " << show(c);
        }
      }
    }
  }
}

TYPED_TEST(AbsTAVIKProperties, ShowFormIsOneLineOfPrintableAsciiAndTellsValuesApart) {
  std::vector<TypeParam> values = this->randomValues(41);
  for (const TypeParam& a : values) {
    std::string form = show(a);
    // The range runs from the blank to the tilde. A line break or a character beyond ASCII in a
    // text therefore has to appear as an escape.
    for (char ch : form) ASSERT_TRUE(ch >= 32 && ch <= 126) << form;
    EXPECT_EQ(show(a, 11), hasFields(a) ? "(" + form + ")" : form);
    // Equal forms must mean equal values and the reverse, so the form loses nothing that the
    // equality sees.
    for (const TypeParam& b : values) ASSERT_EQ(form == show(b), a == b) << form;
  }
}

// The show form as its constructor's row defines it: the name, then the leaf and each field in
// order, each after one blank, the fields at precedence 11; in parentheses at 11 when anything
// follows the name.
std::string definedShow(const Node* node, int prec) {
  const KindInfo& k = info(node->kind);
  std::string out = k.name;
  // Collects what the callback writes and puts one blank before it; the two kinds of leaf share
  // this.
  auto field = [&](auto showsField) {
    out += ' ' + ShowForm::collect([&](ShowForm::Sink& sink) { showsField(sink); });
  };
  if (k.leaf == Leaf::Text)
    field([&](ShowForm::Sink& sink) { ShowForm::showsText(sink, node->text()); });
  if (k.leaf == Leaf::Integer) {
    // Precedence 11 gives a negative number its parentheses, as for any other field.
    field([&](ShowForm::Sink& sink) { ShowForm::showsInteger(sink, node->number(), 11); });
  }
  // Fields are shown at 11 whatever the precedence of the whole; the caller's precedence matters
  // only for the outer parentheses.
  for (std::uint8_t i = 0; i < k.arity; ++i) out += ' ' + definedShow(node->kids()[i], 11);
  bool hasFields = k.arity > 0 || k.leaf != Leaf::None;
  return hasFields && prec >= 11 ? "(" + out + ")" : out;
}

// Random trees of every sort, made until each constructor has been met, show as their rows
// define.
TEST(AbsTAVIKShow, EveryConstructorShowsAsItsRowDefines) {
  random_programs::TreeWriter trees(5, {.leaves = random_programs::showFormLeaves()});
  std::vector<bool> met(kindCount);
  struct Marker {
    // A reference, so the marks gathered in one walk are still there for the next.
    std::vector<bool>& met;
    bool enter(const Node* node, std::size_t) {
      // The value assigned is also the value returned, so enter marks the constructor and answers
      // true for each node.
      return met[static_cast<std::size_t>(node->kind)] = true;
    }
    void between(const Node*, std::size_t) {}
    void leave(const Node*) {}
  } marker{met};
  // Runs at least 20 rounds, then goes on until no constructor is left unmarked.
  for (int round = 0; round < 20 || std::ranges::find(met, false) != met.end(); ++round) {
    // Ends the search with a failure when some constructor never turns up, where the loop would
    // otherwise not stop.
    ASSERT_LT(round, 1000) << "a constructor the trees never hold";
    for (std::size_t s = 0; s < sortCount; ++s) {
      Tree tree = trees.tree(static_cast<Sort>(s), 3);
      walk(tree.node(), marker);
      for (int prec : {0, 11}) ASSERT_EQ(showTree(tree, prec), definedShow(tree.node(), prec));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Trees a million levels deep.

constexpr int deep = 1'000'000;

using test_support::repeated;

// A deep shape: built with the innermost part chosen by `last`; a larger `last` gives a larger
// tree.
struct DeepShape {
  const char* name;
  std::function<Tree(int last)> build;
  // A function rather than a string, because the table is also built just to read the names, and
  // the texts run to millions of characters.
  std::function<std::string()> expectedShow;  // of build(0)
};

std::vector<DeepShape> deepShapes() {
  // Static, so the functions below can use it after this one has returned without keeping a copy.
  static const std::string x = "(EVar (Ident \"x\"))";
  // The variable y is greater than x, which makes the tree for a nonzero argument the larger one
  // though both have the same shape.
  auto innermostExp = [](int last) { return EVar(Ident(last == 0 ? U"x" : U"y")); };
  auto constant = [](int i) { return "(EConst (IConst " + std::to_string(i) + "))"; };
  return {
      {"RunOfBlocks",
       [](int last) {
         // The innermost step decides: Push comes before Skip, so the second choice is the larger.
         // The two trees agree everywhere else, so a comparison has to go all the way down to find
         // the difference.
         Blk run = last == 0 ? Sstep(Push(var(U"x"), var(U"y"))) : Sstep(Skip);
         for (int i = 1; i < deep; ++i) run = Sblk(Sstep(Skip), run);
         return Tree(run);
       },
       [] {
         // The outermost constructor has no parentheses and the innermost step brings its own,
         // which leaves deep - 2 pairs to add. For a depth of 3 that is one opening and one
         // closing.
         return "Sblk (Sstep Skip) " + repeated("(Sblk (Sstep Skip) ", deep - 2) +
                "(Sstep (Push (IVar (Ident \"x\")) (IVar (Ident \"y\"))))" +
                std::string(deep - 2, ')');
       }},
      {"Flowchart",
       [](int last) {
         // Here the larger chart is one block longer: Ik1 stands where the other has a further
         // Ik2, and Ik1 has the lower index.
         Ik chart = last == 0 ? Ik1 : Ik2(Rblk1(ELabel(deep), Rentry, Rexit), Ik1);
         // Built from the inside out, so the count runs down to leave label 0 outermost, where the
         // expected text starts.
         for (int i = deep - 1; i >= 0; --i) chart = Ik2(Rblk1(ELabel(i), Rentry, Rexit), chart);
         return Tree(chart);
       },
       [] {
         std::string out = "Ik2 (Rblk1 (ELabel 0) Rentry Rexit) ";
         for (int i = 1; i < deep; ++i)
           out += "(Ik2 (Rblk1 (ELabel " + std::to_string(i) + ") Rentry Rexit) ";
         // Ik1 has no fields and stays bare. The parentheses close the deep - 1 inner links; the
         // outermost link opened none.
         return out + "Ik1" + std::string(deep - 1, ')');
       }},
      {"OperatorsNestedRight",
       [=](int last) {
         Exp chain = innermostExp(last);
         for (int i = deep - 1; i >= 0; --i) chain = EExp(num(i), Time, chain);
         return Tree(chain);
       },
       [=] {
         std::string out = "EExp " + constant(0) + " Time ";
         for (int i = 1; i < deep; ++i) out += "(EExp " + constant(i) + " Time ";
         return out + x + std::string(deep - 1, ')');
       }},
      {"OperatorsNestedLeft",
       [=](int last) {
         Exp chain = innermostExp(last);
         // Each turn wraps the chain as the left operand, so constant 0 ends up innermost and deep
         // - 1 outermost, the reverse of the shape above.
         for (int i = 0; i < deep; ++i) chain = EExp(chain, Calc(Minus), num(i));
         return Tree(chain);
       },
       [=] {
         // Nesting on the left puts all the openings first, before the variable, and the operators
         // and constants follow from the inside out.
         std::string out = "EExp " + repeated("(EExp ", deep - 1) + x;
         for (int i = 0; i < deep; ++i) {
           out += " (Calc Minus) " + constant(i);
           // An inner expression closes right after its constant; the outermost has no
           // parentheses, so the last constant is followed by none.
           if (i + 1 < deep) out += ')';
         }
         return out;
       }},
  };
}

// The parameter is an index into the table of shapes.
class AbsTAVIKDeep : public ::testing::TestWithParam<std::size_t> {};

TEST_P(AbsTAVIKDeep, BuildCompareShowAndDestroy) {
  DeepShape shape = deepShapes()[GetParam()];
  Tree tree = shape.build(0);
  // Built a second time so that equality has to be found by going through the nodes, not by seeing
  // one shared root.
  Tree same = shape.build(0);
  Tree larger = shape.build(1);
  // The library's own functions are used and not the recursive definitions above, which would need
  // a stack frame for each of the million levels. The trees are destroyed when the test body ends,
  // at the same depth.
  EXPECT_TRUE(equalTrees(tree.node(), same.node()));
  EXPECT_TRUE(compareTrees(tree.node(), same.node()) == 0);
  EXPECT_FALSE(equalTrees(tree.node(), larger.node()));
  EXPECT_FALSE(equalTrees(larger.node(), tree.node()));
  EXPECT_TRUE(compareTrees(tree.node(), larger.node()) < 0);
  EXPECT_TRUE(compareTrees(larger.node(), tree.node()) > 0);
  std::string form = showTree(tree);
  std::string expected = shape.expectedShow();
  EXPECT_EQ(form.size(), expected.size());
  // Compared as a truth value with a short excerpt, so a failure does not print both texts in
  // full.
  EXPECT_TRUE(form == expected) << form.substr(0, 200);
}

// The range excludes its end, so 0 to 3 covers the four shapes; a shape added to the table runs
// only if the end is raised too. Each shape's name becomes part of the test's name and so must
// consist of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Shapes, AbsTAVIKDeep, ::testing::Range<std::size_t>(0, 4),
                         [](const auto& info) { return deepShapes()[info.param].name; });

}  // namespace
