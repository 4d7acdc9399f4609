// Tokens of TAVIK and the scanner that produces them on demand.
//
// A text becomes a list of positioned tokens: reserved words and symbols (`TS`, numbered 1 to 32),
// identifiers (`TV`) and integer literals (`TI`), ended by one `Err` token at the first place
// where no rule matches. The scanner is an 8-state automaton over the UTF-8 bytes of the text,
// driven by packed tables; each scan takes the longest match.
//
// The list is lazy and memoised: `tokens` scans nothing, and each cell is scanned the first time
// some position reaches it, reading the text no further than one character past the token.
// Positions (`TokenList` values) are cheap, independent copies; cells that no position can reach
// any more are freed. Over a chain of chunks, the texts of identifiers and integers are copied
// into storage of the list's own, so neither cells nor tokens copied out of them hold the chain:
// the chunks behind the scanner are freed as it moves on, within a run of white space too, so a
// run of any length is skipped in constant memory. Over a text in memory, tokens view the
// text, which lives as long as some cell or token holds it.
//
// Threads: a list, and every copy of it, belongs to one thread at a time, because demanding a
// cell scans it in place. A list may be handed to another thread as a whole, but two threads must
// not walk copies of one list at once; give each thread a list of its own (`tokens` of the same
// text). Tokens copied out of a list, like trees, may be shared by threads freely.
#pragma once

#include <array>
#include <atomic>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ShowForm.hpp"
#include "Text.hpp"
#include "TextChunks.hpp"

namespace LexTAVIK {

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
// Shared texts: the texts that tokens carry

namespace detail {
// Reference-counted characters: a text in memory that a token list scans (`chars`), or a block
// of `capacity` characters, left uninitialised, that a token list copies lexemes into (written in
// place up to `used`).
struct TextBuffer {
  std::atomic<std::size_t> refs;
  Text chars;
  std::unique_ptr<char32_t[]> block;
  std::size_t capacity;
  std::size_t used;
};
TextBuffer* newTextBuffer(Text chars);            // with one reference
TextBuffer* newCopyBuffer(std::size_t capacity);  // with one reference
inline void retain(TextBuffer* buffer) { buffer->refs.fetch_add(1, std::memory_order_relaxed); }
void release(TextBuffer* buffer);
struct TokenAccess;
}  // namespace detail

// An immutable text that is cheap to copy: a view of characters and a counted reference to the
// storage that holds them (none for static texts). The texts inside the cells of a token list are
// borrowed from the list's storage; they are reachable only as const references, and every copy
// of one is counted, so a copy outlives the list safely.
class SharedText {
 public:
  SharedText() = default;
  // A copy of `text` in storage of its own; texts convert freely.
  SharedText(TextView text);         // NOLINT(google-explicit-constructor)
  SharedText(const Text& text);      // NOLINT(google-explicit-constructor)
  SharedText(const char32_t* text);  // NOLINT(google-explicit-constructor)
  // A view of characters that live as long as the program.
  static SharedText literal(TextView text) { return SharedText(text.data(), text.size()); }

  SharedText(const SharedText& other) noexcept
      : data_(other.data_), size_(other.size_), owner_(other.owner_ ? other.owner_ | counted : 0) {
    if (buffer()) detail::retain(buffer());
  }
  // Moving keeps the source's kind of reference (see the class comment).
  SharedText(SharedText&& other) noexcept
      : data_(other.data_), size_(other.size_), owner_(std::exchange(other.owner_, 0)) {}
  SharedText& operator=(SharedText other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(owner_, other.owner_);
    return *this;
  }
  ~SharedText() {
    if (owner_ & counted) detail::release(buffer());
  }

  TextView view() const { return {data_, size_}; }
  operator TextView() const { return view(); }  // NOLINT(google-explicit-constructor)
  std::size_t size() const { return size_; }

 private:
  friend struct detail::TokenAccess;
  static constexpr std::uintptr_t counted = 1;

  SharedText(const char32_t* data, std::size_t size) : data_(data), size_(size) {}
  detail::TextBuffer* buffer() const {
    return reinterpret_cast<detail::TextBuffer*>(owner_ & ~counted);
  }

  const char32_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::uintptr_t owner_ = 0;  // the TextBuffer, with the bit `counted` when this value counts
};

// Gives its text back unchanged.
inline SharedText share(SharedText text) { return text; }

// ---------------------------------------------------------------------------------------------
// Tokens

// The payload of a token.
class Tok {
 public:
  enum class Ctor : std::uint8_t { TS, TL, TI, TV, TD, TC };
  Ctor ctor() const { return ctor_; }
  std::size_t index() const { return static_cast<std::size_t>(ctor_); }
  TextView text() const { return text_.view(); }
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
  Ctor ctor() const { return node_ ? Ctor::B : Ctor::N; }
  std::size_t index() const { return static_cast<std::size_t>(ctor()); }
  // The fields of a B node.
  TextView key() const;
  const Tok& tok() const;
  const BTree& left() const;
  const BTree& right() const;

 private:
  friend BTree B(Text, Tok, BTree, BTree);
  friend struct detail::BNode;
  explicit BTree(std::shared_ptr<const detail::BNode> node) : node_(std::move(node)) {}
  std::shared_ptr<const detail::BNode> node_;
};
inline const BTree N{};
BTree B(Text key, Tok tok, BTree left, BTree right);

namespace detail {
struct BNode {
  BNode(Text k, Tok t, BTree l, BTree r)
      : key(std::move(k)), tok(std::move(t)), left(std::move(l)), right(std::move(r)) {}
  ~BNode();  // unlinks a deep tree without recursing
  Text key;
  Tok tok;
  BTree left, right;
};
}  // namespace detail
inline TextView BTree::key() const { return node_->key; }
inline const Tok& BTree::tok() const { return node_->tok; }
inline const BTree& BTree::left() const { return node_->left; }
inline const BTree& BTree::right() const { return node_->right; }

// The 32 reserved words and symbols, numbered by their place in text order from 1, in the tree
// whose root is the middle entry (place n div 2 of a run of n, from 0) of every run.
const BTree& resWords();

// The lookup of `lexeme` in `tree`: the Tok of the equal key, else makeIdent of the lexeme.
template <class MakeIdent>
Tok treeFind(MakeIdent&& makeIdent, SharedText lexeme, const BTree& tree) {
  const BTree* node = &tree;
  while (node->ctor() == BTree::Ctor::B) {
    int order = lexeme.view().compare(node->key());
    if (order == 0) return node->tok();
    node = order < 0 ? &node->left() : &node->right();
  }
  return makeIdent(std::move(lexeme));
}

namespace detail {
// The Tok of a key of resWords, or null: an index of the tree's keys, so it gives what treeFind
// over resWords gives, without its branch at every level.
const Tok* findReserved(TextView lexeme);
}  // namespace detail

// A reserved word or symbol as its TS token, anything else as makeIdent of it: treeFind over
// resWords.
template <class MakeIdent>
Tok eitherResIdent(MakeIdent&& makeIdent, SharedText lexeme) {
  if (const Tok* reserved = detail::findReserved(lexeme.view())) return *reserved;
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

// ---------------------------------------------------------------------------------------------
// The scanner

// What the scanner has not yet read: characters [at, end) and, when `chunk` is not null, the
// chunks after `chunk`. A view: the text it reads must outlive it.
struct TextCursor {
  const char32_t* at;
  const char32_t* end;
  const TextStream::Chunk* chunk;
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
ScanInput startInput(const TextStream::Chunk& first);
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

// The three rule actions.
Token actSymbol(const Posn& posn, SharedText lexeme);
Token actIdent(const Posn& posn, SharedText lexeme);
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

// The packed tables of the automaton (states 0 to 7, state 0 starts every scan).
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
// automaton stops; gives the last accepting point and the input at which it stopped.
struct MatchResult {
  LastAccept last;
  ScanInput stopped;
};
MatchResult scanMatch(const ScanInput& start, std::int64_t length, ScanInput current, int state,
                      LastAccept last);
// One scan from `input` in `startState`.
ScanResult scanNext(const ScanInput& input, int startState);

// ---------------------------------------------------------------------------------------------
// The lazy token list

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

  std::atomic<std::uint32_t> refs{1};  // positions in this block, and the block before it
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
TokenList tokens(TextStream::ChunkPtr input);

}  // namespace LexTAVIK
