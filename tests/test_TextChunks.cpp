// Chains of text chunks: a text in memory, a source pulled on demand and once, a failure thrown
// where it lies, and a long chain freed without recursion.
#include "TextChunks.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using tavik::Text;

namespace {

using TextStream::ChunkPtr;

// Hands out the given pieces one per pull, then fails or ends.
class Pieces : public TextStream::ChunkSource {
 public:
  Pieces(std::vector<Text> pieces, bool failAtEnd, int* pulls)
      : pieces_(std::move(pieces)), failAtEnd_(failAtEnd), pulls_(pulls) {}
  bool pull(Text& out) override {
    ++*pulls_;
    if (next_ < pieces_.size()) {
      out += pieces_[next_++];
      return true;
    }
    if (failAtEnd_) throw std::runtime_error("bad bytes");
    return false;
  }

 private:
  std::vector<Text> pieces_;
  std::size_t next_ = 0;
  bool failAtEnd_;
  int* pulls_;
};

Text collect(ChunkPtr chunk) {
  Text all;
  for (; chunk; chunk = chunk->next()) all += chunk->chars();
  return all;
}

TEST(TextChunks, TextInMemoryIsOneChunk) {
  ChunkPtr chunk = TextStream::chunksOf(U"abc");
  EXPECT_EQ(chunk->chars(), U"abc");
  EXPECT_EQ(chunk->next(), nullptr);
}

TEST(TextChunks, SourceIsPulledOnlyOnDemandAndOnce) {
  int pulls = 0;
  ChunkPtr head = TextStream::chunksFrom(
      std::make_shared<Pieces>(std::vector<Text>{U"ab", U"c"}, false, &pulls));
  EXPECT_EQ(pulls, 0);
  EXPECT_EQ(head->chars(), U"");
  const ChunkPtr& first = head->next();
  EXPECT_EQ(pulls, 1);
  EXPECT_EQ(first->chars(), U"ab");
  EXPECT_EQ(head->next(), first);
  EXPECT_EQ(pulls, 1);
  EXPECT_EQ(collect(head), U"abc");
  EXPECT_EQ(pulls, 3);
}

TEST(TextChunks, FailureIsThrownWhereItLiesAndAgain) {
  int pulls = 0;
  ChunkPtr head =
      TextStream::chunksFrom(std::make_shared<Pieces>(std::vector<Text>{U"ab"}, true, &pulls));
  ChunkPtr first = head->next();
  EXPECT_EQ(first->chars(), U"ab");
  EXPECT_THROW(first->next(), std::runtime_error);
  EXPECT_THROW(first->next(), std::runtime_error);
}

TEST(TextChunks, LongChainIsFreedWithoutRecursion) {
  int pulls = 0;
  std::vector<Text> pieces(1'000'000, U"x");
  ChunkPtr head =
      TextStream::chunksFrom(std::make_shared<Pieces>(std::move(pieces), false, &pulls));
  std::size_t length = 0;
  for (ChunkPtr c = head; c; c = c->next()) length += c->chars().size();
  EXPECT_EQ(length, 1'000'000u);
  // The chain stays complete until here because the head is held during the walk. Destroying a
  // million links through nested destructor calls could exhaust the stack.
  head.reset();  // destroys the whole chain
}

}  // namespace
