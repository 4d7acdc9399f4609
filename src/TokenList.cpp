// The lazy token list: its blocks of cells, their counting, and the scan of a cell by scanNext,
// where the fast path leaves it.
#include "TokenList.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "FastScanInternal.hpp"
#include "TokenListInternal.hpp"

namespace LexTAVIK {

using tavik::Text;

namespace detail {

TokenBlock::~TokenBlock() {
  for (std::uint32_t i = 0; i < count; ++i) cells[i].~Token();
  for (TextBuffer* buffer : buffers) release(buffer);
  delete frontier;
}

}  // namespace detail

namespace {

using detail::blockCells;
using detail::Frontier;
using detail::ScanPoint;
using detail::TextBuffer;
using detail::TokenAccess;
using detail::TokenBlock;

// Lexemes are copied into buffers of this many bytes (or one of their own, when longer).
constexpr std::size_t bufferBytes = 4096;

TokenBlock* emptyBlock() {
  static TokenBlock* const block = [] {
    auto* empty = new TokenBlock;
    empty->refs.makeConstant();
    empty->ended = true;
    return empty;
  }();
  return block;
}

void retain(TokenBlock* block) { block->refs.retain(); }

// Drops one reference, and frees the blocks that were reachable only through it, one at a time.
void release(TokenBlock* block) {
  Counted::release(block, [](TokenBlock* dying, auto& drop) {
    TokenBlock* next = dying->next;
    delete dying;
    if (next) drop(next);
  });
}

// The block holds a reference to the storage of each of its cells' texts.
void hold(TokenBlock& block, TextBuffer* buffer) {
  if (block.buffers.empty() || block.buffers.back() != buffer) {
    block.buffers.push_back(buffer);
    detail::retain(buffer);
  }
}

// The block that scans on with `frontier`, which it owns once made; it holds the text the
// frontier scans, if in memory.
TokenBlock* newScanningBlock(Frontier* frontier) {
  auto block = std::make_unique<TokenBlock>();
  if (frontier->text) hold(*block, frontier->text);
  block->frontier = frontier;
  return block.release();
}

}  // namespace

unsigned char* detail::copyRoom(Frontier& frontier, TokenBlock& block, std::size_t length) {
  TextBuffer*& copies = frontier.copies;
  if (!copies || copies->capacity - copies->used < length) {
    TextBuffer* fresh = detail::newTextBuffer(std::max(bufferBytes, length));
    if (copies) detail::release(copies);
    copies = fresh;
  }
  hold(block, copies);
  unsigned char* room = copies->bytes() + copies->used;
  copies->used += length;
  return room;
}

namespace {

// Room in the spilled lexeme for `length` more characters, the storage grown by half at least.
void reserveSpill(Frontier& frontier, std::size_t length) {
  TextBuffer*& buffer = frontier.spill.buffer;
  std::size_t used = buffer ? buffer->used : 0;
  if (buffer && buffer->capacity - used >= length) return;
  std::size_t capacity = std::max({bufferBytes, used + length, used + used / 2});
  buffer = buffer ? detail::resizeTextBuffer(buffer, capacity) : detail::newTextBuffer(capacity);
}

// Appends characters for which reserveSpill has made room.
void appendSpilled(Frontier& frontier, const char32_t* chars, std::size_t length) {
  TextBuffer& buffer = *frontier.spill.buffer;
  detail::narrowCopy(chars, length, buffer.bytes() + buffer.used);
  buffer.used += length;
}

}  // namespace

void detail::spillLexeme(Frontier& frontier, const Posn& posn, const char32_t* chars,
                         std::size_t length, int state) {
  bool first = !frontier.spill.buffer;
  reserveSpill(frontier, length);
  appendSpilled(frontier, chars, length);
  if (first) frontier.spill.posn = posn;
  frontier.spill.state = state;
}

void detail::appendSpilledToken(Frontier& frontier, TokenBlock& block, Action action,
                                const char32_t* chars, std::size_t length) {
  reserveSpill(frontier, length);
  appendSpilled(frontier, chars, length);
  TextBuffer* buffer = frontier.spill.buffer;
  appendToken(block, action, frontier.spill.posn, buffer->bytes(), buffer->used, [&] {
    hold(block, buffer);
    return LexemeStorage{buffer->bytes(), buffer};
  });
  release(std::exchange(frontier.spill.buffer, nullptr));
}

void detail::appendError(TokenBlock& block, const Posn& posn) {
  new (&block.cells[block.count]) Token(Err(posn));
  ++block.count;
}

void detail::endList(TokenBlock& block) {
  block.ended = true;
  delete std::exchange(block.frontier, nullptr);
}

namespace {

using detail::appendError;
using detail::appendToken;
using detail::copyRoom;
using detail::endList;
using detail::hasChar;
using detail::LexemeStorage;
using detail::Next;
using detail::releaseBefore;
using detail::resultOf;
using detail::stateAccept;

// Hands the `length` characters at `from`, which run over several chunks, to put(chars, count)
// one chunk's piece at a time, letting go of each chunk once its piece is handed on. The caller
// has the room for all of them first, so nothing can fail on the way and the lexeme and its input
// are not held in full together.
template <class Put>
void copyOverChunks(Frontier& frontier, TextCursor from, std::size_t length, Put&& put) {
  for (std::size_t copied = 0; copied < length;) {
    hasChar(from);  // within text already scanned: never pulls
    releaseBefore(frontier, from.chunk);
    std::size_t piece = std::min<std::size_t>(length - copied, from.end - from.at);
    put(from.at, piece);
    copied += piece;
    from.at += piece;
  }
}

// A copy of the `length` characters at `from`, which run over several chunks.
LexemeStorage gatherLexeme(Frontier& frontier, TokenBlock& block, TextCursor from,
                           std::size_t length) {
  unsigned char* copy = copyRoom(frontier, block, length);
  copyOverChunks(frontier, from, length, [&](const char32_t* chars, std::size_t n) {
    detail::narrowCopy(chars, n, copy);
    copy += n;
  });
  return {copy - length, frontier.copies};
}

// The cell of a lexeme found by scanNext (see appendToken): it may begin in the next chunk (which
// its scan has pulled) and run over several.
void appendScannedToken(Frontier& frontier, TokenBlock& block, Action action, const Posn& posn,
                        const TextCursor& at, std::size_t length) {
  TextCursor from = at;
  hasChar(from);
  if (frontier.text) {
    appendToken(block, action, posn, from.at, length, [&] {
      return detail::WideLexemeStorage{from.at, frontier.text};
    });
  } else if (length <= static_cast<std::size_t>(from.end - from.at)) {
    appendToken(block, action, posn, from.at, length,
                [&] { return storeLexeme(frontier, block, from.at, length); });
  } else {
    LexemeStorage gathered = gatherLexeme(frontier, block, from, length);
    appendToken(block, action, posn, gathered.chars, length, [&] { return gathered; });
  }
}

// Moves the frontier to `input`, a place between two scans, and lets go of the chunks before it.
Next moveFrontier(Frontier& frontier, const ScanInput& input) {
  frontier.restart(input);
  detail::releaseBehind(frontier);
  return Next::Moved;
}

// The cell of a spilled lexeme and the `length` characters after it, which may run over several
// chunks.
void appendSpilledScannedToken(Frontier& frontier, TokenBlock& block, Action action,
                               TextCursor from, std::size_t length) {
  reserveSpill(frontier, length);
  copyOverChunks(frontier, from, length,
                 [&](const char32_t* chars, std::size_t n) { appendSpilled(frontier, chars, n); });
  detail::appendSpilledToken(frontier, block, action, nullptr, 0);
}

// Whether a scan stopped at the end of the chunk it began in, after every byte of its characters.
bool stoppedAtChunkEnd(const MatchResult& match) {
  return match.stopped.rest.at == match.stopped.rest.end && match.stopped.pending.count == 0;
}

// Within the chunk `input` is in, a match that reaches the chunk's end in a state that accepts a
// token is spilled and the frontier moves on to the next chunk (Moved, also when the input fails
// there); else the scan goes on over the chunks after it as scanNext's does.
std::optional<MatchResult> matchWithinChunk(Frontier& frontier, const ScanInput& input, int state,
                                            const LastAccept& last) {
  ScanInput within = input;
  within.rest.chunk = nullptr;
  MatchResult match = scanMatch(within, 0, within, state, last);
  match.last.input.rest.chunk = input.rest.chunk;  // the places it gives are in the same chunk
  match.stopped.rest.chunk = input.rest.chunk;
  if (!input.rest.chunk || !stoppedAtChunkEnd(match)) return match;
  bool accepting = match.last.ctor == LastAccept::Ctor::AcceptedToken &&
                   match.last.input.rest.at == match.stopped.rest.at;
  ScanInput after = match.stopped;
  if (accepting && hasChar(after.rest)) {
    const Posn& posn = input.posn;
    detail::spillLexeme(frontier, posn, input.rest.at, match.stopped.rest.at - input.rest.at,
                        match.state);
    moveFrontier(frontier, after);
    return std::nullopt;
  }
  return scanMatch(input, 0, input, state, last);
}

}  // namespace

// Scans the next cell from `input` as scanNext does, or ends the list, and goes on with a
// spilled lexeme. At the end of a chunk the frontier moves on to the next instead; as the fast
// path takes a run of white space up to the end of each chunk, a run over any number of chunks
// holds none of them, and a token that runs over chunks is spilled chunk by chunk.
Next detail::scanCellFrom(TokenBlock& block, ScanInput input) {
  Frontier& frontier = *block.frontier;
  if (input.rest.at == input.rest.end && input.rest.chunk && hasChar(input.rest)) {
    return moveFrontier(frontier, input);
  }
  for (;;) {
    bool spilled = frontier.spill.buffer != nullptr;
    int state = spilled ? frontier.spill.state : 0;
    LastAccept last = spilled ? AcceptedToken(stateAccept[state].action, input, 0) : NoAccept;
    std::optional<MatchResult> match = matchWithinChunk(frontier, input, state, last);
    if (!match) return Next::Moved;
    ScanResult result = resultOf(input, *match);
    switch (result.ctor) {
      case ScanResult::Ctor::ScanSkip:
        input = result.input;
        continue;
      case ScanResult::Ctor::ScanToken:
        if (spilled) {
          appendSpilledScannedToken(frontier, block, result.action, input.rest, result.length);
        } else {
          appendScannedToken(frontier, block, result.action, input.posn, input.rest, result.length);
        }
        moveFrontier(frontier, result.input);
        return Next::Done;
      case ScanResult::Ctor::ScanError:
        appendError(block, result.input.posn);
        endList(block);
        return Next::Done;
      case ScanResult::Ctor::ScanEnd:
        endList(block);
        return Next::Done;
    }
  }
}

namespace {

struct CellRef {
  TokenBlock* block;  // null at the end of the list
  std::uint32_t index;
};

// The cell at a position, scanned when not yet known.
CellRef locate(TokenBlock* block, std::uint32_t index) {
  for (;;) {
    if (index < block->count) return {block, index};
    if (index < blockCells) {
      if (block->ended) return {nullptr, 0};
      scanCell(*block);
      continue;
    }
    if (!block->next) {
      if (block->ended) return {nullptr, 0};
      block->next = newScanningBlock(block->frontier);
      block->frontier = nullptr;
    }
    block = block->next;
    index = 0;
  }
}

}  // namespace

TokenList::TokenList() : block_(emptyBlock()), index_(0) { retain(block_); }

TokenList::TokenList(const std::vector<Token>& tokens) : TokenList() {
  if (tokens.empty()) return;
  auto* first = new TokenBlock;
  TokenBlock* last = first;
  for (const Token& token : tokens) {
    if (last->count == blockCells) last = last->next = new TokenBlock;
    new (&last->cells[last->count++]) Token(token);
  }
  last->ended = true;
  release(std::exchange(block_, first));
}

TokenList::TokenList(const TokenList& other) noexcept : block_(other.block_), index_(other.index_) {
  retain(block_);
}

TokenList::TokenList(TokenList&& other) noexcept : TokenList() {
  std::swap(block_, other.block_);
  std::swap(index_, other.index_);
}

TokenList& TokenList::operator=(TokenList other) noexcept {
  std::swap(block_, other.block_);
  std::swap(index_, other.index_);
  return *this;
}

TokenList::~TokenList() { release(block_); }

bool TokenList::emptySlow() const {
  if (index_ == block_->count && index_ < blockCells && block_->frontier) {
    scanCell(*block_);  // the next cell, or the end of the list
    return index_ == block_->count;
  }
  return locate(block_, index_).block == nullptr;
}

const Token& TokenList::frontSlow() const {
  CellRef cell = locate(block_, index_);
  if (!cell.block) throw std::out_of_range("front of an empty token list");
  return cell.block->cells[cell.index];
}

void TokenList::popSlow() {
  CellRef cell = locate(block_, index_);
  if (!cell.block) throw std::out_of_range("pop of an empty token list");
  if (cell.block != block_) {
    retain(cell.block);
    release(std::exchange(block_, cell.block));
  }
  index_ = cell.index + 1;
}

TokenList TokenList::rest() const {
  TokenList after = *this;
  after.pop();
  return after;
}

struct detail::TokenListAccess {
  // The list that `frontier` will scan.
  static TokenList scanning(std::unique_ptr<Frontier> frontier) {
    TokenList list(newScanningBlock(frontier.get()));
    frontier.release();
    return list;
  }
};

TokenList tokens(const Text& text) { return tokens(Text(text)); }

TokenList tokens(Text&& text) {
  return detail::TokenListAccess::scanning(std::make_unique<Frontier>(std::move(text)));
}

TokenList tokens(TextChunks::ChunkPtr input) {
  if (!input) return TokenList();
  return detail::TokenListAccess::scanning(std::make_unique<Frontier>(std::move(input)));
}

}  // namespace LexTAVIK
