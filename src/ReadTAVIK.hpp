// Reading the show form of the fourteen syntax types: the four entry operations of every type.
//
// Every alternative of a syntax type begins with its own name lexeme, and every field reader is
// deterministic, so a syntax type has at most one reading at a position. The reader uses that:
// it reads a tree in one pass with an explicit stack of the constructors and parentheses still
// open, so show forms nested millions of levels deep are read in linear time.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "AbsTAVIK.hpp"
#include "ErrM.hpp"
#include "ReadForm.hpp"

namespace AbsTAVIK {

// The reading of a tree of the sort at `pos`, at the context precedence, if there is one.
std::optional<ReadForm::Parse<Tree>> readTree(Sort sort, int prec, TextView text, std::size_t pos);

// The reader of a syntax type.
template <SyntaxType T>
ReadForm::Parses<T> readPrecAt(int prec, TextView text, std::size_t pos) {
  ReadForm::Parses<T> parses;
  if (auto tree = readTree(T::sortOf, prec, text, pos)) {
    parses.push_back({T::fromTree(std::move(tree->value)), tree->end});
  }
  return parses;
}

}  // namespace AbsTAVIK

namespace ReadForm {
template <AbsTAVIK::SyntaxType T>
struct ReaderOf<T> {
  static Parses<T> read(int prec, TextView text, std::size_t pos) {
    return AbsTAVIK::readPrecAt<T>(prec, text, pos);
  }
};
}  // namespace ReadForm

namespace AbsTAVIK {
// The entry operations of every readable type, here for the syntax types:
//   readsPrec<T>(prec, text)     the readings at a context precedence, each with the text left
//   readList<T>(text)            the readings of a list ("[", elements separated by ",", "]")
//   readListPrec<T>(prec, text)  the list reader at a context precedence
//   readWhole<T>(text)           the value of the one reading that leaves only white space, or
//                                `Bad` when there is none or more than one
using ReadForm::Readings;
using ReadForm::readList;
using ReadForm::readListPrec;
using ReadForm::readsPrec;
using ReadForm::readWhole;
}  // namespace AbsTAVIK
