// Print then parse: for programs the parser builds, the printed text scans to the same tokens
// (integers in plain decimal) and parses back into an equal tree.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ParTAVIK.hpp"
#include "PrintTAVIK.hpp"

namespace {

using AbsTAVIK::Ik;
using AbsTAVIK::TAV;

// Random token texts of valid programs, derived from the grammar, with the token texts that
// their printed form must scan to.
class ProgramMaker {
 public:
  explicit ProgramMaker(unsigned seed) : random_(seed) {}

  // Tokens of a TAV program.
  void tav() { blk(3); }
  // Tokens of an Ik program of up to `blocks` blocks.
  void ik(int blocks) {
    // pick gives 0 to blocks, so the empty program is among the cases.
    for (int n = pick(blocks + 1); n > 0; --n) {
      ikblk();
      put(U";");
    }
  }

  // The program text: the tokens separated by runs of white space.
  Text text() {
    // The separators are needed, not just allowed: without them top and x would join into the
    // identifier topx. Each call draws new ones, so two calls give differently spaced texts.
    const Text separators[] = {U" ", U"\n", U"\t", U"  \r\n", U"\f\v "};
    Text out = separators[pick(5)];
    for (const Text& t : written_) out += t + separators[pick(5)];
    return out;
  }
  const std::vector<Text>& expectedTokens() const { return expected_; }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  // written_ and expected_ grow in step, one entry each per token; they differ only for integers
  // with leading zeros.
  void put(const Text& written, const Text& printed) {
    written_.push_back(written);
    expected_.push_back(printed);
  }
  void put(const Text& token) { put(token, token); }

  void ident() {
    // lx, iff and top1 begin with the words l, if and top but have to scan as single identifiers.
    const Text names[] = {U"x",  U"y1",  U"a_b",  U"n'", U"Zeta", U"\u00e9t\u00e9",
                          U"lx", U"iff", U"top1", U"L"};
    put(names[pick(10)]);
  }
  void integer() {
    const Text digits[] = {U"0", U"7", U"42", U"123456789012345678901234567890"};
    Text d = digits[pick(4)];
    // Up to two zeros are put in front, in the source only: 007 is expected back as 7, and 000 as
    // 0.
    put(Text(pick(3), U'0') + d, d);
  }
  void oplus() {
    const Text ops[] = {U"+", U"-", U"^"};
    put(ops[pick(3)]);
  }
  void otime() {
    const Text ops[] = {U"*", U"/", U"=", U"<", U">", U"<=", U">=", U"!="};
    if (pick(3) == 0) {
      oplus();
    } else {
      put(ops[pick(8)]);
    }
  }
  void exp(int depth) {
    // At depth 0 or below the operator form is left out, but indexing stays possible at one chance
    // in four and goes on with a negative depth, so its nesting ends by chance and not by a limit.
    // No parentheses are put, so the grouping of operators is left to the parser.
    switch (pick(depth > 0 ? 6 : 4)) {
      case 0:
        return integer();
      case 1:
        return ident();
      case 2:
        put(pick(2) ? U"top" : U"empty");
        return ident();
      case 3:
        ident();
        put(U"[");
        exp(depth - 1);
        return put(U"]");
      default:
        exp(depth - 1);
        otime();
        return exp(depth - 1);
    }
  }
  void step() {
    switch (pick(5)) {
      case 0:
        ident();
        oplus();
        put(U"=");
        return exp(2);
      case 1:
        ident();
        put(U"[");
        exp(1);
        put(U"]");
        oplus();
        put(U"=");
        return exp(2);
      case 2:
      case 3:
        put(pick(2) ? U"push" : U"pop");
        ident();
        return ident();
      default:
        return put(U"skip");
    }
  }
  void blk(int depth) {
    // At depth 0 pick(1) can give only 0, so a lone step ends the recursion; the nested calls
    // below all pass a smaller depth.
    switch (pick(depth > 0 ? 5 : 1)) {
      case 0:
      case 1:
        return step();
      case 2:
        blk(depth - 1);
        return blk(depth - 1);
      default: {
        bool conditional = pick(2);
        const Text words[] = {conditional ? U"if" : U"from", conditional ? U"then" : U"do",
                              conditional ? U"else" : U"loop", conditional ? U"fi" : U"until"};
        for (int i = 0; i < 4; ++i) {
          put(words[i]);
          // The first and the last word are followed by an expression and the two in between by a
          // block, as in if e then b else b fi e.
          if (i % 3 == 0) {
            exp(2);
          } else {
            blk(depth - 1);
          }
        }
        return;
      }
    }
  }
  void label() {
    put(U"l");
    integer();
  }
  void from() {
    switch (pick(3)) {
      case 0:
        put(U"from");
        return label();
      case 1:
        put(U"fi");
        exp(2);
        put(U"from");
        label();
        put(U"else");
        return label();
      default:
        return put(U"entry");
    }
  }
  void jump() {
    switch (pick(3)) {
      case 0:
        put(U"goto");
        return label();
      case 1:
        put(U"if");
        exp(2);
        put(U"goto");
        label();
        put(U"else");
        return label();
      default:
        return put(U"exit");
    }
  }
  void ikblk() {
    label();
    put(U":");
    from();
    if (pick(2)) step();
    jump();
  }

  std::mt19937 random_;
  std::vector<Text> written_;
  std::vector<Text> expected_;
};

std::vector<Text> tokenTexts(const Text& text) {
  std::vector<Text> texts;
  for (LexTAVIK::TokenList tokens = ParTAVIK::myLexer(text); !tokens.empty(); tokens.pop()) {
    const LexTAVIK::Token& token = tokens.front();
    if (token.ctor() != LexTAVIK::Token::Ctor::PT) {
      // The marker contains a space, which no expected token does, so a text with a lexical error
      // cannot match, even if the error comes at its very end.
      texts.push_back(U"<lexical error>");
      break;
    }
    texts.emplace_back(token.tok().text());
  }
  return texts;
}

template <class Tree, class Parse>
void expectRoundTrip(const Text& source, const std::vector<Text>& expectedTokens, Parse parse) {
  ErrM::Err<Tree> parsed = parse(ParTAVIK::myLexer(source));
  ASSERT_TRUE(parsed.isOk()) << ::testing::PrintToString(source) << "\n"
                             << ::testing::PrintToString(parsed.message());
  Text printed = PrintTAVIK::printTree(parsed.value());
  EXPECT_EQ(tokenTexts(printed), expectedTokens);
  ErrM::Err<Tree> reparsed = parse(ParTAVIK::myLexer(printed));
  ASSERT_TRUE(reparsed.isOk()) << ::testing::PrintToString(printed);
  EXPECT_TRUE(reparsed.value() == parsed.value()) << AbsTAVIK::show(parsed.value());
}

TEST(RoundTrip, RandomTavProgramsPrintAndParseBack) {
  // The seed alone determines the program, and the trace reports it, so a failing program can be
  // made again from that number.
  for (unsigned seed = 0; seed < 300; ++seed) {
    ProgramMaker maker(seed);
    maker.tav();
    SCOPED_TRACE(seed);
    expectRoundTrip<TAV>(maker.text(), maker.expectedTokens(),
                         [](const LexTAVIK::TokenList& t) { return ParTAVIK::pTAV(t); });
  }
}

TEST(RoundTrip, RandomIkProgramsPrintAndParseBack) {
  for (unsigned seed = 0; seed < 300; ++seed) {
    ProgramMaker maker(seed);
    maker.ik(6);
    SCOPED_TRACE(seed);
    expectRoundTrip<Ik>(maker.text(), maker.expectedTokens(),
                        [](const LexTAVIK::TokenList& t) { return ParTAVIK::pIk(t); });
  }
}

TEST(RoundTrip, IntegersComeBackInPlainDecimal) {
  ErrM::Err<Ik> parsed = ParTAVIK::pIk(ParTAVIK::myLexer(U"l 1 : entry x + = 007 exit ;"));
  ASSERT_TRUE(parsed.isOk());
  EXPECT_EQ(PrintTAVIK::printTree(parsed.value()), U"l 1 : entry x + = 7 exit ;\n");
}

}  // namespace
