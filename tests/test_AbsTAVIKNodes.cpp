// The node level of the syntax trees: fields kept in order, the shared constants of the
// constructors without fields, makeTree, and long chains built and freed without recursion.
#include <gtest/gtest.h>

#include "AbsTAVIK.hpp"

namespace {

using namespace AbsTAVIK;

TEST(AbsTAVIKNodes, ConstructorsKeepTheirFieldsInOrder) {
  Exp e = EExp(EVar(Ident(U"x")), Calc(Minus), EConst(IConst(Integer(-5))));
  ASSERT_EQ(e.ctor(), Exp::Ctor::EExp);
  EXPECT_EQ(e.index(), 3u);
  auto [left, op, right] = e.asEExp();
  EXPECT_EQ(left.ctor(), Exp::Ctor::EVar);
  EXPECT_EQ(std::get<0>(left.asEVar()).text(), U"x");
  EXPECT_EQ(op.ctor(), Otime::Ctor::Calc);
  EXPECT_EQ(std::get<0>(op.asCalc()).ctor(), Oplus::Ctor::Minus);
  EXPECT_EQ(std::get<0>(right.asEConst()).asIConst(), -5);
}

TEST(AbsTAVIKNodes, NullaryConstructorsAreSharedConstants) {
  struct Case {
    const Tree& value;
    Sort sort;
    std::size_t index;
  };
  const Case cases[] = {
      {Plus, Sort::Oplus, 0},       {Minus, Sort::Oplus, 1},   {Index, Sort::Oplus, 2},
      {Time, Sort::Otime, 1},       {Div, Sort::Otime, 2},     {Eq, Sort::Otime, 3},
      {Less, Sort::Otime, 4},       {Greater, Sort::Otime, 5}, {Less_Eq, Sort::Otime, 6},
      {Greater_Eq, Sort::Otime, 7}, {Not_Eq, Sort::Otime, 8},  {Skip, Sort::Step, 4},
      {Rexit, Sort::Jump, 2},       {Rentry, Sort::From, 2},   {Ik1, Sort::Ik, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.sort(), c.sort) << info(c.value.kind()).name;
    EXPECT_EQ(c.value.index(), c.index) << info(c.value.kind()).name;
  }
  Step copy = Skip;
  EXPECT_EQ(copy.node(), Skip.node());
}

TEST(AbsTAVIKNodes, MakeTreeBuildsEveryKindWithoutALeaf) {
  Tree fields[] = {EVar(Ident(U"x")), Plus};
  EXPECT_THROW(makeTree(Kind::Sblk, fields), std::logic_error);
  // A constructor without fields gives its shared constant.
  for (const Tree* constant :
       std::initializer_list<const Tree*>{&Plus, &Time, &Not_Eq, &Skip, &Rexit, &Rentry, &Ik1}) {
    EXPECT_EQ(makeTree(constant->kind(), nullptr).node(), constant->node())
        << info(constant->kind()).name;
  }
  // Texts and integers cannot be handed in as subtrees.
  for (Kind leaf : {Kind::Ident, Kind::IConst, Kind::ELabel}) {
    EXPECT_THROW(makeTree(leaf, nullptr), std::logic_error) << info(leaf).name;
  }
}

TEST(AbsTAVIKNodes, DeepChainsAreBuiltAndFreedWithoutRecursion) {
  Blk run = Sstep(Skip);
  for (int i = 0; i < 1'000'000; ++i) run = Sblk(Sstep(Skip), run);
  Ik chart = Ik1;
  for (int i = 0; i < 1'000'000; ++i) chart = Ik2(Rblk1(ELabel(i), Rentry, Rexit), chart);
  Exp chain = EVar(Ident(U"x"));
  for (int i = 0; i < 1'000'000; ++i) chain = EExp(chain, Time, EConst(IConst(i)));
  EXPECT_EQ(run.ctor(), Blk::Ctor::Sblk);
  EXPECT_EQ(chart.ctor(), Ik::Ctor::Ik2);
  EXPECT_EQ(chain.ctor(), Exp::Ctor::EExp);
}

}  // namespace
