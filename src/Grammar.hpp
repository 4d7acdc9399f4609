// The grammar of TAVIK as data: terminals, nonterminals and rules 0 to 55 with the value each
// rule builds. The table generator (tools/lalrgen) and the parse engine (ParTAVIK) both read it.
// Self-contained: no other module and no library beyond the standard one.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace Grammar {

// ---------------------------------------------------------------------------------------------
// Terminals 0 to 35. Terminals 1 to 32 are the reserved words and symbols, numbered as the
// scanner numbers their TS tokens.

inline constexpr int terminalCount = 36;
inline constexpr int errorTerminal = 0;        // used by no rule; only by the engine's failure path
inline constexpr int identifierTerminal = 33;  // a TV token
inline constexpr int integerTerminal = 34;     // a TI token
inline constexpr int endTerminal = 35;         // no token left
inline constexpr int firstReserved = 1;
inline constexpr int lastReserved = 32;

inline constexpr std::array<std::string_view, terminalCount> terminalNames = {
    "error",       "!=",   "*",    "+",    "-",     "/",          ":",
    ";",           "<",    "<=",   "=",    ">",     ">=",         "[",
    "]",           "^",    "do",   "else", "empty", "entry",      "exit",
    "fi",          "from", "goto", "if",   "l",     "loop",       "pop",
    "push",        "skip", "then", "top",  "until", "identifier", "integer literal",
    "end of input"};

// The terminal of a reserved word or symbol, or of the names above.
constexpr int terminal(std::string_view name) {
  for (int t = 0; t < terminalCount; ++t) {
    if (terminalNames[t] == name) return t;
  }
  throw "not a terminal";  // a compile-time error
}

// ---------------------------------------------------------------------------------------------
// Nonterminals 0 to 14 (the goto columns), then one start symbol per parse entry.

enum class NT : std::int8_t {
  Ident,
  Integer,
  Var,
  Oplus,
  Otime,
  Const,
  Exp,
  Step,
  Blk,
  TAV,
  Label,
  Jump,
  From,
  Ikblk,
  Ik
};
inline constexpr int nonterminalCount = 15;

inline constexpr std::array<std::string_view, nonterminalCount> nonterminalNames = {
    "Ident", "Integer", "Var",   "Oplus", "Otime", "Const", "Exp", "Step",
    "Blk",   "TAV",     "Label", "Jump",  "From",  "Ikblk", "Ik"};

// The thirteen parse entries, in entry order; entry i parses category i + 2 from start state i.
inline constexpr int entryCount = 13;
constexpr int entryCategory(int entry) { return entry + 2; }
// The start symbol of an entry: a nonterminal of its own, numbered after the fifteen.
constexpr int startSymbol(int entry) { return nonterminalCount + entry; }

// ---------------------------------------------------------------------------------------------
// Rules.

// What reducing a rule builds from the values of its right side's nonterminals, left to right.
enum class Value : std::uint8_t {
  Start,            // a start rule: never reduced, accepted instead
  IdentOfToken,     // the text of the identifier token
  IntegerOfDigits,  // the digits of the integer token, read as a decimal number
  IVar,
  Plus,
  Minus,
  Index,
  Calc,
  Time,
  Div,
  Eq,
  Less,
  Greater,
  Less_Eq,
  Greater_Eq,
  Not_Eq,
  IConst,
  EConst,
  EVar,
  EVar_List,
  EExp,
  ETop,
  EEmpty,
  Oplus_Eq,
  OPlus_Eq_List,
  Push,
  Pop,
  Skip,
  Sstep,
  Sif,
  Sblk,
  Sfrom,
  ETAV,
  ELabel,
  Rgoto,
  Rif,
  Rexit,
  Rfrom,
  Rfi,
  Rentry,
  Rblk1,
  Rblk2,
  Ik1,
  Ik2
};

struct Symbol {
  bool isTerminal;
  std::int8_t number;  // a terminal, or a nonterminal (start symbols included)
  friend constexpr bool operator==(const Symbol&, const Symbol&) = default;
};
constexpr Symbol tok(int terminalNumber) {
  return {true, static_cast<std::int8_t>(terminalNumber)};
}
constexpr Symbol nt(NT nonterminal) { return {false, static_cast<std::int8_t>(nonterminal)}; }

inline constexpr int maxRuleLength = 8;

struct Rule {
  std::int8_t left;    // a nonterminal or a start symbol
  std::int8_t length;  // symbols of the right side
  std::array<Symbol, maxRuleLength> right;
  Value value;
};

constexpr Rule makeRule(int left, std::initializer_list<Symbol> right, Value value) {
  Rule rule{static_cast<std::int8_t>(left), static_cast<std::int8_t>(right.size()), {}, value};
  int i = 0;
  for (Symbol symbol : right) rule.right[i++] = symbol;
  return rule;
}

namespace detail {

constexpr Rule rule(NT left, std::initializer_list<Symbol> right, Value value) {
  return makeRule(static_cast<int>(left), right, value);
}
constexpr Rule startRule(int entry) {
  return makeRule(startSymbol(entry), {nt(static_cast<NT>(entryCategory(entry)))}, Value::Start);
}
consteval Symbol t(std::string_view name) { return tok(terminal(name)); }

using enum NT;
using V = Value;

inline constexpr Symbol identifier = tok(identifierTerminal);
inline constexpr Symbol integer = tok(integerTerminal);

}  // namespace detail

inline constexpr int ruleCount = 56;

inline constexpr std::array<Rule, ruleCount> rules = [] {
  using namespace detail;
  return std::array<Rule, ruleCount>{
      startRule(0),
      startRule(1),
      startRule(2),
      startRule(3),
      startRule(4),
      startRule(5),
      startRule(6),
      startRule(7),
      startRule(8),
      startRule(9),
      startRule(10),
      startRule(11),
      startRule(12),
      rule(Ident, {identifier}, V::IdentOfToken),  // 13
      rule(Integer, {integer}, V::IntegerOfDigits),
      rule(Var, {nt(Ident)}, V::IVar),  // 15
      rule(Oplus, {t("+")}, V::Plus),
      rule(Oplus, {t("-")}, V::Minus),
      rule(Oplus, {t("^")}, V::Index),
      rule(Otime, {nt(Oplus)}, V::Calc),
      rule(Otime, {t("*")}, V::Time),  // 20
      rule(Otime, {t("/")}, V::Div),
      rule(Otime, {t("=")}, V::Eq),
      rule(Otime, {t("<")}, V::Less),
      rule(Otime, {t(">")}, V::Greater),
      rule(Otime, {t("<=")}, V::Less_Eq),  // 25
      rule(Otime, {t(">=")}, V::Greater_Eq),
      rule(Otime, {t("!=")}, V::Not_Eq),
      rule(Const, {nt(Integer)}, V::IConst),
      rule(Exp, {nt(Const)}, V::EConst),
      rule(Exp, {nt(Ident)}, V::EVar),  // 30
      rule(Exp, {nt(Var), t("["), nt(Exp), t("]")}, V::EVar_List),
      rule(Exp, {nt(Exp), nt(Otime), nt(Exp)}, V::EExp),
      rule(Exp, {t("top"), nt(Var)}, V::ETop),
      rule(Exp, {t("empty"), nt(Var)}, V::EEmpty),
      rule(Step, {nt(Var), nt(Oplus), t("="), nt(Exp)}, V::Oplus_Eq),  // 35
      rule(Step, {nt(Var), t("["), nt(Exp), t("]"), nt(Oplus), t("="), nt(Exp)}, V::OPlus_Eq_List),
      rule(Step, {t("push"), nt(Var), nt(Var)}, V::Push),
      rule(Step, {t("pop"), nt(Var), nt(Var)}, V::Pop),
      rule(Step, {t("skip")}, V::Skip),
      rule(Blk, {nt(Step)}, V::Sstep),  // 40
      rule(Blk, {t("if"), nt(Exp), t("then"), nt(Blk), t("else"), nt(Blk), t("fi"), nt(Exp)},
           V::Sif),
      rule(Blk, {nt(Blk), nt(Blk)}, V::Sblk),
      rule(Blk, {t("from"), nt(Exp), t("do"), nt(Blk), t("loop"), nt(Blk), t("until"), nt(Exp)},
           V::Sfrom),
      rule(TAV, {nt(Blk)}, V::ETAV),
      rule(Label, {t("l"), nt(Integer)}, V::ELabel),  // 45
      rule(Jump, {t("goto"), nt(Label)}, V::Rgoto),
      rule(Jump, {t("if"), nt(Exp), t("goto"), nt(Label), t("else"), nt(Label)}, V::Rif),
      rule(Jump, {t("exit")}, V::Rexit),
      rule(From, {t("from"), nt(Label)}, V::Rfrom),
      rule(From, {t("fi"), nt(Exp), t("from"), nt(Label), t("else"), nt(Label)}, V::Rfi),  // 50
      rule(From, {t("entry")}, V::Rentry),
      rule(Ikblk, {nt(Label), t(":"), nt(From), nt(Jump)}, V::Rblk1),
      rule(Ikblk, {nt(Label), t(":"), nt(From), nt(Step), nt(Jump)}, V::Rblk2),
      rule(Ik, {}, V::Ik1),
      rule(Ik, {nt(Ikblk), t(";"), nt(Ik)}, V::Ik2),  // 55
  };
}();

// ---------------------------------------------------------------------------------------------
// The grammar is ambiguous in two places; both are settled by shifting, which makes the binary
// operators group to the right and a run of blocks nest to the right. A shift-reduce conflict
// between a shift and the reduction of one of these rules is resolved by the shift; the generator
// expects exactly this many such entries and refuses any other conflict.

struct ShiftPreference {
  int rule;
  int entries;
};

inline constexpr std::array<ShiftPreference, 2> shiftPreferences = {{
    {32, 11},  // Exp Otime Exp, before any of the eleven operators
    {42, 6},   // Blk Blk, before a token that begins a block
}};

}  // namespace Grammar
