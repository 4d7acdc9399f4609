// The LALR(1) automaton of a grammar: states, actions after conflict resolution, default
// reductions and gotos.
#pragma once

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Grammar.hpp"

namespace Lalrgen {

// A grammar as the generator sees it. Rules 0 to entryCount - 1 are start rules: rule i has start
// symbol nonterminalCount + i on the left and is entered from start state i.
struct GrammarSpec {
  int terminalCount;
  int nonterminalCount;  // the goto columns; start symbols come after them
  int entryCount;
  int endTerminal;
  std::span<const Grammar::Rule> rules;
  std::span<const Grammar::ShiftPreference> shiftPreferences;
  std::span<const std::string_view> terminalNames;
  std::span<const std::string_view> nonterminalNames;
  // A rule whose first item forms a state of its own, numbered right after the start states and
  // entered by no transition.
  std::optional<int> detachedRule;
};

// The grammar of TAVIK, with state 13 as the detached state of Ident -> . identifier.
GrammarSpec tavikGrammar();

// Raised for a conflict that the grammar does not settle, or for an unexpected count of settled
// ones.
class GrammarError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A shift-reduce conflict settled by the shift.
struct Conflict {
  int state;
  int terminal;
  int shiftTarget;
  int rule;
};

struct State {
  std::vector<int> actions;                  // per terminal, after conflict resolution
  int defaultAction;                         // the reduction on the most terminals, else 0
  std::vector<std::pair<int, int>> entries;  // (terminal, action) not covered by the default
  std::vector<std::pair<int, int>> gotos;    // (nonterminal, target state)
  std::vector<std::pair<int, int>> items;    // the kernel: (rule, dot)
};

struct Automaton {
  std::vector<State> states;
  std::vector<Conflict> resolved;
};

// Builds the automaton, or raises GrammarError.
Automaton buildAutomaton(const GrammarSpec& grammar);

}  // namespace Lalrgen
