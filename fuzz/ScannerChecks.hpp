// The checks of the scanner on one text: the shape of the token list, every position against a
// plain recount, a character-level model of the token rules, the same list over chains of tiny
// chunks (read no further than the character after each token), and over a chain whose input
// fails at a given place.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FuzzCheck.hpp"
#include "LexTAVIK.hpp"
#include "TextChunks.hpp"
#include "TextStream.hpp"
#include "TokenList.hpp"

namespace ScannerChecks {

using tavik::asciiText;
using tavik::Text;
using tavik::TextView;

using FuzzCheck::require;
using LexTAVIK::Posn;
using LexTAVIK::Token;
using LexTAVIK::TokenList;

// The position of every offset 0 to n of a text, counted from its start.
inline std::vector<Posn> recount(TextView text) {
  std::vector<Posn> posns;
  posns.reserve(text.size() + 1);
  std::int64_t line = 1, column = 1;
  for (std::size_t i = 0;; ++i) {
    posns.push_back({static_cast<std::int64_t>(i), line, column});
    if (i == text.size()) return posns;
    if (text[i] == U'\n') {
      ++line;
      column = 1;
    } else if (text[i] == U'\t') {
      column = (column - 1) / 8 * 8 + 9;
    } else {
      ++column;
    }
  }
}

inline bool isWhite(char32_t c) { return (c >= 0x09 && c <= 0x0D) || c == U' '; }
inline bool isDigit(char32_t c) { return c >= U'0' && c <= U'9'; }
inline bool isLetter(char32_t c) {
  return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') ||
         (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7);
}
inline bool continuesIdent(char32_t c) {
  return isLetter(c) || isDigit(c) || c == U'_' || c == U'\'';
}
inline bool isOneCharSymbol(char32_t c) {
  return TextView(U"*+-/:;=[]^").find(c) != TextView::npos;
}

// The 32 reserved words and symbols with their numbers, their places in text order from 1.
inline const std::map<Text, std::int64_t>& reserved() {
  static const std::map<Text, std::int64_t> table = [] {
    std::vector<Text> texts = {U"!=",   U"*",    U"+",    U"-",     U"/",     U":",    U";",
                               U"<",    U"<=",   U"=",    U">",     U">=",    U"[",    U"]",
                               U"^",    U"do",   U"else", U"empty", U"entry", U"exit", U"fi",
                               U"from", U"goto", U"if",   U"l",     U"loop",  U"pop",  U"push",
                               U"skip", U"then", U"top",  U"until"};
    std::sort(texts.begin(), texts.end());
    std::map<Text, std::int64_t> numbers;
    for (std::size_t i = 0; i < texts.size(); ++i) numbers[texts[i]] = i + 1;
    return numbers;
  }();
  return table;
}

// A token the model expects, with how many characters of the text its scan must see: a scan
// looks at the character after its match to know that the match ends there.
struct Expected {
  Token token;
  std::size_t needs;
};

inline LexTAVIK::Tok modelTok(TextView lexeme) {
  if (isDigit(lexeme[0])) return LexTAVIK::TI(lexeme);
  auto found = reserved().find(Text(lexeme));
  return found != reserved().end() ? LexTAVIK::TS(lexeme, found->second) : LexTAVIK::TV(lexeme);
}

// The length of the token that begins at text[i], 0 when no rule begins there.
inline std::size_t matchLength(TextView text, std::size_t i) {
  char32_t c = text[i];
  bool equalsNext = i + 1 < text.size() && text[i + 1] == U'=';
  std::size_t length = 1;
  if (isLetter(c)) {
    while (i + length < text.size() && continuesIdent(text[i + length])) ++length;
  } else if (isDigit(c)) {
    while (i + length < text.size() && isDigit(text[i + length])) ++length;
  } else if (c == U'<' || c == U'>') {
    length += equalsNext;
  } else if (c == U'!') {
    length = equalsNext ? 2 : 0;
  } else if (!isOneCharSymbol(c)) {
    length = 0;
  }
  return length;
}

// The token list by the rules in character terms; `posns` is the recount of `text`.
inline std::vector<Expected> modelTokens(TextView text, const std::vector<Posn>& posns) {
  std::vector<Expected> expected;
  for (std::size_t i = 0;;) {
    while (i < text.size() && isWhite(text[i])) ++i;
    if (i == text.size()) return expected;
    std::size_t length = matchLength(text, i);
    if (length == 0) {
      // A lone "!" stops at the character after it, U+00D7 and U+00F7 after their second byte,
      // anything else at its first byte.
      char32_t c = text[i];
      bool lastByteFails = c == 0xD7 || c == 0xF7;
      std::size_t stop = c == U'!' || lastByteFails ? i + 1 : i;
      expected.push_back({LexTAVIK::Err(posns[stop]), c == U'!' ? i + 2 : i + 1});
      return expected;
    }
    expected.push_back({LexTAVIK::PT(posns[i], modelTok(text.substr(i, length))), i + length + 1});
    i += length;
  }
}

inline std::vector<Token> tokensOf(const std::vector<Expected>& expected) {
  std::vector<Token> list;
  for (const Expected& e : expected) list.push_back(e.token);
  return list;
}

inline std::vector<Token> collect(TokenList list) {
  std::vector<Token> out;
  for (const Token& token : list) out.push_back(token);
  return out;
}

inline void requireSame(const std::vector<Token>& got, const std::vector<Token>& expected,
                        const char* what) {
  if (got != expected) {
    FuzzCheck::fail(
        what, "got      " + LexTAVIK::showList(got) + "\nexpected " + LexTAVIK::showList(expected));
  }
}

// The list ends at the end of the text or with one Err; offsets strictly increase; positions
// agree with the recount; each lexeme is the text at its offset.
inline void checkShape(const std::vector<Token>& list, TextView text,
                       const std::vector<Posn>& posns) {
  std::size_t end = 0;  // just after the last lexeme
  for (std::size_t k = 0; k < list.size(); ++k) {
    const Token& token = list[k];
    std::int64_t offset = token.posn().offset;
    require(offset >= 0 && static_cast<std::size_t>(offset) <= text.size(),
            "every offset lies within the text");
    require(k == 0 || offset > list[k - 1].posn().offset, "offsets strictly increase");
    require(token.posn() == posns[offset], "every position agrees with a recount");
    if (token.ctor() == Token::Ctor::Err) {
      require(k + 1 == list.size(), "an Err token is the last one");
      return;
    }
    const tavik::SharedText& lexeme = token.tok().text();
    require(!lexeme.empty() && lexeme == text.substr(offset, lexeme.size()),
            "every lexeme is the text at its offset");
    end = offset + lexeme.size();
  }
  require(std::all_of(text.begin() + end, text.end(), isWhite),
          "a list without Err ends at the end of the text");
}

// Hands out a text in pieces whose sizes cycle through a pattern; at the end of the text it
// ends, or fails as an undecodable input does, again on every later pull.
class PieceSource : public TextChunks::ChunkSource {
 public:
  PieceSource(TextView text, std::vector<std::size_t> pattern, bool failAtEnd)
      : text_(text), pattern_(std::move(pattern)), failAtEnd_(failAtEnd) {}

  bool pull(Text& out) override {
    if (at_ == text_.size()) {
      if (failAtEnd_) throw failure();
      return false;
    }
    std::size_t piece = std::min(pattern_[pieces_++ % pattern_.size()], text_.size() - at_);
    out.append(text_.substr(at_, piece));
    at_ += piece;
    return true;
  }
  std::size_t pulled() const { return at_; }

  static TextStream::Failure failure() {
    return TextStream::Failure(asciiText("<stdin>"), "hGetContents", "invalid argument",
                               "invalid byte sequence");
  }

 private:
  TextView text_;
  std::vector<std::size_t> pattern_;
  bool failAtEnd_;
  std::size_t at_ = 0;
  std::size_t pieces_ = 0;
};

inline bool isInputFailure(const TextStream::Failure& failure) {
  return failure.operation == "hGetContents" && failure.reason == "invalid byte sequence";
}

// Tokens over the text in pieces give the expected list; with pieces of one character no token
// reads more of the text than its scan needs. A position kept at the head reads the memoised
// cells again.
inline void checkChain(TextView text, const std::vector<Expected>& expected,
                       std::vector<std::size_t> pattern) {
  bool singles = pattern == std::vector<std::size_t>{1};
  auto source = std::make_shared<PieceSource>(text, std::move(pattern), false);
  const TokenList head = LexTAVIK::tokens(TextChunks::chunksFrom(source));
  TokenList list = head;
  std::size_t k = 0;
  for (; !list.empty(); list.pop(), ++k) {
    require(k < expected.size(), "a chunk chain gives no more tokens than the whole text");
    require(!singles || source->pulled() <= expected[k].needs,
            "a token reads no further than the character after it");
    if (!(list.front() == expected[k].token)) {
      requireSame(collect(head), tokensOf(expected), "a chunk chain gives the same tokens");
    }
  }
  require(k == expected.size(), "a chunk chain gives as many tokens as the whole text");
  requireSame(collect(head), tokensOf(expected), "memoised cells read again give the same");
}

// Over a text whose input fails right after it, the list holds the tokens whose scans end
// before the failing place, then meets the failure, again on the next demand; a list that ends
// with Err before that place ends normally.
inline void checkFailingChain(TextView text, const std::vector<Expected>& expected) {
  auto source = std::make_shared<PieceSource>(text, std::vector<std::size_t>{1}, true);
  TokenList list = LexTAVIK::tokens(TextChunks::chunksFrom(source));
  std::size_t delivered = 0;
  while (delivered < expected.size() && expected[delivered].needs <= text.size()) ++delivered;
  bool endsBefore = delivered == expected.size() && !expected.empty() &&
                    expected.back().token.ctor() == Token::Ctor::Err;
  std::size_t k = 0;
  try {
    for (; !list.empty(); list.pop(), ++k) {
      require(k < delivered, "no token whose scan reaches the failing place is delivered");
      require(list.front() == expected[k].token, "a failing chain gives the same tokens");
    }
  } catch (const TextStream::Failure& failure) {
    require(isInputFailure(failure), "the failure is the input's");
    require(!endsBefore, "a list that ends before the failing place does not fail");
    require(k == delivered, "every token whose scan ends before the failing place is delivered");
    try {
      (void)list.empty();
    } catch (const TextStream::Failure& again) {
      require(isInputFailure(again), "the failure is met again by the next demand");
      return;
    }
    FuzzCheck::fail("the failure is met again by the next demand");
  }
  require(endsBefore && k == delivered, "a list that reaches the failing place fails");
}

// All checks of one text; the chain that fails does so after the first `failAt` characters.
inline void checkText(const Text& text, std::size_t failAt) {
  const std::vector<Posn> posns = recount(text);
  const std::vector<Token> list = collect(LexTAVIK::tokens(text));
  checkShape(list, text, posns);
  const std::vector<Expected> expected = modelTokens(text, posns);
  requireSame(list, tokensOf(expected), "the tokens follow the rules in character terms");
  require(LexTAVIK::showList(LexTAVIK::tokens(text)) == LexTAVIK::showList(list),
          "the lazy list shows as its tokens do");
  checkChain(text, expected, {1});
  checkChain(text, expected, {1, 2, 3, 5, 8, 13});
  TextView prefix = TextView(text).substr(0, failAt);
  checkFailingChain(prefix, modelTokens(prefix, posns));
}

}  // namespace ScannerChecks
