// Print then parse: for programs the parser builds, the printed text scans to the same tokens
// (integers in plain decimal) and parses back into an equal tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ParTAVIK.hpp"
#include "PrintTAVIK.hpp"
#include "RandomPrograms.hpp"

using tavik::Text;

namespace {

using AbsTAVIK::Ik;
using AbsTAVIK::TAV;

using random_programs::ProgramWriter;
using random_programs::TreeWriter;

// Trees that parse back from their text, flowcharts mostly of several blocks; the text laid out
// with runs of any white space between and around the tokens, integers now and then with
// leading zeros.
const random_programs::Profile programs{
    .leaves = random_programs::programLeaves(),
    .parseable = true,
    .weights = random_programs::weights({{AbsTAVIK::Kind::Ik2, 5}})};
const random_programs::Layout spaced{
    .blanks = {U" ", U"\n", U"\t", U"  \r\n", U"\f\v "}, .blanksAround = true, .zerosPercent = 60};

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

// A written program parses into the tree it was written from, and prints and parses back.
template <class Tree, class Parse>
void expectWrittenProgramsRoundTrip(int nesting, Parse parse) {
  for (unsigned seed = 0; seed < 300; ++seed) {
    TreeWriter trees(seed, programs);
    Tree tree = Tree::fromTree(trees.tree(Tree::sortOf, nesting));
    ProgramWriter writer(seed, spaced);
    writer.write(tree);
    SCOPED_TRACE(seed);
    EXPECT_TRUE(parse(ParTAVIK::myLexer(writer.text())) == ErrM::Ok(tree)) << AbsTAVIK::show(tree);
    expectRoundTrip<Tree>(writer.text(), writer.tokens(), parse);
  }
}

TEST(RoundTrip, RandomTavProgramsPrintAndParseBack) {
  expectWrittenProgramsRoundTrip<TAV>(
      3, [](const LexTAVIK::TokenList& t) { return ParTAVIK::pTAV(t); });
}

TEST(RoundTrip, RandomIkProgramsPrintAndParseBack) {
  expectWrittenProgramsRoundTrip<Ik>(6,
                                     [](const LexTAVIK::TokenList& t) { return ParTAVIK::pIk(t); });
}

TEST(RoundTrip, IntegersComeBackInPlainDecimal) {
  ErrM::Err<Ik> parsed = ParTAVIK::pIk(ParTAVIK::myLexer(U"l 1 : entry x + = 007 exit ;"));
  ASSERT_TRUE(parsed.isOk());
  EXPECT_EQ(PrintTAVIK::printTree(parsed.value()), U"l 1 : entry x + = 7 exit ;\n");
}

}  // namespace
