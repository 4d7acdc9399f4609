/*
 * Compresses the per-state action and goto lists into one pair of parallel arrays reached through
 * an offset per state. pack gathers the distinct rows, hands them one by one to a single Packer
 * and records each offset for all states that share the row. Each placement takes slots from the
 * ones after it, so the row order determines the result. The finished tables are narrowed to 16
 * bits, and a value that does not fit raises GrammarError.
 */
#include "Packing.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <tuple>

namespace Lalrgen {

namespace {

using Entries = std::vector<std::pair<int, int>>;  // (symbol, value), by ascending symbol

struct Row {
  bool isAction;
  Entries entries;
  std::vector<int> states;  // every state whose row this is
};

class Packer {
 public:
  // Places the row at the lowest free offset and returns it.
  int place(const Row& row) {
    // An action row starts at 1, so offset + terminal is never negative. A goto row may start
    // below zero: with first column 5 it tries offset -5, which puts that entry in slot 0. Rows
    // must not be empty, as front() is read.
    int offset = row.isAction ? 1 : -row.entries.front().first;
    while (!fits(row.entries, offset)) ++offset;
    usedOffsets_.insert(offset);
    for (auto [symbol, value] : row.entries) {
      auto slot = static_cast<std::size_t>(offset + symbol);
      if (slot >= check_.size()) {
        check_.resize(slot + 1, -1);
        value_.resize(slot + 1, 0);
      }
      check_[slot] = symbol;
      value_[slot] = value;
    }
    return offset;
  }

  std::vector<int> check() const { return check_; }
  std::vector<int> value() const { return value_; }

 private:
  bool fits(const Entries& entries, int offset) const {
    // Rows with only column 1 and only column 4 could both sit at offset 3 without overlapping,
    // but each would then find the other's entry.
    if (usedOffsets_.contains(offset)) return false;
    return std::all_of(entries.begin(), entries.end(), [&](const std::pair<int, int>& e) {
      auto slot = static_cast<std::size_t>(offset + e.first);
      return slot >= check_.size() || check_[slot] == -1;
    });
  }

  std::vector<int> check_;
  std::vector<int> value_;
  std::set<int> usedOffsets_{0};  // 0: the states without entries of their own
};

// One row per distinct non-empty entry list, action rows and goto rows apart.
std::vector<Row> distinctRows(const Automaton& automaton) {
  std::map<std::pair<bool, Entries>, std::vector<int>> statesOf;
  for (int s = 0; s < static_cast<int>(automaton.states.size()); ++s) {
    const State& state = automaton.states[s];
    if (!state.entries.empty()) statesOf[{true, state.entries}].push_back(s);
    if (!state.gotos.empty()) statesOf[{false, state.gotos}].push_back(s);
  }
  std::vector<Row> rows;
  for (auto& [key, states] : statesOf) rows.push_back(Row{key.first, key.second, states});
  // Largest rows first; then action rows, then by first state, so the placement is reproducible.
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    // Swapping a and b in the first two places sorts those descending. Two rows of one kind never
    // share a first state, so there are no ties.
    return std::tuple(b.entries.size(), b.isAction, a.states.front()) <
           std::tuple(a.entries.size(), a.isAction, b.states.front());
  });
  return rows;
}

std::vector<std::int16_t> narrow(const std::vector<int>& values) {
  std::vector<std::int16_t> out;
  for (int v : values) {
    if (v < std::numeric_limits<std::int16_t>::min() ||
        v > std::numeric_limits<std::int16_t>::max()) {
      throw GrammarError("table entry " + std::to_string(v) + " does not fit in 16 bits");
    }
    out.push_back(static_cast<std::int16_t>(v));
  }
  return out;
}

}  // namespace

PackedTables pack(const Automaton& automaton, int terminalCount) {
  std::size_t stateCount = automaton.states.size();
  std::vector<int> actionOffsets(stateCount, 0);
  std::vector<int> gotoOffsets(stateCount, 0);
  std::vector<int> defaults;
  for (const State& state : automaton.states) defaults.push_back(state.defaultAction);

  Packer packer;
  int slotCount = 0;
  for (const Row& row : distinctRows(automaton)) {
    int offset = packer.place(row);
    for (int s : row.states) (row.isAction ? actionOffsets : gotoOffsets)[s] = offset;
    // An action lookup reads terminalCount slots from its offset.
    if (row.isAction) slotCount = std::max(slotCount, offset + terminalCount);
  }
  std::vector<int> check = packer.check();
  std::vector<int> value = packer.value();
  slotCount = std::max(slotCount, static_cast<int>(check.size()));
  // An action row at offset 10 with 30 terminals needs 40 slots even if its last entry is in slot
  // 15; the added checks of -1 match no symbol.
  check.resize(slotCount, -1);
  value.resize(slotCount, 0);
  return PackedTables{narrow(actionOffsets), narrow(gotoOffsets), narrow(defaults), narrow(check),
                      narrow(value)};
}

}  // namespace Lalrgen
