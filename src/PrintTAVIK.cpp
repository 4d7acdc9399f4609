#include "PrintTAVIK.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "Counted.hpp"
#include "Grammar.hpp"
#include "TreeWalk.hpp"

namespace PrintTAVIK {

using tavik::NarrowView;

using tavik::asciiText;
using tavik::Integer;
using tavik::Text;
using tavik::TextView;

// ---------------------------------------------------------------------------------------------
// Shared nodes. Both composition trees are freed with an explicit stack, so a chain of a million
// concatenations is freed without recursion.

struct TextProducer::Node {
  enum class Kind : std::uint8_t { Piece, Concat, Repeat };
  explicit Node(Text text) : kind(Kind::Piece), piece(std::move(text)) {}
  Node(Kind k, std::vector<const Node*> ps, std::int64_t n = 0)
      : kind(k), parts(std::move(ps)), count(n) {}

  Counted::RefCount<> refs;
  Kind kind;
  Text piece;                      // Piece
  // An entry owns one reference to its part and is not null, since concatS and replicateS leave
  // empty producers out.
  std::vector<const Node*> parts;  // Concat: the parts; Repeat: the one repeated part
  std::int64_t count = 0;          // Repeat
};

struct Doc::Node {
  enum class Kind : std::uint8_t { Token, Concat, Tree };
  explicit Node(TextProducer t) : kind(Kind::Token), token(std::move(t)) {}
  explicit Node(std::vector<const Node*> ps) : kind(Kind::Concat), parts(std::move(ps)) {}
  explicit Node(const AbsTAVIK::Tree& t) : kind(Kind::Tree), tree(t) {}

  Counted::RefCount<> refs;
  Kind kind;
  TextProducer token;                  // Token
  std::vector<const Node*> parts;      // Concat
  std::optional<AbsTAVIK::Tree> tree;  // Tree: the sequence of a syntax tree at level 0
};

namespace {

template <class N>
void retainNode(const N* node) {
  if (node) node->refs.retain();
}

template <class N>
void releaseNode(const N* node) {
  if (!node) return;
  Counted::release(node, [](const N* dying, auto& drop) {
    for (const N* part : dying->parts) drop(part);
    delete dying;
  });
}

}  // namespace

// Gives the free functions the private node pointers. adopt takes over a reference the caller
// already owns, while shared creates a new one; confusing the two would free a node early or leak
// it.
struct Access {
  static const TextProducer::Node* node(const TextProducer& p) { return p.node_; }
  static const Doc::Node* node(const Doc& d) { return d.node_; }
  static TextProducer adopt(const TextProducer::Node* n) { return TextProducer(n); }
  static Doc adopt(const Doc::Node* n) { return Doc(n); }
  // The node of a shared value, with one more reference for a new holder.
  template <class Value>
  static auto shared(const Value& value) {
    retainNode(value.node_);
    return value.node_;
  }
};

// ---------------------------------------------------------------------------------------------
// Text producers.

TextProducer::TextProducer(Text text) : node_(text.empty() ? nullptr : new Node(std::move(text))) {}
TextProducer::TextProducer(TextView text) : TextProducer(Text(text)) {}
TextProducer::TextProducer(const char32_t* text) : TextProducer(Text(text)) {}
TextProducer::TextProducer(const TextProducer& other) noexcept : node_(other.node_) {
  retainNode(node_);
}
TextProducer::TextProducer(TextProducer&& other) noexcept
    : node_(std::exchange(other.node_, nullptr)) {}
// The parameter already owns its node, so a swap is enough: the old node is released when the
// parameter is destroyed, and self-assignment leaves the text unchanged.
TextProducer& TextProducer::operator=(TextProducer other) noexcept {
  std::swap(node_, other.node_);
  return *this;
}
TextProducer::~TextProducer() { releaseNode(node_); }

namespace {
// How a text producer is made, for the walk: a concatenation has its parts as subtrees, a
// repetition its one part `count` times.
struct ProducerShape {
  using Node = const TextProducer::Node*;
  static bool repeats(Node n) { return n->kind == TextProducer::Node::Kind::Repeat; }
  static std::size_t arity(Node n) {
    return repeats(n) ? static_cast<std::size_t>(n->count) : n->parts.size();
  }
  static Node child(Node n, std::size_t i) { return n->parts[repeats(n) ? 0 : i]; }
};
}  // namespace

void TextProducer::appendTo(Text& out) const {
  if (!node_) return;
  TreeWalk::preorder<ProducerShape>(node_, [&out](const Node* n) {
    if (n->kind == Node::Kind::Piece) {
      out.append(n->piece);
      return false;
    }
    if (n->kind == Node::Kind::Repeat && n->parts[0]->kind == Node::Kind::Piece) {
      for (std::int64_t i = 0; i < n->count; ++i) out.append(n->parts[0]->piece);
      return false;
    }
    return true;
  });
}

Text TextProducer::text() const {
  Text out;
  appendTo(out);
  return out;
}

Text TextProducer::operator()(const Text& following) const {
  Text out = text();
  out.append(following);
  return out;
}

// Dropping empty producers keeps null out of the parts; if none remains, the result is the empty
// producer again. The references taken by shared pass to the new node.
TextProducer concatS(const std::vector<TextProducer>& producers) {
  std::vector<const TextProducer::Node*> parts;
  for (const TextProducer& p : producers) {
    if (Access::node(p)) parts.push_back(Access::shared(p));
  }
  if (parts.empty()) return {};
  using Node = TextProducer::Node;
  return Access::adopt(new Node(Node::Kind::Concat, std::move(parts)));
}

// The part is stored once beside the count, so a large n costs nothing until the text is written.
TextProducer replicateS(std::int64_t n, const TextProducer& producer) {
  if (n <= 0 || !Access::node(producer)) return {};
  using Node = TextProducer::Node;
  return Access::adopt(new Node(Node::Kind::Repeat, {Access::shared(producer)}, n));
}

namespace {

// The quote is escaped where it equals q: inside double quotes a single quote passes unchanged,
// and the reverse. Control characters other than line feed and tab are copied as they are.
void appendEscaped(Text& out, char32_t q, char32_t c) {
  if (c == q) {
    out += U'\\';
    out += c;
  } else if (c == U'\\') {
    out += U"\\\\";
  } else if (c == U'\n') {
    out += U"\\n";
  } else if (c == U'\t') {
    out += U"\\t";
  } else {
    out += c;
  }
}

}  // namespace

TextProducer mkEsc(char32_t q, char32_t c) {
  Text out;
  appendEscaped(out, q, c);
  return TextProducer(std::move(out));
}

// ---------------------------------------------------------------------------------------------
// Token sequences.

Doc::Doc(const Doc& other) noexcept : node_(other.node_) { retainNode(node_); }
Doc::Doc(Doc&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}
Doc& Doc::operator=(Doc other) noexcept {
  std::swap(node_, other.node_);
  return *this;
}
Doc::~Doc() { releaseNode(node_); }

// An empty token still gets a node and counts as a token: tokenTexts gives one empty text for it,
// but none for Doc().
Doc doc(TextProducer token) { return Access::adopt(new Doc::Node(std::move(token))); }

namespace {

// Empty sequences are left out, so forEachToken can dereference the parts without a null test.
template <class Docs>
Doc concatAll(const Docs& docs) {
  std::vector<const Doc::Node*> parts;
  for (const Doc& d : docs) {
    if (Access::node(d)) parts.push_back(Access::shared(d));
  }
  if (parts.empty()) return {};
  return Access::adopt(new Doc::Node(std::move(parts)));
}

// Created on first use and shared from then on; parenth adds a reference instead of building the
// token again.
const Doc& openParen() {
  static const Doc d = doc(U"(");
  return d;
}
const Doc& closeParen() {
  static const Doc d = doc(U")");
  return d;
}

}  // namespace

Doc concatD(const std::vector<Doc>& docs) { return concatAll(docs); }
Doc concatD(std::initializer_list<Doc> docs) { return concatAll(docs); }

Doc parenth(const Doc& d) { return concatD({openParen(), d, closeParen()}); }

Doc prPrec(std::int64_t i, std::int64_t j, const Doc& d) { return j < i ? parenth(d) : d; }

Doc treeDoc(std::int64_t level, const AbsTAVIK::Tree& tree) {
  Doc d = Access::adopt(new Doc::Node(tree));
  return tree.sort() == AbsTAVIK::Sort::Ident ? d : prPrec(level, 0, d);
}

// ---------------------------------------------------------------------------------------------
// The tokens of a syntax tree, produced by one walk over it.

namespace {

using AbsTAVIK::Kind;

// What the layout rules tell apart in a token: the brackets and separators they look for, and
// every other token.
enum class Shape : std::uint8_t { Other, Open, Close, Comma, Semicolon, OpenBrace, CloseBrace };

constexpr Shape shapeOf(char32_t c) {
  switch (c) {
    case U'(':
    case U'[':
      return Shape::Open;
    case U')':
    case U']':
      return Shape::Close;
    case U',':
      return Shape::Comma;
    case U';':
      return Shape::Semicolon;
    case U'{':
      return Shape::OpenBrace;
    case U'}':
      return Shape::CloseBrace;
    default:
      return Shape::Other;
  }
}

template <class Chars>
constexpr Shape shapeOf(Chars token) {
  return token.size() == 1 ? shapeOf(static_cast<char32_t>(token[0])) : Shape::Other;
}

// A keyword or symbol token of a tree, with its shape; an empty word is no token.
struct Piece {
  std::string_view word;
  Shape shape;
};

// The keyword and symbol tokens of a constructor: piece i stands before field i, and piece arity
// after the last field. They are the reserved words and symbols of the rule that builds the
// constructor, each in its gap between the values the rule takes (the text of an identifier and
// the number of a constant or label are a leaf's one value).
using Pieces = std::array<Piece, AbsTAVIK::maxArity + 1>;

constexpr bool isReserved(Grammar::Symbol symbol) {
  return symbol.isTerminal && symbol.number >= Grammar::firstReserved &&
         symbol.number <= Grammar::lastReserved;
}

constexpr Pieces piecesOf(const Grammar::Rule& rule) {
  Pieces pieces{};
  std::size_t gap = 0;
  for (int i = 0; i < rule.length; ++i) {
    Grammar::Symbol symbol = rule.right[i];
    if (!isReserved(symbol)) {
      ++gap;
    } else if (pieces[gap].word.empty()) {
      std::string_view word = Grammar::terminalNames[symbol.number];
      pieces[gap] = {word, shapeOf(word)};
    } else {
      throw "two tokens between two values";  // a compile-time error
    }
  }
  return pieces;
}

constexpr std::array<Pieces, AbsTAVIK::kindCount> piecesTable = [] {
  std::array<Pieces, AbsTAVIK::kindCount> table{};
  for (std::size_t k = 0; k < table.size(); ++k) {
    table[k] = piecesOf(Grammar::rules[Grammar::ruleBuilding(static_cast<Kind>(k))]);
  }
  return table;
}();

constexpr bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The layout takes a word (a token of ASCII, not empty, that does not start with white space) at
// the writing rules' fast path.
constexpr bool isWord(std::string_view token) {
  return !token.empty() && !isWhiteSpace(static_cast<unsigned char>(token[0])) &&
         std::ranges::all_of(token, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}
static_assert(std::ranges::all_of(piecesTable, [](const Pieces& pieces) {
  return std::ranges::all_of(pieces, [](Piece p) { return p.word.empty() || isWord(p.word); });
}));

// Decimal digits of an integer, in a buffer kept from one integer to the next.
class DecimalWriter {
 public:
  std::string_view digits(const Integer& value) {
    if (value.fits_slong_p()) {
      return std::string_view(small_, std::to_chars(small_, std::end(small_), value.get_si()).ptr);
    }
    large_.resize(mpz_sizeinbase(value.get_mpz_t(), 10) + 2);
    mpz_get_str(large_.data(), 10, value.get_mpz_t());
    return std::string_view(large_.data());
  }

 private:
  char small_[24];
  std::string large_;
};

// Walk visitor that hands every token of a tree, in order, to `tokens`: its keywords, symbols and
// digits as words (tokens.word), the texts of identifiers as texts (tokens.text).
template <class Tokens>
class TreeTokens {
 public:
  explicit TreeTokens(Tokens& tokens) : tokens_(tokens) {}

  bool enter(const AbsTAVIK::Node* node, std::size_t) {
    piece(node, 0);
    switch (AbsTAVIK::info(node->kind).leaf) {
      case AbsTAVIK::Leaf::Text:
        node->text().visit([this](auto chars) { tokens_.text(chars); });
        break;
      case AbsTAVIK::Leaf::Integer:
        tokens_.word(decimal_.digits(node->number()), Shape::Other);
        break;
      case AbsTAVIK::Leaf::None:
        // The walk visits the kids in turn; asking for them all at once hides most of the wait
        // for memory.
        for (std::uint8_t i = 0; i < node->arity(); ++i) __builtin_prefetch(node->kids()[i]);
        return node->arity() > 0;
    }
    piece(node, 1);
    return false;
  }
  void between(const AbsTAVIK::Node* node, std::size_t i) { piece(node, i); }
  void leave(const AbsTAVIK::Node* node) { piece(node, node->arity()); }

 private:
  void piece(const AbsTAVIK::Node* node, std::size_t i) {
    const Piece& p = piecesTable[static_cast<std::size_t>(node->kind)][i];
    if (!p.word.empty()) tokens_.word(p.word, p.shape);
  }

  Tokens& tokens_;
  DecimalWriter decimal_;
};

// How a token sequence is made, for the walk: a concatenation has its parts as subtrees.
struct DocShape {
  using Node = const Doc::Node*;
  static std::size_t arity(Node n) { return n->parts.size(); }
  static Node child(Node n, std::size_t i) { return n->parts[i]; }
};

// Hands every token of a sequence, in order, to `tokens` (see TreeTokens), as a view that lives
// until the next call.
template <class Tokens>
void forEachToken(const Doc& d, Tokens& tokens) {
  using Node = Doc::Node;
  TreeTokens<Tokens> treeTokens(tokens);
  Text scratch;
  if (!Access::node(d)) return;
  TreeWalk::preorder<DocShape>(Access::node(d), [&](const Node* n) {
    switch (n->kind) {
      case Node::Kind::Token: {
        const TextProducer::Node* p = Access::node(n->token);
        if (!p) {
          tokens.text(TextView());
        } else if (p->kind == TextProducer::Node::Kind::Piece) {
          tokens.text(TextView(p->piece));
        } else {
          scratch.clear();
          n->token.appendTo(scratch);
          tokens.text(TextView(scratch));
        }
        return false;
      }
      case Node::Kind::Concat:
        return true;
      case Node::Kind::Tree:
        AbsTAVIK::walk(n->tree->node(), treeTokens);
        return false;
    }
    return false;
  });
}

// ---------------------------------------------------------------------------------------------
// Layout.

// The layout loop as a machine fed one token at a time.
//
// Whatever the rules write goes through `write`: the blanks owed by the blank rule are written
// only when more output arrives, and after a line break every white-space character written is
// dropped until the first other character. An ordinary token (none of "[", "(", "{", "}", ";")
// is written at once; only whether a blank follows it waits for the next token: a "," after it
// is written with it and then owes the blank, a ")" or "]" after it is written right after it,
// and any other token makes it owe the blank. A "}" waits for the next token in the same way: a
// ";" after it comes after a blank and is followed by a line break; any other token comes after
// a line break.
//
// The layout is written as bytes into a buffer in front of `out`, texts outside ASCII as they are.
void putChars(TextSink& out, TextView text) { out.put(text); }
void putChars(TextSink& out, NarrowView text) { out.putNarrow(text); }

class Layout {
 public:
  explicit Layout(TextSink& out) : out_(out) {}

  template <class Chars>  // TextView or NarrowView
  void text(Chars t) {
    token(shapeOf(t), t);
  }
  void word(std::string_view w, Shape shape) { token(shape, w); }

  void finish() {
    if (waiting_ == Waiting::AfterClose) lineBreak(level_);
    out_.flush();
  }

 private:
  enum class Waiting : std::uint8_t { Nothing, AfterToken, AfterClose };

  template <class Token>
  void token(Shape shape, Token t) {
    Waiting waiting = std::exchange(waiting_, Waiting::Nothing);
    if (waiting == Waiting::AfterClose) {
      if (shape == Shape::Semicolon) {
        blankRule();
        write(t);
        lineBreak(level_);
        return;
      }
      lineBreak(level_);
    } else if (waiting == Waiting::AfterToken) {
      if (shape == Shape::Comma) {
        write(t);
        blankRule();
        return;
      }
      if (shape == Shape::Close) {
        write(t);
        return;
      }
      blankRule();
    }
    start(shape, t);
  }

  // A token that no rule looking back at the token before it has taken.
  template <class Token>
  void start(Shape shape, Token t) {
    switch (shape) {
      case Shape::Open:
        write(t);
        break;
      case Shape::OpenBrace:
        write(t);
        lineBreak(level_ + 1);
        ++level_;
        break;
      case Shape::CloseBrace:
        lineBreak(level_ - 1);
        write(t);
        --level_;
        waiting_ = Waiting::AfterClose;
        break;
      case Shape::Semicolon:
        write(t);
        lineBreak(level_);
        break;
      default:
        write(t);
        waiting_ = Waiting::AfterToken;
    }
  }

  // A counter and not a flag, because an empty token adds a blank of its own: "a", an empty token
  // and "b" give two blanks between the letters.
  void blankRule() { ++owedBlanks_; }

  void putBlanks(std::size_t n) {
    if (n == 1) return out_.put(' ');
    constexpr std::size_t most = 256;
    for (; n > most; n -= most) putBlankRun(most);
    putBlankRun(n);
  }
  void putBlankRun(std::size_t n) {
    char* at = out_.room(n);
    out_.advance(std::fill_n(at, n, ' '));
  }

  // Right after a line break the owed blanks are forgotten, as white space is dropped there.
  void payOwedBlanks() {
    if (owedBlanks_ > 0 && !removingWhiteSpace_) putBlanks(owedBlanks_);
    owedBlanks_ = 0;
  }

  void write(std::string_view word) {
    payOwedBlanks();
    removingWhiteSpace_ = false;
    out_.put(word);
  }

  template <class Chars>
  void write(Chars text) {
    if (text.empty()) return;
    payOwedBlanks();
    if (removingWhiteSpace_) {
      std::size_t keep = 0;
      while (keep < text.size() && isWhiteSpace(text[keep])) ++keep;
      if (keep == text.size()) return;
      removingWhiteSpace_ = false;
      text.remove_prefix(keep);
    }
    putChars(out_, text);
  }

  void lineBreak(std::int64_t k) {
    payOwedBlanks();
    if (!removingWhiteSpace_) {
      out_.put('\n');
      if (k > 0) putBlanks(2 * static_cast<std::size_t>(k));
    }
    removingWhiteSpace_ = true;
  }

  ShowForm::BufferedTextSink out_;
  std::size_t owedBlanks_ = 0;
  bool removingWhiteSpace_ = false;
  std::int64_t level_ = 0;
  Waiting waiting_ = Waiting::Nothing;
};

// Collects a layout: as bytes while it is all ASCII, the common case, as a text from its first
// other character on.
class Collector final : public TextSink {
 public:
  // A text this long is widened at once rather than gathered as bytes and widened at the end.
  static constexpr std::size_t longText = 4096;

  void put(std::string_view ascii) override {
    if (wide_) {
      appendWidened(ascii);
    } else {
      ascii_.append(ascii);
    }
  }
  void put(TextView text) override {
    if (!wide_ && text.size() < longText &&
        std::ranges::all_of(text, [](char32_t c) { return c < 0x80; })) {
      std::size_t at = ascii_.size();
      ascii_.resize(at + text.size());
      std::copy(text.begin(), text.end(), ascii_.begin() + static_cast<std::ptrdiff_t>(at));
      return;
    }
    widen();
    text_.append(text);
  }
  void putNarrow(NarrowView text) override {
    if (!wide_ && text.size() < longText &&
        std::ranges::all_of(text, [](unsigned char c) { return c < 0x80; })) {
      ascii_.append(reinterpret_cast<const char*>(text.data()), text.size());
      return;
    }
    widen();
    appendWidened(text);
  }
  using Sink::put;

  Text take() {
    widen();
    return std::move(text_);
  }

 private:
  // Appends bytes as characters, converted in place (an append of a range would copy twice).
  template <class Bytes>
  void appendWidened(Bytes bytes) {
    std::size_t at = text_.size();
    text_.resize(at + bytes.size());
    std::copy(bytes.begin(), bytes.end(), text_.begin() + static_cast<std::ptrdiff_t>(at));
  }
  void widen() {
    if (wide_) return;
    text_.assign(ascii_.begin(), ascii_.end());
    ascii_ = std::string();
    wide_ = true;
  }

  bool wide_ = false;
  std::string ascii_;
  Text text_;
};

// Collects the token texts.
struct TokenTexts {
  template <class Chars>
  void text(Chars t) {
    texts.emplace_back(t.begin(), t.end());
  }
  void word(std::string_view w, Shape) { texts.push_back(asciiText(w)); }
  std::vector<Text> texts;
};

}  // namespace

std::vector<Text> tokenTexts(const Doc& d) {
  TokenTexts collect;
  forEachToken(d, collect);
  return std::move(collect.texts);
}

Text render(const Doc& d) {
  Collector collector;
  renderTo(collector, d);
  return collector.take();
}

void renderTo(TextSink& out, const Doc& d) {
  Layout layout(out);
  forEachToken(d, layout);
  layout.finish();
}

// ---------------------------------------------------------------------------------------------
// Print instances of the basic types.

namespace {

// The shortest digits d1 ... dn and the exponent e with 0.d1...dn * 10^e reading back as x, for
// a finite positive x.
std::pair<std::string, int> shortestDigits(double x) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific);
  std::string_view form(buffer, static_cast<std::size_t>(end - buffer));  // d.ddde+XX
  std::size_t e = form.find('e');
  std::string digits;
  for (char c : form.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  // from_chars doesn't accept a leading plus, so it is skipped; a minus is left for it to parse.
  std::from_chars(form.data() + e + (form[e + 1] == '+' ? 2 : 1), form.data() + form.size(),
                  exponent);
  // Moving the point in front of the first digit raises the exponent by one: 12.5 is 1.25e+01 and
  // gives digits "125" with exponent 2.
  return {digits, exponent + 1};
}

// NaN is tested before the sign, so a negative NaN prints as "NaN" too. signbit also catches
// negative zero, which becomes "-0.0". Zero bypasses shortestDigits, which needs a positive value.
std::string decimalForm(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::signbit(x)) return "-" + decimalForm(-x);
  if (std::isinf(x)) return "Infinity";
  auto [digits, e] = x == 0 ? std::pair<std::string, int>{"0", 0} : shortestDigits(x);
  // From 0.1 to below 10^7 the point is written in place. Other values take the exponent form at
  // the end: 0.05 has digits "5" and e = -1, giving "5.0e-2".
  if (e == 0) return "0." + digits;
  if (e > 0 && e <= 7) {
    // Zeros fill the integer part when digits run short: 100 has digits "1" and e = 3, so it is
    // padded to "100" and printed as "100.0".
    if (digits.size() < static_cast<std::size_t>(e)) digits.resize(e, '0');
    std::string rest = digits.substr(e);
    return digits.substr(0, e) + "." + (rest.empty() ? "0" : rest);
  }
  std::string rest = digits.substr(1);
  return digits.substr(0, 1) + "." + (rest.empty() ? "0" : rest) + "e" + std::to_string(e - 1);
}

// The result is used as one token of at least two characters, so a bracket or semicolon inside the
// quotes triggers no layout rule.
Text quoted(char32_t q, TextView chars) {
  Text out(1, q);
  for (char32_t c : chars) appendEscaped(out, q, c);
  out += q;
  return out;
}

}  // namespace

Doc Print<Integer>::prt(std::int64_t, const Integer& value) {
  return doc(asciiText(value.get_str(10)));
}

Doc Print<double>::prt(std::int64_t, double value) { return doc(asciiText(decimalForm(value))); }

Doc Print<char32_t>::prt(std::int64_t, char32_t c) { return doc(quoted(U'\'', TextView(&c, 1))); }

Doc quotedText(TextView chars) { return doc(quoted(U'"', chars)); }

}  // namespace PrintTAVIK
