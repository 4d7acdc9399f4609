// Tokens of TAVIK and the scanner that produces them on demand.
#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ShowForm.hpp"
#include "Text.hpp"
#include "TextChunks.hpp"

namespace LexTAVIK {

// A source position: characters before it, line from 1, column from 1 (tab stops of 8).
struct Posn {
  std::int64_t offset;
  std::int64_t line;
  std::int64_t column;
  friend bool operator==(const Posn&, const Posn&) = default;
  friend std::strong_ordering operator<=>(const Posn&, const Posn&) = default;
};
inline Posn Pn(std::int64_t offset, std::int64_t line, std::int64_t column) {
  return {offset, line, column};
}
inline constexpr Posn startPosn{0, 1, 1};

// The payload of a token.
class Tok {
 public:
  enum class Ctor : std::uint8_t { TS, TL, TI, TV, TD, TC };
  Ctor ctor() const;
  std::size_t index() const { return static_cast<std::size_t>(ctor()); }
  TextView text() const;
  std::int64_t number() const;  // of a TS token: its reserved-word number
  // ... representation chosen by the scanner's author
};
Tok TS(Text text, std::int64_t number);
Tok TL(Text text);
Tok TI(Text text);
Tok TV(Text text);
Tok TD(Text text);
Tok TC(Text text);

// A positioned token (PT) or a lexical error at a position (Err).
class Token {
 public:
  enum class Ctor : std::uint8_t { PT, Err };
  Ctor ctor() const;
  std::size_t index() const { return static_cast<std::size_t>(ctor()); }
  const Posn& posn() const;
  const Tok& tok() const;  // of a PT token
};
Token PT(Posn posn, Tok tok);
Token Err(Posn posn);

// The lazy token list: a position in a memoised singly linked list whose next cell is scanned on
// first demand. A copy is a cheap, independent position; cells no position can reach are freed.
class TokenList {
 public:
  bool empty() const;          // scans the next token when not yet known
  const Token& front() const;  // of a non-empty list
  TokenList rest() const;      // the list after the front
  void pop();                  // moves this position one token on
};

// The token list of a text in memory, and of a lazily read input.
TokenList tokens(const Text& text);
TokenList tokens(TextStream::ChunkPtr input);

}  // namespace LexTAVIK
