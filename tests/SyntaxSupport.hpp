// Helpers of the tests of syntax trees and their readers: which trees show with parentheses as
// fields, and a reader that gives several readings.
#pragma once

#include <cstdint>
#include <optional>

#include "AbsTAVIK.hpp"
#include "ReadForm.hpp"

namespace syntax_support {

using tavik::TextView;

// Constructors with fields, and Ident, are parenthesised as fields; they are never shared
// constants.
inline bool hasFields(const AbsTAVIK::Tree& tree) {
  const AbsTAVIK::KindInfo& k = AbsTAVIK::info(tree.kind());
  return k.arity > 0 || k.leaf != AbsTAVIK::Leaf::None;
}

// Reads one or more lexemes "a"; the value is how many, so a run of n gives n readings.
inline ReadForm::Parses<int> runOfA(int, TextView text, std::size_t pos) {
  ReadForm::Parses<int> parses;
  for (int count = 1;; ++count) {
    std::optional<std::size_t> after = ReadForm::expectName(text, pos, "a");
    if (!after) return parses;
    pos = *after;
    parses.push_back({count, pos});
  }
}

}  // namespace syntax_support
