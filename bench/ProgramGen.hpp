// Random valid TAVIK programs of a given size in UTF-8, for benchmarks: Ik flowcharts (entry pIk)
// and TAV programs (entry pTAV). The text is a function of the kind, the size and the seed.
//
// The layout varies as in written code: blanks, tabs and line breaks between tokens, symbols now
// and then glued to their neighbours, integers with leading zeros and now and then with many
// digits, identifiers with digits, "_", "'" and letters of U+00C0 to U+00FF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ProgramGen {

enum class Kind { Ik, TAV };

// The kind named "ik" or "tav".
inline std::optional<Kind> kindNamed(std::string_view name) {
  if (name == "ik") return Kind::Ik;
  if (name == "tav") return Kind::TAV;
  return std::nullopt;
}

class Writer {
 public:
  explicit Writer(std::uint64_t seed) : state_(seed) {}

  // Whole blocks of the kind until the text has at least `bytes` bytes.
  std::string program(Kind kind, std::size_t bytes) {
    text_.reserve(bytes + 4096);
    for (std::uint64_t block = 1; text_.size() < bytes; ++block) {
      if (kind == Kind::Ik) {
        ikBlock(block);
      } else {
        tavBlock(0);
      }
      breakLine(0);
    }
    text_ += '\n';
    return std::move(text_);
  }

 private:
  static constexpr int maxDepth = 3;  // of nested blocks and of bracketed expressions

  // splitmix64
  std::uint64_t random() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  std::size_t pick(std::size_t n) { return static_cast<std::size_t>(random() % n); }
  bool oneIn(std::size_t n) { return pick(n) == 0; }

  // A byte that joins its neighbour into one lexeme: letters (UTF-8 bytes of U+00C0..U+00FF
  // included), digits, "_" and "'".
  static bool joins(char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || c == '_' || c == '\'' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
           (c >= 'A' && c <= 'Z');
  }
  // Whether `next` may follow the text without white space and stay a lexeme of its own.
  bool mayGlue(std::string_view next) const {
    if (text_.empty()) return true;
    char last = text_.back();
    if (joins(last) && joins(next.front())) return false;
    return !((last == '<' || last == '>' || last == '!') && next.front() == '=');
  }

  // The next token makes a new line indented to `depth`.
  void breakLine(int depth) { lineDepth_ = depth; }

  void separate(std::string_view next) {
    if (lineDepth_ >= 0) {
      text_ += '\n';
      for (int i = 0; i < lineDepth_; ++i) text_ += oneIn(8) ? "\t" : "  ";
      lineDepth_ = -1;
      return;
    }
    switch (pick(64)) {
      case 0:
        text_ += '\n';
        return;
      case 1:
        text_ += '\t';
        return;
      case 2:
        text_ += "  ";
        return;
      case 3:
      case 4:
      case 5:
      case 6:
      case 7:
        if (mayGlue(next)) return;
        break;
    }
    text_ += ' ';
  }
  void token(std::string_view text) {
    separate(text);
    text_ += text;
  }

  void ident() {
    static constexpr std::string_view names[] = {"x",
                                                 "y",
                                                 "z",
                                                 "i",
                                                 "j",
                                                 "n",
                                                 "k",
                                                 "s",
                                                 "sum",
                                                 "acc",
                                                 "tmp_1",
                                                 "count'",
                                                 "Total",
                                                 "buf",
                                                 "p2",
                                                 "q''",
                                                 "lo",
                                                 "hi",
                                                 "mid",
                                                 "stackA",
                                                 "Q",
                                                 "l2",
                                                 "doit",
                                                 "iff",
                                                 "fromage",
                                                 "topz",
                                                 "until_",
                                                 "Else",
                                                 "IF",
                                                 "emptyQ",
                                                 "\xC3\xA9lan",
                                                 "na\xC3\xAFve",
                                                 "\xC3\x86r\xC3\xB8",
                                                 "\xC3\xA7\xC3\xA0",
                                                 "\xC3\x98l",
                                                 "\xC3\xBF_1",
                                                 "left",
                                                 "right"};
    if (oneIn(3)) {
      token("v" + std::to_string(pick(1000)));
    } else {
      token(names[pick(std::size(names))]);
    }
  }
  void integer(std::uint64_t value) {
    std::string digits = oneIn(12) ? std::string(1 + pick(3), '0') : std::string();
    digits += std::to_string(value);
    if (oneIn(200)) digits += std::to_string(random());  // beyond 64 bits
    token(digits);
  }
  void label(std::uint64_t value) {
    token("l");
    integer(value);
  }

  void otime() {
    static constexpr std::string_view ops[] = {"+", "-", "^",  "*",  "/", "=",
                                               "<", ">", "<=", ">=", "!="};
    token(ops[pick(std::size(ops))]);
  }
  void operand(int depth) {
    switch (pick(8)) {
      case 0:
      case 1:
        integer(oneIn(4) ? pick(1'000'000) : pick(100));
        return;
      case 2:
        token("top");
        ident();
        return;
      case 3:
        token("empty");
        ident();
        return;
      case 4:
        if (depth > 0) {
          ident();
          token("[");
          expression(depth - 1);
          token("]");
          return;
        }
        break;
    }
    ident();
  }
  // Operands joined by binary operators.
  void expression(int depth) {
    operand(depth);
    for (std::size_t n = pick(4) == 0 ? 1 + pick(3) : 0; n > 0; --n) {
      otime();
      operand(depth);
    }
  }
  void assignmentOperator() {
    static constexpr std::string_view ops[] = {"+", "-", "^"};
    token(ops[pick(std::size(ops))]);
    token("=");
  }
  void step() {
    switch (pick(9)) {
      case 0:
        token("push");
        ident();
        ident();
        return;
      case 1:
        token("pop");
        ident();
        ident();
        return;
      case 2:
        token("skip");
        return;
      case 3:
      case 4:
        ident();
        token("[");
        expression(maxDepth - 1);
        token("]");
        assignmentOperator();
        expression(maxDepth);
        return;
      default:
        ident();
        assignmentOperator();
        expression(maxDepth);
    }
  }

  // One to three blocks on lines of their own, one level deeper than `depth`.
  void body(int depth) {
    for (std::size_t n = 1 + pick(3); n > 0; --n) {
      breakLine(depth + 1);
      tavBlock(depth + 1);
    }
    breakLine(depth);
  }
  void tavBlock(int depth) {
    switch (depth < maxDepth ? pick(10) : 9) {
      case 0:
        token("if");
        expression(maxDepth);
        token("then");
        body(depth);
        token("else");
        body(depth);
        token("fi");
        expression(maxDepth);
        return;
      case 1:
        token("from");
        expression(maxDepth);
        token("do");
        body(depth);
        token("loop");
        body(depth);
        token("until");
        expression(maxDepth);
        return;
      default:
        step();
    }
  }

  std::uint64_t someLabel(std::uint64_t block) { return 1 + pick(2 * block + 16); }
  void ikBlock(std::uint64_t block) {
    label(block);
    token(":");
    switch (pick(4)) {
      case 0:
        token("entry");
        break;
      case 1:
        token("fi");
        expression(maxDepth);
        token("from");
        label(someLabel(block));
        token("else");
        label(someLabel(block));
        break;
      default:
        token("from");
        label(someLabel(block));
    }
    if (oneIn(2)) step();
    switch (pick(6)) {
      case 0:
        token("exit");
        break;
      case 1:
      case 2:
        token("if");
        expression(maxDepth);
        token("goto");
        label(someLabel(block));
        token("else");
        label(someLabel(block));
        break;
      default:
        token("goto");
        label(someLabel(block));
    }
    token(";");
  }

  std::uint64_t state_;
  std::string text_;
  int lineDepth_ = -1;  // the indentation of the line the next token begins, or -1
};

// A program of the kind of at least `bytes` bytes, made of whole blocks.
inline std::string program(Kind kind, std::size_t bytes, std::uint64_t seed) {
  return Writer(seed).program(kind, bytes);
}

}  // namespace ProgramGen
