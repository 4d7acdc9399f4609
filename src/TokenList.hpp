// The lazy token list: the memoised list of tokens over a text or a chain of chunks.
//
// `tokens` scans nothing, and each cell is scanned the first time some position reaches it,
// reading the text no further than one character past the token. Positions (`TokenList` values)
// are cheap, independent copies; cells that no position can reach any more are freed. Over a
// chain of chunks, the texts of identifiers and integers are copied into storage of the list's
// own, one byte a character, so neither cells nor tokens copied out of them hold the chain: the
// chunks behind the scanner are freed as it moves on, within a run of white space too, so a run
// of any length is skipped in constant memory, and a token that runs over chunks is copied out of
// each as the scanner leaves it, so its text is not held twice. Over a text in memory, tokens
// view the text, which lives as long as some cell or token holds it.
//
// Threads: a list, and every copy of it, belongs to one thread at a time, because demanding a
// cell scans it in place. A list may be handed to another thread as a whole, but two threads must
// not walk copies of one list at once; give each thread a list of its own (`tokens` of the same
// text). Tokens copied out of a list, like trees, may be shared by threads freely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "Counted.hpp"
#include "LexTAVIK.hpp"
#include "Text.hpp"
#include "TextChunks.hpp"

namespace LexTAVIK {

using tavik::Text;

namespace detail {
inline constexpr std::uint32_t blockCells = 256;
struct Frontier;
struct TokenListAccess;

// A run of up to blockCells cells of a token list. The first `count` are scanned; the scanner's
// state (`frontier`) lives in the last block until the list ends.
struct TokenBlock {
  TokenBlock() {}
  ~TokenBlock();
  TokenBlock(const TokenBlock&) = delete;
  TokenBlock& operator=(const TokenBlock&) = delete;

  Counted::RefCount<> refs;  // positions in this block, and the block before it
  std::uint32_t count = 0;
  bool ended = false;          // no cell follows the `count` cells
  TokenBlock* next = nullptr;  // counted; made on demand
  Frontier* frontier = nullptr;
  std::vector<TextBuffer*> buffers;  // counted: the storage of the cells' texts
  union {
    Token cells[blockCells];
  };
};
}  // namespace detail

// A position in a lazy token list. A copy is a cheap, independent position; cells no position
// can reach are freed.
class TokenList {
 public:
  TokenList();  // the empty list
  explicit TokenList(const std::vector<Token>& tokens);
  TokenList(const TokenList& other) noexcept;
  TokenList(TokenList&& other) noexcept;
  TokenList& operator=(TokenList other) noexcept;
  ~TokenList();

  // These scan the next token when it is not yet known; a failure of the input while scanning is
  // thrown to the caller, and again on every later demand.
  bool empty() const { return index_ < block_->count ? false : emptySlow(); }
  const Token& front() const {  // of a non-empty list (throws std::out_of_range otherwise)
    return index_ < block_->count ? block_->cells[index_] : frontSlow();
  }
  TokenList rest() const;  // the list after the front
  void pop() {             // moves this position one token on
    if (index_ < block_->count) {
      ++index_;
    } else {
      popSlow();
    }
  }

  // Iteration from this position on: for (const Token& token : list) ...
  class iterator;
  iterator begin() const;
  std::default_sentinel_t end() const { return {}; }

 private:
  friend struct detail::TokenListAccess;
  explicit TokenList(detail::TokenBlock* block) : block_(block), index_(0) {}

  bool emptySlow() const;
  const Token& frontSlow() const;
  void popSlow();

  detail::TokenBlock* block_;
  std::uint32_t index_;  // the cell of block_, or blockCells for the first cell of the next block
};

class TokenList::iterator {
 public:
  using value_type = Token;
  using difference_type = std::ptrdiff_t;
  iterator() = default;
  explicit iterator(TokenList list) : list_(std::move(list)) {}
  const Token& operator*() const { return list_.front(); }
  const Token* operator->() const { return &list_.front(); }
  iterator& operator++() {
    list_.pop();
    return *this;
  }
  void operator++(int) { list_.pop(); }
  friend bool operator==(const iterator& it, std::default_sentinel_t) { return it.list_.empty(); }

 private:
  TokenList list_;
};
inline TokenList::iterator TokenList::begin() const { return iterator(*this); }

// The token list of a text in memory (the text is copied), and of a lazily read input.
TokenList tokens(const Text& text);
TokenList tokens(Text&& text);
TokenList tokens(TextChunks::ChunkPtr input);

}  // namespace LexTAVIK
