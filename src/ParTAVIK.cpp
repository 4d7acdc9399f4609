#include "ParTAVIK.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Grammar.hpp"
#include "ParTables.hpp"

namespace ParTAVIK {

using tavik::SharedText;

using tavik::Integer;
using tavik::Text;
using tavik::TextView;

TokenList myLexer(const Text& text) { return LexTAVIK::tokens(text); }
TokenList myLexer(TextChunks::ChunkPtr input) { return LexTAVIK::tokens(std::move(input)); }

// ---------------------------------------------------------------------------------------------
// The syntax-error message.

namespace {

void appendDecimal(Text& out, std::int64_t n) {
  for (char c : std::to_string(n)) out += static_cast<char32_t>(c);
}

// The tokens the message looks at: the offending one and the three after it.
constexpr int shownTokens = 4;

// prToken's text, and for the lexical error token the place of the error. The text of an
// identifier or an integer is handed over as it is held, not copied.
void putShown(const LexTAVIK::Token& token, const std::function<void(TextView)>& put) {
  if (token.ctor() == LexTAVIK::Token::Ctor::PT) {
    const LexTAVIK::Tok& tok = token.tok();
    if (tok.ctor() == LexTAVIK::Tok::Ctor::TL) {
      put(LexTAVIK::prToken(token));
    } else {
      tok.text().forEachPiece(put);
    }
    return;
  }
  Text text = U"(lexer error at line ";
  appendDecimal(text, token.posn().line);
  text += U", column ";
  appendDecimal(text, token.posn().column);
  text += U')';
  put(text);
}

}  // namespace

Text SyntaxError::message() const {
  Text message;
  writeMessage([&message](TextView piece) { message += piece; });
  return message;
}

void SyntaxError::writeMessage(const std::function<void(TextView)>& put) const {
  put(U"syntax error at ");
  put(LexTAVIK::tokenPos(rest_));
  if (rest_.empty()) return;
  if (rest_.front().ctor() == LexTAVIK::Token::Ctor::Err && rest_.rest().empty()) {
    put(U" due to lexer error");
    return;
  }
  put(U" before ");
  TokenList shown = rest_;
  for (int i = 0; i < shownTokens && !shown.empty(); ++i) {
    if (i > 0) put(U" ");
    putShown(shown.front(), put);
    if (i + 1 < shownTokens) shown.pop();  // no token past the fourth is looked at
  }
}

SyntaxError SyntaxError::detached() const {
  std::vector<LexTAVIK::Token> shown;
  TokenList rest = rest_;
  for (int i = 0; i < shownTokens && !rest.empty(); ++i) {
    shown.push_back(rest.front());
    if (i + 1 < shownTokens) rest.pop();
  }
  return SyntaxError(TokenList(shown));
}

// ---------------------------------------------------------------------------------------------
// The engine.

namespace {

using AbsTAVIK::Node;
using AbsTAVIK::Tree;

constexpr int noTerminal = -1;

// One value of valueStack in one word: a tree (one owned node reference; null once taken), a
// shifted terminal's token, an integer (the value of Integer: its literal's token, whose digits
// the reduction that takes the value reads as the number), or the error marker with its
// terminal. The low two bits tell which. A token is a pointer into its cell: the caller's list
// reaches every cell from its start to its end and cells never move, so the pointer stays good
// until the parse ends.
class StackValue {
 public:
  StackValue() = default;  // an empty tree slot
  static StackValue tree(const Node* node) { return StackValue(address(node) | treeTag); }
  static StackValue token(const LexTAVIK::Token* token) {
    return StackValue(address(token) | tokenTag);
  }
  static StackValue integer(const LexTAVIK::Token* literal) {
    return StackValue(address(literal) | integerTag);
  }
  static StackValue marker(int terminal) {
    return StackValue(static_cast<std::uintptr_t>(terminal) << tagBits | markerTag);
  }

  bool isTree() const { return (bits_ & tagMask) == treeTag; }
  const Node* node() const { return reinterpret_cast<const Node*>(bits_); }
  // The token of a token or integer value.
  const LexTAVIK::Token& tokenRef() const {
    return *reinterpret_cast<const LexTAVIK::Token*>(bits_ & ~tagMask);
  }
  int markedTerminal() const { return static_cast<int>(bits_ >> tagBits); }

 private:
  static constexpr int tagBits = 2;
  static constexpr std::uintptr_t tagMask = (1u << tagBits) - 1;
  static constexpr std::uintptr_t treeTag = 0, tokenTag = 1, integerTag = 2, markerTag = 3;
  static_assert(alignof(Node) > tagMask && alignof(LexTAVIK::Token) > tagMask);

  explicit StackValue(std::uintptr_t bits) : bits_(bits) {}
  template <class T>
  static std::uintptr_t address(const T* p) {
    return reinterpret_cast<std::uintptr_t>(p);
  }

  std::uintptr_t bits_ = treeTag;
};

// stateStack and valueStack side by side: entry i holds a state of stateStack and the value
// pushed with it, so one push or one cut serves both.
class ParseStack {
 public:
  struct Entry {
    int state = 0;
    StackValue value;
  };

  ParseStack() : entries_(initialDepth), end_(entries_.data()), limit_(end_ + entries_.size()) {}
  ~ParseStack() { releaseTrees(); }
  ParseStack(const ParseStack&) = delete;
  ParseStack& operator=(const ParseStack&) = delete;

  // The first of the top k entries (the end of the stack for k = 0).
  Entry* topEntries(std::size_t k) { return end_ - k; }
  const Entry& top() const { return end_[-1]; }

  void push(int state, StackValue value) {
    if (end_ == limit_) grow();
    *end_++ = {state, value};
  }
  // Drops the entries from `first` on, whose trees have been taken.
  void cut(Entry* first) { end_ = first; }

 private:
  static constexpr std::size_t initialDepth = 256;

  // The entries in use run from the start of entries_ to end_; the rest is room to grow into.
  void grow() {
    std::size_t size = entries_.size();
    entries_.resize(2 * size);
    end_ = entries_.data() + size;
    limit_ = entries_.data() + entries_.size();
  }
  void releaseTrees() {
    for (const Entry* entry = entries_.data(); entry != end_; ++entry) {
      if (entry->value.isTree() && entry->value.node()) AbsTAVIK::release(entry->value.node());
    }
  }

  std::vector<Entry> entries_;
  Entry* end_;
  Entry* limit_;
};

int action(int state, int terminal) {
  int k = indexShortOffAddr(actionOffsets, state) + terminal;
  if (k >= 0 && indexShortOffAddr(checkTable, k) == terminal) {
    return indexShortOffAddr(packedTable, k);
  }
  return indexShortOffAddr(defaultActions, state);
}

int gotoTarget(int state, int nonterminal) {
  return indexShortOffAddr(packedTable, indexShortOffAddr(gotoOffsets, state) + nonterminal);
}

int terminalOf(const LexTAVIK::Token& token) {
  if (token.ctor() != LexTAVIK::Token::Ctor::PT) return noTerminal;
  const LexTAVIK::Tok& tok = token.tok();
  switch (tok.ctor()) {
    case LexTAVIK::Tok::Ctor::TS: {
      std::int64_t n = tok.number();
      return n >= Grammar::firstReserved && n <= Grammar::lastReserved ? static_cast<int>(n)
                                                                       : noTerminal;
    }
    case LexTAVIK::Tok::Ctor::TV:
      return Grammar::identifierTerminal;
    case LexTAVIK::Tok::Ctor::TI:
      return Grammar::integerTerminal;
    default:
      return noTerminal;
  }
}

// The leaf of an integer literal's decimal digits; up to 19 digits fit in 64 bits.
Node* integerLeaf(AbsTAVIK::Kind kind, const SharedText& digits) {
  return digits.visit([kind](auto chars) {
    if (chars.size() <= 19) {
      std::uint64_t value = 0;
      for (char32_t d : chars) value = value * 10 + (d - U'0');
      return new (kind) Node(kind, value);
    }
    std::string ascii(chars.begin(), chars.end());
    return new (kind) Node(kind, Integer(ascii, 10));
  });
}

// The identifier leaves of one parse: equal identifiers share one leaf, which costs one count
// and no allocation after the first. The table holds a reference to each leaf; texts too long
// to be worth hashing get leaves of their own.
class IdentLeaves {
 public:
  IdentLeaves() = default;
  IdentLeaves(const IdentLeaves&) = delete;
  IdentLeaves& operator=(const IdentLeaves&) = delete;
  ~IdentLeaves() {
    for (const Node* leaf : slots_) {
      if (leaf) AbsTAVIK::release(leaf);
    }
  }

  const Node* leaf(const SharedText& text) {
    if (text.size() > longestShared) return newLeaf(text);
    if (2 * (count_ + 1) > slots_.size()) grow();
    std::size_t i = slotOf(text);
    if (const Node* found = slots_[i]) {
      AbsTAVIK::retain(found);
      return found;
    }
    Node* made = newLeaf(text);
    AbsTAVIK::retain(made);
    slots_[i] = made;
    ++count_;
    return made;
  }

 private:
  static constexpr std::size_t longestShared = 64;
  static constexpr std::size_t initialSlots = 256;

  // The leaf shares a narrow token text. A wide one is a view of a text in memory, which the
  // tree is not to hold: the leaf copies it (narrow, as every lexeme's characters are).
  static Node* newLeaf(const SharedText& text) {
    return new (AbsTAVIK::Kind::Ident)
        Node(AbsTAVIK::Kind::Ident, text.isNarrow() ? text : SharedText(text.wide()));
  }
  static std::size_t hashOf(const SharedText& text) {
    std::uint64_t h = 0xcbf29ce484222325u;
    text.visit([&](auto chars) {
      for (char32_t c : chars) h = (h ^ c) * 0x100000001b3u;
    });
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
  // The slot of the text's leaf, or the empty slot where it goes.
  std::size_t slotOf(const SharedText& text) const {
    std::size_t mask = slots_.size() - 1;
    std::size_t i = hashOf(text) & mask;
    while (slots_[i] && slots_[i]->text() != text) i = (i + 1) & mask;
    return i;
  }
  void grow() {
    std::vector<const Node*> old(std::max(initialSlots, 2 * slots_.size()), nullptr);
    old.swap(slots_);
    for (const Node* leaf : old) {
      if (leaf) slots_[slotOf(leaf->text())] = leaf;
    }
  }

  std::vector<const Node*> slots_;
  std::size_t count_ = 0;
};

// What reducing a rule pushes: the shared constant of a constructor without fields, a new node
// of a constructor with fields or a leaf, or, for Integer, the literal token itself.
enum class Made : std::uint8_t { Constant, Fields, IdentText, IntegerLeaf, Literal };

// What reducing a rule needs, one row of 32 bytes per rule (found by a shift of the rule number):
// the length of its right side, its left side, the places in the right side of its nonterminals,
// and what it makes: of which constructor, with how many fields.
struct alignas(32) Reduction {
  std::int8_t length;
  std::int8_t left;
  std::array<std::int8_t, Grammar::maxRuleLength> nonterminalAt;
  Made made;
  AbsTAVIK::Kind kind;
  std::uint8_t arity;
  const Node* constant;  // Made::Constant
};
static_assert(sizeof(Reduction) == 32);

constexpr Made madeBy(const Grammar::Rule& rule) {
  if (!rule.builds) return Made::Literal;
  const AbsTAVIK::KindInfo& kind = AbsTAVIK::info(*rule.builds);
  switch (kind.leaf) {
    case AbsTAVIK::Leaf::Text:
      return Made::IdentText;
    case AbsTAVIK::Leaf::Integer:
      return Made::IntegerLeaf;
    case AbsTAVIK::Leaf::None:
      break;
  }
  return kind.arity == 0 ? Made::Constant : Made::Fields;
}

constexpr Reduction reductionOf(const Grammar::Rule& rule) {
  Reduction row{rule.length, rule.left, {}, madeBy(rule), {}, 0, nullptr};
  int n = 0;
  for (int i = 0; i < rule.length; ++i) {
    if (!rule.right[i].isTerminal) row.nonterminalAt[n++] = static_cast<std::int8_t>(i);
  }
  if (rule.builds) {
    row.kind = *rule.builds;
    row.arity = AbsTAVIK::info(row.kind).arity;
    if (row.made == Made::Constant) {
      row.constant = &AbsTAVIK::detail::constantNodes[static_cast<std::size_t>(row.kind)];
    }
  }
  return row;
}

constexpr std::array<Reduction, Grammar::ruleCount> reductions = [] {
  std::array<Reduction, Grammar::ruleCount> rows{};
  for (int r = 0; r < Grammar::ruleCount; ++r) rows[r] = reductionOf(Grammar::rules[r]);
  return rows;
}();

// The value a reduction makes of the right side's values, the entries from `first` on. A new node
// takes over the trees of the entries it holds; no step after that can fail.
StackValue reducedValue(const Reduction& r, const ParseStack::Entry* first, IdentLeaves& idents) {
  auto literal = [&](int place) { return first[place].value.tokenRef().tok().text(); };
  switch (r.made) {
    case Made::Constant:
      return StackValue::tree(r.constant);
    case Made::Fields: {
      Node* node = new (r.kind) Node(r.kind, Node::WithFields{});
      for (std::uint8_t i = 0; i < r.arity; ++i) {
        node->kids()[i] = first[r.nonterminalAt[i]].value.node();
      }
      return StackValue::tree(node);
    }
    case Made::IdentText:
      return StackValue::tree(idents.leaf(literal(0)));
    case Made::IntegerLeaf:
      return StackValue::tree(integerLeaf(r.kind, literal(r.nonterminalAt[0])));
    case Made::Literal:
      break;
  }
  return StackValue::integer(&first[0].value.tokenRef());
}

// One parse: the current state, the stacks below it, and the tokens from the current one on.
// Each step but the two ends tells whether the parse goes on; the ends leave the outcome.
class Engine {
 public:
  using Outcome = std::variant<Tree, SyntaxError>;

  Engine(const TokenList& tokens, int startState) : rest_(tokens), current_(startState) {}

  Outcome run() {
    while (nextToken() && doAction()) {
    }
    return std::move(*outcome_);
  }

 private:
  // Takes the current token, or the end of the list, and maps it to a terminal; a token that
  // maps to none ends the parse.
  bool nextToken() {
    if (rest_.empty()) {
      terminal_ = Grammar::endTerminal;
      token_ = nullptr;
      return true;
    }
    token_ = &rest_.front();
    terminal_ = terminalOf(*token_);
    if (terminal_ != noTerminal) return true;
    syntaxError(rest_);
    return false;
  }

  // Acts on the current terminal until it is shifted (true: on to nextToken) or the parse ends.
  bool doAction() {
    while (true) {
      int a = action(current_, terminal_);
      if (isReduce(a)) {
        if (!reduceRule(reducedRule(a))) return false;
      } else if (isShift(a)) {
        shiftToken(shiftTarget(a));
        return true;
      } else if (a == acceptAction) {
        acceptParse();
        return false;
      } else if (!failAction()) {
        return false;
      }
    }
  }

  // No table shifts the error terminal, so only tokens are shifted here.
  void shiftToken(int target) {
    stack_.push(current_, StackValue::token(token_));
    current_ = target;
    rest_.pop();
  }

  // Replaces the right side's entries by one entry: the exposed state with the rule's value.
  bool reduceRule(int rule) {
    if (terminal_ == Grammar::errorTerminal) return failAction();
    const Reduction& r = reductions[rule];
    ParseStack::Entry* first = stack_.topEntries(r.length);
    int exposed = r.length == 0 ? current_ : first->state;
    StackValue value = reducedValue(r, first, idents_);
    stack_.cut(first);
    stack_.push(exposed, value);
    gotoState(r.left, exposed);
    return true;
  }

  void gotoState(int nonterminal, int exposed) { current_ = gotoTarget(exposed, nonterminal); }

  // For a terminal, marks it and retries with the error terminal, whose action in every state
  // is the default: 0 or a reduction, and both come back here. For the error terminal, ends with
  // the syntax error at the current token, or at the end when the marked terminal was the end of
  // input. The marker goes onto valueStack alone; its state beside it is never read.
  bool failAction() {
    if (terminal_ != Grammar::errorTerminal) {
      stack_.push(current_, StackValue::marker(terminal_));
      terminal_ = Grammar::errorTerminal;
      return true;
    }
    bool atEnd = stack_.top().value.markedTerminal() == Grammar::endTerminal;
    syntaxError(atEnd ? TokenList() : rest_);
    return false;
  }

  // Only the end of input is accepted; the top value is that of the entry's category.
  void acceptParse() {
    StackValue top = std::exchange(stack_.topEntries(1)->value, {});
    outcome_.emplace(std::in_place_index<0>, Tree::adopt(top.node()));
  }

  void syntaxError(const TokenList& rest) {
    outcome_.emplace(std::in_place_index<1>, SyntaxError(rest));
  }

  TokenList rest_;  // from the current token on
  int current_;
  int terminal_ = noTerminal;
  const LexTAVIK::Token* token_ = nullptr;
  IdentLeaves idents_;
  ParseStack stack_;
  std::optional<Outcome> outcome_;
};

// The entry of a category: its place among the thirteen is its start state.
template <class T>
constexpr int startStateOf() {
  for (int e = 0; e < Grammar::entryCount; ++e) {
    if (Grammar::isSortOf(Grammar::entryCategory(e), T::sortOf)) return e;
  }
  throw "no parse entry for this category";
}

template <class T>
ErrM::Err<T> entry(const TokenList& tokens) {
  return ErrM::thenM(parse<T>(tokens).toErr(), [](const T& tree) { return ErrM::returnM(tree); });
}

}  // namespace

template <class T>
Parsed<T> parse(const TokenList& tokens) {
  constexpr int start = startStateOf<T>();
  Engine::Outcome outcome = Engine(tokens, start).run();
  if (outcome.index() == 0) return Parsed<T>(T::fromTree(std::get<0>(std::move(outcome))));
  return Parsed<T>(std::get<1>(std::move(outcome)));
}

template Parsed<AbsTAVIK::Var> parse(const TokenList&);
template Parsed<AbsTAVIK::Oplus> parse(const TokenList&);
template Parsed<AbsTAVIK::Otime> parse(const TokenList&);
template Parsed<AbsTAVIK::Const> parse(const TokenList&);
template Parsed<AbsTAVIK::Exp> parse(const TokenList&);
template Parsed<AbsTAVIK::Step> parse(const TokenList&);
template Parsed<AbsTAVIK::Blk> parse(const TokenList&);
template Parsed<AbsTAVIK::TAV> parse(const TokenList&);
template Parsed<AbsTAVIK::Label> parse(const TokenList&);
template Parsed<AbsTAVIK::Jump> parse(const TokenList&);
template Parsed<AbsTAVIK::From> parse(const TokenList&);
template Parsed<AbsTAVIK::Ikblk> parse(const TokenList&);
template Parsed<AbsTAVIK::Ik> parse(const TokenList&);

ErrM::Err<AbsTAVIK::Var> pVar(const TokenList& tokens) { return entry<AbsTAVIK::Var>(tokens); }
ErrM::Err<AbsTAVIK::Oplus> pOplus(const TokenList& tokens) {
  return entry<AbsTAVIK::Oplus>(tokens);
}
ErrM::Err<AbsTAVIK::Otime> pOtime(const TokenList& tokens) {
  return entry<AbsTAVIK::Otime>(tokens);
}
ErrM::Err<AbsTAVIK::Const> pConst(const TokenList& tokens) {
  return entry<AbsTAVIK::Const>(tokens);
}
ErrM::Err<AbsTAVIK::Exp> pExp(const TokenList& tokens) { return entry<AbsTAVIK::Exp>(tokens); }
ErrM::Err<AbsTAVIK::Step> pStep(const TokenList& tokens) { return entry<AbsTAVIK::Step>(tokens); }
ErrM::Err<AbsTAVIK::Blk> pBlk(const TokenList& tokens) { return entry<AbsTAVIK::Blk>(tokens); }
ErrM::Err<AbsTAVIK::TAV> pTAV(const TokenList& tokens) { return entry<AbsTAVIK::TAV>(tokens); }
ErrM::Err<AbsTAVIK::Label> pLabel(const TokenList& tokens) {
  return entry<AbsTAVIK::Label>(tokens);
}
ErrM::Err<AbsTAVIK::Jump> pJump(const TokenList& tokens) { return entry<AbsTAVIK::Jump>(tokens); }
ErrM::Err<AbsTAVIK::From> pFrom(const TokenList& tokens) { return entry<AbsTAVIK::From>(tokens); }
ErrM::Err<AbsTAVIK::Ikblk> pIkblk(const TokenList& tokens) {
  return entry<AbsTAVIK::Ikblk>(tokens);
}
ErrM::Err<AbsTAVIK::Ik> pIk(const TokenList& tokens) { return entry<AbsTAVIK::Ik>(tokens); }

}  // namespace ParTAVIK
