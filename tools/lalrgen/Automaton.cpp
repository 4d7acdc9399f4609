/*
 * Turns a grammar into an LALR(1) automaton. The LR(0) states are found first, lookaheads then
 * spread over them until nothing changes, and each state finally gets one action per terminal, a
 * default reduction and its gotos. A Builder does this in steps that fill shared vectors, and each
 * step reads what the earlier ones left, so their order in build() is fixed. Terminal sets are
 * bits of one 64-bit word, which limits the number of terminals. A malformed grammar, an unsettled
 * conflict or an unexpected number of settled ones ends the build with GrammarError.
 */
#include "Automaton.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>

#include "ParTables.hpp"

namespace Lalrgen {

// The spans view Grammar's own tables without copying them. The 13 is a rule number; buildItemSets
// gives the state made from it the first number after the start states.
GrammarSpec tavikGrammar() {
  return GrammarSpec{
      .terminalCount = Grammar::terminalCount,
      .nonterminalCount = Grammar::nonterminalCount,
      .entryCount = Grammar::entryCount,
      .endTerminal = Grammar::endTerminal,
      .rules = Grammar::rules,
      .shiftPreferences = Grammar::shiftPreferences,
      .terminalNames = Grammar::terminalNames,
      .nonterminalNames = Grammar::nonterminalNames,
      .detachedRule = 13,
  };
}

namespace {

using Bits = std::uint64_t;

// The 1 is widened before the shift, as an int could not hold bit 40. The terminal must lie in 0
// to 63.
Bits bit(int terminal) { return Bits{1} << terminal; }

struct Item {
  int rule;
  int dot;
  friend auto operator<=>(const Item&, const Item&) = default;
};
using Kernel = std::vector<Item>;

// One state of the LR(0) automaton: its kernel, its closure and the transitions out of it.
struct ItemSet {
  Kernel kernel;
  std::vector<Item> closure;  // the kernel first
  // Gives an item's place in closure, which is also its place in lookaheads.
  std::map<Item, int> indexOf;
  std::map<int, int> transitions;  // symbol key -> state
  std::vector<Bits> lookaheads;    // per closure item
};

// Good for a single build(), since the steps add to sets_ and stateOf_ without clearing them. The
// grammar is held by reference and must outlive the builder.
class Builder {
 public:
  explicit Builder(const GrammarSpec& grammar) : g_(grammar) {}

  Automaton build() {
    checkGrammar();
    computeFirstSets();
    buildItemSets();
    computeLookaheads();
    Automaton automaton;
    for (int s = 0; s < static_cast<int>(sets_.size()); ++s) {
      automaton.states.push_back(buildState(s, automaton.resolved));
    }
    checkResolvedCounts(automaton.resolved);
    return automaton;
  }

 private:
  int symbolCount() const { return g_.nonterminalCount + g_.entryCount; }
  const Grammar::Rule& rule(int r) const { return g_.rules[r]; }
  // Terminals keep their numbers; nonterminal A becomes terminalCount + A.
  int keyOf(Grammar::Symbol symbol) const {
    return symbol.isTerminal ? symbol.number : g_.terminalCount + symbol.number;
  }
  const Grammar::Symbol* nextSymbol(Item item) const {
    const Grammar::Rule& r = rule(item.rule);
    return item.dot < r.length ? &r.right[item.dot] : nullptr;
  }

  std::string terminalName(int t) const {
    return t < static_cast<int>(g_.terminalNames.size())
               ? "\"" + std::string(g_.terminalNames[t]) + "\""
               : "terminal " + std::to_string(t);
  }

  void checkGrammar() const {
    if (g_.terminalCount > 64) throw GrammarError("more than 64 terminals");
    for (int r = 0; r < static_cast<int>(g_.rules.size()); ++r) {
      const Grammar::Rule& rl = rule(r);
      bool isStart = r < g_.entryCount;
      // With 5 nonterminals and 2 entries, rule 0 must have left side 5, rule 1 left side 6 and
      // later rules one below 5. Right sides are held below 5 too, so no rule can use a start
      // symbol.
      if (isStart ? rl.left != g_.nonterminalCount + r : rl.left >= g_.nonterminalCount) {
        throw GrammarError("rule " + std::to_string(r) + " has the wrong left side");
      }
      for (int i = 0; i < rl.length; ++i) {
        const Grammar::Symbol& s = rl.right[i];
        bool inRange = s.isTerminal ? s.number >= 0 && s.number < g_.terminalCount
                                    : s.number >= 0 && s.number < g_.nonterminalCount;
        if (!inRange) throw GrammarError("rule " + std::to_string(r) + " has an unknown symbol");
      }
    }
  }

  // Repeats over all rules until a pass adds nothing, because firstOf reads sets that are still
  // growing. For A -> B x listed before B -> (empty), the first pass finds nothing for A but makes
  // B nullable, the second gives A the terminal x, and the third changes nothing. Bits are only
  // added, so the loop ends.
  void computeFirstSets() {
    rulesOf_.assign(symbolCount(), {});
    for (int r = 0; r < static_cast<int>(g_.rules.size()); ++r) rulesOf_[rule(r).left].push_back(r);
    first_.assign(symbolCount(), 0);
    nullable_.assign(symbolCount(), false);
    for (bool changed = true; changed;) {
      changed = false;
      for (int r = 0; r < static_cast<int>(g_.rules.size()); ++r) {
        auto [first, nullable] = firstOf(r, 0);
        int left = rule(r).left;
        if ((first_[left] | first) != first_[left] || (nullable && !nullable_[left])) {
          first_[left] |= first;
          nullable_[left] = nullable_[left] || nullable;
          changed = true;
        }
      }
    }
  }

  // The terminals that can begin the rest of a right side from position `from`, and whether that
  // rest can be empty.
  std::pair<Bits, bool> firstOf(int r, int from) const {
    Bits first = 0;
    const Grammar::Rule& rl = rule(r);
    for (int i = from; i < rl.length; ++i) {
      const Grammar::Symbol& s = rl.right[i];
      if (s.isTerminal) return {first | bit(s.number), false};
      first |= first_[s.number];
      if (!nullable_[s.number]) return {first, false};
    }
    return {first, true};
  }

  int stateFor(Kernel kernel) {
    // Sorting makes the kernel a canonical key: the same items gathered in another order find the
    // existing state. A new state is stored without its closure, which buildItemSets adds when it
    // reaches it.
    std::sort(kernel.begin(), kernel.end());
    auto [it, added] = stateOf_.try_emplace(kernel, static_cast<int>(sets_.size()));
    if (added) sets_.push_back(ItemSet{std::move(kernel), {}, {}, {}, {}});
    return it->second;
  }

  void close(ItemSet& set) const {
    set.closure = set.kernel;
    // The closure grows while it is walked, so the loop uses an index; push_back may move the
    // items. The search for duplicates below is what ends the loop for recursive rules.
    for (std::size_t i = 0; i < set.closure.size(); ++i) {
      set.indexOf.emplace(set.closure[i], static_cast<int>(i));
      const Grammar::Symbol* next = nextSymbol(set.closure[i]);
      if (next == nullptr || next->isTerminal) continue;
      for (int r : rulesOf_[next->number]) {
        Item start{r, 0};
        if (std::find(set.closure.begin(), set.closure.end(), start) == set.closure.end()) {
          set.closure.push_back(start);
        }
      }
    }
  }

  // States 0 to entryCount - 1 are the start states in entry order, then the detached state, then
  // the states in the order they are first reached.
  void buildItemSets() {
    for (int e = 0; e < g_.entryCount; ++e) stateFor({Item{e, 0}});
    // Kernels reached by a transition have each dot at 1 or more, so none can equal this one and
    // no transition leads here.
    if (g_.detachedRule) stateFor({Item{*g_.detachedRule, 0}});
    // stateFor may append to sets_ and move its elements, so sets_[s] is looked up afresh and no
    // reference is kept across the call. The ordered successors map keeps the numbering
    // reproducible.
    for (std::size_t s = 0; s < sets_.size(); ++s) {
      close(sets_[s]);
      std::map<int, Kernel> successors;
      for (Item item : sets_[s].closure) {
        if (const Grammar::Symbol* next = nextSymbol(item)) {
          successors[keyOf(*next)].push_back(Item{item.rule, item.dot + 1});
        }
      }
      for (auto& [key, kernel] : successors) {
        int target = stateFor(std::move(kernel));
        sets_[s].transitions[key] = target;
      }
    }
  }

  // Lookaheads by propagation to a fixed point: into the closure of each state, and along each
  // transition into the kernel of its target.
  void computeLookaheads() {
    for (ItemSet& set : sets_) set.lookaheads.assign(set.closure.size(), 0);
    // Index 0 is the single kernel item of a start state. The detached state gets no such seed, so
    // its kernel item passes no lookahead on to the state it leads to.
    for (int e = 0; e < g_.entryCount; ++e) sets_[e].lookaheads[0] = bit(g_.endTerminal);
    for (bool changed = true; changed;) {
      changed = false;
      for (ItemSet& set : sets_) {
        // The call stands to the left of || so that an earlier change does not skip it.
        changed = closeLookaheads(set) || changed;
        changed = propagateLookaheads(set) || changed;
      }
    }
  }

  static bool addTo(Bits& target, Bits more) {
    if ((target | more) == target) return false;
    target |= more;
    return true;
  }

  // For an item A -> . B c with lookaheads L, the items that start B's rules receive c; for A -> .
  // B, where the rest is empty, they receive L. The rounds repeat because an item may gain
  // lookaheads after its own turn has passed.
  bool closeLookaheads(ItemSet& set) const {
    bool any = false;
    for (bool changed = true; changed;) {
      changed = false;
      for (std::size_t i = 0; i < set.closure.size(); ++i) {
        Item item = set.closure[i];
        const Grammar::Symbol* next = nextSymbol(item);
        if (next == nullptr || next->isTerminal) continue;
        auto [first, nullable] = firstOf(item.rule, item.dot + 1);
        Bits follow = first | (nullable ? set.lookaheads[i] : 0);
        for (int r : rulesOf_[next->number]) {
          changed = addTo(set.lookaheads[set.indexOf.at(Item{r, 0})], follow) || changed;
        }
      }
      any = any || changed;
    }
    return any;
  }

  // Moving the dot leaves an item's lookaheads as they are. Both at() calls rely on buildItemSets
  // having put the advanced item into the target's kernel.
  bool propagateLookaheads(const ItemSet& set) {
    bool changed = false;
    for (std::size_t i = 0; i < set.closure.size(); ++i) {
      Item item = set.closure[i];
      const Grammar::Symbol* next = nextSymbol(item);
      if (next == nullptr) continue;
      ItemSet& target = sets_[set.transitions.at(keyOf(*next))];
      Bits& la = target.lookaheads[target.indexOf.at(Item{item.rule, item.dot + 1})];
      changed = addTo(la, set.lookaheads[i]) || changed;
    }
    return changed;
  }

  // The candidate actions of one (state, terminal) entry before resolution.
  struct Candidates {
    int shift = ParTAVIK::errorAction;
    bool accept = false;
    std::vector<int> reductions;
  };

  State buildState(int s, std::vector<Conflict>& resolved) const {
    const ItemSet& set = sets_[s];
    std::vector<Candidates> candidates(g_.terminalCount);
    for (auto [key, target] : set.transitions) {
      if (key < g_.terminalCount) candidates[key].shift = ParTAVIK::shiftAction(target);
    }
    for (std::size_t i = 0; i < set.closure.size(); ++i) {
      Item item = set.closure[i];
      if (nextSymbol(item) != nullptr) continue;
      for (int t = 0; t < g_.terminalCount; ++t) {
        if ((set.lookaheads[i] & bit(t)) == 0) continue;
        // A finished start rule accepts. Its only lookahead is the end terminal seeded in
        // computeLookaheads, since no right side contains a start symbol.
        if (item.rule < g_.entryCount) {
          candidates[t].accept = true;
        } else {
          candidates[t].reductions.push_back(item.rule);
        }
      }
    }
    State state;
    for (int t = 0; t < g_.terminalCount; ++t) {
      state.actions.push_back(resolve(s, t, candidates[t], resolved));
    }
    chooseDefault(state);
    for (auto [key, target] : set.transitions) {
      int column = key - g_.terminalCount;
      if (column >= 0) state.gotos.emplace_back(column, target);
    }
    for (Item item : set.kernel) state.items.emplace_back(item.rule, item.dot);
    return state;
  }

  int resolve(int s, int t, const Candidates& c, std::vector<Conflict>& resolved) const {
    int choices =
        (c.shift != ParTAVIK::errorAction) + c.accept + static_cast<int>(c.reductions.size());
    if (choices == 0) return ParTAVIK::errorAction;
    if (choices == 1) {
      if (c.accept) return ParTAVIK::acceptAction;
      if (c.shift != ParTAVIK::errorAction) return c.shift;
      return ParTAVIK::reduceAction(c.reductions.front());
    }
    // Only one shift against one reduction can be settled, and only if the rule is listed as a
    // shift preference. A shift with two reductions makes three choices and throws even if both
    // rules are listed.
    bool settled = choices == 2 && c.shift != ParTAVIK::errorAction && c.reductions.size() == 1 &&
                   prefersShift(c.reductions.front());
    if (!settled) throw GrammarError(describeConflict(s, t, c));
    resolved.push_back(Conflict{s, t, ParTAVIK::shiftTarget(c.shift), c.reductions.front()});
    return c.shift;
  }

  bool prefersShift(int r) const {
    return std::any_of(g_.shiftPreferences.begin(), g_.shiftPreferences.end(),
                       [r](const Grammar::ShiftPreference& p) { return p.rule == r; });
  }

  std::string describeConflict(int s, int t, const Candidates& c) const {
    std::ostringstream out;
    out << "conflict in state " << s << " on " << terminalName(t) << ":";
    if (c.shift != ParTAVIK::errorAction)
      out << " shift to state " << ParTAVIK::shiftTarget(c.shift) << ";";
    if (c.accept) out << " accept;";
    for (int r : c.reductions) out << " reduce by rule " << r << ";";
    std::string text = out.str();
    text.pop_back();
    return text;
  }

  // The count must match exactly, so a grammar change that removes a settled conflict is refused
  // like one that adds some. Each (state, terminal) pair counts: a rule in conflict on 3 terminals
  // in each of 2 states counts 6.
  void checkResolvedCounts(const std::vector<Conflict>& resolved) const {
    for (const Grammar::ShiftPreference& p : g_.shiftPreferences) {
      auto count = std::count_if(resolved.begin(), resolved.end(),
                                 [&](const Conflict& c) { return c.rule == p.rule; });
      if (count != p.entries) {
        throw GrammarError("expected " + std::to_string(p.entries) +
                           " shift-reduce conflicts with rule " + std::to_string(p.rule) +
                           ", found " + std::to_string(count));
      }
    }
  }

  // The default is the reduction taken on the most terminals (the lower rule on a tie); it is
  // then left out of the state's own entries.
  static void chooseDefault(State& state) {
    std::map<int, int> terminalsOf;  // action -> count
    for (int action : state.actions) {
      if (ParTAVIK::isReduce(action)) ++terminalsOf[action];
    }
    state.defaultAction = ParTAVIK::errorAction;
    int most = 0;
    for (auto [action, count] : terminalsOf) {
      // On equal counts the greater action number wins.
      bool lowerRule = count == most && action > state.defaultAction;
      if (count > most || lowerRule) {
        most = count;
        state.defaultAction = action;
      }
    }
    // Terminals with an error action are left out as well, so in a state with a default reduction
    // they reduce first and the error shows up later, before the next shift. Entries come out by
    // ascending terminal, as the packing expects.
    for (int t = 0; t < static_cast<int>(state.actions.size()); ++t) {
      int action = state.actions[t];
      if (action != ParTAVIK::errorAction && action != state.defaultAction) {
        state.entries.emplace_back(t, action);
      }
    }
  }

  const GrammarSpec& g_;
  std::vector<std::vector<int>> rulesOf_;
  std::vector<Bits> first_;
  std::vector<bool> nullable_;
  std::vector<ItemSet> sets_;
  std::map<Kernel, int> stateOf_;
};

}  // namespace

// The reference lasts only for this call, so a temporary grammar may be passed.
Automaton buildAutomaton(const GrammarSpec& grammar) { return Builder(grammar).build(); }

}  // namespace Lalrgen
