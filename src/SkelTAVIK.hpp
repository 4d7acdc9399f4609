// The skeleton of a tree walker: one function per syntax type, each with one case per
// constructor. Every case still reports itself as undefined, with the show form of its argument;
// fill a case in by replacing its `failure` with real code, calling the walker functions of the
// fields' types where needed.
#pragma once

#include <string>
#include <variant>

#include "AbsTAVIK.hpp"
#include "ErrM.hpp"
#include "ShowForm.hpp"
#include "Text.hpp"

namespace SkelTAVIK {

using tavik::asciiText;

// The success value of the walker results; the skeleton never builds one.
using Result = std::monostate;

namespace detail {
// The value's own plain show form: that of its module, found by argument-dependent lookup, or one
// of the basic kinds'.
struct ShowOwn {
  template <class T>
  std::string operator()(const T& value) const {
    using ShowForm::show;
    return show(value);
  }
};
}  // namespace detail

// `Bad` of "Undefined case: " and the plain show form of the value, made by `show` (value ->
// show form), by default the value's own.
template <class T, class Show = detail::ShowOwn>
ErrM::Err<Result> failure(const T& value, const Show& show = {}) {
  std::string form = show(value);
  return ErrM::Err<Result>::Bad(U"Undefined case: " + asciiText(form));
}

ErrM::Err<Result> transIdent(const AbsTAVIK::Ident& x);
ErrM::Err<Result> transVar(const AbsTAVIK::Var& x);
ErrM::Err<Result> transOplus(const AbsTAVIK::Oplus& x);
ErrM::Err<Result> transOtime(const AbsTAVIK::Otime& x);
ErrM::Err<Result> transConst(const AbsTAVIK::Const& x);
ErrM::Err<Result> transExp(const AbsTAVIK::Exp& x);
ErrM::Err<Result> transStep(const AbsTAVIK::Step& x);
ErrM::Err<Result> transBlk(const AbsTAVIK::Blk& x);
ErrM::Err<Result> transTAV(const AbsTAVIK::TAV& x);
ErrM::Err<Result> transLabel(const AbsTAVIK::Label& x);
ErrM::Err<Result> transJump(const AbsTAVIK::Jump& x);
ErrM::Err<Result> transFrom(const AbsTAVIK::From& x);
ErrM::Err<Result> transIkblk(const AbsTAVIK::Ikblk& x);
ErrM::Err<Result> transIk(const AbsTAVIK::Ik& x);

}  // namespace SkelTAVIK
