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

template <class T>
using Readings = ReadForm::Readings<T>;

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

// 1. The readings of a value at a context precedence, each with the text left after it.
template <SyntaxType T>
Readings<T> readsPrec(int prec, const Text& text) {
  return ReadForm::readsPrecWith(readPrecAt<T>, prec, text);
}
// 2. The readings of a list of values ("[", elements separated by ",", "]").
template <SyntaxType T>
Readings<std::vector<T>> readList(const Text& text) {
  return ReadForm::readListWith(readPrecAt<T>, text);
}
// 3. The list reader at a context precedence.
template <SyntaxType T>
Readings<std::vector<T>> readListPrec(int prec, const Text& text) {
  return ReadForm::readListPrecWith(readPrecAt<T>, prec, text);
}
// 4. The value of the one reading that leaves only white space; `Bad` when there is none.
template <SyntaxType T>
ErrM::Err<T> readWhole(const Text& text) {
  return ReadForm::readWholeWith(readPrecAt<T>, text);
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
