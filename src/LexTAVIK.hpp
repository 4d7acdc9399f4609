// Positions, tokens and the reserved words of TAVIK, and their show forms: the values that pass
// from the scanner to the parser.
//
// A text becomes a list of positioned tokens (TokenList.hpp, scanned by the automaton of
// Scanner.hpp): reserved words and symbols (`TS`, numbered by their place in text order from 1),
// identifiers (`TV`) and integer literals (`TI`), ended by one `Err` token at the first place
// where no rule matches. Tokens, like trees, may be shared by threads freely.
#pragma once

#include <atomic>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Counted.hpp"
#include "SharedText.hpp"
#include "ShowForm.hpp"
#include "Text.hpp"

namespace LexTAVIK {

using tavik::Text;
using tavik::TextView;

// ---------------------------------------------------------------------------------------------
// Positions

// A source position: characters before it, line from 1, column from 1 (tab stops of 8).
struct Posn {
  std::int64_t offset;
  std::int64_t line;
  std::int64_t column;
  friend bool operator==(const Posn&, const Posn&) = default;
  friend std::strong_ordering operator<=>(const Posn&, const Posn&) = default;
};
constexpr Posn Pn(std::int64_t offset, std::int64_t line, std::int64_t column) {
  return {offset, line, column};
}
// The position of the first character of a text.
inline constexpr Posn startPosn{0, 1, 1};
inline constexpr std::int64_t tabSize = 8;

// ---------------------------------------------------------------------------------------------
// Shared texts: the texts that tokens carry (SharedText.hpp)

using tavik::SharedText;
namespace detail {
using tavik::detail::newTextBuffer;
using tavik::detail::release;
using tavik::detail::resizeTextBuffer;
using tavik::detail::retain;
using tavik::detail::TextBuffer;
struct TokenAccess;
}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Tokens

// The payload of a token.
class Tok {
 public:
  enum class Ctor : std::uint8_t { TS, TL, TI, TV, TD, TC };
  Ctor ctor() const { return ctor_; }
  std::size_t index() const { return static_cast<std::size_t>(ctor_); }
  const SharedText& text() const { return text_; }
  const SharedText& sharedText() const { return text_; }
  std::int64_t number() const { return number_; }  // of a TS token: its reserved-word number

 private:
  friend class Token;
  friend struct detail::TokenAccess;
  friend Tok TS(SharedText, std::int64_t);
  friend Tok TL(SharedText);
  friend Tok TI(SharedText);
  friend Tok TV(SharedText);
  friend Tok TD(SharedText);
  friend Tok TC(SharedText);
  Tok(Ctor ctor, SharedText text, std::int64_t number)
      : text_(std::move(text)), number_(number), ctor_(ctor) {}

  SharedText text_;
  std::int64_t number_;
  Ctor ctor_;
  std::uint8_t tokenCtor_ = 0;  // the constructor of the Token that holds this payload
};
inline Tok TS(SharedText text, std::int64_t number) {
  return Tok(Tok::Ctor::TS, std::move(text), number);
}
inline Tok TL(SharedText text) { return Tok(Tok::Ctor::TL, std::move(text), 0); }
inline Tok TI(SharedText text) { return Tok(Tok::Ctor::TI, std::move(text), 0); }
inline Tok TV(SharedText text) { return Tok(Tok::Ctor::TV, std::move(text), 0); }
inline Tok TD(SharedText text) { return Tok(Tok::Ctor::TD, std::move(text), 0); }
inline Tok TC(SharedText text) { return Tok(Tok::Ctor::TC, std::move(text), 0); }

// A positioned token (PT) or a lexical error at a position (Err).
class Token {
 public:
  enum class Ctor : std::uint8_t { PT, Err };
  Ctor ctor() const { return static_cast<Ctor>(tok_.tokenCtor_); }
  std::size_t index() const { return tok_.tokenCtor_; }
  const Posn& posn() const { return posn_; }
  const Tok& tok() const { return tok_; }  // of a PT token

 private:
  friend struct detail::TokenAccess;
  friend Token PT(Posn, Tok);
  friend Token Err(Posn);
  Token(Posn posn, Tok tok, Ctor ctor) : posn_(posn), tok_(std::move(tok)) {
    tok_.tokenCtor_ = static_cast<std::uint8_t>(ctor);
  }
  Token(const Posn& posn, const Tok& tok) : posn_(posn), tok_(tok) {}  // PT

  Posn posn_;
  Tok tok_;
};
inline Token PT(Posn posn, Tok tok) { return Token(posn, std::move(tok), Token::Ctor::PT); }
inline Token Err(Posn posn) { return Token(posn, TS({}, 0), Token::Ctor::Err); }

// Equality and ordering: the constructor index first, then the fields from left to right.
bool operator==(const Tok& a, const Tok& b);
std::strong_ordering operator<=>(const Tok& a, const Tok& b);
bool operator==(const Token& a, const Token& b);
std::strong_ordering operator<=>(const Token& a, const Token& b);

template <class T>
concept TokenValue = std::same_as<T, Posn> || std::same_as<T, Tok> || std::same_as<T, Token>;
template <TokenValue T>
std::strong_ordering compare(const T& a, const T& b) {
  return a <=> b;
}
// max of equal values is the second, min the first.
template <TokenValue T>
T max(const T& a, const T& b) {
  return compare(a, b) <= 0 ? b : a;
}
template <TokenValue T>
T min(const T& a, const T& b) {
  return compare(a, b) <= 0 ? a : b;
}

// ---------------------------------------------------------------------------------------------
// The search tree of the reserved words

namespace detail {
struct BNode;
}

// N, the empty tree, or B key tok left right; keys of the left subtree come before the key in
// text order, keys of the right subtree after it.
class BTree {
 public:
  enum class Ctor : std::uint8_t { N, B };
  constexpr BTree() = default;  // N
  BTree(const BTree& other) noexcept;
  BTree(BTree&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}
  BTree& operator=(BTree other) noexcept {
    std::swap(node_, other.node_);
    return *this;
  }
  ~BTree();  // frees what it alone held without recursing
  Ctor ctor() const { return node_ ? Ctor::B : Ctor::N; }
  std::size_t index() const { return static_cast<std::size_t>(ctor()); }
  // The fields of a B node.
  TextView key() const;
  const Tok& tok() const;
  const BTree& left() const;
  const BTree& right() const;

 private:
  friend BTree B(Text, Tok, BTree, BTree);
  explicit BTree(const detail::BNode* node) : node_(node) {}
  const detail::BNode* node_ = nullptr;  // counted
};
inline const BTree N{};
BTree B(Text key, Tok tok, BTree left, BTree right);

namespace detail {
struct BNode {
  BNode(Text k, Tok t, BTree l, BTree r)
      : key(std::move(k)), tok(std::move(t)), left(std::move(l)), right(std::move(r)) {}
  Counted::RefCount<> refs;
  Text key;
  Tok tok;
  BTree left, right;
};
}  // namespace detail
inline TextView BTree::key() const { return node_->key; }
inline const Tok& BTree::tok() const { return node_->tok; }
inline const BTree& BTree::left() const { return node_->left; }
inline const BTree& BTree::right() const { return node_->right; }

// The reserved words and symbols, numbered by their place in text order from 1, in the tree
// whose root is the middle entry (place n div 2 of a run of n, from 0) of every run.
const BTree& resWords();

namespace detail {
// The Tok of a key of resWords, or null: an index of the tree's keys, so it gives what treeFind
// over resWords gives, without its branch at every level.
const Tok* findReserved(const SharedText& lexeme);
}  // namespace detail

// A reserved word or symbol as its TS token, anything else as makeIdent of it: treeFind over
// resWords.
template <class MakeIdent>
Tok eitherResIdent(MakeIdent&& makeIdent, SharedText lexeme) {
  if (const Tok* reserved = detail::findReserved(lexeme)) return *reserved;
  return makeIdent(std::move(lexeme));
}

// ---------------------------------------------------------------------------------------------
// Token operations

class TokenList;

// "end of file" for the empty list, else "line " and the line of the first token.
Text tokenPos(const TokenList& tokens);
Text tokenPos(const std::vector<Token>& tokens);
// The text of a PT token as the syntax-error message writes it; the empty text for Err.
Text prToken(const Token& token);
const Posn& tokenPosn(const Token& token);
std::pair<std::int64_t, std::int64_t> posLineCol(const Posn& posn);
std::pair<std::int64_t, std::int64_t> tokenLineCol(const Token& token);
std::pair<std::pair<std::int64_t, std::int64_t>, Text> mkPosToken(const Token& token);
// The value of the written body of a string literal (from its opening double quote on).
Text unescapeInitTail(TextView written);

// A rule action: the token of a lexeme at its position.
using Action = Token (*)(const Posn&, SharedText);

// ---------------------------------------------------------------------------------------------
// Public surface the library itself does not call, kept for the code that uses it

// Gives its text back unchanged.
inline SharedText share(SharedText text) { return text; }

// The lookup of `lexeme` in `tree`: the Tok of the equal key, else makeIdent of the lexeme.
template <class MakeIdent>
Tok treeFind(MakeIdent&& makeIdent, SharedText lexeme, const BTree& tree) {
  const BTree* node = &tree;
  while (node->ctor() == BTree::Ctor::B) {
    int order = lexeme.compare(node->key());
    if (order == 0) return node->tok();
    node = order < 0 ? &node->left() : &node->right();
  }
  return makeIdent(std::move(lexeme));
}

// The token of `action` for a lexeme at its position.
template <class Act>
Token tok(Act&& action, const Posn& posn, SharedText lexeme) {
  return action(posn, std::move(lexeme));
}

// ---------------------------------------------------------------------------------------------
// Show forms

void shows(ShowForm::Sink& sink, const Posn& posn, int prec);
void shows(ShowForm::Sink& sink, const Tok& tok, int prec);
void shows(ShowForm::Sink& sink, const Token& token, int prec);
void shows(ShowForm::Sink& sink, const BTree& tree, int prec);

template <class T>
concept LexShowable = TokenValue<T> || std::same_as<T, BTree>;

template <LexShowable T>
std::string show(const T& value, int prec = 0) {
  return ShowForm::collect([&](ShowForm::Sink& sink) { shows(sink, value, prec); });
}
template <LexShowable T>
void showsList(ShowForm::Sink& sink, const std::vector<T>& values) {
  ShowForm::showsList(sink, values,
                      [](ShowForm::Sink& s, const T& value, int prec) { shows(s, value, prec); });
}
template <LexShowable T>
std::string showList(const std::vector<T>& values) {
  return ShowForm::collect([&](ShowForm::Sink& sink) { showsList(sink, values); });
}

// The list show form of a token list, written while the list is scanned. It takes the list by
// value and advances it, so when handed the caller's only reference (std::move) it frees every
// cell behind it and a dump of any length runs in constant memory. A failure met while scanning
// propagates after the tokens before it have been written.
void showsList(ShowForm::Sink& sink, TokenList tokens);
std::string showList(TokenList tokens);

}  // namespace LexTAVIK
