// The node level of the syntax trees: fields kept in order, the shared constants of the
// constructors without fields, makeTree, and long chains built and freed without recursion.
#include <gtest/gtest.h>

#include <array>
#include <utility>

#include "AbsTAVIK.hpp"

using tavik::Integer;

namespace {

using namespace AbsTAVIK;

TEST(AbsTAVIKNodes, ConstructorsKeepTheirFieldsInOrder) {
  Exp e = EExp(EVar(Ident(U"x")), Calc(Minus), EConst(IConst(Integer(-5))));
  ASSERT_EQ(e.ctor(), Exp::Ctor::EExp);
  // Indexes count from 0 within a sort, so 3 is the fourth constructor of Exp.
  EXPECT_EQ(e.index(), 3u);
  auto [left, op, right] = e.asEExp();
  EXPECT_EQ(left.ctor(), Exp::Ctor::EVar);
  EXPECT_EQ(std::get<0>(left.asEVar()).text(), U"x");
  EXPECT_EQ(op.ctor(), Otime::Ctor::Calc);
  EXPECT_EQ(std::get<0>(op.asCalc()).ctor(), Oplus::Ctor::Minus);
  EXPECT_EQ(std::get<0>(right.asEConst()).asIConst(), -5);
}

// Every constructor without fields or a leaf is one shared constant, never counted, of the
// constructor's sort and with its place among the constructors of that sort as its index; the
// named constants are these.
TEST(AbsTAVIKNodes, NullaryConstructorsAreSharedConstants) {
  std::array<std::size_t, sortCount> ofSort{};
  for (std::size_t k = 0; k < kindCount; ++k) {
    const KindInfo& row = kindInfos[k];
    std::size_t place = ofSort[static_cast<std::size_t>(row.sort)]++;
    if (row.arity > 0 || row.leaf != Leaf::None) continue;
    Tree constant = makeTree(static_cast<Kind>(k), nullptr);
    EXPECT_EQ(makeTree(static_cast<Kind>(k), nullptr).node(), constant.node()) << row.name;
    EXPECT_TRUE(isImmortal(constant.node())) << row.name;
    EXPECT_EQ(constant.sort(), row.sort) << row.name;
    EXPECT_EQ(constant.index(), place) << row.name;
  }
  const std::pair<const Tree&, Kind> named[] = {
      {Plus, Kind::Plus},       {Minus, Kind::Minus},
      {Index, Kind::Index},     {Time, Kind::Time},
      {Div, Kind::Div},         {Eq, Kind::Eq},
      {Less, Kind::Less},       {Greater, Kind::Greater},
      {Less_Eq, Kind::Less_Eq}, {Greater_Eq, Kind::Greater_Eq},
      {Not_Eq, Kind::Not_Eq},   {Skip, Kind::Skip},
      {Rexit, Kind::Rexit},     {Rentry, Kind::Rentry},
      {Ik1, Kind::Ik1},
  };
  for (const auto& [constant, kind] : named) {
    EXPECT_EQ(constant.kind(), kind) << info(kind).name;
    EXPECT_EQ(constant.node(), makeTree(kind, nullptr).node()) << info(kind).name;
  }
  Step copy = Skip;
  EXPECT_EQ(copy.node(), Skip.node());
}

TEST(AbsTAVIKNodes, MakeTreeBuildsEveryKindWithoutALeaf) {
  // Sblk takes a step and a block, so an expression and an operator are the right number of fields
  // but of the wrong sorts.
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
  // Each turn makes the previous chain a field of the new node. A release that called itself once
  // per level would exhaust the stack when these variables go out of scope, after the expectations
  // have run.
  for (int i = 0; i < 1'000'000; ++i) run = Sblk(Sstep(Skip), run);
  Ik chart = Ik1;
  for (int i = 0; i < 1'000'000; ++i) chart = Ik2(Rblk1(ELabel(i), Rentry, Rexit), chart);
  Exp chain = EVar(Ident(U"x"));
  // Here the chain grows through the first field, whereas the two loops above grow through the
  // last one.
  for (int i = 0; i < 1'000'000; ++i) chain = EExp(chain, Time, EConst(IConst(i)));
  EXPECT_EQ(run.ctor(), Blk::Ctor::Sblk);
  EXPECT_EQ(chart.ctor(), Ik::Ctor::Ik2);
  EXPECT_EQ(chain.ctor(), Exp::Ctor::EExp);
}

}  // namespace
