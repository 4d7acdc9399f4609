// The parse tables of TAVIK, generated at build time by tools/lalrgen from Grammar.hpp, and the
// encoding of their actions.
//
// Each table is an array of signed 16-bit entries stored as bytes, low byte first; entry i is read
// with indexShortOffAddr. Lookups:
//   action (s, t): k = actionOffsets[s] + t; packedTable[k] if k >= 0 and checkTable[k] == t,
//                  else defaultActions[s]. Every k stays inside the tables for every terminal t.
//   goto (s, A):   packedTable[gotoOffsets[s] + A], unchecked; asked only for gotos that exist.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace ParTAVIK {

extern const std::uint8_t actionOffsets[];   // stateCount entries
extern const std::uint8_t gotoOffsets[];     // stateCount entries
extern const std::uint8_t defaultActions[];  // stateCount entries
extern const std::uint8_t checkTable[];      // slotCount entries: terminal, nonterminal or -1
extern const std::uint8_t packedTable[];     // slotCount entries: action or goto target
extern const int stateCount;
extern const int slotCount;

// Entry i of a table.
inline int indexShortOffAddr(const std::uint8_t* table, int i) {
  if constexpr (std::endian::native == std::endian::little) {
    std::int16_t entry;
    std::memcpy(&entry, table + 2 * i, sizeof entry);
    return entry;
  } else {
    return static_cast<std::int16_t>(table[2 * i] | table[2 * i + 1] << 8);
  }
}

// Actions: n > 0 shifts and goes to state n - 1; -1 accepts; 0 fails; -(r + 1) reduces by rule r.
inline constexpr int acceptAction = -1;
inline constexpr int errorAction = 0;
constexpr int shiftAction(int target) { return target + 1; }
constexpr int reduceAction(int rule) { return -(rule + 1); }
constexpr bool isShift(int action) { return action > 0; }
constexpr bool isReduce(int action) { return action < -1; }
constexpr int shiftTarget(int action) { return action - 1; }
constexpr int reducedRule(int action) { return -(action + 1); }

}  // namespace ParTAVIK
