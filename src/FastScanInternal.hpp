// The fast path of the token list's scanner: scans over the ASCII characters of the frontier's
// run, in registers, each step specialised at compile time for its state. Where it meets what it
// leaves to scanNext (a character from U+0080 on, the end of the run) it hands the whole scan to
// scanNext, so it gives the cells scanNext would give: the token list's tests check the two
// agree over random texts and chunkings, and the scanner fuzz targets check them again.
//
// It pays for itself: bench_lex over its 100 MB program, medians of three runs alternating with a
// build whose cells are all scanned by scanNext: a text in memory 1177 ms against 3322, a text
// handed over 1048 against 3274, chunks 1145 against 3573; a chunked run of long identifiers,
// which it hands over, 665 against 680. Only the list's scan (TokenList.cpp) includes it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "TokenListInternal.hpp"

namespace LexTAVIK {

namespace {

using detail::appendError;
using detail::appendSpilledToken;
using detail::appendToken;
using detail::asciiSelfLoops;
using detail::endList;
using detail::Frontier;
using detail::hasChar;
using detail::Next;
using detail::releaseBehind;
using detail::scanCellFrom;
using detail::ScanPoint;
using detail::selfLoopMovesLines;
using detail::spillLexeme;
using detail::stateAccept;
using detail::storeLexeme;
using detail::TokenBlock;
using detail::transition;
using detail::WideLexemeStorage;

// For each state, the ASCII bytes that lead to another state. Where a run stops at an ASCII
// byte outside this set, the automaton stops there: the lookup would give -1.
constexpr auto asciiLeaves = [] {
  std::array<std::array<bool, 128>, scanStates> leaves{};
  for (int state = 0; state < scanStates; ++state) {
    for (int byte = 0; byte < 128; ++byte) {
      int next = transition(state, byte);
      leaves[state][byte] = next >= 0 && next != state;
    }
  }
  return leaves;
}();

// No state has a transition on U+0000, so the terminating U+0000 after the run stops every
// run, and the end of the run need only be tested where a scan stops.
static_assert(std::ranges::none_of(asciiSelfLoops, [](const auto& loops) { return loops[0]; }));
static_assert(std::ranges::none_of(asciiLeaves, [](const auto& leaves) { return leaves[0]; }));

// Whether some ASCII byte leads from one state to another, different state.
constexpr bool asciiEdge(int from, int to) {
  if (from == to) return false;
  for (int byte = 0; byte < 128; ++byte) {
    if (transition(from, byte) == to) return true;
  }
  return false;
}

// The ASCII edges form no cycle (the only ASCII loops are self-loops), so the scan below, which
// follows them one state at a time, is a finite nest of specialised steps.
constexpr bool asciiEdgesAcyclic() {
  // A state's depth is the length of the longest ASCII path from it; any cycle would make some
  // depth reach scanStates.
  // The edges are found once, so the evaluation stays within every compiler's step limit.
  std::array<std::array<bool, scanStates>, scanStates> edges{};
  for (int from = 0; from < scanStates; ++from) {
    for (int to = 0; to < scanStates; ++to) edges[from][to] = asciiEdge(from, to);
  }
  std::array<int, scanStates> depth{};
  for (int round = 0; round < scanStates; ++round) {
    for (int from = 0; from < scanStates; ++from) {
      for (int to = 0; to < scanStates; ++to) {
        if (edges[from][to]) depth[from] = std::max(depth[from], depth[to] + 1);
      }
    }
  }
  return std::ranges::all_of(depth, [](int d) { return d < scanStates; });
}
static_assert(asciiEdgesAcyclic());

constexpr bool accepts(int state) {
  return stateAccept[state].ctor != AcceptKind::Ctor::AcceptNone;
}
constexpr bool acceptsToken(int state) {
  return stateAccept[state].ctor == AcceptKind::Ctor::AcceptAction;
}

// For each state, whether a skip in it may be cut short at any point of its run and scanned on
// from the start state with the same outcome: it accepts a skip, and every ASCII byte it takes
// leads back to it, from the start state too; it takes nothing else.
constexpr auto restartableSkip = [] {
  std::array<bool, scanStates> restartable{};
  for (int state = 0; state < scanStates; ++state) {
    bool loopsOnly = true;
    for (int byte = 0; byte < 256; ++byte) {
      int next = transition(state, byte);
      if (next >= 0 && (next != state || byte >= 0x80 || transition(0, byte) != state)) {
        loopsOnly = false;
      }
    }
    restartable[state] = stateAccept[state].ctor == AcceptKind::Ctor::AcceptSkip && loopsOnly;
  }
  return restartable;
}();
static_assert(std::ranges::any_of(restartableSkip, [](bool restartable) { return restartable; }),
              "white space is skipped in a restartable state");

struct LastAccepted {
  int state;  // the last accepting state entered, -1 for none
  ScanPoint at;
};

// What the scan of a cell does when a scan ends: the outcomes of scanNext (a skip, a token of an
// accepting state, an error), or, where the fast path meets something it leaves to scanNext (the
// end of the run, a character from U+0080 on), the whole scan done again by scanNext.
class CellScanner {
 public:
  CellScanner(Frontier& frontier, TokenBlock& block) : frontier_(frontier), block_(block) {}

  const Frontier& frontier() const { return frontier_; }

  // The match of `State`, which accepts, from `start` to `end`.
  template <int State>
  [[gnu::always_inline]] Next accepted(ScanPoint& start, const ScanPoint& end) {
    constexpr AcceptKind accept = stateAccept[State];
    if constexpr (accept.ctor == AcceptKind::Ctor::AcceptSkip) {
      start = end;
      return Next::Scan;
    } else {
      if (frontier_.spill.buffer) [[unlikely]]
        return acceptSpilled(accept.action, start, end);
      std::size_t length = end.at - start.at;
      const char32_t* chars = start.at;
      if (frontier_.text) {
        appendToken(block_, accept.action, frontier_.posnAt(start), chars, length, [&] {
          return WideLexemeStorage{chars, frontier_.text};
        });
      } else {
        appendToken(block_, accept.action, frontier_.posnAt(start), chars, length,
                    [&] { return storeLexeme(frontier_, block_, chars, length); });
      }
      frontier_.point = end;
      return Next::Done;
    }
  }
  Next error(const ScanPoint& stopped) {
    appendError(block_, frontier_.posnAt(stopped));
    endList(block_);
    return Next::Done;
  }
  [[gnu::noinline]] Next handOver(ScanPoint start) {
    return scanCellFrom(block_, frontier_.inputAt(start));
  }
  // A match in `state`, which accepts a token, that has reached the end of the run at `end`: when
  // another chunk follows, the match so far is spilled and the scan goes on in that chunk (Moved).
  [[gnu::noinline]] Next spilledToEnd(int state, ScanPoint start, ScanPoint end) {
    ScanInput after = frontier_.inputAt(end);
    if (!after.rest.chunk || !hasChar(after.rest)) return handOver(start);
    spillLexeme(frontier_, frontier_.posnAt(start), start.at, end.at - start.at, state);
    frontier_.restart(after);
    releaseBehind(frontier_);
    return Next::Moved;
  }
  [[gnu::noinline]] Next acceptSpilled(Action action, ScanPoint start, const ScanPoint& end) {
    appendSpilledToken(frontier_, block_, action, start.at, end.at - start.at);
    frontier_.point = end;
    return Next::Done;
  }
  // A skip of a restartable state that has reached the end of the run at `end`: the skip so far
  // is taken, and the scan goes on from there.
  [[gnu::noinline]] Next skippedToEnd(ScanPoint end) {
    frontier_.restart(frontier_.inputAt(end));
    return scanCellFrom(block_, frontier_.inputAt(frontier_.point));
  }

 private:
  Frontier& frontier_;
  TokenBlock& block_;
};

template <int State>
Next scanIn(CellScanner& scanner, ScanPoint& start, ScanPoint p, LastAccepted last);

// Step::run<state>(arguments), for the states that `Allowed` admits.
template <template <int> class Allowed, class Step, class... Arguments>
[[gnu::always_inline]] inline Next withState(int state, Arguments&&... arguments) {
  static_assert(scanStates == 8);
  switch (state) {
    case 0:
      if constexpr (Allowed<0>::value) return Step::template run<0>(arguments...);
      break;
    case 1:
      if constexpr (Allowed<1>::value) return Step::template run<1>(arguments...);
      break;
    case 2:
      if constexpr (Allowed<2>::value) return Step::template run<2>(arguments...);
      break;
    case 3:
      if constexpr (Allowed<3>::value) return Step::template run<3>(arguments...);
      break;
    case 4:
      if constexpr (Allowed<4>::value) return Step::template run<4>(arguments...);
      break;
    case 5:
      if constexpr (Allowed<5>::value) return Step::template run<5>(arguments...);
      break;
    case 6:
      if constexpr (Allowed<6>::value) return Step::template run<6>(arguments...);
      break;
    case 7:
      if constexpr (Allowed<7>::value) return Step::template run<7>(arguments...);
      break;
  }
  __builtin_unreachable();  // only admitted states are passed
}

template <int From>
struct EdgeFrom {
  template <int To>
  struct To_ : std::bool_constant<asciiEdge(From, To)> {};
};
template <int State>
struct Accepting : std::bool_constant<accepts(State)> {};
template <int State>
struct AcceptingToken : std::bool_constant<acceptsToken(State)> {};

// Whether a tab or a line feed leads from one state to another.
constexpr bool lineEdge(int from, int to) {
  return transition(from, '\t') == to || transition(from, '\n') == to;
}

// Takes the character that leads from From to State, and goes on in State.
template <int From>
struct ScanStep {
  template <int State>
  [[gnu::always_inline]] static Next run(CellScanner& scanner, ScanPoint& start, ScanPoint p,
                                         LastAccepted last) {
    if constexpr (lineEdge(From, State)) {
      scanner.frontier().take(p);
    } else {
      ++p.at;  // neither a tab nor a line feed
    }
    return scanIn<State>(scanner, start, p, last);
  }
};
// Goes on with a spilled lexeme, in the state after it, which accepts.
struct ResumeStep {
  template <int State>
  [[gnu::always_inline]] static Next run(CellScanner& scanner, ScanPoint& start) {
    return scanIn<State>(scanner, start, start, {State, start});
  }
};
struct AcceptStep {
  template <int State>
  [[gnu::always_inline]] static Next run(CellScanner& scanner, ScanPoint& start,
                                         const ScanPoint& end) {
    return scanner.accepted<State>(start, end);
  }
};

// The end of a scan that stops in State: the last accepting point decides.
template <int State>
[[gnu::always_inline]] inline Next stopIn(CellScanner& scanner, ScanPoint& start,
                                          const ScanPoint& p, const LastAccepted& last) {
  if constexpr (accepts(State)) {
    return scanner.accepted<State>(start, p);  // entered last, so the last accepting point
  } else {
    if (last.state < 0) return scanner.error(p);
    return withState<Accepting, AcceptStep>(last.state, scanner, start, last.at);
  }
}

// The steps of scanMatch in a state known at compile time: its run, its acceptance, and the
// byte that stops the automaton or leads on.
template <int State>
[[gnu::always_inline]] inline Next scanIn(CellScanner& scanner, ScanPoint& start, ScanPoint p,
                                          LastAccepted last) {
  const Frontier& scan = scanner.frontier();
  constexpr const std::array<bool, 128>& loops = asciiSelfLoops[State];
  if constexpr (selfLoopMovesLines[State]) {
    while (*p.at < 0x80 && loops[*p.at]) scan.take(p);
  } else if constexpr (std::ranges::any_of(loops, [](bool loop) { return loop; })) {
    while (*p.at < 0x80 && loops[*p.at]) ++p.at;  // the run holds no tab or line feed
  }
  if constexpr (accepts(State)) last = {State, p};
  char32_t c = *p.at;
  if (c >= 0x80) return scanner.handOver(start);
  if (!asciiLeaves[State][c]) {
    if (scan.atEnd(p)) {
      if constexpr (restartableSkip[State]) return scanner.skippedToEnd(p);
      if constexpr (acceptsToken(State)) return scanner.spilledToEnd(State, start, p);
      return scanner.handOver(start);
    }
    return stopIn<State>(scanner, start, p, last);
  }
  return withState<EdgeFrom<State>::template To_, ScanStep<State>>(
      transition(State, static_cast<int>(c)), scanner, start, p, last);
}

}  // namespace

// Scans the next cell into the last block, or ends the list. Scans run in registers over the
// ASCII characters of the frontier's run, each step specialised for its state; a scan that meets
// what this leaves to scanNext is done again from its start by scanNext. The frontier moves only
// when a scan succeeds, so a failure of the input is met again by the next demand.
namespace detail {
[[gnu::always_inline]] inline void scanCell(TokenBlock& block) {
  CellScanner scanner(*block.frontier, block);
  ScanPoint start = block.frontier->point;
  for (;;) {
    Next next = block.frontier->spill.buffer ? withState<AcceptingToken, ResumeStep>(
                                                   block.frontier->spill.state, scanner, start)
                                             : scanIn<0>(scanner, start, start, {-1, {}});
    if (next == Next::Done) return;
    if (next == Next::Moved) start = block.frontier->point;
  }
}

}  // namespace detail

}  // namespace LexTAVIK
