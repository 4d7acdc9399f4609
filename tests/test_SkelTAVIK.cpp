// The walker skeleton: every case of every walker function reports itself as undefined with the
// plain show form of its argument.
#include "SkelTAVIK.hpp"

#include "ErrMShowRead.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tavik::asciiText;
using tavik::Integer;
using tavik::Text;

namespace {

using namespace AbsTAVIK;
using namespace SkelTAVIK;

Var var(std::u32string_view name) { return IVar(Ident(Text(name))); }
// Wraps n twice, so num(7) shows as EConst (IConst 7).
Exp num(long n) { return EConst(IConst(n)); }

struct WalkCase {
  // The walker runs while the table is being built, so each case holds a finished result and
  // expectUndefined only inspects it.
  ErrM::Err<Result> result;
  std::string shown;  // the plain show form the message must end in
};

void expectUndefined(const std::vector<WalkCase>& cases) {
  for (const WalkCase& c : cases) {
    // A failed assertion returns from this helper, not from the calling test: the remaining cases
    // of the table are skipped, and the message of a result that is not bad is never read.
    ASSERT_TRUE(c.result.isBad()) << c.shown;
    // The whole message is compared, so nothing may stand before the prefix or after the show
    // form. For transOplus(Plus) it is "Undefined case: Plus".
    EXPECT_EQ(c.result.message(), U"Undefined case: " + asciiText(c.shown));
  }
}

// Walkers report the argument they were given and do not descend into it: transOtime(Calc(Minus))
// gives Calc Minus, not the Minus that transOplus would report. The argument is shown at the
// outermost level, so it has no parentheses itself, while a negative field such as -5 does.
TEST(Skeleton, IdentifiersVariablesOperatorsAndConstants) {
  expectUndefined({
      {transIdent(Ident(U"x")), "Ident \"x\""},
      {transIdent(Ident(U"")), "Ident \"\""},
      {transVar(var(U"x")), "IVar (Ident \"x\")"},
      {transOplus(Plus), "Plus"},
      {transOplus(Minus), "Minus"},
      {transOplus(Index), "Index"},
      {transOtime(Calc(Minus)), "Calc Minus"},
      {transOtime(Time), "Time"},
      {transOtime(Div), "Div"},
      {transOtime(Eq), "Eq"},
      {transOtime(Less), "Less"},
      {transOtime(Greater), "Greater"},
      {transOtime(Less_Eq), "Less_Eq"},
      {transOtime(Greater_Eq), "Greater_Eq"},
      {transOtime(Not_Eq), "Not_Eq"},
      {transConst(IConst(-5)), "IConst (-5)"},
      {transLabel(ELabel(7)), "ELabel 7"},
  });
}

TEST(Skeleton, ExpressionsStepsAndBlocks) {
  // The smallest block, reused wherever a case needs one. It shows as Sstep Skip when it is the
  // argument and as (Sstep Skip) when it is a field.
  const Blk skip = Sstep(Skip);
  expectUndefined({
      {transExp(num(7)), "EConst (IConst 7)"},
      {transExp(EVar(Ident(U"i"))), "EVar (Ident \"i\")"},
      {transExp(EVar_List(var(U"a"), num(1))),
       "EVar_List (IVar (Ident \"a\")) (EConst (IConst 1))"},
      {transExp(EExp(num(1), Calc(Plus), num(2))),
       "EExp (EConst (IConst 1)) (Calc Plus) (EConst (IConst 2))"},
      {transExp(ETop(var(U"s"))), "ETop (IVar (Ident \"s\"))"},
      {transExp(EEmpty(var(U"s"))), "EEmpty (IVar (Ident \"s\"))"},
      {transStep(Oplus_Eq(var(U"x"), Plus, num(1))),
       "Oplus_Eq (IVar (Ident \"x\")) Plus (EConst (IConst 1))"},
      {transStep(OPlus_Eq_List(var(U"x"), num(1), Index, num(2))),
       "OPlus_Eq_List (IVar (Ident \"x\")) (EConst (IConst 1)) Index (EConst (IConst 2))"},
      {transStep(Push(var(U"x"), var(U"s"))), "Push (IVar (Ident \"x\")) (IVar (Ident \"s\"))"},
      {transStep(Pop(var(U"x"), var(U"s"))), "Pop (IVar (Ident \"x\")) (IVar (Ident \"s\"))"},
      {transStep(Skip), "Skip"},
      {transBlk(skip), "Sstep Skip"},
      {transBlk(Sif(num(1), skip, skip, num(0))),
       "Sif (EConst (IConst 1)) (Sstep Skip) (Sstep Skip) (EConst (IConst 0))"},
      {transBlk(Sblk(skip, skip)), "Sblk (Sstep Skip) (Sstep Skip)"},
      {transBlk(Sfrom(num(1), skip, skip, num(0))),
       "Sfrom (EConst (IConst 1)) (Sstep Skip) (Sstep Skip) (EConst (IConst 0))"},
      {transTAV(ETAV(skip)), "ETAV (Sstep Skip)"},
  });
}

TEST(Skeleton, FlowchartParts) {
  const Label one = ELabel(1);
  // Used both as an argument and inside Ik2, so the cases cover it without and with parentheses.
  // Rentry, Rexit and Ik1 have no fields and stay bare even as fields.
  const Ikblk block = Rblk1(one, Rentry, Rexit);
  expectUndefined({
      {transJump(Rgoto(one)), "Rgoto (ELabel 1)"},
      {transJump(Rif(num(1), one, ELabel(2))), "Rif (EConst (IConst 1)) (ELabel 1) (ELabel 2)"},
      {transJump(Rexit), "Rexit"},
      {transFrom(Rfrom(one)), "Rfrom (ELabel 1)"},
      {transFrom(Rfi(num(1), one, ELabel(2))), "Rfi (EConst (IConst 1)) (ELabel 1) (ELabel 2)"},
      {transFrom(Rentry), "Rentry"},
      {transIkblk(block), "Rblk1 (ELabel 1) Rentry Rexit"},
      {transIkblk(Rblk2(one, Rentry, Skip, Rgoto(one))),
       "Rblk2 (ELabel 1) Rentry Skip (Rgoto (ELabel 1))"},
      {transIk(Ik1), "Ik1"},
      {transIk(Ik2(block, Ik1)), "Ik2 (Rblk1 (ELabel 1) Rentry Rexit) Ik1"},
  });
}

TEST(Skeleton, FailureOfAnyShowableValue) {
  // A show operation passed to failure replaces the show form entirely: 3 becomes three hash signs
  // and no digit appears.
  auto hashes = [](const Integer& n) { return std::string(n.get_ui(), '#'); };
  EXPECT_EQ(failure(Integer(3), hashes), ErrM::Err<Result>::Bad(U"Undefined case: ###"));
  // Without a show operation, the value's own.
  EXPECT_EQ(failure(Integer(-5)), ErrM::Err<Result>::Bad(U"Undefined case: -5"));
  EXPECT_EQ(failure(Text(U"q")), ErrM::Err<Result>::Bad(U"Undefined case: \"q\""));
  EXPECT_EQ(failure(Calc(Plus)), ErrM::Err<Result>::Bad(U"Undefined case: Calc Plus"));
  // The value shown may itself be an Err. Even an Ok one gives a Bad result, with Ok (-1) as mere
  // text in the message.
  EXPECT_EQ(failure(ErrM::Err<Integer>::Ok(-1)),
            ErrM::Err<Result>::Bad(U"Undefined case: Ok (-1)"));
}

TEST(Skeleton, MessageHoldsTheWholeShowFormOfADeepTree) {
  // Deep enough that a walker or show form using a stack frame for each level would be likely to
  // exhaust the call stack.
  constexpr int deep = 1'000'000;
  Blk run = Sstep(Skip);
  // Each round makes the tree so far the second field of a new Sblk, so the depth grows by one
  // each time and the nesting is all on the right.
  for (int i = 0; i < deep; ++i) run = Sblk(Sstep(Skip), run);
  ErrM::Err<Result> result = transBlk(run);
  ASSERT_TRUE(result.isBad());
  // Each level adds 20 characters to the 10 of Sstep Skip, about 20 million in all, so the
  // expected text is taken from show. Equality means that the message is neither cut short nor
  // abbreviated.
  EXPECT_EQ(result.message(), U"Undefined case: " + asciiText(show(run)));
}

}  // namespace
