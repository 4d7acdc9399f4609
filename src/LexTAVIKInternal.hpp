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

// A reserved word packed into one word: its characters, one byte each from the lowest, and its
// length in the top byte. Every key is ASCII and short enough, so keys compare as packed words.
constexpr std::size_t packedLength = 7;
constexpr char32_t keyChars = 128;  // every key is ASCII
static_assert(std::ranges::all_of(resWordTexts,
                                  [](TextView key) {
                                    return !key.empty() && key.size() <= packedLength &&
                                           std::ranges::all_of(
                                               key, [](char32_t c) { return c < keyChars; });
                                  }),
              "every reserved word packs into one word");

// The packed word of a lexeme that may be a key (1 to packedLength characters), or 0 when some
// character is not ASCII.
template <class Chars>  // TextView, NarrowView or another view of code points
constexpr std::uint64_t packKey(Chars lexeme) {
  std::uint64_t packed = std::uint64_t{lexeme.size()} << 56;
  char32_t seen = 0;
  for (std::size_t i = 0; i < lexeme.size(); ++i) {
    seen |= lexeme[i];
    packed |= std::uint64_t{lexeme[i]} << (8 * i);
  }
  return seen < keyChars ? packed : 0;
}

// A multiplicative hash that puts the packed keys into distinct slots, found at compile time.
constexpr int reservedSlotBits = 7;
constexpr std::size_t reservedSlots = std::size_t{1} << reservedSlotBits;
constexpr std::size_t reservedSlot(std::uint64_t packed, std::uint64_t multiplier) {
  return static_cast<std::size_t>((packed * multiplier) >> (64 - reservedSlotBits));
}
constexpr std::uint64_t reservedMultiplier = [] {
  for (std::uint64_t k = 0; k < 100000; ++k) {
    std::uint64_t multiplier = 0x9E3779B97F4A7C15u * (2 * k + 1);
    std::array<bool, reservedSlots> taken{};
    bool distinct = std::ranges::all_of(resWordTexts, [&](TextView key) {
      return !std::exchange(taken[reservedSlot(packKey(key), multiplier)], true);
    });
    if (distinct) return multiplier;
  }
  return std::uint64_t{0};
}();
static_assert(reservedMultiplier != 0, "no hash separates the reserved words");

// The keys of resWords by their hash: a lexeme is reserved when the key in its slot equals it.
// A lexeme is packed and looked up only when some key has its length and its first character.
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
  [[gnu::always_inline]] const Tok* find(Chars lexeme) const {
    std::size_t length = lexeme.size();
    if (length - 1 >= packedLength || lexeme.front() >= keyChars ||
        !(lengthsByFirst_[lexeme.front()] >> length & 1)) {
      return nullptr;
    }
    std::uint64_t packed = packKey(lexeme);
    const Slot& slot = table_[reservedSlot(packed, reservedMultiplier)];
    return slot.packed == packed ? slot.tok : nullptr;
  }

 private:
  void add(TextView key, const Tok& tok) {
    if (key.empty() || key.size() > packedLength || key.front() >= keyChars) {
      throw std::logic_error("unexpected key");
    }
    std::uint64_t packed = packKey(key);
    Slot& slot = table_[reservedSlot(packed, reservedMultiplier)];
    if (slot.tok) throw std::logic_error("two reserved words share a slot");
    slot = {packed, &tok};
    lengthsByFirst_[key.front()] |= static_cast<std::uint8_t>(1u << key.size());
  }

  struct Slot {
    std::uint64_t packed = 0;  // no key packs to 0
    const Tok* tok = nullptr;
  };
  std::array<Slot, reservedSlots> table_{};
  std::array<std::uint8_t, keyChars> lengthsByFirst_{};  // bit n: some key of n characters
};

// Built on first use and never destroyed.
extern std::atomic<const ReservedIndex*> builtReservedIndex;
const ReservedIndex& buildReservedIndex();
inline const ReservedIndex& reservedIndex() {
  const ReservedIndex* index = builtReservedIndex.load(std::memory_order_acquire);
  return index ? *index : buildReservedIndex();
}

}  // namespace LexTAVIK::detail
