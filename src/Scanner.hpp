// The scanner: an automaton over the UTF-8 bytes of a text, driven by packed tables, and
// its scan, which takes the longest match from a given state. The token list (TokenList.hpp)
// scans with it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "LexTAVIK.hpp"
#include "Text.hpp"
#include "TextChunks.hpp"

namespace LexTAVIK {

using tavik::SharedText;

using tavik::TextView;

// What the scanner has not yet read: characters [at, end) and, when `chunk` is not null, the
// chunks after `chunk`. A view: the text it reads must outlive it.
struct TextCursor {
  const char32_t* at;
  const char32_t* end;
  const TextChunks::Chunk* chunk;
};

// The bytes of the current character not yet delivered, the next first.
struct PendingBytes {
  std::uint8_t bytes[3];
  std::uint8_t count;
};

// The state of the input between two bytes.
struct ScanInput {
  Posn posn;             // just after the last character whose first byte has been taken
  char32_t prev;         // that character (a line feed at the start)
  PendingBytes pending;  // the rest of its bytes not yet delivered
  TextCursor rest;       // the characters not yet taken
};
// The input at the start of a text, and at the start of a chain of chunks.
ScanInput startInput(TextView text);
ScanInput startInput(const TextChunks::Chunk& first);
inline char32_t prevChar(const ScanInput& input) { return input.prev; }

// The UTF-8 encoding of a character, 1 to 4 bytes.
struct Utf8Bytes {
  std::uint8_t bytes[4];
  std::uint8_t size;
};
constexpr Utf8Bytes utf8Encode(char32_t c) {
  auto byte = [](std::uint32_t b) { return static_cast<std::uint8_t>(b); };
  std::uint32_t code = c;
  if (code <= 0x7F) return {{byte(code)}, 1};
  if (code <= 0x7FF) return {{byte(0xC0 + (code >> 6)), byte(0x80 + (code & 0x3F))}, 2};
  if (code <= 0xFFFF) {
    return {
        {byte(0xE0 + (code >> 12)), byte(0x80 + ((code >> 6) & 0x3F)), byte(0x80 + (code & 0x3F))},
        3};
  }
  return {{byte(0xF0 + (code >> 18)), byte(0x80 + ((code >> 12) & 0x3F)),
           byte(0x80 + ((code >> 6) & 0x3F)), byte(0x80 + (code & 0x3F))},
          4};
}

// The position after a character: a tab moves to the next of the columns 1, 9, 17, ...; a line
// feed begins the next line; any other character moves one column on.
constexpr Posn movePosn(const Posn& p, char32_t c) {
  if (c == U'\t') {
    std::int64_t stops = p.column + tabSize - 1;
    std::int64_t floorStops = stops / tabSize - (stops % tabSize < 0 ? 1 : 0);
    return {p.offset + 1, p.line, floorStops * tabSize + 1};
  }
  if (c == U'\n') return {p.offset + 1, p.line + 1, 1};
  return {p.offset + 1, p.line, p.column + 1};
}

// The next byte and the input after it; nothing at the end of the text. Pulls the next chunk of
// the input when the current one is used up (a failure of the input is thrown from here).
struct NextByte {
  std::uint8_t byte;
  ScanInput after;
};
std::optional<NextByte> nextByte(const ScanInput& input);

// The three rule actions. The identifier rule's action is the symbol rule's function: a reserved
// word gets its own token, any other lexeme TV of its text.
Token actSymbol(const Posn& posn, SharedText lexeme);
inline constexpr auto& actIdent = actSymbol;
Token actInteger(const Posn& posn, SharedText lexeme);

// What a state accepts.
struct AcceptKind {
  enum class Ctor : std::uint8_t { AcceptNone, AcceptAction, AcceptSkip };
  Ctor ctor;
  Action action;  // of AcceptAction
};
inline constexpr AcceptKind AcceptNone{AcceptKind::Ctor::AcceptNone, nullptr};
constexpr AcceptKind AcceptAction(Action action) {
  return {AcceptKind::Ctor::AcceptAction, action};
}
inline constexpr AcceptKind AcceptSkip{AcceptKind::Ctor::AcceptSkip, nullptr};

// The best match met so far in one scan.
template <class A>
struct LastAcceptOf {
  enum class Ctor : std::uint8_t { NoAccept, AcceptedToken, AcceptedSkip };
  Ctor ctor;
  A action;             // of AcceptedToken
  ScanInput input;      // just after the match
  std::int64_t length;  // of the match, in characters
};
using LastAccept = LastAcceptOf<Action>;
inline constexpr LastAccept NoAccept{LastAccept::Ctor::NoAccept, nullptr, {}, 0};
inline LastAccept AcceptedToken(Action action, const ScanInput& input, std::int64_t length) {
  return {LastAccept::Ctor::AcceptedToken, action, input, length};
}
inline LastAccept AcceptedSkip(const ScanInput& input, std::int64_t length) {
  return {LastAccept::Ctor::AcceptedSkip, nullptr, input, length};
}

// The outcome of one scan.
struct ScanResult {
  enum class Ctor : std::uint8_t { ScanEnd, ScanError, ScanSkip, ScanToken };
  Ctor ctor;
  ScanInput input;      // ScanError: where the automaton stopped; else just after the match
  std::int64_t length;  // ScanSkip, ScanToken: of the match, in characters
  Action action;        // ScanToken
};
inline constexpr ScanResult ScanEnd{ScanResult::Ctor::ScanEnd, {}, 0, nullptr};
inline ScanResult ScanError(const ScanInput& input) {
  return {ScanResult::Ctor::ScanError, input, 0, nullptr};
}
inline ScanResult ScanSkip(const ScanInput& input, std::int64_t length) {
  return {ScanResult::Ctor::ScanSkip, input, length, nullptr};
}
inline ScanResult ScanToken(const ScanInput& input, std::int64_t length, Action action) {
  return {ScanResult::Ctor::ScanToken, input, length, action};
}

// The packed tables of the automaton, whose states are numbered from 0; state 0 starts every scan.
inline constexpr int scanStates = 8;
inline constexpr int scanEntries = 396;
extern const std::array<std::int32_t, scanStates> scanBase;
extern const std::array<std::int16_t, scanEntries> scanCheck;
extern const std::array<std::int16_t, scanEntries> scanTable;
extern const std::array<std::int16_t, scanStates> scanDefault;
extern const std::array<AcceptKind, scanStates> scanAccept;
// The next state of `state` on `byte` (0 to 255), -1 for none.
int scanTransition(int state, int byte);

// The longest-match loop: from the current input and state, with the match so far, until the
// automaton stops; gives the last accepting point, and the input and the state at which it
// stopped.
struct MatchResult {
  LastAccept last;
  ScanInput stopped;
  int state;
};
MatchResult scanMatch(const ScanInput& start, std::int64_t length, ScanInput current, int state,
                      LastAccept last);
// One scan from `input` in `startState`.
ScanResult scanNext(const ScanInput& input, int startState);

// ---------------------------------------------------------------------------------------------
// Public surface the scanner itself does not call, kept for the code that uses it

// Applies f to the action of an AcceptedToken; the other two pass unchanged.
template <class F, class A>
auto mapLastAccept(F&& f, const LastAcceptOf<A>& last) {
  using B = decltype(f(last.action));
  using Result = LastAcceptOf<B>;
  using RC = typename Result::Ctor;
  switch (last.ctor) {
    case LastAcceptOf<A>::Ctor::AcceptedToken:
      return Result{RC::AcceptedToken, f(last.action), last.input, last.length};
    case LastAcceptOf<A>::Ctor::AcceptedSkip:
      return Result{RC::AcceptedSkip, B{}, last.input, last.length};
    default:
      return Result{RC::NoAccept, B{}, {}, 0};
  }
}

}  // namespace LexTAVIK
