// Random programs of TAVIK for the tests and the benchmarks, written from the rules of the grammar:
// trees of any sort (of a nesting or of about a number of nodes), the program text of a tree in
// one of several layouts, and show forms with every extra the readers allow.
#pragma once

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <random>
#include <ranges>
#include <string>
#include <vector>

#include "AbsTAVIK.hpp"
#include "Grammar.hpp"
#include "ReadForm.hpp"

namespace random_programs {

using tavik::asciiText;
using tavik::Integer;
using tavik::Text;

using AbsTAVIK::Kind;
using AbsTAVIK::KindInfo;
using AbsTAVIK::Leaf;
using AbsTAVIK::Node;
using AbsTAVIK::Sort;
using AbsTAVIK::Tree;

class Dice {
 public:
  explicit Dice(std::uint64_t seed) : rng_(seed) {}

  std::size_t below(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
  }
  bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }
  template <std::ranges::random_access_range Items>
  const auto& oneOf(const Items& items) {
    return items[below(std::ranges::size(items))];
  }

 private:
  std::mt19937_64 rng_;
};

// ---------------------------------------------------------------------------------------------
// What the grammar says of the trees a writer may make.

inline std::size_t at(Kind kind) { return static_cast<std::size_t>(kind); }
inline std::size_t at(Sort sort) { return static_cast<std::size_t>(sort); }

// Some constructors, held without an allocation.
struct Kinds {
  std::array<Kind, AbsTAVIK::kindCount> items;
  std::size_t count = 0;

  const Kind* begin() const { return items.data(); }
  const Kind* end() const { return items.data() + count; }
  void add(Kind kind) { items[count++] = kind; }
  template <class Keep>
  Kinds filtered(Keep keep) const {
    Kinds kept;
    for (Kind kind : *this) {
      if (keep(kind)) kept.add(kind);
    }
    return kept;
  }
};

// The constructors of each sort, as the grammar's rules build them.
inline const Kinds& kindsOf(Sort sort) {
  static const auto bySort = [] {
    std::array<Kinds, AbsTAVIK::sortCount> kinds{};
    for (const Grammar::Rule& rule : Grammar::rules) {
      if (rule.builds) kinds[at(AbsTAVIK::info(*rule.builds).sort)].add(*rule.builds);
    }
    return kinds;
  }();
  return bySort[at(sort)];
}

// The least height of a tree of each kind (0 for one without fields).
inline const std::array<int, AbsTAVIK::kindCount>& leastHeights() {
  static const auto heights = [] {
    std::array<int, AbsTAVIK::kindCount> height;
    height.fill(INT_MAX / 2);
    auto ofSort = [&](Sort sort) {
      int least = INT_MAX / 2;
      for (Kind kind : kindsOf(sort)) least = std::min(least, height[at(kind)]);
      return least;
    };
    for (bool changed = true; changed;) {
      changed = false;
      for (std::size_t k = 0; k < AbsTAVIK::kindCount; ++k) {
        const KindInfo& info = AbsTAVIK::kindInfos[k];
        int h = 0;
        for (std::uint8_t i = 0; i < info.arity; ++i) h = std::max(h, 1 + ofSort(info.fields[i]));
        if (h < height[k]) {
          height[k] = h;
          changed = true;
        }
      }
    }
    return height;
  }();
  return heights;
}

// The kind a field may not be for the text to parse back into the tree: the grammar settles its
// two ambiguities by shifting, so the first field of a rule it prefers to shift over (Exp Otime
// Exp, Blk Blk) is never a tree of the same rule.
inline std::optional<Kind> unparseableFirstField(Kind kind) {
  for (const Grammar::ShiftPreference& preference : Grammar::shiftPreferences) {
    if (Grammar::rules[preference.rule].builds == kind) return kind;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Leaves: the texts of identifiers and the numbers of constants and labels.

struct Leaves {
  Text (*text)(Dice&);
  Integer (*integer)(Dice&);
};

// Few texts and numbers, so that equal trees built apart turn up often.
inline Text fewText(Dice& dice) {
  static constexpr char32_t alphabet[] = {U'a',  U'b',  U'Z',      U'1',      U'H',
                                          U'"',  U'\'', U'\\',     U'\n',     0x0e,
                                          U'\0', 0x7f,  U'\u00e9', U'\uffff', U'\U0010FFFF'};
  Text text(dice.below(4), U' ');
  for (char32_t& c : text) c = dice.oneOf(alphabet);
  return text;
}
inline Integer fewInteger(Dice& dice) {
  static const Integer huge("123456789012345678901234567890");
  switch (dice.below(8)) {
    case 0:
      return huge;
    case 1:
      return Integer(-huge);
    default:
      return Integer(static_cast<long>(dice.below(7)) - 3);
  }
}
inline Leaves fewLeaves() { return {fewText, fewInteger}; }

// Any character: printable ASCII, controls, quotes and backslashes, surrogates, the last code
// point.
inline char32_t anyCharacter(Dice& dice) {
  switch (dice.below(9)) {
    case 0:
      return static_cast<char32_t>(32 + dice.below(95));  // printable ASCII, quotes included
    case 1:
      return static_cast<char32_t>(dice.below(32));  // control characters
    case 2:
      return dice.chance(50) ? U'"' : U'\\';
    case 3:
      return dice.chance(50) ? char32_t{127} : static_cast<char32_t>(128 + dice.below(128));
    case 4:
      return static_cast<char32_t>(0xD800 + dice.below(0x800));  // surrogates
    case 5:
      return dice.chance(50) ? char32_t{0x10FFFF}
                             : static_cast<char32_t>(0x10000 + dice.below(0x100000));
    case 6:
      return static_cast<char32_t>(U'0' + dice.below(10));
    case 7:
      return U'H';
    default:
      return static_cast<char32_t>(dice.below(0x10000));
  }
}
// Texts of any characters, with digits after a character shown as a numeric escape and H after
// \SO.
inline Text anyText(Dice& dice) {
  Text chars;
  for (std::size_t n = dice.below(9); n > 0; --n) {
    char32_t c = anyCharacter(dice);
    chars.push_back(c);
    if (c > 127 && dice.chance(50)) chars.push_back(static_cast<char32_t>(U'0' + dice.below(10)));
    if (c == 14 && dice.chance(50)) chars.push_back(U'H');
  }
  return chars;
}
// Numbers of any sign and size.
inline Integer anyInteger(Dice& dice) {
  Integer value(static_cast<unsigned long>(dice.below(1000)));
  if (dice.chance(20)) value = Integer("98765432109876543210987654321") * value;
  return dice.chance(30) ? Integer(-value) : value;
}
inline Leaves showFormLeaves() { return {anyText, anyInteger}; }

// Identifiers as programs name things: ordinary names, a few of them with a Latin-1 letter, and
// now and then a digit, a prime or "_new" after them.
inline Text ordinaryName(Dice& dice) {
  static constexpr std::u32string_view names[] = {
      U"x",   U"y",      U"z",     U"i",     U"j",     U"k",      U"n",         U"m",
      U"sum", U"total",  U"count", U"index", U"value", U"result", U"stack",     U"queue",
      U"tmp", U"left",   U"right", U"low",   U"high",  U"mid",    U"size",      U"limit",
      U"acc", U"buffer", U"item",  U"next",  U"prev",  U"flag",   U"key",       U"node",
      U"a",   U"b",      U"c",     U"d",     U"Width", U"Height", U"caf\u00E9", U"na\u00EFve"};
  Text name(dice.oneOf(names));
  if (dice.chance(25)) name += static_cast<char32_t>(U'0' + dice.below(10));
  if (dice.chance(6)) name += U"'";
  if (dice.chance(6)) name += U"_new";
  return name;
}
// Numbers mostly below 100, a quarter of them of up to five digits.
inline Integer ordinaryNumber(Dice& dice) {
  return Integer(static_cast<unsigned long>(dice.below(dice.chance(25) ? 100000 : 100)));
}
inline Leaves ordinaryLeaves() { return {ordinaryName, ordinaryNumber}; }

// Ordinary names, and now and then one that begins with a reserved word or differs from one in
// case, holds "_" or "'", or is made of Latin-1 letters.
inline Text programName(Dice& dice) {
  static constexpr std::u32string_view odd[] = {
      U"y1", U"a_b", U"n'",      U"Zeta",          U"lx",           U"iff", U"top1",
      U"L",  U"IF",  U"fromage", U"\u00E9t\u00E9", U"\u00C6r\u00F8"};
  return dice.chance(20) ? Text(dice.oneOf(odd)) : ordinaryName(dice);
}
// Ordinary numbers, and a few beyond any machine word.
inline Integer programNumber(Dice& dice) {
  if (dice.chance(2)) return Integer("123456789012345678901234567890");
  return ordinaryNumber(dice);
}
inline Leaves programLeaves() { return {programName, programNumber}; }

// ---------------------------------------------------------------------------------------------
// Trees.

using Weights = std::array<unsigned, AbsTAVIK::kindCount>;

// Every constructor of weight 1 but those named.
inline Weights weights(std::initializer_list<std::pair<Kind, unsigned>> changed) {
  Weights all;
  all.fill(1);
  for (auto [kind, weight] : changed) all[at(kind)] = weight;
  return all;
}

struct Profile {
  Leaves leaves = fewLeaves();
  // The trees parse back from their program text: no shape the grammar's shifts do not build.
  bool parseable = false;
  // How often each constructor is chosen beside the others of its sort; 0: never, where the
  // sort has another.
  Weights weights = random_programs::weights({});
  // The sorts that take the nodes of a sized tree; the other fields are small.
  std::vector<Sort> grown = {};
};

// Fields are made from the last to the first, so that a walk from the root meets the nodes in one
// run down memory, as in trees built by nested calls of the constructors.
class TreeWriter {
 public:
  TreeWriter(std::uint64_t seed, Profile profile) : dice_(seed), profile_(std::move(profile)) {}

  // A tree of the sort in which no path holds more than `nesting` nodes of any one sort with
  // fields beyond the least a tree of that sort needs.
  Tree tree(Sort sort, int nesting) {
    nesting_.fill(nesting);
    return nested(sort, std::nullopt);
  }

  // A tree of the sort of about `nodes` nodes, spread evenly over the fields of the grown sorts,
  // whose other fields are trees of the nesting. A chain of one grown field is built in a loop.
  Tree sized(Sort sort, std::size_t nodes, int nesting = 1) {
    std::vector<Link> chain;
    Tree last = chainEnd(sort, nodes, nesting, chain);
    for (; !chain.empty(); chain.pop_back()) {
      Link& link = chain.back();
      link.fields[link.grown] = std::move(last);
      for (std::uint8_t i = link.grown; i-- > 0;) {
        link.fields[i] = small(fieldSort(link.kind, i), nesting);
      }
      ++made_;
      last = AbsTAVIK::makeTree(link.kind, link.fields.data());
    }
    return last;
  }

  Dice& dice() { return dice_; }

 private:
  // The mean size of the trees of the sort made small so far (24 before the first).
  std::size_t smallSize(Sort sort) const {
    const SmallTrees& made = smallTrees_[at(sort)];
    return made.count == 0 ? 24 : made.nodes / made.count;
  }
  Tree small(Sort sort, int nesting) {
    std::size_t before = made_;
    Tree small = tree(sort, nesting);
    smallTrees_[at(sort)].nodes += made_ - before;
    ++smallTrees_[at(sort)].count;
    return small;
  }

  static Sort fieldSort(Kind kind, std::uint8_t i) { return AbsTAVIK::info(kind).fields[i]; }

  using Fields = std::array<Tree, AbsTAVIK::maxArity>;
  // Fields to be set, each a shared constant until then.
  static Fields unset() {
    const Tree any = AbsTAVIK::Skip;
    return {any, any, any, any};
  }

  // A node of a chain, its grown field and the fields after it made, the fields before it not yet.
  struct Link {
    Kind kind;
    Fields fields;
    std::uint8_t grown;
  };

  // Adds the links of one grown field to the chain; then the tree at its end: a node whose
  // grown fields share the nodes left, or a small tree.
  Tree chainEnd(Sort sort, std::size_t nodes, int nesting, std::vector<Link>& chain) {
    for (;;) {
      // A grown field of fewer nodes than about one and a half small trees is a small tree.
      std::optional<Kind> kind = 2 * nodes > 3 * smallSize(sort) ? growing(sort) : std::nullopt;
      if (!kind) return small(sort, nesting);
      const KindInfo& info = AbsTAVIK::info(*kind);
      std::size_t grown = 0;
      std::size_t others = 1;  // the node, and the expected size of the fields not grown
      for (std::uint8_t i = 0; i < info.arity; ++i) {
        if (isGrown(info.fields[i])) {
          ++grown;
          continue;
        }
        // A few trees made and dropped give a first mean.
        while (smallTrees_[at(info.fields[i])].count < 8) small(info.fields[i], nesting);
        others += smallSize(info.fields[i]);
      }
      std::size_t share = (nodes - std::min(nodes, others)) / grown;
      Fields fields = unset();
      for (std::uint8_t i = info.arity; i-- > 0;) {
        if (!isGrown(info.fields[i])) {
          fields[i] = small(info.fields[i], nesting);
        } else if (grown == 1) {
          chain.push_back({*kind, std::move(fields), i});
          break;
        } else {
          fields[i] = sized(info.fields[i], share, nesting);
        }
      }
      if (grown == 1) {
        sort = info.fields[chain.back().grown];
        nodes = share;
        continue;
      }
      ++made_;
      return AbsTAVIK::makeTree(*kind, fields.data());
    }
  }

  bool isGrown(Sort sort) const {
    return std::ranges::find(profile_.grown, sort) != profile_.grown.end();
  }

  Kind pick(const Kinds& kinds) {
    unsigned total = 0;
    for (Kind kind : kinds) total += profile_.weights[at(kind)];
    if (total == 0) return kinds.items[dice_.below(kinds.count)];
    std::size_t roll = dice_.below(total);
    for (Kind kind : kinds) {
      if (roll < profile_.weights[at(kind)]) return kind;
      roll -= profile_.weights[at(kind)];
    }
    return kinds.items[kinds.count - 1];
  }

  // A kind of the sort with a field of a grown sort, if any.
  std::optional<Kind> growing(Sort sort) {
    Kinds kinds = kindsOf(sort).filtered([&](Kind kind) {
      const KindInfo& info = AbsTAVIK::info(kind);
      return std::any_of(info.fields, info.fields + info.arity, [&](Sort s) { return isGrown(s); });
    });
    if (kinds.count == 0) return std::nullopt;
    return pick(kinds);
  }

  Kind choose(Sort sort, std::optional<Kind> excluded) {
    Kinds kinds = kindsOf(sort).filtered([&](Kind kind) { return kind != excluded; });
    if (nesting_[at(sort)] <= 0) {
      int least = INT_MAX;
      for (Kind kind : kinds) least = std::min(least, leastHeights()[at(kind)]);
      kinds = kinds.filtered([&](Kind kind) { return leastHeights()[at(kind)] == least; });
    }
    return pick(kinds);
  }

  Tree nested(Sort sort, std::optional<Kind> excluded) {
    Kind kind = choose(sort, excluded);
    const KindInfo& info = AbsTAVIK::info(kind);
    ++made_;
    if (info.leaf == Leaf::Text)
      return Tree::adopt(new (kind) Node(kind, profile_.leaves.text(dice_)));
    if (info.leaf == Leaf::Integer) {
      return Tree::adopt(new (kind) Node(kind, profile_.leaves.integer(dice_)));
    }
    --nesting_[at(sort)];
    Fields fields = unset();
    for (std::uint8_t i = info.arity; i-- > 0;) {
      bool first = i == 0 && profile_.parseable;
      fields[i] = nested(info.fields[i], first ? unparseableFirstField(kind) : std::nullopt);
    }
    ++nesting_[at(sort)];
    return AbsTAVIK::makeTree(kind, fields.data());
  }

  Dice dice_;
  Profile profile_;
  std::array<int, AbsTAVIK::sortCount> nesting_{};
  std::size_t made_ = 0;
  struct SmallTrees {
    std::size_t nodes = 0;
    std::size_t count = 0;
  };
  std::array<SmallTrees, AbsTAVIK::sortCount> smallTrees_{};
};

// ---------------------------------------------------------------------------------------------
// Program text: the tokens of a tree, by the rule that builds each of its nodes.

struct Layout {
  std::vector<Text> blanks = {U" "};  // runs of white space between tokens, one at random
  bool blanksAround = false;          // a run before the first token and after the last
  int gluePercent = 0;   // how often two tokens that cannot join are written with no blank
  int zerosPercent = 0;  // how often an integer is written with leading zeros
  // Each block and each flowchart block begins a line; the blocks between keywords are
  // indented a level deeper, by two blanks or now and then a tab.
  bool lines = false;
  int tabPercent = 0;
};

class ProgramWriter {
 public:
  ProgramWriter(std::uint64_t seed, Layout layout) : dice_(seed), layout_(std::move(layout)) {}

  // Adds the tokens of the tree to the text.
  void write(const Tree& tree) {
    node(tree.node(), 0);
    if (layout_.blanksAround) text_ += dice_.oneOf(layout_.blanks);
  }
  const Text& text() const { return text_; }
  Text take() { return std::exchange(text_, Text()); }
  // The token texts written, integers in plain decimal.
  const std::vector<Text>& tokens() const { return tokens_; }

 private:
  static bool joins(char32_t c) {
    return c >= 0x80 || c == U'_' || c == U'\'' || (c >= U'0' && c <= U'9') ||
           (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
  }
  // Whether the two characters, one after the other, begin a reserved word or symbol.
  static bool beginSymbol(char32_t a, char32_t b) {
    const Text pair{a, b};
    for (int t = Grammar::firstReserved; t <= Grammar::lastReserved; ++t) {
      if (Grammar::terminalTexts[t].starts_with(pair)) return true;
    }
    return false;
  }
  bool mayGlue(char32_t next) const {
    char32_t last = text_.back();
    return !(joins(last) && joins(next)) && !beginSymbol(last, next);
  }

  void breakLine(int indent) { lineIndent_ = indent; }
  void token(const Text& written, Text plain) {
    if (lineIndent_ >= 0 && !text_.empty()) {
      text_ += U'\n';
      for (int i = 0; i < lineIndent_; ++i)
        text_ += dice_.chance(layout_.tabPercent) ? U"\t" : U"  ";
    } else if (text_.empty() ? layout_.blanksAround
                             : !mayGlue(written.front()) || !dice_.chance(layout_.gluePercent)) {
      text_ += dice_.oneOf(layout_.blanks);
    }
    lineIndent_ = -1;
    text_ += written;
    tokens_.push_back(std::move(plain));
  }
  void integer(const Integer& value) {
    Text digits = asciiText(value.get_str());
    Text zeros(dice_.chance(layout_.zerosPercent) ? 1 + dice_.below(2) : 0, U'0');
    token(zeros + digits, digits);
  }

  bool beginsLine(Sort sort) const {
    return layout_.lines && (sort == Sort::Blk || sort == Sort::Ikblk);
  }
  void node(const Node* node, int indent) {
    const KindInfo& info = AbsTAVIK::info(node->kind);
    if (beginsLine(info.sort)) breakLine(indent);
    const Grammar::Rule& rule = Grammar::rules[Grammar::ruleBuilding(node->kind)];
    std::uint8_t field = 0;
    bool afterKeyword = false;
    for (int i = 0; i < rule.length; ++i) {
      Grammar::Symbol symbol = rule.right[i];
      if (symbol.isTerminal) {
        if (symbol.number == Grammar::identifierTerminal) {
          token(node->text(), node->text());
        } else {
          Text name(Grammar::terminalTexts[symbol.number]);
          token(name, name);
        }
        afterKeyword = true;
      } else if (symbol == Grammar::nt(Grammar::NT::Integer)) {
        integer(node->number());
      } else {
        const Node* kid = node->kids()[field++];
        bool indented = afterKeyword && beginsLine(info.fields[field - 1]);
        this->node(kid, indented ? indent + 1 : indent);
        if (indented) breakLine(indent);
        afterKeyword = false;
      }
    }
  }

  Dice dice_;
  Layout layout_;
  Text text_;
  std::vector<Text> tokens_;
  int lineIndent_ = -1;  // the indentation of the line the next token begins, or -1
};

// ---------------------------------------------------------------------------------------------
// Show forms with extra parentheses and white space wherever the read rules allow them, texts in
// all the literal forms, and integers in all the number forms.

class NoisyShowForm {
 public:
  explicit NoisyShowForm(std::uint64_t seed) : dice_(seed) {}

  Text write(const Tree& tree) {
    out_.clear();
    value(tree.node(), 0);
    space(false);
    return out_;
  }

 private:
  void value(const Node* node, int prec) {
    const KindInfo& k = AbsTAVIK::info(node->kind);
    bool hasFields = k.arity > 0 || k.leaf != Leaf::None;
    std::size_t parens =
        (hasFields && prec >= 11 ? 1 : 0) + (dice_.chance(25) ? 1 + dice_.below(2) : 0);
    for (std::size_t i = 0; i < parens; ++i) lexeme(U"(");
    lexeme(asciiText(k.name));
    if (k.leaf == Leaf::Text) text(node->text());
    if (k.leaf == Leaf::Integer) integer(node->number());
    for (std::uint8_t i = 0; i < k.arity; ++i) value(node->kids()[i], 11);
    for (std::size_t i = 0; i < parens; ++i) lexeme(U")");
  }

  // White space before a lexeme; at least one character where the two would join.
  void space(bool needed) {
    static constexpr char32_t blanks[] = {U' ',   U'\t',  U'\n',  U'\r',  U'\v',  U'\f', 0xA0,
                                          0x1680, 0x2000, 0x200A, 0x202F, 0x205F, 0x3000};
    std::size_t count = dice_.chance(30) ? 1 + dice_.below(3) : 0;
    if (needed && count == 0) count = 1;
    for (std::size_t i = 0; i < count; ++i) out_.push_back(dice_.oneOf(blanks));
  }
  static bool isWordChar(char32_t c) { return ReadForm::isIdentifierPart(c); }
  void lexeme(const Text& spelled) {
    space(!out_.empty() && isWordChar(out_.back()) && isWordChar(spelled.front()));
    out_ += spelled;
  }

  void integer(const Integer& n) {
    bool parenthesised = n < 0 && dice_.chance(50);
    if (parenthesised) lexeme(U"(");
    if (n < 0) lexeme(U"-");
    Integer magnitude = abs(n);
    switch (dice_.below(4)) {
      case 0:
        lexeme(asciiText((dice_.chance(50) ? "0x" : "0X") + magnitude.get_str(16)));
        break;
      case 1:
        lexeme(asciiText((dice_.chance(50) ? "0o" : "0O") + magnitude.get_str(8)));
        break;
      case 2:
        lexeme(asciiText("00" + magnitude.get_str(10)));
        break;
      default:
        lexeme(asciiText(magnitude.get_str(10)));
        break;
    }
    if (parenthesised) lexeme(U")");
  }

  void text(const Text& chars) {
    std::size_t parens = dice_.chance(20) ? 1 : 0;
    for (std::size_t i = 0; i < parens; ++i) lexeme(U"(");
    if (dice_.chance(30)) {
      charList(chars);
    } else {
      lexeme(textLiteral(chars));
    }
    for (std::size_t i = 0; i < parens; ++i) lexeme(U")");
  }

  Text numericEscape(char32_t c) {
    switch (dice_.below(3)) {
      case 0:
        return U"\\x" + asciiText(Integer(static_cast<unsigned long>(c)).get_str(16));
      case 1:
        return U"\\o" + asciiText(Integer(static_cast<unsigned long>(c)).get_str(8));
      default:
        return U"\\" + asciiText(std::to_string(static_cast<unsigned long>(c)));
    }
  }

  Text textLiteral(const Text& chars) {
    Text literal = U"\"";
    for (char32_t c : chars) {
      if (dice_.chance(10)) literal += dice_.chance(50) ? U"\\&" : U"\\ \t\n\\";
      if (c == U'"' || c == U'\\') {
        literal += dice_.chance(50) ? Text{U'\\', c} : numericEscape(c) + U"\\&";
      } else if (dice_.chance(50)) {
        literal.push_back(c);
      } else {
        literal += numericEscape(c) + U"\\&";
      }
    }
    return literal + U"\"";
  }

  void charList(const Text& chars) {
    lexeme(U"[");
    for (std::size_t i = 0; i < chars.size(); ++i) {
      if (i > 0) lexeme(U",");
      char32_t c = chars[i];
      bool parenthesised = dice_.chance(20);
      if (parenthesised) lexeme(U"(");
      if (c == U'\'' || c == U'\\') {
        lexeme(Text{U'\'', U'\\', c, U'\''});
      } else if (dice_.chance(50)) {
        lexeme(Text{U'\'', c, U'\''});
      } else {
        lexeme(U"'" + numericEscape(c) + U"'");
      }
      if (parenthesised) lexeme(U")");
    }
    lexeme(U"]");
  }

  Dice dice_;
  Text out_;
};

}  // namespace random_programs
