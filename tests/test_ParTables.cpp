// Properties of the generated parse tables: the automaton they encode, the settled conflicts, the
// default reductions and every condition the packing must meet for the unchecked lookups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Automaton.hpp"
#include "Grammar.hpp"
#include "ParTables.hpp"

namespace {

using namespace ParTAVIK;
using AbsTAVIK::Kind;
using Grammar::NT;

constexpr int terminals = Grammar::terminalCount;
constexpr int nonterminals = Grammar::nonterminalCount;

// These five wrappers read the packed tables without a bounds check. The caller must keep the
// state below stateCount and the slot inside the table.
int actionOffset(int s) { return indexShortOffAddr(actionOffsets, s); }
int gotoOffset(int s) { return indexShortOffAddr(gotoOffsets, s); }
int defaultOf(int s) { return indexShortOffAddr(defaultActions, s); }
int check(int k) { return indexShortOffAddr(checkTable, k); }
int packed(int k) { return indexShortOffAddr(packedTable, k); }

// The lookup by which the engine unpacks the tables.
int action(int s, int t) {
  // The rows of all states overlap in one array, and the check table holds the column for which a
  // slot was filled. With offset 10 and terminal 4 the slot is 14, and it counts only if check(14)
  // is 4; otherwise the slot is free or belongs to another row, and the state's default applies.
  int k = actionOffset(s) + t;
  return k >= 0 && check(k) == t ? packed(k) : defaultOf(s);
}

// The state's own entries, as the check table marks them.
std::map<int, int> ownEntries(int s) {
  std::map<int, int> entries;
  for (int t = 0; t < terminals; ++t) {
    // There is no test for a negative slot here: the packing tests require action offsets of zero
    // or more, with room for every terminal after them.
    int k = actionOffset(s) + t;
    if (check(k) == t) entries[t] = packed(k);
  }
  return entries;
}

// The state's gotos, as the check table marks them.
std::map<int, int> gotos(int s) {
  std::map<int, int> result;
  for (int a = 0; a < nonterminals; ++a) {
    int k = gotoOffset(s) + a;
    // Unlike the action rows, a goto row need only fit for the nonterminals the state really has.
    // For the others the slot may lie outside the table, so both ends are tested before the
    // lookup.
    if (k >= 0 && k < slotCount && check(k) == a) result[a] = packed(k);
  }
  return result;
}

// A missing goto makes at() throw, which fails the test at once instead of carrying on with a
// made-up state.
int gotoOf(int s, NT a) { return gotos(s).at(static_cast<int>(a)); }
// A worklist search from the start states, which are numbered from 0 to entryCount - 1. It follows
// shifts and gotos; a reduction needs no edge of its own, because the state it leads to is the
// goto of a state further down the stack.
std::set<int> reachableStates() {
  std::set<int> seen;
  std::vector<int> work;
  for (int s = 0; s < Grammar::entryCount; ++s) work.push_back(s);
  while (!work.empty()) {
    int s = work.back();
    work.pop_back();
    // Expands a state only the first time it is met. The automaton has cycles, as with nested
    // expressions, so the search would not end without this.
    if (!seen.insert(s).second) continue;
    for (auto [t, a] : ownEntries(s)) {
      if (isShift(a)) work.push_back(shiftTarget(a));
    }
    for (auto [nt, target] : gotos(s)) work.push_back(target);
  }
  return seen;
}

const Lalrgen::Automaton& automaton() {
  // Built on the first call and shared by all the tests, since running the generator for each
  // would repeat the same work. The tests only read it.
  static const Lalrgen::Automaton built = Lalrgen::buildAutomaton(Lalrgen::tavikGrammar());
  return built;
}

// ---------------------------------------------------------------------------------------------
// The automaton the tables encode.

TEST(ParTablesAutomaton, HasTheStatesOfTheGeneratorAndAgreesWithItEverywhere) {
  const auto& states = automaton().states;
  // An ASSERT, because the loops below use the table's state numbers as indices into the
  // generator's list.
  ASSERT_EQ(static_cast<int>(states.size()), stateCount);
  // One state per kernel, as LALR(1) merges the states of equal kernels.
  std::set<std::vector<std::pair<int, int>>> kernels;
  for (const auto& state : states) {
    auto kernel = state.items;
    // Sorts a copy, so two kernels that list the same items in a different order count as equal.
    std::ranges::sort(kernel);
    EXPECT_TRUE(kernels.insert(kernel).second) << "two states of one kernel";
  }
  for (int s = 0; s < stateCount; ++s) {
    for (int t = 0; t < terminals; ++t) {
      int full = states[s].actions[t];
      // The generator's full row has errorAction where the state has no action. The packed form
      // cannot tell that case from a left-out default, so there the lookup must give the default,
      // even if it is a reduction; the error then shows up in a later state.
      EXPECT_EQ(action(s, t), full != errorAction ? full : states[s].defaultAction)
          << "state " << s << " terminal " << t;
    }
    std::map<int, int> expectedGotos(states[s].gotos.begin(), states[s].gotos.end());
    EXPECT_EQ(gotos(s), expectedGotos) << "state " << s;
  }
}

TEST(ParTablesAutomaton, StartStatesAreTheEntriesInOrder) {
  for (int e = 0; e < Grammar::entryCount; ++e) {
    using Items = std::vector<std::pair<int, int>>;
    // Start state e holds the single item of rule e with the dot at its beginning. The parser
    // relies on this numbering when it uses the entry's number as its first state.
    EXPECT_EQ(automaton().states[e].items, (Items{{e, 0}})) << "entry " << e;
  }
}

TEST(ParTablesAutomaton, ReachesAllStatesButTheDetachedOne) {
  std::set<int> reached = reachableStates();
  EXPECT_EQ(static_cast<int>(reached.size()), stateCount - 1);
  EXPECT_FALSE(reached.contains(13));
  // State 13 only shifts an identifier, to the state every identifier goes to.
  std::map<int, int> entries = ownEntries(13);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries.begin()->first, Grammar::identifierTerminal);
  // Compares whole actions, so it shows both that state 13 shifts and that its target is the one
  // pVar's start state goes to.
  EXPECT_EQ(entries.begin()->second, action(0, Grammar::identifierTerminal));
  EXPECT_EQ(defaultOf(13), errorAction);
  EXPECT_TRUE(gotos(13).empty());
}

TEST(ParTablesAutomaton, AcceptsOnlyAtTheEndAfterEachEntrysCategory) {
  std::set<int> accepting;
  for (int s = 0; s < stateCount; ++s) {
    // An accepting default would accept on any terminal without an entry, not just at the end of
    // the input.
    EXPECT_NE(defaultOf(s), acceptAction);
    for (int t = 0; t < terminals; ++t) {
      if (action(s, t) != acceptAction) continue;
      EXPECT_EQ(t, Grammar::endTerminal) << "state " << s;
      accepting.insert(s);
    }
  }
  std::set<int> afterCategory;
  for (int e = 0; e < Grammar::entryCount; ++e) {
    // After the whole category has been reduced, the parser is in the goto of the start state on
    // it. That is the one place where the start rule is complete.
    afterCategory.insert(gotoOf(e, static_cast<NT>(Grammar::entryCategory(e))));
  }
  EXPECT_EQ(accepting, afterCategory);
  EXPECT_EQ(static_cast<int>(accepting.size()), Grammar::entryCount);  // one state per entry
}

// Whether the state's items, its kernel closed under the rules of the nonterminals after a dot,
// hold a complete one of a rule that is reduced: any but a start rule, which is accepted.
bool holdsACompleteItem(int s) {
  // Starts as a copy of the kernel and grows in the loop below. The kernel alone would not do: a
  // rule with an empty right side, such as the one for an empty Ik, is complete with its dot at 0
  // and appears only through the closure.
  std::vector<std::pair<int, int>> items = automaton().states[s].items;
  std::set<int> closed;  // the nonterminals whose rules are in
  // Goes by index and re-reads the size each turn, because the loop appends to the vector, which
  // would invalidate iterators. Added items are examined in their turn.
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto [r, dot] = items[i];
    const Grammar::Rule& rule = Grammar::rules[r];
    if (dot == rule.length && rule.left < Grammar::nonterminalCount) return true;
    if (dot == rule.length) continue;
    const Grammar::Symbol next = rule.right[dot];
    // A terminal after the dot adds no rules, and a nonterminal adds its rules once. Without the
    // second condition a left-recursive rule would be added for ever.
    if (next.isTerminal || !closed.insert(next.number).second) continue;
    for (int other = 0; other < Grammar::ruleCount; ++other) {
      if (Grammar::rules[other].left == next.number) items.emplace_back(other, 0);
    }
  }
  return false;
}

TEST(ParTablesAutomaton, DefaultIsTheReductionOnTheMostTerminals) {
  // A state has a default reduction where, and only where, it holds a complete item.
  for (int s = 0; s < stateCount; ++s) {
    // Compares the two as truth values, so it fails both for a missing default and for a default
    // in a state with nothing to reduce.
    EXPECT_EQ(isReduce(defaultOf(s)), holdsACompleteItem(s)) << "state " << s;
  }
  for (int s = 0; s < stateCount; ++s) {
    // Counts, for each reduction, the terminals on which the full table takes it.
    std::map<int, int> terminalsOf;
    for (int t = 0; t < terminals; ++t) {
      int a = automaton().states[s].actions[t];
      if (isReduce(a)) ++terminalsOf[a];
    }
    int d = defaultOf(s);
    if (terminalsOf.empty()) {
      EXPECT_EQ(d, errorAction) << "state " << s;
      continue;
    }
    ASSERT_TRUE(isReduce(d)) << "state " << s;
    for (auto [a, count] : terminalsOf) {
      if (a != d) {
        // The comparison is strict, so a tie between two reductions would fail: the choice of
        // default must not depend on their order.
        EXPECT_LT(count, terminalsOf.at(d)) << "state " << s;
      }
    }
    // An entry equal to the default would take a slot and change nothing.
    for (auto [t, a] : ownEntries(s)) EXPECT_NE(a, d) << "state " << s << " repeats its default";
  }
}

TEST(ParTablesAutomaton, IdentifierInAnExpressionIsAVarOnlyBeforeABracket) {
  // State 4 is the start of pExp. After an identifier there, "[" means the name of a list, as in
  // "x [ y ]", and is reduced to IVar; before anything else, as in "x + 1", the name is an
  // expression, EVar. The second is the default, so only the bracket needs an entry.
  int afterIdent = gotoOf(4, NT::Ident);
  EXPECT_EQ(ownEntries(afterIdent),
            (std::map<int, int>{
                {Grammar::terminal("["), reduceAction(Grammar::ruleBuilding(Kind::IVar))}}));
  EXPECT_EQ(defaultOf(afterIdent), reduceAction(Grammar::ruleBuilding(Kind::EVar)));
  // It is the only state that reduces by two rules.
  for (int s = 0; s < stateCount; ++s) {
    if (s == afterIdent) continue;
    for (auto [t, a] : ownEntries(s)) EXPECT_FALSE(isReduce(a)) << "state " << s;
  }
}

// ---------------------------------------------------------------------------------------------
// The two settled conflicts.

std::set<int> terminalsNamed(std::initializer_list<std::string_view> names) {
  std::set<int> result;
  for (auto name : names) result.insert(Grammar::terminal(name));
  return result;
}

// One row per ambiguity: the rule whose reduction gives way, how to reach the state where it could
// happen, and the terminals on which the parser shifts instead.
struct SettledConflict {
  const char* name;
  int rule;
  int (*state)();  // the state after the rule's right side
  std::set<int> shifted;
};

// Finds the state by walking the gotos from the start of pExp, so the test does not depend on the
// state's number.
int afterExpOtimeExp() {
  int afterExp = gotoOf(4, NT::Exp);
  int afterOtime = gotoOf(afterExp, NT::Otime);
  return gotoOf(afterOtime, NT::Exp);
}

int afterBlkBlk() { return gotoOf(gotoOf(6, NT::Blk), NT::Blk); }

// Shifting is what makes both constructs group to the right. With 1 + 2 read and "*" next, the
// parser keeps 1 + 2 open and goes on, giving 1 + (2 * ...). The rows have 11 and 6 terminals, so
// 17 settled entries are expected in all.
const SettledConflict settledConflicts[] = {
    {"ExpOtimeExp", Grammar::ruleBuilding(Kind::EExp), afterExpOtimeExp,
     terminalsNamed({"+", "-", "^", "*", "/", "=", "<", ">", "<=", ">=", "!="})},
    {"BlkBlk", Grammar::ruleBuilding(Kind::Sblk), afterBlkBlk,
     terminalsNamed({"push", "pop", "skip", "identifier", "if", "from"})},
};

TEST(ParTablesConflicts, ShiftReduceEntriesSettledByTheShiftAreThoseOfTheTwoConflicts) {
  const auto& resolved = automaton().resolved;
  std::size_t settled = 0;
  for (const SettledConflict& c : settledConflicts) settled += c.shifted.size();
  // Each row below looks only at its own rule, so a conflict settled for some third rule would be
  // passed over there. The total catches it.
  EXPECT_EQ(resolved.size(), settled);
  for (const SettledConflict& c : settledConflicts) {
    SCOPED_TRACE(c.name);
    int state = c.state();
    std::set<int> conflictTerminals;
    for (const Lalrgen::Conflict& r : resolved) {
      if (r.rule != c.rule) continue;
      EXPECT_EQ(r.state, state);
      conflictTerminals.insert(r.terminal);
    }
    EXPECT_EQ(conflictTerminals, c.shifted);
    // On terminals that cannot continue the phrase the rule is reduced after all, by default.
    EXPECT_EQ(defaultOf(state), reduceAction(c.rule));
    std::set<int> shifts;
    for (auto [t, a] : ownEntries(state)) {
      EXPECT_TRUE(isShift(a));
      shifts.insert(t);
    }
    EXPECT_EQ(shifts, c.shifted);
  }
}

// A small grammar for the generator's refusals: rules 0 (start), 1: E -> E "+" E, 2: E -> x,
// and optionally 3: E -> x (a reduce-reduce conflict with rule 2).
struct SmallGrammar {
  // These numbers index the names below, with 0 kept for the error terminal.
  static constexpr int plus = 1, x = 2, end = 3;
  std::vector<Grammar::Rule> rules;
  std::vector<Grammar::ShiftPreference> preferences;
  std::vector<std::string_view> names{"error", "+", "x", "end"};
  std::vector<std::string_view> nonterminalNames{"E"};

  explicit SmallGrammar(bool duplicate) {
    using Grammar::makeRule;
    using Grammar::tok;
    Grammar::Symbol e{false, 0};
    // Rule 0 has 1 as its left side, one past the only nonterminal, which marks it as a start
    // rule. It builds no node and so has no kind.
    rules = {makeRule(1, {e}, std::nullopt), makeRule(0, {e, tok(plus), e}, Kind::EExp),
             makeRule(0, {tok(x)}, Kind::EVar)};
    if (duplicate) rules.push_back(makeRule(0, {tok(x)}, Kind::EConst));
  }
  // Made anew on each call from the current members, so a test can change the preferences between
  // two calls.
  Lalrgen::GrammarSpec spec() const {
    return {4, 1, 1, end, rules, preferences, names, nonterminalNames, std::nullopt};
  }
};

TEST(ParTablesConflicts, GeneratorRefusesEveryConflictItIsNotToldToSettle) {
  SmallGrammar ambiguous(false);
  EXPECT_THROW(Lalrgen::buildAutomaton(ambiguous.spec()), Lalrgen::GrammarError);
  // A preference is a rule and the number of entries it is to settle. Only "+" after E + E is in
  // conflict, so expecting two must be refused even though the rule is right; the count of one
  // below is accepted.
  ambiguous.preferences = {{1, 2}};  // one entry expected, one found
  EXPECT_THROW(Lalrgen::buildAutomaton(ambiguous.spec()), Lalrgen::GrammarError);
  ambiguous.preferences = {{1, 1}};
  EXPECT_EQ(Lalrgen::buildAutomaton(ambiguous.spec()).resolved.size(), 1u);

  SmallGrammar duplicate(true);
  // Settles the shift-reduce conflict first, leaving the reduce-reduce one as the only reason to
  // refuse.
  duplicate.preferences = {{1, 1}};
  // Catches the error by hand because the text is checked too: it must name both rules, so whoever
  // changes the grammar can find them.
  try {
    Lalrgen::buildAutomaton(duplicate.spec());
    FAIL() << "a reduce-reduce conflict was accepted";
  } catch (const Lalrgen::GrammarError& error) {
    EXPECT_NE(std::string(error.what()).find("reduce by rule 2; reduce by rule 3"),
              std::string::npos)
        << error.what();
  }
}

// ---------------------------------------------------------------------------------------------
// Packing conditions.

TEST(ParTablesPacking, LookupsStayInsideTheTables) {
  for (int s = 0; s < stateCount; ++s) {
    EXPECT_GE(actionOffset(s), 0) << "state " << s;
    // The last slot read is the offset plus terminals - 1, so a sum equal to slotCount still fits.
    EXPECT_LE(actionOffset(s) + terminals, slotCount) << "state " << s;
    // Gotos are checked only where they exist. The parser looks one up only after a reduction,
    // when the uncovered state is bound to have it.
    for (auto [a, target] : automaton().states[s].gotos) {
      int k = gotoOffset(s) + a;
      ASSERT_GE(k, 0);
      ASSERT_LT(k, slotCount);
      EXPECT_EQ(packed(k), target);
      EXPECT_EQ(check(k), a);
    }
  }
}

TEST(ParTablesPacking, MissingEntriesFallBackToTheDefault) {
  for (int s = 0; s < stateCount; ++s) {
    // Taken from the generator and not from ownEntries, which reads the check table itself and
    // would call a stray match an entry of the state.
    std::set<int> own;
    for (auto [t, a] : automaton().states[s].entries) own.insert(t);
    for (int t = 0; t < terminals; ++t) {
      if (own.contains(t)) continue;
      EXPECT_NE(check(actionOffset(s) + t), t) << "state " << s << " terminal " << t;
    }
    // Offset 0 is kept for states without entries. Their lookups fall on the first slots, where a
    // later test requires that none checks its own index, so each gives the default.
    EXPECT_EQ(own.empty(), actionOffset(s) == 0) << "state " << s;
  }
}

TEST(ParTablesPacking, OnlyStatesWithIdenticalEntriesShareAnOffset) {
  std::map<int, std::map<int, int>> entriesAt;
  for (int s = 0; s < stateCount; ++s) {
    std::map<int, int> own = ownEntries(s);
    // Inserts the row when the offset is new; otherwise it leaves the first state's row in place
    // to compare with.
    auto [it, added] = entriesAt.try_emplace(actionOffset(s), own);
    if (!added) {
      EXPECT_EQ(it->second, own) << "state " << s;
    }
  }
  // The start of pOtime and the state after Exp Otime Exp shift the same operators.
  EXPECT_EQ(actionOffset(2), actionOffset(afterExpOtimeExp()));
}

TEST(ParTablesPacking, NoSlotBelowTheTerminalCountChecksItsOwnIndex) {
  for (int k = 0; k < terminals; ++k) EXPECT_NE(check(k), k) << "slot " << k;
}

TEST(ParTablesPacking, ErrorTerminalAlwaysTakesTheDefault) {
  for (int s = 0; s < stateCount; ++s) {
    // The error terminal is number 0, so its slot is the offset itself. A token mapped to it must
    // find no entry and take the state's default, either a reduction or the error.
    EXPECT_NE(check(actionOffset(s)), 0) << "state " << s;
    for (auto [t, a] : ownEntries(s)) {
      EXPECT_NE(t, Grammar::errorTerminal);
      EXPECT_NE(a, errorAction);
    }
  }
}

TEST(ParTablesPacking, EverySlotBelongsToExactlyOneRow) {
  std::map<int, std::string> owner;  // slot -> row
  auto claim = [&](int slot, const std::string& row) {
    auto [it, added] = owner.try_emplace(slot, row);
    // A row is named by its offset and not by its state, so states that share a row may claim a
    // slot together. Two different rows on one slot are reported.
    if (!added && it->second != row)
      ADD_FAILURE() << "slot " << slot << ": " << it->second << " and " << row;
  };
  for (int s = 0; s < stateCount; ++s) {
    for (auto [t, a] : ownEntries(s))
      claim(actionOffset(s) + t, "actions at " + std::to_string(actionOffset(s)));
    for (auto [a, target] : gotos(s))
      claim(gotoOffset(s) + a, "gotos at " + std::to_string(gotoOffset(s)));
  }
  for (int k = 0; k < slotCount; ++k) {
    if (!owner.contains(k)) {
      // No column is numbered -1, so a free slot cannot match a lookup.
      EXPECT_EQ(check(k), -1) << "slot " << k;
    } else if (check(k) == 0) {
      // As no state has an entry for terminal 0, a check of 0 can only stand for nonterminal 0.
      // The rfind from position 0 tests whether the row's name begins with "gotos".
      EXPECT_EQ(owner[k].rfind("gotos", 0), 0u)
          << "slot " << k << " checks 0 outside a goto row of Ident";
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The tables recognise the language: a recogniser over terminals, with the engine's lookups.

// Terminals of a phrase written with blanks between tokens; x, y, z are identifiers, digits
// integer literals.
std::vector<int> terminalsOf(const std::string& text) {
  std::vector<int> result;
  std::istringstream words(text);
  for (std::string word; words >> word;) {
    // The cast keeps the argument in the range isdigit accepts. Only the first character is looked
    // at, so "007" is one integer literal.
    if (std::isdigit(static_cast<unsigned char>(word[0]))) {
      result.push_back(Grammar::integerTerminal);
    } else if (word == "x" || word == "y" || word == "z") {
      result.push_back(Grammar::identifierTerminal);
    } else {
      result.push_back(Grammar::terminal(word));
    }
  }
  return result;
}

// The number of terminals taken before the parse ended: all of them and one more (the end of
// input) on acceptance, else the place of the failing terminal.
struct Recognition {
  bool accepted;
  std::size_t failedAt;
};

Recognition recognise(int entry, const std::vector<int>& input) {
  // Only states are stacked, as no tree is built. The entry's number is its start state and stays
  // at the bottom.
  std::vector<int> stack{entry};
  std::size_t next = 0;
  // A parse takes fewer steps than this; broken tables could loop on reductions.
  for (std::size_t steps = 0; steps < 100 * (input.size() + 1); ++steps) {
    int t = next < input.size() ? input[next] : Grammar::endTerminal;
    int a = action(stack.back(), t);
    if (a == acceptAction) return {true, next};
    // Default reductions may have run just before, but they take no terminal, so next is still the
    // place of the first one that does not fit.
    if (a == errorAction) return {false, next};
    if (isShift(a)) {
      stack.push_back(shiftTarget(a));
      ++next;
      continue;
    }
    const Grammar::Rule& rule = Grammar::rules[reducedRule(a)];
    // Drops one state for each symbol on the rule's right side, which is none for an empty rule.
    // The goto is then taken from the state uncovered. For "x" as a Var: shift, reduce to Ident,
    // reduce to Var, then accept at the end with next at 1.
    stack.resize(stack.size() - rule.length);
    stack.push_back(gotos(stack.back()).at(rule.left));
  }
  ADD_FAILURE() << "the parse does not end";
  return {false, next};
}

struct RecognitionCase {
  int entry;
  const char* text;
  bool accepted;
  std::size_t failedAt;  // for a rejected text
};

// The entries are numbered as the parser's start states: 0 is a Var, 4 an Exp, 12 an Ik. A failure
// at the end of the text has the number of terminals as its place: "l 1 : entry exit" has five and
// fails at 5. The 0 in accepted rows is not used.
const RecognitionCase recognitionCases[] = {
    {0, "x", true, 0},
    {0, "x y", false, 1},
    {0, "", false, 0},
    {0, "x [ 1 ]", false, 1},
    {1, "*", false, 0},
    {2, "+", true, 0},
    {2, "*", true, 0},
    {3, "007", true, 0},
    {4, "1 + 2 * 3 - 4", true, 0},
    {4, "x [ y ]", true, 0},
    {4, "top x [ 1 ]", false, 2},
    {4, "x [ 1 ] [ 2 ]", false, 4},
    {4, "1 +", false, 2},
    {5, "x [ 1 ] + = 2", true, 0},
    {5, "x = 1", false, 1},
    {6, "skip skip skip", true, 0},
    {6, "if x then skip else skip fi x + 1", true, 0},
    {6, "from x do skip loop skip until x", true, 0},
    {7, "skip", true, 0},
    {8, "l 3", true, 0},
    {9, "if x goto l 1 else l 2", true, 0},
    {10, "fi x from l 1 else l 2", true, 0},
    {11, "l 1 : entry skip exit", true, 0},
    {12, "", true, 0},
    {12, "l 1 : entry exit ;", true, 0},
    {12, "l 1 : entry exit", false, 5},
    {12, "l 1 : entry exit ; x", false, 6},
    {12, "x", false, 0},
    {12, "l 1 : entry skip exit ; l 2 : from l 1 x + = 1 goto l 1 ;", true, 0},
};

TEST(ParTablesRecognition, AcceptsThePhrasesOfEachEntryAndFailsAtTheFirstBadToken) {
  for (const RecognitionCase& c : recognitionCases) {
    SCOPED_TRACE(std::string("entry ") + std::to_string(c.entry) + ": " + c.text);
    std::vector<int> input = terminalsOf(c.text);
    Recognition r = recognise(c.entry, input);
    EXPECT_EQ(r.accepted, c.accepted);
    // An accepted text must have been taken whole, so its expected place is its own length.
    EXPECT_EQ(r.failedAt, c.accepted ? input.size() : c.failedAt);
  }
}

}  // namespace
