// Inside the scanner: the automaton as data known at compile time (its transitions, packed into
// the tables that Scanner.hpp publishes, and what follows from them), for the scan and the token
// list's fast path, which is specialised on it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "Scanner.hpp"

using tavik::Text;

namespace LexTAVIK::detail {

// For each state: where its row begins in the packed tables, its next state on a byte its row
// does not hold, and what it accepts.
inline constexpr std::array<std::int32_t, scanStates> stateBase = {-8,  -55, -13, -2,
                                                                   -49, 0,   140, -35};
inline constexpr std::array<std::int16_t, scanStates> stateDefault = {-1, -1, -1, -1,
                                                                      -1, -1, -1, -1};
inline constexpr std::array<AcceptKind, scanStates> stateAccept = {AcceptNone,
                                                                   AcceptNone,
                                                                   AcceptNone,
                                                                   AcceptSkip,
                                                                   AcceptAction(actSymbol),
                                                                   AcceptAction(actSymbol),
                                                                   AcceptAction(actIdent),
                                                                   AcceptAction(actInteger)};

// The transitions of the automaton: from `state` on every byte lo to hi, to `target`.
struct Transitions {
  int state;
  int lo;
  int hi;
  int target;
};
inline constexpr Transitions automaton[] = {
    {0, '!', '!', 1},   {0, 0xC3, 0xC3, 2}, {0, 0x09, 0x0D, 3}, {0, ' ', ' ', 3},
    {0, '<', '<', 4},   {0, '>', '>', 4},   {0, '*', '+', 5},   {0, '-', '-', 5},
    {0, '/', '/', 5},   {0, ':', ';', 5},   {0, '=', '=', 5},   {0, '[', '[', 5},
    {0, ']', '^', 5},   {0, 'A', 'Z', 6},   {0, 'a', 'z', 6},   {0, '0', '9', 7},
    {1, '=', '=', 5},   {2, 0x80, 0x96, 6}, {2, 0x98, 0xB6, 6}, {2, 0xB8, 0xBF, 6},
    {3, 0x09, 0x0D, 3}, {3, ' ', ' ', 3},   {4, '=', '=', 5},   {6, '\'', '\'', 6},
    {6, '0', '9', 6},   {6, 'A', 'Z', 6},   {6, '_', '_', 6},   {6, 'a', 'z', 6},
    {6, 0xC3, 0xC3, 2}, {7, '0', '9', 7},
};

struct PackedTables {
  std::array<std::int16_t, scanEntries> check;
  std::array<std::int16_t, scanEntries> table;
  int transitions;            // how many (state, byte) pairs the automaton has
  bool inside;                // every entry lies within the tables
  bool eachEntryClaimedOnce;  // no two transitions claim one entry
};

// Each transition of state s on byte b owns the entry stateBase[s] + b.
constexpr PackedTables packTables() {
  PackedTables packed{};
  packed.check.fill(-1);
  packed.table.fill(0);
  packed.inside = true;
  packed.eachEntryClaimedOnce = true;
  for (const Transitions& t : automaton) {
    for (int byte = t.lo; byte <= t.hi; ++byte) {
      ++packed.transitions;
      int entry = stateBase[t.state] + byte;
      if (entry < 0 || entry >= scanEntries) {
        packed.inside = false;
        continue;
      }
      if (packed.check[entry] != -1) packed.eachEntryClaimedOnce = false;
      packed.check[entry] = static_cast<std::int16_t>(byte);
      packed.table[entry] = static_cast<std::int16_t>(t.target);
    }
  }
  return packed;
}
inline constexpr PackedTables packed = packTables();
static_assert(packed.transitions == 227);
static_assert(packed.inside);
static_assert(packed.eachEntryClaimedOnce, "two transitions claim the same table entry");
static_assert(*std::ranges::max_element(stateBase) + 255 < scanEntries,
              "every row fits, so a lookup needs no upper bound test");

constexpr int transition(int state, int byte) {
  int entry = stateBase[state] + byte;
  if (entry >= 0 && packed.check[entry] == byte) return packed.table[entry];
  return stateDefault[state];
}

// For each state, the ASCII bytes that lead back to it: a run of such characters can be taken
// without a lookup per byte, with the same outcome.
inline constexpr auto asciiSelfLoops = [] {
  std::array<std::array<bool, 128>, scanStates> loops{};
  for (int state = 0; state < scanStates; ++state) {
    for (int byte = 0; byte < 128; ++byte) loops[state][byte] = transition(state, byte) == state;
  }
  return loops;
}();
static_assert(asciiSelfLoops[6]['x'] && asciiSelfLoops[3]['\t'] && !asciiSelfLoops[0]['x']);

// For each state, whether a run of its self-loop can hold a tab or a line feed.
inline constexpr auto selfLoopMovesLines = [] {
  std::array<bool, scanStates> moves{};
  for (int state = 0; state < scanStates; ++state) {
    moves[state] = asciiSelfLoops[state]['\t'] || asciiSelfLoops[state]['\n'];
  }
  return moves;
}();

// Moves the cursor over used-up chunks; false at the end of the text.
inline bool hasChar(TextCursor& cursor) {
  while (cursor.at == cursor.end) {
    if (!cursor.chunk) return false;
    const TextChunks::ChunkPtr& next = cursor.chunk->next();
    if (!next) return false;
    const Text& chars = next->chars();
    cursor = {chars.data(), chars.data() + chars.size(), next.get()};
  }
  return true;
}

// The outcome of a scan from `input` that ended with `match`, as scanNext gives it.
ScanResult resultOf(const ScanInput& input, const MatchResult& match);

}  // namespace LexTAVIK::detail
