// Inside the token list: the list's scanner (the frontier) and the making of cells, which the
// list's scan (TokenList.cpp) and its fast path (FastScanInternal.hpp) share.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "LexTAVIKInternal.hpp"
#include "Scanner.hpp"
#include "ScannerInternal.hpp"
#include "TokenList.hpp"

using tavik::Text;
using tavik::TextView;

namespace LexTAVIK::detail {

// Where a scan of the list stands within the run of characters the fast path scans. Every
// character taken moves the offset and the column by one, so both follow from the pointer: only
// a tab or a line feed changes `line` or `columnDelta` (the column less the distance from the
// run's origin).
struct ScanPoint {
  const char32_t* at;
  std::int64_t line;
  std::int64_t columnDelta;
};

// The list's scanner, at the end of the scanned cells, and what keeps its input alive. It scans
// a run of characters [origin, end) within one chunk (or a text in memory), which is followed by
// the terminating U+0000 that every Text holds.
struct Frontier {
  // A chain of chunks; lexemes are copied out of it, narrow, so that no token holds the chain.
  explicit Frontier(TextChunks::ChunkPtr chunks) : anchor(std::move(chunks)) {
    restart(startInput(*anchor));
  }
  // A text in memory; lexemes are wide views of it.
  explicit Frontier(Text chars) : text(newTextBuffer(std::move(chars))) {
    restart(startInput(TextView(*text->chars)));
  }
  ~Frontier() {
    if (text) release(text);
    if (copies) release(copies);
    if (spill.buffer) release(spill.buffer);
  }
  Frontier(const Frontier&) = delete;
  Frontier& operator=(const Frontier&) = delete;

  // Scans on from `input`, an input between two scans (so no bytes are pending).
  void restart(const ScanInput& input) {
    origin = input.rest.at;
    end = input.rest.end;
    chunk = input.rest.chunk;
    originOffset = input.posn.offset;
    originPrev = input.prev;
    point = {origin, input.posn.line, input.posn.column};
  }

  bool atEnd(const ScanPoint& p) const { return p.at == end; }
  // Takes the character at p.
  void take(ScanPoint& p) const {
    char32_t c = *p.at++;
    if (c == U'\t' || c == U'\n') [[unlikely]] {
      Posn after = movePosn(posnAt({p.at - 1, p.line, p.columnDelta}), c);
      p.line = after.line;
      p.columnDelta = after.column - (p.at - origin);
    }
  }
  Posn posnAt(const ScanPoint& p) const {
    return {originOffset + (p.at - origin), p.line, p.columnDelta + (p.at - origin)};
  }
  ScanInput inputAt(const ScanPoint& p) const {
    return {posnAt(p), p.at == origin ? originPrev : p.at[-1], {{}, 0}, {p.at, end, chunk}};
  }

  TextChunks::ChunkPtr anchor;   // the chunk being scanned, of a chain
  TextBuffer* text = nullptr;    // counted: the text in memory
  TextBuffer* copies = nullptr;  // counted: where the next lexemes are copied
  // The beginning of a lexeme that runs on past the chunks behind the frontier, which are let go
  // of: its characters so far (narrow, `used` of them), where it begins, and the state of the
  // automaton after it, which accepts.
  struct Spill {
    TextBuffer* buffer = nullptr;  // counted; null when no lexeme runs on
    Posn posn;
    int state;
  } spill;

  const char32_t* origin;
  const char32_t* end;
  const TextChunks::Chunk* chunk;
  std::int64_t originOffset;
  char32_t originPrev;
  ScanPoint point;  // where the next scan begins
};

// Lets go of the chunks before `chunk`, which the frontier's anchor reaches.
inline void releaseBefore(Frontier& frontier, const TextChunks::Chunk* chunk) {
  while (frontier.anchor.get() != chunk) {
    TextChunks::ChunkPtr next = frontier.anchor->next();
    frontier.anchor = std::move(next);
  }
}
// Lets go of the chunks before the one the frontier is in.
inline void releaseBehind(Frontier& frontier) {
  if (frontier.anchor) releaseBefore(frontier, frontier.chunk);
}

// Every lexeme is narrow: no state takes the first byte of a character from U+0100 on.
constexpr bool lexemesNarrow() {
  for (int state = 0; state < scanStates; ++state) {
    for (int byte = 0xC4; byte < 0x100; ++byte) {
      if (transition(state, byte) >= 0) return false;
    }
  }
  return true;
}
static_assert(lexemesNarrow(), "the texts of tokens are stored one byte a character");

// The narrow copy of characters below U+0100.
inline void narrowCopy(const char32_t* chars, std::size_t length, unsigned char* out) {
  for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<unsigned char>(chars[i]);
}

// Where the text of a cell lives: in a narrow copy in one of the list's buffers, or in the text
// in memory.
struct LexemeStorage {
  const unsigned char* chars;
  TextBuffer* buffer;
};
struct WideLexemeStorage {
  const char32_t* chars;
  TextBuffer* buffer;
};

// Room for `length` narrow characters in the frontier's buffer of copies. Nothing changes when no
// memory can be had for it.
unsigned char* copyRoom(Frontier& frontier, TokenBlock& block, std::size_t length);

// The storage of the `length` characters at `chars`, all within one chunk of a chain.
inline LexemeStorage storeLexeme(Frontier& frontier, TokenBlock& block, const char32_t* chars,
                                 std::size_t length) {
  unsigned char* copy = copyRoom(frontier, block, length);
  narrowCopy(chars, length, copy);
  return {copy, frontier.copies};
}

// The cell of an Err token at `posn`; the end of the list.
void appendError(TokenBlock& block, const Posn& posn);
void endList(TokenBlock& block);

// The token of `action` for the lexeme of `length` characters at `chars`, as a new cell; `store`
// gives the storage of its text. The cell counts once it is made, so a failure to store the text
// leaves the block as it was. The three actions are applied in place: actSymbol and actIdent
// give a reserved word its own TS token (its text needs no storage) and any other lexeme TV of
// its text; actInteger gives TI of it.
template <class Char, class Store>
[[gnu::always_inline]] inline void appendToken(TokenBlock& block, Action action, const Posn& posn,
                                               const Char* chars, std::size_t length,
                                               Store&& store) {
  Token* cell = &block.cells[block.count];
  if (action != actInteger) {
    if (const Tok* word = reservedIndex().find(std::basic_string_view<Char>(chars, length))) {
      TokenAccess::placeToken(cell, posn, *word);
      ++block.count;
      return;
    }
  }
  auto storage = store();
  TokenAccess::placeToken(cell, posn, action == actInteger ? Tok::Ctor::TI : Tok::Ctor::TV,
                          storage.chars, length, storage.buffer);
  ++block.count;
}

// Every state that a lexeme whose scan has passed an accepting state of an action can reach
// accepts no skip: a lexeme that runs on past a chunk is a token.
constexpr bool actionsLeadToTokens() {
  std::array<bool, scanStates> reached{};
  for (int state = 0; state < scanStates; ++state) {
    reached[state] = stateAccept[state].ctor == AcceptKind::Ctor::AcceptAction;
  }
  for (int round = 0; round < scanStates; ++round) {
    for (int from = 0; from < scanStates; ++from) {
      for (int byte = 0; byte < 256 && reached[from]; ++byte) {
        if (int to = transition(from, byte); to >= 0) reached[to] = true;
      }
    }
  }
  for (int state = 0; state < scanStates; ++state) {
    if (reached[state] && stateAccept[state].ctor == AcceptKind::Ctor::AcceptSkip) return false;
  }
  return true;
}
static_assert(actionsLeadToTokens());

// Adds the `length` characters at `chars` to the frontier's spilled lexeme, which begins at
// `posn` when there is none yet; the automaton is in `state` after them. Nothing changes when no
// memory can be had for them.
void spillLexeme(Frontier& frontier, const Posn& posn, const char32_t* chars, std::size_t length,
                 int state);
// The cell of the spilled lexeme, with the `length` characters at `chars` after it, as
// appendToken makes it for `action`; no lexeme is spilled after it.
void appendSpilledToken(Frontier& frontier, TokenBlock& block, Action action, const char32_t* chars,
                        std::size_t length);

// What a scan of the list's scanner leaves: the fast path scans again from where the scan began
// (Scan) or from the frontier's point, which has moved on (Moved), or the cell is made or the list
// has ended (Done).
enum class Next : std::uint8_t { Scan, Moved, Done };

// Scans the next cell from `input` with scanNext, or ends the list; at the end of a chunk the
// frontier moves on to the next instead (Moved).
Next scanCellFrom(TokenBlock& block, ScanInput input);

}  // namespace LexTAVIK::detail
