/*
 * Picks a case by the constructor tag of one syntax value and returns the `Bad` result that
 * `failure` builds from that whole value. Where a constructor has fields, its case first takes
 * them apart through the matching accessor, so they are in scope by name, but the result doesn't
 * depend on them. None of the walker functions calls another, so a call ends at the node it was
 * given. They share no state and may be called in any order. A tag that matches no case falls out
 * of the switch and ends in an exception instead of a `Bad`.
 */
#include "SkelTAVIK.hpp"

#include <stdexcept>

namespace SkelTAVIK {

using tavik::SharedText;

using tavik::Integer;
using tavik::Text;

using namespace AbsTAVIK;
using ErrM::Err;

namespace {

// Being `[[noreturn]]`, it can stand as the last statement of a function that returns a value. The
// switches have no default label, so a compiler that checks enum switches can report a constructor
// without a case.
[[noreturn]] void noSuchConstructor() { throw std::logic_error("syntax tree of no constructor"); }

}  // namespace

// An identifier is read directly through `text()`, with no constructor tag to switch on.
Err<Result> transIdent(const Ident& x) {
  [[maybe_unused]] const SharedText& text = x.text();
  return failure(x);
}

Err<Result> transVar(const Var& x) {
  switch (x.ctor()) {
    case Var::Ctor::IVar: {
      // Plain `auto` binds the names to a copy of whatever the accessor returns, and the attribute
      // covers all names of the binding.
      [[maybe_unused]] auto [ident] = x.asIVar();
      return failure(x);
    }
  }
  noSuchConstructor();
}

Err<Result> transOplus(const Oplus& x) {
  switch (x.ctor()) {
    case Oplus::Ctor::Plus:
      return failure(x);
    case Oplus::Ctor::Minus:
      return failure(x);
    case Oplus::Ctor::Index:
      return failure(x);
  }
  noSuchConstructor();
}

Err<Result> transOtime(const Otime& x) {
  switch (x.ctor()) {
    case Otime::Ctor::Calc: {
      // The only constructor of this type whose case takes out a field.
      [[maybe_unused]] auto [op] = x.asCalc();
      return failure(x);
    }
    case Otime::Ctor::Time:
      return failure(x);
    case Otime::Ctor::Div:
      return failure(x);
    case Otime::Ctor::Eq:
      return failure(x);
    case Otime::Ctor::Less:
      return failure(x);
    case Otime::Ctor::Greater:
      return failure(x);
    case Otime::Ctor::Less_Eq:
      return failure(x);
    case Otime::Ctor::Greater_Eq:
      return failure(x);
    case Otime::Ctor::Not_Eq:
      return failure(x);
  }
  noSuchConstructor();
}

Err<Result> transConst(const Const& x) {
  switch (x.ctor()) {
    case Const::Ctor::IConst: {
      [[maybe_unused]] const Integer& value = x.asIConst();
      return failure(x);
    }
  }
  noSuchConstructor();
}

Err<Result> transExp(const Exp& x) {
  switch (x.ctor()) {
    case Exp::Ctor::EConst: {
      [[maybe_unused]] auto [constant] = x.asEConst();
      return failure(x);
    }
    case Exp::Ctor::EVar: {
      [[maybe_unused]] auto [ident] = x.asEVar();
      return failure(x);
    }
    case Exp::Ctor::EVar_List: {
      [[maybe_unused]] auto [var, index] = x.asEVar_List();
      return failure(x);
    }
    case Exp::Ctor::EExp: {
      // Names are bound by position: swapping two of them still compiles when their fields have
      // the same type.
      [[maybe_unused]] auto [left, op, right] = x.asEExp();
      return failure(x);
    }
    case Exp::Ctor::ETop: {
      [[maybe_unused]] auto [var] = x.asETop();
      return failure(x);
    }
    case Exp::Ctor::EEmpty: {
      [[maybe_unused]] auto [var] = x.asEEmpty();
      return failure(x);
    }
  }
  noSuchConstructor();
}

Err<Result> transStep(const Step& x) {
  switch (x.ctor()) {
    case Step::Ctor::Oplus_Eq: {
      [[maybe_unused]] auto [var, op, value] = x.asOplus_Eq();
      return failure(x);
    }
    // The capital P belongs to this constructor's name, unlike in `Oplus_Eq`.
    case Step::Ctor::OPlus_Eq_List: {
      [[maybe_unused]] auto [var, index, op, value] = x.asOPlus_Eq_List();
      return failure(x);
    }
    case Step::Ctor::Push: {
      [[maybe_unused]] auto [value, stack] = x.asPush();
      return failure(x);
    }
    case Step::Ctor::Pop: {
      [[maybe_unused]] auto [value, stack] = x.asPop();
      return failure(x);
    }
    // Even a step without fields gives `Bad`, not success.
    case Step::Ctor::Skip:
      return failure(x);
  }
  noSuchConstructor();
}

Err<Result> transBlk(const Blk& x) {
  switch (x.ctor()) {
    case Blk::Ctor::Sstep: {
      [[maybe_unused]] auto [step] = x.asSstep();
      return failure(x);
    }
    case Blk::Ctor::Sif: {
      // The assertion comes last here, but first in `Sfrom`, where the condition is last.
      [[maybe_unused]] auto [condition, thenBlk, elseBlk, assertion] = x.asSif();
      return failure(x);
    }
    case Blk::Ctor::Sblk: {
      [[maybe_unused]] auto [first, second] = x.asSblk();
      return failure(x);
    }
    case Blk::Ctor::Sfrom: {
      [[maybe_unused]] auto [assertion, doBlk, loopBlk, condition] = x.asSfrom();
      return failure(x);
    }
  }
  noSuchConstructor();
}

Err<Result> transTAV(const TAV& x) {
  switch (x.ctor()) {
    case TAV::Ctor::ETAV: {
      [[maybe_unused]] auto [blk] = x.asETAV();
      return failure(x);
    }
  }
  noSuchConstructor();
}

Err<Result> transLabel(const Label& x) {
  switch (x.ctor()) {
    case Label::Ctor::ELabel: {
      // The accessor gives the number itself, so it is bound by reference and not taken apart.
      [[maybe_unused]] const Integer& value = x.asELabel();
      return failure(x);
    }
  }
  noSuchConstructor();
}

Err<Result> transJump(const Jump& x) {
  switch (x.ctor()) {
    case Jump::Ctor::Rgoto: {
      [[maybe_unused]] auto [label] = x.asRgoto();
      return failure(x);
    }
    case Jump::Ctor::Rif: {
      [[maybe_unused]] auto [condition, thenLabel, elseLabel] = x.asRif();
      return failure(x);
    }
    case Jump::Ctor::Rexit:
      return failure(x);
  }
  noSuchConstructor();
}

Err<Result> transFrom(const From& x) {
  switch (x.ctor()) {
    case From::Ctor::Rfrom: {
      [[maybe_unused]] auto [label] = x.asRfrom();
      return failure(x);
    }
    case From::Ctor::Rfi: {
      [[maybe_unused]] auto [assertion, thenLabel, elseLabel] = x.asRfi();
      return failure(x);
    }
    case From::Ctor::Rentry:
      return failure(x);
  }
  noSuchConstructor();
}

Err<Result> transIkblk(const Ikblk& x) {
  switch (x.ctor()) {
    case Ikblk::Ctor::Rblk1: {
      [[maybe_unused]] auto [label, from, jump] = x.asRblk1();
      return failure(x);
    }
    case Ikblk::Ctor::Rblk2: {
      // The step sits before the jump, which moves from third place in `Rblk1` to fourth.
      [[maybe_unused]] auto [label, from, step, jump] = x.asRblk2();
      return failure(x);
    }
  }
  noSuchConstructor();
}

Err<Result> transIk(const Ik& x) {
  switch (x.ctor()) {
    case Ik::Ctor::Ik1:
      return failure(x);
    case Ik::Ctor::Ik2: {
      // `rest` is bound but not walked, so one call gives a single `Bad` whatever follows `blk`.
      [[maybe_unused]] auto [blk, rest] = x.asIk2();
      return failure(x);
    }
  }
  noSuchConstructor();
}

}  // namespace SkelTAVIK
