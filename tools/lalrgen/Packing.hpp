// Packing of the action and goto rows of an automaton into one offset/check/value array.
//
// Rows are placed largest first, each at the lowest offset where all its slots are free and that
// no other row uses (first fit); rows with identical entries share one offset. Since no two
// different rows share an offset, a slot reached from offset o with symbol x carries a check equal
// to x only when it belongs to the row at o, so every lookup of a missing entry falls back to the
// default. Offset 0 is kept for the states without entries of their own; no other row uses it,
// so no slot k below the terminal count carries the check k.
#pragma once

#include <cstdint>
#include <vector>

#include "Automaton.hpp"

namespace Lalrgen {

struct PackedTables {
  std::vector<std::int16_t> actionOffsets;
  std::vector<std::int16_t> gotoOffsets;
  std::vector<std::int16_t> defaultActions;
  std::vector<std::int16_t> checkTable;
  std::vector<std::int16_t> packedTable;
};

PackedTables pack(const Automaton& automaton, int terminalCount);

}  // namespace Lalrgen
