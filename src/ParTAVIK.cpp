#include "ParTAVIK.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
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

// An action as the engine reads it: the action, and for a reduction the length of the rule's
// right side and its left side, so that the stack is cut and the goto found without waiting for
// the rule's row.
struct Act {
  std::int16_t action;
  std::int8_t length;
  std::int8_t left;
};

// The generated tables unpacked on first use: every state's action on every terminal, and its
// goto on every nonterminal (0 where it has none, which is never asked). A lookup is one load,
// with no check and no branch to the default.
class Automaton {
 public:
  static const Automaton& unpacked() {
    static const Automaton automaton;
    return automaton;
  }

  // The rows, which the engine holds in locals.
  const Act* actions() const { return actions_.data(); }
  const std::int16_t* gotos() const { return gotos_.data(); }
  static int actionIndex(int state, int terminal) {
    return state * Grammar::terminalCount + terminal;
  }
  static int gotoIndex(int state, int nonterminal) { return state * gotoRow + nonterminal; }

 private:
  static constexpr int gotoRow = 16;
  static_assert(Grammar::nonterminalCount <= gotoRow);

  Automaton()
      : actions_(static_cast<std::size_t>(stateCount) * Grammar::terminalCount),
        gotos_(static_cast<std::size_t>(stateCount) * gotoRow) {
    for (int s = 0; s < stateCount; ++s) {
      for (int t = 0; t < Grammar::terminalCount; ++t) actions_[actionIndex(s, t)] = act(s, t);
      for (int a = 0; a < Grammar::nonterminalCount; ++a)
        gotos_[gotoIndex(s, a)] = packedGoto(s, a);
    }
  }
  static Act act(int state, int terminal) {
    int k = indexShortOffAddr(actionOffsets, state) + terminal;
    bool own = k >= 0 && indexShortOffAddr(checkTable, k) == terminal;
    int action = own ? indexShortOffAddr(packedTable, k) : indexShortOffAddr(defaultActions, state);
    if (!isReduce(action)) return {static_cast<std::int16_t>(action), 0, 0};
    const Grammar::Rule& rule = Grammar::rules[reducedRule(action)];
    return {static_cast<std::int16_t>(action), rule.length, rule.left};
  }
  static std::int16_t packedGoto(int state, int nonterminal) {
    int k = indexShortOffAddr(gotoOffsets, state) + nonterminal;
    bool own = k >= 0 && k < slotCount && indexShortOffAddr(checkTable, k) == nonterminal;
    return static_cast<std::int16_t>(own ? indexShortOffAddr(packedTable, k) : 0);
  }

  std::vector<Act> actions_;
  std::vector<std::int16_t> gotos_;
};

// One value of the value stack in one word: a tree (one owned node reference; null once taken),
// a shifted terminal's token, or an integer (the value of Integer: its literal's token, whose
// digits the reduction that takes the value reads as the number). The low bit tells a token
// from a tree. A token is a pointer into its cell, which never moves; the engine holds the cells
// a token value may still be read from (see Engine::holdBehind).
class StackValue {
 public:
  StackValue() = default;  // an empty tree slot
  static StackValue tree(const Node* node) { return StackValue(address(node)); }
  static StackValue token(const LexTAVIK::Token* token) {
    return StackValue(address(token) | tokenTag);
  }

  bool isTree() const { return (bits_ & tokenTag) == 0; }
  const Node* node() const { return reinterpret_cast<const Node*>(bits_); }
  // The token of a token or integer value.
  const LexTAVIK::Token& tokenRef() const {
    return *reinterpret_cast<const LexTAVIK::Token*>(bits_ & ~tokenTag);
  }

 private:
  static constexpr std::uintptr_t tokenTag = 1;
  static_assert(alignof(Node) > tokenTag && alignof(LexTAVIK::Token) > tokenTag);

  explicit StackValue(std::uintptr_t bits) : bits_(bits) {}
  template <class T>
  static std::uintptr_t address(const T* p) {
    return reinterpret_cast<std::uintptr_t>(p);
  }

  std::uintptr_t bits_ = 0;
};

// The state stack and the value stack side by side: entry i holds a state and the value pushed
// with it, so one push or one cut serves both. The engine moves the top in a register of its own
// and hands it back (setEnd) before the stack is released or grown.
class ParseStack {
 public:
  struct Entry {
    int state = 0;
    StackValue value;
  };

  ParseStack() : entries_(initialDepth) {}
  ~ParseStack() { releaseTrees(); }
  ParseStack(const ParseStack&) = delete;
  ParseStack& operator=(const ParseStack&) = delete;

  Entry* begin() { return entries_.data(); }
  Entry* limit() { return entries_.data() + entries_.size(); }
  void setEnd(Entry* end) { end_ = end; }
  // Doubles the room; the entries up to `end` stay. Returns the new end.
  Entry* grow(Entry* end) {
    std::size_t used = static_cast<std::size_t>(end - begin());
    end_ = end;
    entries_.resize(2 * entries_.size());
    end_ = begin() + used;
    return end_;
  }

 private:
  static constexpr std::size_t initialDepth = 256;

  void releaseTrees() {
    for (const Entry* entry = entries_.data(); entry != end_; ++entry) {
      if (entry->value.isTree() && entry->value.node()) AbsTAVIK::release(entry->value.node());
    }
  }

  std::vector<Entry> entries_;
  Entry* end_ = entries_.data();  // the entries in use run from the start to here
};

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

// The identifier leaves of one parse: equal identifiers share one leaf, which costs no
// allocation and no atomic count after the first. A leaf's first use holds the reference it is
// made with; the table counts the later uses beside it and adds them to the leaf's count in one
// step when it goes, which must be before any holder of a leaf is released (no holder is
// released while the parse runs). Texts too long to be worth hashing get leaves of their own.
//
// A slot holds the key of its text: for an ASCII text of up to eight characters the characters
// themselves, one byte each, so that such a text is found without reading its leaf; for any other
// text a hash, and the text is compared in the leaf.
class IdentLeaves {
 public:
  IdentLeaves() = default;
  IdentLeaves(const IdentLeaves&) = delete;
  IdentLeaves& operator=(const IdentLeaves&) = delete;
  ~IdentLeaves() {
    for (const Slot& slot : slots_) {
      if (slot.laterUses) slot.leaf->refs.retain(slot.laterUses);
    }
  }

  const Node* leaf(const SharedText& text) {
    if (text.size() > longestShared) return newLeaf(text);
    if (2 * (count_ + 1) > slots_.size()) grow();
    Key key = keyOf(text);
    Slot& slot = slots_[slotOf(text, key)];
    if (slot.leaf) {
      ++slot.laterUses;
      return slot.leaf;
    }
    Node* made = newLeaf(text);
    slot = {key.bits, key.shape, 0, made};
    ++count_;
    return made;
  }

 private:
  // The characters or the hash, and the text's length with a low bit telling which.
  struct Key {
    std::uint64_t bits = 0;
    std::uint32_t shape = 0;
    bool exact() const { return shape & 1; }
  };
  struct Slot {
    std::uint64_t bits = 0;  // of the key
    std::uint32_t shape = 0;
    std::uint32_t laterUses = 0;
    const Node* leaf = nullptr;
    Key key() const { return {bits, shape}; }
  };
  static_assert(sizeof(Slot) == 24);
  static constexpr std::size_t longestShared = 64;
  static constexpr std::size_t longestExact = 8;
  static constexpr std::size_t initialSlots = 256;

  // The leaf shares a narrow token text. A wide one is a view of a text in memory, which the
  // tree is not to hold: the leaf copies it (narrow, as every lexeme's characters are).
  static Node* newLeaf(const SharedText& text) {
    return new (AbsTAVIK::Kind::Ident)
        Node(AbsTAVIK::Kind::Ident, text.isNarrow() ? text : SharedText(text.wide()));
  }
  static Key keyOf(const SharedText& text) {
    return text.visit([](auto chars) -> Key {
      auto shape = static_cast<std::uint32_t>(chars.size() << 1);
      if (chars.size() <= longestExact) {
        std::uint64_t bits = 0;
        std::uint32_t any = 0;
        for (std::size_t i = 0; i < chars.size(); ++i) {
          bits |= static_cast<std::uint64_t>(chars[i]) << (8 * i);
          any |= chars[i];
        }
        if (any < 0x80) return {bits, shape | 1};
      }
      std::uint64_t h = 0xcbf29ce484222325u;
      for (char32_t c : chars) h = (h ^ c) * 0x100000001b3u;
      return {h, shape};
    });
  }
  static std::size_t slotHash(const Key& key) {
    std::uint64_t h = (key.bits ^ key.shape) * 0x9e3779b97f4a7c15u;
    return static_cast<std::size_t>(h ^ (h >> 32));
  }
  bool holds(const Slot& slot, const SharedText& text, const Key& key) const {
    return slot.bits == key.bits && slot.shape == key.shape &&
           (key.exact() || slot.leaf->text() == text);
  }
  // The slot of the text's leaf, or the empty slot where it goes.
  std::size_t slotOf(const SharedText& text, const Key& key) const {
    std::size_t mask = slots_.size() - 1;
    std::size_t i = slotHash(key) & mask;
    while (slots_[i].leaf && !holds(slots_[i], text, key)) i = (i + 1) & mask;
    return i;
  }
  void grow() {
    std::vector<Slot> old(std::max(initialSlots, 2 * slots_.size()));
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.leaf) slots_[slotOf(slot.leaf->text(), slot.key())] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

// What reducing a rule pushes: the shared constant of a constructor without fields, a new node
// of a constructor with fields or a leaf, or, for Integer, the literal token itself.
enum class Made : std::uint8_t { Constant, Fields, IdentText, IntegerLeaf, Literal };

// What reducing a rule makes, one row of 32 bytes per rule (found by a shift of the rule number):
// the places in the right side of its nonterminals, and what it makes: of which constructor, with
// how many fields. (Its length and left side come with its action.)
struct alignas(32) Reduction {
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
  Reduction row{{}, madeBy(rule), {}, 0, nullptr};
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
  return StackValue::token(&first[0].value.tokenRef());
}

// One parse: the tokens from the current one on, the stacks, and the outcome once it ends.
class Engine {
 public:
  using Outcome = std::variant<Tree, SyntaxError>;

  explicit Engine(TokenList tokens) : rest_(std::move(tokens)) {}

  // Takes the tokens strictly in order, each only when the current state needs its terminal,
  // acting on each until it is shifted or the parse ends. The state, the one in the top entry
  // (the state a unit rule exposes) and the top of the stack stay in locals; the stack learns its
  // end before it can be released.
  Outcome run(int startState) {
    const Act* actions = Automaton::unpacked().actions();
    const std::int16_t* gotos = Automaton::unpacked().gotos();
    ParseStack::Entry* top = stack_.begin();
    ParseStack::Entry* limit = stack_.limit();
    int state = startState;
    int below = 0;  // the state in the top entry, once there is one
    try {
      while (true) {
        const LexTAVIK::Token* token = nullptr;
        int terminal = Grammar::endTerminal;
        if (!rest_.empty()) {
          token = &rest_.front();
          terminal = terminalOf(*token);
          if (terminal == noTerminal) return end(top, SyntaxError(rest_));
        }
        Act act;
        while (isReduce((act = actions[Automaton::actionIndex(state, terminal)]).action)) {
          ParseStack::Entry* first = top - act.length;
          if (first == limit) {  // only for an empty right side
            first = stack_.grow(first);
            limit = stack_.limit();
          }
          int exposed = act.length == 0 ? state : act.length == 1 ? below : first->state;
          *first = {exposed, reducedValue(reductions[reducedRule(act.action)], first, idents_)};
          top = first + 1;
          below = exposed;
          state = gotos[Automaton::gotoIndex(exposed, act.left)];
        }
        int a = act.action;
        if (isShift(a)) {
          if (top == limit) {
            top = stack_.grow(top);
            limit = stack_.limit();
          }
          *top++ = {state, StackValue::token(token)};
          below = state;
          state = shiftTarget(a);
          holdBehind();
          rest_.pop();
        } else if (a == acceptAction) {  // only at the end; the top value is the category's
          Tree tree = Tree::adopt(std::exchange(top[-1].value, {}).node());
          return end(top, std::move(tree));
        } else {  // at the current token, or at the end of the input
          return end(top, SyntaxError(token ? rest_ : TokenList()));
        }
      }
    } catch (...) {
      stack_.setEnd(top);
      throw;
    }
  }

 private:
  Outcome end(ParseStack::Entry* top, Outcome outcome) {
    stack_.setEnd(top);
    return outcome;
  }

  // The value of a shifted identifier or literal is read by a reduction before the next token is
  // shifted, so only the few cells just behind the current one are read again. Every `heldEvery`
  // shifts the engine takes a new position and keeps the one before it: the cells from at least
  // `heldEvery` tokens back stay held, whether or not the caller keeps the list, and those before
  // them go when nothing else holds them.
  void holdBehind() {
    if (++sinceHeld_ < heldEvery) return;
    sinceHeld_ = 0;
    behind_ = std::exchange(recent_, rest_);
  }
  static constexpr std::uint32_t heldEvery = 64;
  static_assert(2 * heldEvery <= LexTAVIK::detail::blockCells);

  TokenList rest_;  // from the current token on
  TokenList recent_, behind_;
  std::uint32_t sinceHeld_ = 0;
  ParseStack stack_;
  IdentLeaves idents_;  // goes first, so that the leaves' counts are whole when stack_ goes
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
ErrM::Err<T> entry(TokenList tokens) {
  return ErrM::thenM(parse<T>(std::move(tokens)).toErr(),
                     [](const T& tree) { return ErrM::returnM(tree); });
}

}  // namespace

template <class T>
Parsed<T> parse(TokenList tokens) {
  constexpr int start = startStateOf<T>();
  Engine::Outcome outcome = Engine(std::move(tokens)).run(start);
  if (outcome.index() == 0) return Parsed<T>(T::fromTree(std::get<0>(std::move(outcome))));
  return Parsed<T>(std::get<1>(std::move(outcome)));
}

template Parsed<AbsTAVIK::Var> parse(TokenList);
template Parsed<AbsTAVIK::Oplus> parse(TokenList);
template Parsed<AbsTAVIK::Otime> parse(TokenList);
template Parsed<AbsTAVIK::Const> parse(TokenList);
template Parsed<AbsTAVIK::Exp> parse(TokenList);
template Parsed<AbsTAVIK::Step> parse(TokenList);
template Parsed<AbsTAVIK::Blk> parse(TokenList);
template Parsed<AbsTAVIK::TAV> parse(TokenList);
template Parsed<AbsTAVIK::Label> parse(TokenList);
template Parsed<AbsTAVIK::Jump> parse(TokenList);
template Parsed<AbsTAVIK::From> parse(TokenList);
template Parsed<AbsTAVIK::Ikblk> parse(TokenList);
template Parsed<AbsTAVIK::Ik> parse(TokenList);

ErrM::Err<AbsTAVIK::Var> pVar(TokenList tokens) { return entry<AbsTAVIK::Var>(std::move(tokens)); }
ErrM::Err<AbsTAVIK::Oplus> pOplus(TokenList tokens) {
  return entry<AbsTAVIK::Oplus>(std::move(tokens));
}
ErrM::Err<AbsTAVIK::Otime> pOtime(TokenList tokens) {
  return entry<AbsTAVIK::Otime>(std::move(tokens));
}
ErrM::Err<AbsTAVIK::Const> pConst(TokenList tokens) {
  return entry<AbsTAVIK::Const>(std::move(tokens));
}
ErrM::Err<AbsTAVIK::Exp> pExp(TokenList tokens) { return entry<AbsTAVIK::Exp>(std::move(tokens)); }
ErrM::Err<AbsTAVIK::Step> pStep(TokenList tokens) {
  return entry<AbsTAVIK::Step>(std::move(tokens));
}
ErrM::Err<AbsTAVIK::Blk> pBlk(TokenList tokens) { return entry<AbsTAVIK::Blk>(std::move(tokens)); }
ErrM::Err<AbsTAVIK::TAV> pTAV(TokenList tokens) { return entry<AbsTAVIK::TAV>(std::move(tokens)); }
ErrM::Err<AbsTAVIK::Label> pLabel(TokenList tokens) {
  return entry<AbsTAVIK::Label>(std::move(tokens));
}
ErrM::Err<AbsTAVIK::Jump> pJump(TokenList tokens) {
  return entry<AbsTAVIK::Jump>(std::move(tokens));
}
ErrM::Err<AbsTAVIK::From> pFrom(TokenList tokens) {
  return entry<AbsTAVIK::From>(std::move(tokens));
}
ErrM::Err<AbsTAVIK::Ikblk> pIkblk(TokenList tokens) {
  return entry<AbsTAVIK::Ikblk>(std::move(tokens));
}
ErrM::Err<AbsTAVIK::Ik> pIk(TokenList tokens) { return entry<AbsTAVIK::Ik>(std::move(tokens)); }

}  // namespace ParTAVIK
