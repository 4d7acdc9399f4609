// The grammar of TAVIK as data: terminals, nonterminals and rules, each rule naming the
// constructor of the abstract syntax it builds. The table generator (tools/lalrgen), the parse
// engine (ParTAVIK), the scanner's reserved words and the printer's keywords all read it.
// Self-contained: nothing but the table of constructors and the standard library.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "Constructors.hpp"

namespace Grammar {

// ---------------------------------------------------------------------------------------------
// Terminals: the error terminal, the reserved words and symbols in text order (numbered as the
// scanner numbers their TS tokens), then those of the identifier, the integer literal and the end
// of input.

inline constexpr auto terminalNames = std::to_array<std::string_view>(
    {"error",       "!=",   "*",    "+",    "-",     "/",          ":",
     ";",           "<",    "<=",   "=",    ">",     ">=",         "[",
     "]",           "^",    "do",   "else", "empty", "entry",      "exit",
     "fi",          "from", "goto", "if",   "l",     "loop",       "pop",
     "push",        "skip", "then", "top",  "until", "identifier", "integer literal",
     "end of input"});
inline constexpr int terminalCount = terminalNames.size();

// The terminal of a reserved word or symbol, or of the names above.
constexpr int terminal(std::string_view name) {
  for (int t = 0; t < terminalCount; ++t) {
    if (terminalNames[t] == name) return t;
  }
  throw "not a terminal";  // a compile-time error
}

inline constexpr int errorTerminal = 0;  // used by no rule: every state takes its default on it
inline constexpr int firstReserved = 1;
inline constexpr int identifierTerminal = terminal("identifier");    // a TV token
inline constexpr int integerTerminal = terminal("integer literal");  // a TI token
inline constexpr int endTerminal = terminal("end of input");         // no token left
inline constexpr int lastReserved = identifierTerminal - 1;
static_assert(integerTerminal == identifierTerminal + 1 && endTerminal == terminalCount - 1);

namespace detail {
inline constexpr std::size_t terminalNameChars = [] {
  std::size_t chars = 0;
  for (std::string_view name : terminalNames) chars += name.size();
  return chars;
}();
// The terminal names one after the other, one code point per character.
inline constexpr std::array<char32_t, terminalNameChars> terminalNameCodePoints = [] {
  std::array<char32_t, terminalNameChars> codePoints{};
  std::size_t at = 0;
  for (std::string_view name : terminalNames) {
    for (char c : name) codePoints[at++] = static_cast<unsigned char>(c);
  }
  return codePoints;
}();
}  // namespace detail

// The terminal names as texts of code points: the reserved words' texts of scanner and printer.
inline constexpr std::array<std::u32string_view, terminalCount> terminalTexts = [] {
  std::array<std::u32string_view, terminalCount> texts;
  std::size_t at = 0;
  for (int t = 0; t < terminalCount; ++t) {
    texts[t] = {detail::terminalNameCodePoints.data() + at, terminalNames[t].size()};
    at += terminalNames[t].size();
  }
  return texts;
}();

// ---------------------------------------------------------------------------------------------
// Nonterminals: one per category (the goto columns), then one start symbol per parse entry.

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
// The start symbol of an entry: a nonterminal of its own, numbered from nonterminalCount on.
constexpr int startSymbol(int entry) { return nonterminalCount + entry; }

// ---------------------------------------------------------------------------------------------
// Rules.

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

using AbsTAVIK::Kind;

// The constructor that builds a rule's value from the values of the right side's nonterminals,
// left to right (from the identifier's text for Ident), or none: a start rule is accepted, never
// reduced, and the value of Integer is its literal token.
using Builds = std::optional<Kind>;
inline constexpr Builds literalValue = std::nullopt;

struct Rule {
  std::int8_t left;    // a nonterminal or a start symbol
  std::int8_t length;  // symbols of the right side
  std::array<Symbol, maxRuleLength> right;
  Builds builds;
};

constexpr Rule makeRule(int left, std::initializer_list<Symbol> right, Builds builds) {
  Rule rule{static_cast<std::int8_t>(left), static_cast<std::int8_t>(right.size()), {}, builds};
  int i = 0;
  for (Symbol symbol : right) rule.right[i++] = symbol;
  return rule;
}

namespace detail {

constexpr Rule rule(NT left, std::initializer_list<Symbol> right, Builds builds) {
  return makeRule(static_cast<int>(left), right, builds);
}
constexpr Rule startRule(int entry) {
  return makeRule(startSymbol(entry), {nt(static_cast<NT>(entryCategory(entry)))}, std::nullopt);
}
consteval Symbol t(std::string_view name) { return tok(terminal(name)); }

using enum NT;
using K = Kind;

inline constexpr Symbol identifier = tok(identifierTerminal);
inline constexpr Symbol integer = tok(integerTerminal);

}  // namespace detail

inline constexpr auto rules = [] {
  using namespace detail;
  return std::to_array<Rule>({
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
      rule(Ident, {identifier}, K::Ident),  // 13
      rule(Integer, {integer}, literalValue),
      rule(Var, {nt(Ident)}, K::IVar),  // 15
      rule(Oplus, {t("+")}, K::Plus),
      rule(Oplus, {t("-")}, K::Minus),
      rule(Oplus, {t("^")}, K::Index),
      rule(Otime, {nt(Oplus)}, K::Calc),
      rule(Otime, {t("*")}, K::Time),  // 20
      rule(Otime, {t("/")}, K::Div),
      rule(Otime, {t("=")}, K::Eq),
      rule(Otime, {t("<")}, K::Less),
      rule(Otime, {t(">")}, K::Greater),
      rule(Otime, {t("<=")}, K::Less_Eq),  // 25
      rule(Otime, {t(">=")}, K::Greater_Eq),
      rule(Otime, {t("!=")}, K::Not_Eq),
      rule(Const, {nt(Integer)}, K::IConst),
      rule(Exp, {nt(Const)}, K::EConst),
      rule(Exp, {nt(Ident)}, K::EVar),  // 30
      rule(Exp, {nt(Var), t("["), nt(Exp), t("]")}, K::EVar_List),
      rule(Exp, {nt(Exp), nt(Otime), nt(Exp)}, K::EExp),
      rule(Exp, {t("top"), nt(Var)}, K::ETop),
      rule(Exp, {t("empty"), nt(Var)}, K::EEmpty),
      rule(Step, {nt(Var), nt(Oplus), t("="), nt(Exp)}, K::Oplus_Eq),  // 35
      rule(Step, {nt(Var), t("["), nt(Exp), t("]"), nt(Oplus), t("="), nt(Exp)}, K::OPlus_Eq_List),
      rule(Step, {t("push"), nt(Var), nt(Var)}, K::Push),
      rule(Step, {t("pop"), nt(Var), nt(Var)}, K::Pop),
      rule(Step, {t("skip")}, K::Skip),
      rule(Blk, {nt(Step)}, K::Sstep),  // 40
      rule(Blk, {t("if"), nt(Exp), t("then"), nt(Blk), t("else"), nt(Blk), t("fi"), nt(Exp)},
           K::Sif),
      rule(Blk, {nt(Blk), nt(Blk)}, K::Sblk),
      rule(Blk, {t("from"), nt(Exp), t("do"), nt(Blk), t("loop"), nt(Blk), t("until"), nt(Exp)},
           K::Sfrom),
      rule(TAV, {nt(Blk)}, K::ETAV),
      rule(Label, {t("l"), nt(Integer)}, K::ELabel),  // 45
      rule(Jump, {t("goto"), nt(Label)}, K::Rgoto),
      rule(Jump, {t("if"), nt(Exp), t("goto"), nt(Label), t("else"), nt(Label)}, K::Rif),
      rule(Jump, {t("exit")}, K::Rexit),
      rule(From, {t("from"), nt(Label)}, K::Rfrom),
      rule(From, {t("fi"), nt(Exp), t("from"), nt(Label), t("else"), nt(Label)}, K::Rfi),  // 50
      rule(From, {t("entry")}, K::Rentry),
      rule(Ikblk, {nt(Label), t(":"), nt(From), nt(Jump)}, K::Rblk1),
      rule(Ikblk, {nt(Label), t(":"), nt(From), nt(Step), nt(Jump)}, K::Rblk2),
      rule(Ik, {}, K::Ik1),
      rule(Ik, {nt(Ikblk), t(";"), nt(Ik)}, K::Ik2),  // 55
  });
}();
inline constexpr int ruleCount = rules.size();

// Every constructor is built by exactly one rule, whose left side is the constructor's sort and
// whose right side hands it values of its field sorts.

// Whether the nonterminal is that of the sort: the one of the same name.
constexpr bool isSortOf(int nonterminal, AbsTAVIK::Sort sort) {
  return nonterminal < nonterminalCount &&
         nonterminalNames[nonterminal] == AbsTAVIK::sortNames[static_cast<std::size_t>(sort)];
}

namespace detail {

constexpr bool rightSideFits(const Rule& rule, const AbsTAVIK::KindInfo& kind) {
  int fields = 0;
  for (int i = 0; i < rule.length; ++i) {
    Symbol symbol = rule.right[i];
    if (symbol.isTerminal) {
      bool identifierText = kind.leaf == AbsTAVIK::Leaf::Text && symbol == identifier;
      if (identifierText) ++fields;
      if (!identifierText && (symbol.number < firstReserved || symbol.number > lastReserved)) {
        return false;
      }
    } else if (kind.leaf == AbsTAVIK::Leaf::Integer) {
      if (symbol != nt(Integer)) return false;
      ++fields;
    } else if (fields >= kind.arity || !isSortOf(symbol.number, kind.fields[fields++])) {
      return false;
    }
  }
  return fields == (kind.leaf == AbsTAVIK::Leaf::None ? kind.arity : 1);
}

constexpr bool fitsTable(const Rule& rule) {
  if (!rule.builds) {
    bool literal =
        rule.left == static_cast<int>(Integer) && rule.length == 1 && rule.right[0] == integer;
    return literal || rule.left >= nonterminalCount;
  }
  const AbsTAVIK::KindInfo& kind = AbsTAVIK::info(*rule.builds);
  return isSortOf(rule.left, kind.sort) && rightSideFits(rule, kind);
}

constexpr int rulesBuilding(Kind kind) {
  int count = 0;
  for (const Rule& rule : rules) count += rule.builds == kind;
  return count;
}

constexpr bool everyConstructorBuiltOnce() {
  for (std::size_t k = 0; k < AbsTAVIK::kindCount; ++k) {
    if (rulesBuilding(static_cast<Kind>(k)) != 1) return false;
  }
  return true;
}

}  // namespace detail

static_assert(std::ranges::all_of(rules, detail::fitsTable),
              "a rule's sides do not fit the constructor it builds");
static_assert(detail::everyConstructorBuiltOnce(), "a constructor is built by no rule or by two");

// The rule that builds a constructor.
constexpr int ruleBuilding(Kind kind) {
  for (int r = 0; r < ruleCount; ++r) {
    if (rules[r].builds == kind) return r;
  }
  throw "no rule builds the constructor";  // a compile-time error
}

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
    {ruleBuilding(Kind::EExp), 11},  // Exp Otime Exp, before any of the eleven operators
    {ruleBuilding(Kind::Sblk), 6},   // Blk Blk, before a token that begins a block
}};

}  // namespace Grammar
