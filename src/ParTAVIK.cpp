#include "ParTAVIK.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Grammar.hpp"
#include "ParTables.hpp"

namespace ParTAVIK {

TokenList myLexer(const Text& text) { return LexTAVIK::tokens(text); }
TokenList myLexer(TextStream::ChunkPtr input) { return LexTAVIK::tokens(std::move(input)); }

// ---------------------------------------------------------------------------------------------
// The syntax-error message.

namespace {

void appendDecimal(Text& out, std::int64_t n) {
  for (char c : std::to_string(n)) out += static_cast<char32_t>(c);
}

// prToken's text, and for the lexical error token the place of the error.
Text shownText(const LexTAVIK::Token& token) {
  if (token.ctor() == LexTAVIK::Token::Ctor::PT) return LexTAVIK::prToken(token);
  Text text = U"(lexer error at line ";
  appendDecimal(text, token.posn().line);
  text += U", column ";
  appendDecimal(text, token.posn().column);
  text += U')';
  return text;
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
  constexpr int shownTokens = 4;
  for (int i = 0; i < shownTokens && !shown.empty(); ++i) {
    if (i > 0) put(U" ");
    put(shownText(shown.front()));
    if (i + 1 < shownTokens) shown.pop();  // no token past the fourth is looked at
  }
}

// ---------------------------------------------------------------------------------------------
// The engine.

namespace {

using AbsTAVIK::Tree;
using Grammar::Value;

constexpr int noTerminal = -1;

// One value of valueStack: a shifted terminal's token, the value of a nonterminal, or the error
// marker. A tree is held as one owned node reference; an integer (the value of Integer, taken by
// the next reduction) waits on a stack of its own.
struct StackValue {
  enum class Kind : std::uint8_t { Token, Tree, Integer, ErrorMarker };
  Kind kind;
  union {
    const LexTAVIK::Token* token;
    const AbsTAVIK::Node* tree;
    int terminal;  // the terminal that failed
  };
};

// The value stack. A shifted token is kept as a pointer into its cell: the caller's list reaches
// every cell from its start to its end and cells never move, so the pointer stays good until the
// parse ends.
class ValueStack {
 public:
  ValueStack() { values_.reserve(initialDepth); }
  ~ValueStack() { popTo(0); }
  ValueStack(const ValueStack&) = delete;
  ValueStack& operator=(const ValueStack&) = delete;

  std::size_t size() const { return values_.size(); }

  void pushToken(const LexTAVIK::Token* token) {
    values_.push_back({StackValue::Kind::Token, {.token = token}});
  }
  void pushTree(Tree tree) {
    values_.push_back({StackValue::Kind::Tree, {.tree = std::move(tree).detach()}});
  }
  void pushInteger(Integer n) {
    integers_.push_back(std::move(n));
    values_.push_back({StackValue::Kind::Integer, {.token = nullptr}});
  }
  void pushMarker(int terminal) {
    values_.push_back({StackValue::Kind::ErrorMarker, {.terminal = terminal}});
  }

  const LexTAVIK::Token& token(std::size_t i) const { return *values_[i].token; }
  // Takes the tree at i out of the stack, with its reference.
  const AbsTAVIK::Node* takeTree(std::size_t i) {
    StackValue& slot = values_[i];
    slot.kind = StackValue::Kind::Token;
    return std::exchange(slot.tree, nullptr);
  }
  // The integer of the last Integer value pushed.
  Integer takeInteger() {
    Integer n = std::move(integers_.back());
    integers_.pop_back();
    return n;
  }

  // Replaces the values from i on (a right side just reduced) by the value on top.
  void replaceFrom(std::size_t i) {
    StackValue value = values_.back();
    values_.pop_back();
    popTo(i);
    values_.push_back(value);
  }

  // Drops the values from i on.
  void popTo(std::size_t i) {
    for (std::size_t k = i; k < values_.size(); ++k) {
      if (values_[k].kind == StackValue::Kind::Tree) AbsTAVIK::release(values_[k].tree);
    }
    values_.resize(i);
  }

  static constexpr std::size_t initialDepth = 256;

 private:
  std::vector<StackValue> values_;
  std::vector<Integer> integers_;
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

// Decimal digits as a number; up to 19 digits fit in 64 bits.
Integer integerOfDigits(TextView digits) {
  if (digits.size() <= 19) {
    unsigned long value = 0;
    for (char32_t d : digits) value = value * 10 + (d - U'0');
    return Integer(value);
  }
  std::string ascii(digits.begin(), digits.end());
  return Integer(ascii, 10);
}

// For each rule, the places in its right side of the nonterminals, whose values the rule's
// value is built from.
struct NonterminalPlaces {
  std::array<std::int8_t, Grammar::maxRuleLength> at;
};
constexpr std::array<NonterminalPlaces, Grammar::ruleCount> nonterminalPlaces = [] {
  std::array<NonterminalPlaces, Grammar::ruleCount> places{};
  for (int r = 0; r < Grammar::ruleCount; ++r) {
    int n = 0;
    for (int i = 0; i < Grammar::rules[r].length; ++i) {
      if (!Grammar::rules[r].right[i].isTerminal) places[r].at[n++] = static_cast<std::int8_t>(i);
    }
  }
  return places;
}();

// The values of the right side of the rule being reduced: the top `length` values of the stack.
class RightSide {
 public:
  RightSide(ValueStack& values, int rule)
      : values_(values), base_(values.size() - Grammar::rules[rule].length), rule_(rule) {}

  std::size_t base() const { return base_; }
  // The value of the n-th nonterminal of the right side; the grammar gives it the sort T.
  template <class T>
  T nt(int n) const {
    return T(values_.takeTree(base_ + nonterminalPlaces[rule_].at[n]), nullptr);
  }
  Integer integer() const { return values_.takeInteger(); }
  const LexTAVIK::Token& token(int place) const { return values_.token(base_ + place); }

 private:
  ValueStack& values_;
  std::size_t base_;
  int rule_;
};

// Builds the value of a rule from the values of its right side's nonterminals, left to right,
// and pushes it.
void pushRuleValue(Value value, const RightSide& rhs, ValueStack& values) {
  using namespace AbsTAVIK;
  auto tree = [&values](Tree t) { values.pushTree(std::move(t)); };
  switch (value) {
    case Value::IdentOfToken:
      return tree(Ident(Text(rhs.token(0).tok().text())));
    case Value::IntegerOfDigits:
      return values.pushInteger(integerOfDigits(rhs.token(0).tok().text()));
    case Value::IVar:
      return tree(IVar(rhs.nt<Ident>(0)));
    case Value::Plus:
      return tree(Plus);
    case Value::Minus:
      return tree(Minus);
    case Value::Index:
      return tree(Index);
    case Value::Calc:
      return tree(Calc(rhs.nt<Oplus>(0)));
    case Value::Time:
      return tree(Time);
    case Value::Div:
      return tree(Div);
    case Value::Eq:
      return tree(Eq);
    case Value::Less:
      return tree(Less);
    case Value::Greater:
      return tree(Greater);
    case Value::Less_Eq:
      return tree(Less_Eq);
    case Value::Greater_Eq:
      return tree(Greater_Eq);
    case Value::Not_Eq:
      return tree(Not_Eq);
    case Value::IConst:
      return tree(IConst(rhs.integer()));
    case Value::EConst:
      return tree(EConst(rhs.nt<Const>(0)));
    case Value::EVar:
      return tree(EVar(rhs.nt<Ident>(0)));
    case Value::EVar_List:
      return tree(EVar_List(rhs.nt<Var>(0), rhs.nt<Exp>(1)));
    case Value::EExp:
      return tree(EExp(rhs.nt<Exp>(0), rhs.nt<Otime>(1), rhs.nt<Exp>(2)));
    case Value::ETop:
      return tree(ETop(rhs.nt<Var>(0)));
    case Value::EEmpty:
      return tree(EEmpty(rhs.nt<Var>(0)));
    case Value::Oplus_Eq:
      return tree(Oplus_Eq(rhs.nt<Var>(0), rhs.nt<Oplus>(1), rhs.nt<Exp>(2)));
    case Value::OPlus_Eq_List:
      return tree(OPlus_Eq_List(rhs.nt<Var>(0), rhs.nt<Exp>(1), rhs.nt<Oplus>(2), rhs.nt<Exp>(3)));
    case Value::Push:
      return tree(Push(rhs.nt<Var>(0), rhs.nt<Var>(1)));
    case Value::Pop:
      return tree(Pop(rhs.nt<Var>(0), rhs.nt<Var>(1)));
    case Value::Skip:
      return tree(Skip);
    case Value::Sstep:
      return tree(Sstep(rhs.nt<Step>(0)));
    case Value::Sif:
      return tree(Sif(rhs.nt<Exp>(0), rhs.nt<Blk>(1), rhs.nt<Blk>(2), rhs.nt<Exp>(3)));
    case Value::Sblk:
      return tree(Sblk(rhs.nt<Blk>(0), rhs.nt<Blk>(1)));
    case Value::Sfrom:
      return tree(Sfrom(rhs.nt<Exp>(0), rhs.nt<Blk>(1), rhs.nt<Blk>(2), rhs.nt<Exp>(3)));
    case Value::ETAV:
      return tree(ETAV(rhs.nt<Blk>(0)));
    case Value::ELabel:
      return tree(ELabel(rhs.integer()));
    case Value::Rgoto:
      return tree(Rgoto(rhs.nt<Label>(0)));
    case Value::Rif:
      return tree(Rif(rhs.nt<Exp>(0), rhs.nt<Label>(1), rhs.nt<Label>(2)));
    case Value::Rexit:
      return tree(Rexit);
    case Value::Rfrom:
      return tree(Rfrom(rhs.nt<Label>(0)));
    case Value::Rfi:
      return tree(Rfi(rhs.nt<Exp>(0), rhs.nt<Label>(1), rhs.nt<Label>(2)));
    case Value::Rentry:
      return tree(Rentry);
    case Value::Rblk1:
      return tree(Rblk1(rhs.nt<Label>(0), rhs.nt<From>(1), rhs.nt<Jump>(2)));
    case Value::Rblk2:
      return tree(Rblk2(rhs.nt<Label>(0), rhs.nt<From>(1), rhs.nt<Step>(2), rhs.nt<Jump>(3)));
    case Value::Ik1:
      return tree(Ik1);
    case Value::Ik2:
      return tree(Ik2(rhs.nt<Ikblk>(0), rhs.nt<Ik>(1)));
    case Value::Start:
      break;
  }
  throw std::logic_error("a start rule is accepted, never reduced");
}

// One parse: the current state, the states below it, one value per state below it, and the
// tokens from the current one on.
class Engine {
 public:
  using Outcome = std::variant<Tree, SyntaxError>;

  Engine(const TokenList& tokens, int startState) : rest_(tokens), current_(startState) {
    stateStack_.reserve(ValueStack::initialDepth);
  }

  Outcome run() {
    while (true) {
      if (!nextToken()) return syntaxError();
      if (std::optional<Outcome> end = doAction()) return std::move(*end);
    }
  }

 private:
  // Takes the current token, or the end of the list, and maps it to a terminal; false for a
  // token that maps to none.
  bool nextToken() {
    if (rest_.empty()) {
      terminal_ = Grammar::endTerminal;
      token_ = nullptr;
      return true;
    }
    token_ = &rest_.front();
    terminal_ = terminalOf(*token_);
    return terminal_ != noTerminal;
  }

  // Acts on the current terminal until it is shifted (nothing: continue with nextToken) or the
  // parse ends.
  std::optional<Outcome> doAction() {
    while (true) {
      int a = action(current_, terminal_);
      if (isShift(a)) {
        shiftToken(shiftTarget(a));
        return std::nullopt;
      }
      if (a == acceptAction) return acceptParse();
      std::optional<Outcome> end = isReduce(a) ? reduceRule(reducedRule(a)) : failAction();
      if (end) return end;
    }
  }

  // No table shifts the error terminal, so only tokens are shifted here.
  void shiftToken(int target) {
    stateStack_.push_back(current_);
    valueStack_.pushToken(token_);
    current_ = target;
    rest_.pop();
  }

  std::optional<Outcome> reduceRule(int rule) {
    if (terminal_ == Grammar::errorTerminal) return failAction();
    const Grammar::Rule& r = Grammar::rules[rule];
    int exposed;
    if (r.length == 0) {
      stateStack_.push_back(current_);
      pushRuleValue(r.value, RightSide(valueStack_, rule), valueStack_);
      exposed = current_;
    } else {
      RightSide rhs(valueStack_, rule);
      pushRuleValue(r.value, rhs, valueStack_);
      valueStack_.replaceFrom(rhs.base());
      stateStack_.resize(stateStack_.size() - (r.length - 1));
      exposed = stateStack_.back();
    }
    gotoState(r.left, exposed);
    return std::nullopt;  // doAction again, on the same terminal
  }

  void gotoState(int nonterminal, int exposed) { current_ = gotoTarget(exposed, nonterminal); }

  // For a terminal, marks it and retries with the error terminal, whose action in every state
  // is the default: 0 or a reduction, and both come back here. For the error terminal, ends with
  // the syntax error at the current token (the empty list when the marked terminal was the end
  // of input).
  std::optional<Outcome> failAction() {
    if (terminal_ != Grammar::errorTerminal) {
      valueStack_.pushMarker(terminal_);
      terminal_ = Grammar::errorTerminal;
      return std::nullopt;
    }
    return syntaxError();
  }

  // Only the end of input is accepted; the top value is that of the entry's category.
  Outcome acceptParse() {
    return Outcome(std::in_place_index<0>,
                   Tree::adopt(valueStack_.takeTree(valueStack_.size() - 1)));
  }

  Outcome syntaxError() { return Outcome(std::in_place_index<1>, SyntaxError(rest_)); }

  TokenList rest_;  // from the current token on
  int current_;
  int terminal_ = noTerminal;
  const LexTAVIK::Token* token_ = nullptr;
  std::vector<int> stateStack_;
  ValueStack valueStack_;
};

// The entry of a category: its place among the thirteen is its start state.
template <class T>
constexpr int startStateOf() {
  using AbsTAVIK::Sort;
  constexpr std::array<Sort, Grammar::entryCount> entries = {
      Sort::Var, Sort::Oplus, Sort::Otime, Sort::Const, Sort::Exp,   Sort::Step, Sort::Blk,
      Sort::TAV, Sort::Label, Sort::Jump,  Sort::From,  Sort::Ikblk, Sort::Ik};
  for (int e = 0; e < Grammar::entryCount; ++e) {
    if (entries[e] == T::sortOf) return e;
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
