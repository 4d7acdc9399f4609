// Inside the lexer: the access to the private parts of tokens and shared texts that the token
// list needs to make cells in place, and the index of the reserved words that tells a reserved
// word from an identifier without a walk of the tree.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <span>
#include <stdexcept>
#include <utility>

#include "Grammar.hpp"
#include "LexTAVIK.hpp"
#include "TreeWalk.hpp"

using tavik::SharedText;

using tavik::TextView;

namespace LexTAVIK::detail {

struct TokenAccess {
  // A narrow text inside `buffer` that does not count its reference: the caller holds one for it.
  static SharedText borrowed(const unsigned char* data, std::size_t size, TextBuffer* buffer) {
    return tavik::detail::Access::narrow(data, size, buffer, false);
  }
  // Makes a PT token in `cell`: with `tok`, or with a Tok of a borrowed text.
  static void placeToken(Token* cell, const Posn& posn, const Tok& tok) {
    new (cell) Token(posn, tok);
  }
  static void placeToken(Token* cell, const Posn& posn, Tok::Ctor ctor, const unsigned char* data,
                         std::size_t size, TextBuffer* buffer) {
    new (cell) Token(posn, Tok(ctor, borrowed(data, size, buffer), 0), Token::Ctor::PT);
  }
  // With a wide view of a text in memory.
  static void placeToken(Token* cell, const Posn& posn, Tok::Ctor ctor, const char32_t* data,
                         std::size_t size, TextBuffer* buffer) {
    new (cell)
        Token(posn, Tok(ctor, tavik::detail::Access::wide(data, size, buffer), 0), Token::Ctor::PT);
  }
};

// The reserved words and symbols: the grammar's terminals of those names, in text order; the
// number of each is its terminal.
constexpr auto resWordTexts =
    std::span(Grammar::terminalTexts)
        .subspan(Grammar::firstReserved, Grammar::lastReserved - Grammar::firstReserved + 1);
static_assert(std::ranges::adjacent_find(resWordTexts, std::ranges::greater_equal{}) ==
                  std::end(resWordTexts),
              "the reserved words are listed in strict text order");

// How a search tree is made, for the walk: a B node has its left and its right subtree.
struct BTreeShape {
  using Node = const BTree*;
  static std::uint8_t arity(Node tree) { return tree->ctor() == BTree::Ctor::B ? 2 : 0; }
  static Node child(Node tree, std::uint8_t i) { return i == 0 ? &tree->left() : &tree->right(); }
};

// A hash that puts the reserved words' texts into distinct slots, found at compile time.
constexpr std::size_t reservedSlots = 128;
struct ReservedHash {
  std::size_t first;  // multipliers of the first and the middle character
  std::size_t middle;
  template <class Chars>  // TextView or NarrowView
  constexpr std::size_t operator()(Chars key) const {
    return (key.front() * first + key[key.size() / 2] * middle + key.back() + key.size()) %
           reservedSlots;
  }
};
constexpr ReservedHash reservedHash = [] {
  for (std::size_t first = 1; first < 64; ++first) {
    for (std::size_t middle = 1; middle < 64; ++middle) {
      ReservedHash hash{first, middle};
      std::array<bool, reservedSlots> taken{};
      bool distinct = std::ranges::all_of(
          resWordTexts, [&](TextView key) { return !std::exchange(taken[hash(key)], true); });
      if (distinct) return hash;
    }
  }
  return ReservedHash{0, 0};
}();
static_assert(reservedHash.first != 0, "no hash separates the reserved words");

// The keys of resWords by their hash: a lexeme is reserved when the key in its slot equals it.
// Lexemes longer than every key, or beginning with a character no key begins with, are not
// looked up.
class ReservedIndex {
 public:
  explicit ReservedIndex(const BTree& tree) {
    TreeWalk::preorder<BTreeShape>(&tree, [this](const BTree* node) {
      if (node->ctor() == BTree::Ctor::N) return false;
      add(node->key(), node->tok());
      return true;
    });
  }

  template <class Chars>  // TextView or NarrowView
  const Tok* find(Chars lexeme) const {
    if (lexeme.empty() || lexeme.size() > longest_ || lexeme.front() >= firstChars ||
        !begins_[lexeme.front()]) {
      return nullptr;
    }
    const Slot& slot = table_[reservedHash(lexeme)];
    return std::ranges::equal(slot.key, lexeme) ? slot.tok : nullptr;
  }

 private:
  static constexpr char32_t firstChars = 128;  // every key begins with an ASCII character

  void add(TextView key, const Tok& tok) {
    if (key.empty() || key.front() >= firstChars) throw std::logic_error("unexpected key");
    Slot& slot = table_[reservedHash(key)];
    if (slot.tok) throw std::logic_error("two reserved words share a slot");
    slot = {key, &tok};
    longest_ = std::max(longest_, key.size());
    begins_[key.front()] = true;
  }

  struct Slot {
    TextView key;
    const Tok* tok = nullptr;
  };
  std::array<Slot, reservedSlots> table_{};
  std::array<bool, firstChars> begins_{};
  std::size_t longest_ = 0;
};

// Built on first use and never destroyed.
extern std::atomic<const ReservedIndex*> builtReservedIndex;
const ReservedIndex& buildReservedIndex();
inline const ReservedIndex& reservedIndex() {
  const ReservedIndex* index = builtReservedIndex.load(std::memory_order_acquire);
  return index ? *index : buildReservedIndex();
}

}  // namespace LexTAVIK::detail
