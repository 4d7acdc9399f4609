// Inside the token list: the list's scanner (the frontier) and the making of cells, which the
// list's scan (TokenList.cpp) and its fast path (FastScanInternal.hpp) share.
#pragma once

#include <algorithm>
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
  // A chain of chunks; lexemes are copied out of it, so that no token holds the chain.
  explicit Frontier(TextChunks::ChunkPtr chunks) : anchor(std::move(chunks)) {
    restart(startInput(*anchor));
  }
  // A text in memory; lexemes are views of it.
  explicit Frontier(Text chars) : text(newTextBuffer(std::move(chars))) {
    restart(startInput(TextView(text->chars)));
  }
  ~Frontier() {
    if (text) release(text);
    if (copies) release(copies);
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

  TextChunks::ChunkPtr anchor;   // the chunk being scanned
  TextBuffer* text = nullptr;    // counted
  TextBuffer* copies = nullptr;  // counted: where the next lexemes from a chain are copied

  const char32_t* origin;
  const char32_t* end;
  const TextChunks::Chunk* chunk;
  std::int64_t originOffset;
  char32_t originPrev;
  ScanPoint point;  // where the next scan begins
};

// Where the text of a cell lives: in the text in memory, or in a copy out of a chain of chunks.
struct LexemeStorage {
  const char32_t* chars;
  TextBuffer* buffer;
};

// Room for `length` characters in the frontier's buffer of copies. Nothing changes when no
// memory can be had for it.
char32_t* copyRoom(Frontier& frontier, TokenBlock& block, std::size_t length);

// The storage of the `length` characters at `chars`, all within one chunk.
inline LexemeStorage storeLexeme(Frontier& frontier, TokenBlock& block, const char32_t* chars,
                                 std::size_t length) {
  if (frontier.text) return {chars, frontier.text};
  char32_t* copy = copyRoom(frontier, block, length);
  std::copy_n(chars, length, copy);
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
template <class Store>
[[gnu::always_inline]] inline void appendToken(TokenBlock& block, Action action, const Posn& posn,
                                               const char32_t* chars, std::size_t length,
                                               Store&& store) {
  Token* cell = &block.cells[block.count];
  if (action != actInteger) {
    if (const Tok* word = reservedIndex().find(TextView(chars, length))) {
      TokenAccess::placeToken(cell, posn, *word);
      ++block.count;
      return;
    }
  }
  LexemeStorage storage = store();
  TokenAccess::placeToken(cell, posn, action == actInteger ? Tok::Ctor::TI : Tok::Ctor::TV,
                          storage.chars, length, storage.buffer);
  ++block.count;
}

// What a scan of the list's scanner leaves: the fast path scans again from where the scan began
// (Scan) or from the frontier's point, which has moved on (Moved), or the cell is made or the list
// has ended (Done).
enum class Next : std::uint8_t { Scan, Moved, Done };

// Scans the next cell from `input` with scanNext, or ends the list; at the end of a chunk the
// frontier moves on to the next instead (Moved).
Next scanCellFrom(TokenBlock& block, ScanInput input);

}  // namespace LexTAVIK::detail
