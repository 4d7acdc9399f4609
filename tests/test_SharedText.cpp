#include "SharedText.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <compare>
#include <string>
#include <vector>

#include "AbsTAVIK.hpp"
#include "LexTAVIK.hpp"
#include "ParTAVIK.hpp"
#include "PrintTAVIK.hpp"
#include "ShowForm.hpp"
#include "TokenList.hpp"

using tavik::SharedText;
using tavik::Text;
using tavik::TextView;

namespace {

// Texts of every width: empty, ASCII, the top of the narrow range, and beyond it.
struct WidthCase {
  const char* name;
  Text text;
  bool narrow;
};
const WidthCase widthCases[] = {
    {"empty", U"", true},
    {"ASCII", U"abc", true},
    {"control and Latin-1", Text(U"\0\x7f\x80\xff", 4), true},
    {"just past U+00FF", U"a\u0100", false},
    {"BMP", U"\u03bb\u00e9x", false},
    {"astral", U"\U0001F600\u00ff", false},
};

TEST(SharedText, KeepsEveryCharacterAndItsWidth) {
  for (const WidthCase& c : widthCases) {
    SharedText shared(c.text);
    EXPECT_EQ(shared.isNarrow(), c.narrow) << c.name;
    ASSERT_EQ(shared.size(), c.text.size()) << c.name;
    EXPECT_EQ(shared.empty(), c.text.empty()) << c.name;
    for (std::size_t i = 0; i < c.text.size(); ++i) EXPECT_EQ(shared[i], c.text[i]) << c.name;
    EXPECT_EQ(Text(shared.begin(), shared.end()), c.text) << c.name;
    Text converted = shared;
    EXPECT_EQ(converted, c.text) << c.name;
    EXPECT_TRUE(shared == c.text) << c.name;
    EXPECT_TRUE(shared == SharedText::literal(c.text)) << c.name;  // narrow against wide
    Text pieces;
    shared.forEachPiece([&](TextView piece) { pieces += piece; });
    EXPECT_EQ(pieces, c.text) << c.name;
    SharedText copy = shared;
    SharedText moved = std::move(copy);
    EXPECT_TRUE(moved == shared) << c.name;
  }
}

TEST(SharedText, OrdersByCodePointAcrossWidths) {
  // In code point order; each also as a wide literal, so every pair of widths is compared.
  const std::vector<Text> ordered = {U"",        Text(U"\0", 1), U"a", U"ab",
                                     U"a\u00ff", U"a\u0100",     U"b", U"\u00ff",
                                     U"\u0100",  U"\U0001F600"};
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    for (std::size_t j = 0; j < ordered.size(); ++j) {
      std::strong_ordering expected = i <=> j;
      SharedText a(ordered[i]);
      SharedText b(ordered[j]);
      SharedText wideB = SharedText::literal(ordered[j]);
      EXPECT_EQ(a <=> b, expected) << i << " " << j;
      EXPECT_EQ(a <=> wideB, expected) << i << " " << j;
      EXPECT_EQ(a <=> ordered[j], expected) << i << " " << j;
      EXPECT_EQ(a == b, i == j) << i << " " << j;
      EXPECT_EQ(ordered[j] == a, i == j) << i << " " << j;
    }
  }
}

TEST(SharedText, LiteralsAndLongTextsCompare) {
  SharedText abc(U"abc");
  EXPECT_TRUE(abc == U"abc");
  EXPECT_TRUE(U"abc" == abc);
  EXPECT_TRUE(abc != U"abd");
  EXPECT_TRUE(abc < U"abd");
  EXPECT_TRUE(abc > TextView(U"ab"));
  Text longText(10000, U'\u00e9');
  longText += U'z';
  SharedText shared(longText);
  EXPECT_TRUE(shared.isNarrow());
  std::size_t pieces = 0;
  Text joined;
  shared.forEachPiece([&](TextView piece) {
    ++pieces;
    joined += piece;
  });
  EXPECT_GT(pieces, 1u);
  EXPECT_EQ(joined, longText);
}

// The show form and the printer write texts of both widths as the text rule and the layout give
// them, the same for a leaf read from a Text and one of a parse.
TEST(SharedText, LeavesOfEveryWidthShowAndPrintAsTheirTexts) {
  const Text texts[] = {U"x",       U"\u00e9t\u00e9", U"a\"b\\c", Text(U"\x7f\x80\xff", 3),
                        U"\u0100z", U"  lead",        U"\u00a0nb"};
  for (const Text& text : texts) {
    AbsTAVIK::Var var = AbsTAVIK::IVar(AbsTAVIK::Ident(text));
    std::string shownText = ShowForm::show(TextView(text));
    EXPECT_EQ(AbsTAVIK::show(var), "IVar (Ident " + shownText + ")");
    auto [ident] = var.asIVar();
    EXPECT_EQ(ident.text().isNarrow(),
              std::ranges::all_of(text, [](char32_t c) { return c < 0x100; }));
    std::string viaShared;
    ShowForm::StringSink sink(viaShared);
    ShowForm::showsText(sink, ident.text());
    EXPECT_EQ(viaShared, shownText);
    EXPECT_TRUE(PrintTAVIK::printTree(var) == text);
  }
}

// Over a chain of chunks tokens hold their texts narrow, and the parser's leaf shares its
// token's text; over a text in memory tokens view the text, and the leaf is a narrow copy.
TEST(SharedText, TokensOfChunksAreNarrowAndLeavesShareThem) {
  const Text source = U"\u00e9t\u00e9 caf\u00e9 12345678901234567890123 y\u00ff";
  const std::vector<Text> expected = {U"\u00e9t\u00e9", U"caf\u00e9", U"12345678901234567890123",
                                      U"y\u00ff"};
  for (bool chunked : {true, false}) {
    LexTAVIK::TokenList list =
        chunked ? LexTAVIK::tokens(TextChunks::chunksOf(source)) : LexTAVIK::tokens(source);
    std::vector<Text> texts;
    for (const LexTAVIK::Token& token : list) {
      EXPECT_EQ(token.tok().text().isNarrow(), chunked);
      texts.push_back(token.tok().text());
    }
    EXPECT_EQ(texts, expected);
    LexTAVIK::TokenList one = chunked ? LexTAVIK::tokens(TextChunks::chunksOf(U"caf\u00e9"))
                                      : LexTAVIK::tokens(Text(U"caf\u00e9"));
    auto parsed = ParTAVIK::parse<AbsTAVIK::Var>(one);
    ASSERT_TRUE(parsed.isOk());
    auto [ident] = parsed.value().asIVar();
    EXPECT_TRUE(ident.text() == U"caf\u00e9");
    EXPECT_TRUE(ident.text().isNarrow());
    EXPECT_EQ(ident.text().narrow().data() == one.front().tok().text().narrow().data(), chunked);
    EXPECT_EQ(ident, AbsTAVIK::Ident(U"caf\u00e9"));
  }
}

}  // namespace
