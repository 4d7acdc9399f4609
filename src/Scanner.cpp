// The automaton's published tables, and the scan: the longest match, byte by byte.
#include "Scanner.hpp"

#include "ScannerInternal.hpp"

namespace LexTAVIK {

using tavik::SharedText;

using tavik::Text;
using tavik::TextView;

using detail::asciiSelfLoops;
using detail::hasChar;
using detail::selfLoopMovesLines;
using detail::transition;

constexpr std::array<std::int32_t, scanStates> scanBase = detail::stateBase;
constexpr std::array<std::int16_t, scanEntries> scanCheck = detail::packed.check;
constexpr std::array<std::int16_t, scanEntries> scanTable = detail::packed.table;
constexpr std::array<std::int16_t, scanStates> scanDefault = detail::stateDefault;
constexpr std::array<AcceptKind, scanStates> scanAccept = detail::stateAccept;

namespace {

// A byte that begins a character, as opposed to a continuation byte 80 to BF.
constexpr bool beginsCharacter(std::uint8_t byte) { return byte < 0x80 || byte >= 0xC0; }

// Takes the character at the cursor: the position moves past it and its first byte is delivered.
std::uint8_t takeCharacter(ScanInput& input) {
  char32_t c = *input.rest.at++;
  input.posn = movePosn(input.posn, c);
  input.prev = c;
  Utf8Bytes encoded = utf8Encode(c);
  input.pending = {{encoded.bytes[1], encoded.bytes[2], encoded.bytes[3]},
                   static_cast<std::uint8_t>(encoded.size - 1)};
  return encoded.bytes[0];
}

std::uint8_t takePending(ScanInput& input) {
  PendingBytes& pending = input.pending;
  std::uint8_t byte = pending.bytes[0];
  pending.bytes[0] = pending.bytes[1];
  pending.bytes[1] = pending.bytes[2];
  --pending.count;
  return byte;
}

// The first byte of the next character, without taking it; -1 at the end of the text.
int peekFirstByte(ScanInput& input) {
  if (!hasChar(input.rest)) return -1;
  char32_t c = *input.rest.at;
  return c < 0x80 ? static_cast<int>(c) : utf8Encode(c).bytes[0];
}

// Takes the run of ASCII characters at the cursor that lead from `state` back to itself.
bool takeSelfLoopRun(int state, ScanInput& input, std::int64_t& length) {
  const std::array<bool, 128>& loops = asciiSelfLoops[state];
  const char32_t* at = input.rest.at;
  const char32_t* end = input.rest.end;
  auto loopsBack = [&](const char32_t* p) { return p != end && *p < 0x80 && loops[*p]; };
  if (!loopsBack(at)) return false;
  Posn posn = input.posn;
  if (selfLoopMovesLines[state]) {
    do {
      posn = movePosn(posn, *at);
      ++at;
    } while (loopsBack(at));
  } else {
    do ++at;  // neither a tab nor a line feed: each character moves one column on
    while (loopsBack(at));
    std::int64_t taken = at - input.rest.at;
    posn = {posn.offset + taken, posn.line, posn.column + taken};
  }
  length += at - input.rest.at;
  input.prev = at[-1];
  input.posn = posn;
  input.rest.at = at;
  return true;
}

void recordAcceptance(int state, const ScanInput& input, std::int64_t length, LastAccept& last) {
  const AcceptKind& accept = scanAccept[state];
  if (accept.ctor == AcceptKind::Ctor::AcceptAction) {
    last = AcceptedToken(accept.action, input, length);
  } else if (accept.ctor == AcceptKind::Ctor::AcceptSkip) {
    last = AcceptedSkip(input, length);
  }
}

}  // namespace

int scanTransition(int state, int byte) { return transition(state, byte); }

// ---------------------------------------------------------------------------------------------
// Scanning

ScanInput startInput(TextView text) {
  return {startPosn, U'\n', {{}, 0}, {text.data(), text.data() + text.size(), nullptr}};
}

ScanInput startInput(const TextChunks::Chunk& first) {
  const Text& chars = first.chars();
  return {startPosn, U'\n', {{}, 0}, {chars.data(), chars.data() + chars.size(), &first}};
}

std::optional<NextByte> nextByte(const ScanInput& input) {
  ScanInput after = input;
  if (after.pending.count > 0) {
    std::uint8_t byte = takePending(after);
    return NextByte{byte, after};
  }
  if (!hasChar(after.rest)) return std::nullopt;
  std::uint8_t byte = takeCharacter(after);
  return NextByte{byte, after};
}

// Runs of a state's self-loop are taken whole before the state's acceptance is recorded: the
// records in between would be overwritten by the last one anyway.
MatchResult scanMatch(const ScanInput& /*start: no rule looks at it*/, std::int64_t length,
                      ScanInput current, int state, LastAccept last) {
  for (;;) {
    if (current.pending.count == 0) takeSelfLoopRun(state, current, length);
    recordAcceptance(state, current, length, last);
    int byte = current.pending.count > 0 ? current.pending.bytes[0] : peekFirstByte(current);
    if (byte < 0) return {last, current, state};
    int next = transition(state, byte);
    if (next < 0) return {last, current, state};
    if (current.pending.count > 0) {
      takePending(current);
    } else {
      takeCharacter(current);
    }
    if (beginsCharacter(static_cast<std::uint8_t>(byte))) ++length;
    state = next;
  }
}

// The outcome of a scan from `input` that ended with `match`, as scanNext gives it.
ScanResult detail::resultOf(const ScanInput& input, const MatchResult& match) {
  const LastAccept& last = match.last;
  switch (last.ctor) {
    case LastAccept::Ctor::AcceptedSkip:
      return ScanSkip(last.input, last.length);
    case LastAccept::Ctor::AcceptedToken:
      return ScanToken(last.input, last.length, last.action);
    case LastAccept::Ctor::NoAccept:
      break;
  }
  return nextByte(input) ? ScanError(match.stopped) : ScanEnd;
}

ScanResult scanNext(const ScanInput& input, int startState) {
  return detail::resultOf(input, scanMatch(input, 0, input, startState, NoAccept));
}

Token actSymbol(const Posn& posn, SharedText lexeme) {
  return PT(posn, eitherResIdent(TV, std::move(lexeme)));
}

Token actInteger(const Posn& posn, SharedText lexeme) { return PT(posn, TI(std::move(lexeme))); }

namespace {
// The token list applies the actions of accepting states in place, knowing these.
constexpr bool knownAction(Action action) { return action == actSymbol || action == actInteger; }
}  // namespace
static_assert(std::ranges::all_of(scanAccept, [](const AcceptKind& accept) {
  return accept.ctor != AcceptKind::Ctor::AcceptAction || knownAction(accept.action);
}));

}  // namespace LexTAVIK
