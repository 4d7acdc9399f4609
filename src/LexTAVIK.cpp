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

template <class AnySink>
void showsField(AnySink& sink, std::int64_t value) {
  ShowForm::showsInt64(sink, value, fieldPrec);
}

// The show forms of positions, payloads and tokens, for any sink.
template <class AnySink>
void showsPosn(AnySink& sink, const Posn& posn, int prec) {
  ShowForm::openConstructor(sink, "Pn", prec);
  showsField(sink, posn.offset);
  sink.put(' ');
  showsField(sink, posn.line);
  sink.put(' ');
  showsField(sink, posn.column);
  ShowForm::closeConstructor(sink, prec);
}

template <class AnySink>
void showsTok(AnySink& sink, const Tok& tok, int prec) {
  static constexpr std::string_view names[] = {"TS", "TL", "TI", "TV", "TD", "TC"};
  ShowForm::openConstructor(sink, names[tok.index()], prec);
  ShowForm::showsText(sink, tok.text());
  if (tok.ctor() == Tok::Ctor::TS) {
    sink.put(' ');
    showsField(sink, tok.number());
  }
  ShowForm::closeConstructor(sink, prec);
}

template <class AnySink>
void showsToken(AnySink& sink, const Token& token, int prec) {
  bool isToken = token.ctor() == Token::Ctor::PT;
  ShowForm::openConstructor(sink, isToken ? "PT" : "Err", prec);
  showsPosn(sink, token.posn(), fieldPrec);
  if (isToken) {
    sink.put(' ');
    showsTok(sink, token.tok(), fieldPrec);
  }
  ShowForm::closeConstructor(sink, prec);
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

// Each token's form is gathered and handed on in one piece; what was gathered is handed on before
// the next token is demanded, since scanning it may fail.
void showsList(Sink& sink, TokenList tokens) {
  ShowForm::BufferedSink buffered(sink);
  buffered.put('[');
  for (bool first = true;; tokens.pop(), first = false) {
    buffered.flush();
    if (tokens.empty()) break;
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
