// Positions, tokens, the reserved words and their show forms.
#include "LexTAVIK.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <string_view>

#include "LexTAVIKInternal.hpp"
#include "TokenList.hpp"

namespace LexTAVIK {

using tavik::SharedText;

using tavik::asciiText;
using tavik::Text;
using tavik::TextView;

using ShowForm::fieldPrec;
using ShowForm::Sink;

// ---------------------------------------------------------------------------------------------
// Equality and ordering

bool operator==(const Tok& a, const Tok& b) {
  return a.ctor() == b.ctor() && a.text() == b.text() && a.number() == b.number();
}

std::strong_ordering operator<=>(const Tok& a, const Tok& b) {
  if (auto order = a.index() <=> b.index(); order != 0) return order;
  if (auto order = a.text().compare(b.text()) <=> 0; order != 0) return order;
  return a.number() <=> b.number();
}

bool operator==(const Token& a, const Token& b) {
  if (a.ctor() != b.ctor() || a.posn() != b.posn()) return false;
  return a.ctor() == Token::Ctor::Err || a.tok() == b.tok();
}

std::strong_ordering operator<=>(const Token& a, const Token& b) {
  if (auto order = a.index() <=> b.index(); order != 0) return order;
  if (auto order = a.posn() <=> b.posn(); order != 0) return order;
  if (a.ctor() == Token::Ctor::Err) return std::strong_ordering::equal;
  return a.tok() <=> b.tok();
}

// ---------------------------------------------------------------------------------------------
// The search tree

BTree B(Text key, Tok tok, BTree left, BTree right) {
  return BTree(
      new detail::BNode(std::move(key), std::move(tok), std::move(left), std::move(right)));
}

BTree::BTree(const BTree& other) noexcept : node_(other.node_) {
  if (node_) node_->refs.retain();
}

// A node this tree alone held is freed with its subtrees' nodes that it alone held, one at a
// time: each gives up its subtrees before it goes.
BTree::~BTree() {
  if (!node_) return;
  Counted::release(node_, [](const detail::BNode* dying, auto& drop) {
    auto& node = const_cast<detail::BNode&>(*dying);
    for (BTree* subtree : {&node.left, &node.right}) {
      if (const detail::BNode* part = std::exchange(subtree->node_, nullptr)) drop(part);
    }
    delete dying;
  });
}
namespace {

using detail::resWordTexts;

// The balanced tree of the entries [from, to): the entry at place n div 2 of the run is the root.
BTree balancedTree(std::size_t from, std::size_t to) {
  if (from == to) return N;
  std::size_t root = from + (to - from) / 2;
  TextView text = resWordTexts[root];
  return B(Text(text),
           TS(SharedText::literal(text), static_cast<std::int64_t>(Grammar::firstReserved + root)),
           balancedTree(from, root), balancedTree(root + 1, to));
}

}  // namespace

// Built once and never destroyed, so it outlives every other static.
const BTree& resWords() {
  static const BTree& tree = *new BTree(balancedTree(0, std::size(resWordTexts)));
  return tree;
}

namespace detail {

std::atomic<const ReservedIndex*> builtReservedIndex{nullptr};

[[gnu::noinline]] const ReservedIndex& buildReservedIndex() {
  static const ReservedIndex& index = *new ReservedIndex(resWords());
  builtReservedIndex.store(&index, std::memory_order_release);
  return index;
}

}  // namespace detail

const Tok* detail::findReserved(const SharedText& lexeme) {
  return lexeme.visit([](auto chars) { return reservedIndex().find(chars); });
}

// ---------------------------------------------------------------------------------------------
// Token operations

namespace {
Text linePos(const Token& token) { return asciiText("line " + std::to_string(token.posn().line)); }
}  // namespace

Text tokenPos(const TokenList& tokens) {
  return tokens.empty() ? asciiText("end of file") : linePos(tokens.front());
}

Text tokenPos(const std::vector<Token>& tokens) {
  return tokens.empty() ? asciiText("end of file") : linePos(tokens.front());
}

Text prToken(const Token& token) {
  if (token.ctor() == Token::Ctor::Err) return {};
  const Tok& tok = token.tok();
  if (tok.ctor() == Tok::Ctor::TL) {
    return asciiText(ShowForm::collect([&](Sink& sink) { ShowForm::showsText(sink, tok.text()); }));
  }
  return tok.text();
}

const Posn& tokenPosn(const Token& token) { return token.posn(); }

std::pair<std::int64_t, std::int64_t> posLineCol(const Posn& posn) {
  return {posn.line, posn.column};
}

std::pair<std::int64_t, std::int64_t> tokenLineCol(const Token& token) {
  return posLineCol(tokenPosn(token));
}

std::pair<std::pair<std::int64_t, std::int64_t>, Text> mkPosToken(const Token& token) {
  return {tokenLineCol(token), prToken(token)};
}

Text unescapeInitTail(TextView written) {
  Text value;
  std::size_t i = 1;
  while (i < written.size()) {
    char32_t c = written[i];
    bool hasNext = i + 1 < written.size();
    if (c == U'\\' && hasNext) {
      char32_t escaped = written[i + 1];
      if (escaped == U'"' || escaped == U'\\' || escaped == U'\'' || escaped == U'n' ||
          escaped == U't') {
        value += escaped == U'n' ? U'\n' : escaped == U't' ? U'\t' : escaped;
        i += 2;
        continue;
      }
    }
    if (c == U'"' && !hasNext) break;
    value += c;
    ++i;
  }
  return value;
}

// ---------------------------------------------------------------------------------------------
// Show forms

namespace {

// Writes pieces of known greatest length straight into bytes with room for them.
class InPlace {
 public:
  explicit InPlace(char* at) : at_(at) {}

  void put(char c) { *at_++ = c; }
  void put(std::string_view ascii) {
    std::memcpy(at_, ascii.data(), ascii.size());
    at_ += ascii.size();
  }
  void putInt64(std::int64_t value, int prec) { at_ = ShowForm::putInt64(at_, value, prec); }
  // The text form of a text of at most maxPlainText characters when they all are plain; false,
  // with nothing kept, otherwise.
  static constexpr std::size_t maxPlainText = 64;
  template <class Chars>
  bool putPlainText(Chars text) {
    if (text.size() > maxPlainText) return false;
    char* end = ShowForm::putPlainTextAt(at_, text);
    if (end) at_ = end;
    return end != nullptr;
  }
  char* end() const { return at_; }

 private:
  char* at_;
};

template <class AnySink>
void showsField(AnySink& sink, std::int64_t value) {
  ShowForm::showsInt64(sink, value, fieldPrec);
}
void showsField(InPlace& sink, std::int64_t value) { sink.putInt64(value, fieldPrec); }

template <class AnySink>
void openConstructor(AnySink& sink, std::string_view name, int prec) {
  ShowForm::openConstructor(sink, name, prec);
}
void openConstructor(InPlace& sink, std::string_view name, int prec) {
  ShowForm::detail::openConstructor(sink, name, prec);
}
template <class AnySink>
void closeConstructor(AnySink& sink, int prec) {
  ShowForm::closeConstructor(sink, prec);
}
void closeConstructor(InPlace& sink, int prec) { ShowForm::detail::closeConstructor(sink, prec); }

// The show forms of positions, payloads and tokens, for any sink. A payload's form is its head
// (the constructor up to its text), the text and its tail.
template <class AnySink>
void showsPosn(AnySink& sink, const Posn& posn, int prec) {
  openConstructor(sink, "Pn", prec);
  showsField(sink, posn.offset);
  sink.put(' ');
  showsField(sink, posn.line);
  sink.put(' ');
  showsField(sink, posn.column);
  closeConstructor(sink, prec);
}

template <class AnySink>
void openTok(AnySink& sink, const Tok& tok, int prec) {
  static constexpr std::string_view names[] = {"TS", "TL", "TI", "TV", "TD", "TC"};
  openConstructor(sink, names[tok.index()], prec);
}

template <class AnySink>
void closeTok(AnySink& sink, const Tok& tok, int prec) {
  if (tok.ctor() == Tok::Ctor::TS) {
    sink.put(' ');
    showsField(sink, tok.number());
  }
  closeConstructor(sink, prec);
}

template <class AnySink>
void showsTok(AnySink& sink, const Tok& tok, int prec) {
  openTok(sink, tok, prec);
  ShowForm::showsText(sink, tok.text());
  closeTok(sink, tok, prec);
}

// A token's head: the constructor and its position, and the blank before a payload.
template <class AnySink>
void openToken(AnySink& sink, const Token& token, int prec) {
  bool isToken = token.ctor() == Token::Ctor::PT;
  openConstructor(sink, isToken ? "PT" : "Err", prec);
  showsPosn(sink, token.posn(), fieldPrec);
  if (isToken) sink.put(' ');
}

template <class AnySink>
void showsToken(AnySink& sink, const Token& token, int prec) {
  openToken(sink, token, prec);
  if (token.ctor() == Token::Ctor::PT) showsTok(sink, token.tok(), fieldPrec);
  closeConstructor(sink, prec);
}

// The longest head of a token with the head of its payload, and the longest tail: the widest
// constructors, the blanks and parentheses, and the number fields at their longest.
constexpr std::size_t maxTokenHead = 4 + 5 + 3 * (ShowForm::maxInt64Form + 1) + 1 + 4;
constexpr std::size_t maxTokenTail = 1 + ShowForm::maxInt64Form + 2;
constexpr std::size_t maxInPlaceToken = maxTokenHead + InPlace::maxPlainText + 2 + maxTokenTail;

// A token written straight into the gathered bytes, in one piece when its text is short and
// plain; any other text is written by the text rule between the head and the tail.
void showsToken(ShowForm::BufferedSink& sink, const Token& token, int prec) {
  InPlace out(sink.room(maxInPlaceToken));
  openToken(out, token, prec);
  if (token.ctor() == Token::Ctor::PT) {
    const Tok& tok = token.tok();
    openTok(out, tok, fieldPrec);
    if (!tok.text().visit([&out](auto chars) { return out.putPlainText(chars); })) {
      sink.advance(out.end());
      ShowForm::showsText(sink, tok.text());
      out = InPlace(sink.room(maxTokenTail));
    }
    closeTok(out, tok, fieldPrec);
  }
  closeConstructor(out, prec);
  sink.advance(out.end());
}

}  // namespace

void shows(Sink& sink, const Posn& posn, int prec) { showsPosn(sink, posn, prec); }

void shows(Sink& sink, const Tok& tok, int prec) { showsTok(sink, tok, prec); }

void shows(Sink& sink, const Token& token, int prec) { showsToken(sink, token, prec); }

namespace {

// Writes a search tree by the walk, so a deep tree cannot exhaust the stack: the root at the
// context precedence, every subtree at field precedence.
class BTreeWriter {
 public:
  BTreeWriter(Sink& sink, const BTree& root, int prec) : sink_(sink), root_(&root), prec_(prec) {}

  bool enter(const BTree* tree, std::size_t) {
    if (tree->ctor() == BTree::Ctor::N) {
      sink_.put("N");
      return false;
    }
    ShowForm::openConstructor(sink_, "B", precOf(tree));
    ShowForm::showsText(sink_, tree->key());
    sink_.put(' ');
    showsTok(sink_, tree->tok(), fieldPrec);
    sink_.put(' ');
    return true;
  }
  void between(const BTree*, std::size_t) { sink_.put(' '); }
  void leave(const BTree* tree) { ShowForm::closeConstructor(sink_, precOf(tree)); }

 private:
  int precOf(const BTree* tree) const { return tree == root_ ? prec_ : fieldPrec; }

  Sink& sink_;
  const BTree* root_;
  int prec_;
};

}  // namespace

void shows(Sink& sink, const BTree& tree, int prec) {
  BTreeWriter writer(sink, tree, prec);
  TreeWalk::depthFirst<detail::BTreeShape>(&tree, writer);
}

namespace {

// Whether the list has ended; a failure met scanning its next token propagates after what was
// gathered before it has been handed on.
bool endsHere(const TokenList& tokens, ShowForm::BufferedSink& gathered) {
  try {
    return tokens.empty();
  } catch (...) {
    gathered.flush();
    throw;
  }
}

}  // namespace

// The forms are gathered and handed on in large pieces.
void showsList(Sink& sink, TokenList tokens) {
  ShowForm::BufferedSink buffered(sink);
  buffered.put('[');
  for (bool first = true; !endsHere(tokens, buffered); tokens.pop(), first = false) {
    if (!first) buffered.put(',');
    showsToken(buffered, tokens.front(), 0);
  }
  buffered.put(']');
  buffered.flush();
}

std::string showList(TokenList tokens) {
  return ShowForm::collect([&](Sink& sink) { showsList(sink, std::move(tokens)); });
}

}  // namespace LexTAVIK
