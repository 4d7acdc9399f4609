// The counted-node utility: counts of either width, shared constants never counted, freeing by
// an explicit stack of what a node alone held (shared parts kept, constants never freed, a chain
// of a million freed without recursion), and counts shared by threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <latch>
#include <thread>
#include <vector>

#include "Counted.hpp"

namespace {

// A counted node of the tests: its parts, and the list of freed names it writes its own to.
struct Part {
  Counted::RefCount<> refs;
  int name = 0;
  std::vector<Part*> parts;
  std::vector<int>* freed = nullptr;
};

Part* part(int name, std::vector<int>& freed, std::vector<Part*> parts = {}) {
  return new Part{{}, name, std::move(parts), &freed};
}

void release(Part* node) {
  Counted::release(node, [](Part* dying, auto& drop) {
    for (Part* p : dying->parts) drop(p);
    dying->freed->push_back(dying->name);
    delete dying;
  });
}

template <class Value>
class RefCounts : public ::testing::Test {};
using Widths = ::testing::Types<std::uint32_t, std::size_t>;
TYPED_TEST_SUITE(RefCounts, Widths);

TYPED_TEST(RefCounts, TheLastReleaseIsTheOneThatFrees) {
  Counted::RefCount<TypeParam> count;
  EXPECT_FALSE(count.isConstant());
  count.retain();
  count.retain();
  EXPECT_FALSE(count.release());
  EXPECT_FALSE(count.release());
  EXPECT_TRUE(count.release());
}

TYPED_TEST(RefCounts, ReferencesTakenAtOnceAreGivenUpOneByOne) {
  Counted::RefCount<TypeParam> count;
  count.retain(3);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(count.release());
  EXPECT_TRUE(count.release());
}

TYPED_TEST(RefCounts, ConstantsAreNeverCountedNorFreed) {
  using Count = Counted::RefCount<TypeParam>;
  Count made(Count::constant);
  Count turned;
  turned.makeConstant();
  for (Count* count : {&made, &turned}) {
    EXPECT_TRUE(count->isConstant());
    count->retain();
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(count->release());
    EXPECT_TRUE(count->isConstant());
  }
}

// Releasing the root frees what it alone held, parents before their parts; a part also held
// from outside stays until its last holder lets go, and a constant part is never freed.
TEST(CountedFree, OnlyWhatTheLastReferenceHeldIsFreed) {
  std::vector<int> freed;
  Part constant{Counted::RefCount<>(Counted::RefCount<>::constant), 9, {}, &freed};
  Part* kept = part(3, freed);
  Part* shared = part(2, freed);
  shared->refs.retain();  // held by both 1 and 4
  Part* root =
      part(0, freed, {part(1, freed, {shared, &constant}), part(4, freed, {shared}), kept});
  kept->refs.retain();  // held from outside too

  release(root);
  std::vector<int> order = freed;
  std::ranges::sort(order);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 4}));
  EXPECT_EQ(freed.front(), 0);
  EXPECT_TRUE(constant.refs.isConstant());

  freed.clear();
  release(kept);
  EXPECT_EQ(freed, std::vector<int>{3});
}

TEST(CountedFree, AChainOfAMillionIsFreedWithoutRecursion) {
  constexpr int length = 1'000'000;
  std::vector<int> freed;
  Part* chain = part(0, freed);
  for (int i = 1; i < length; ++i) chain = part(i, freed, {chain});
  release(chain);
  ASSERT_EQ(freed.size(), static_cast<std::size_t>(length));
  EXPECT_EQ(freed.front(), length - 1);
  EXPECT_EQ(freed.back(), 0);
}

// Threads that copy and drop references to one node at once leave it to be freed exactly once,
// by the last holder.
TEST(CountedFree, ThreadsSharingANodeFreeItOnce) {
  constexpr int threadCount = 4;
  constexpr int rounds = 20'000;
  std::vector<int> freed;
  Part* node = part(7, freed, {part(8, freed)});
  for (int i = 0; i < threadCount; ++i) node->refs.retain();  // one for each thread
  std::latch start(threadCount);
  std::vector<std::thread> threads;
  for (int i = 0; i < threadCount; ++i) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int round = 0; round < rounds; ++round) {
        node->refs.retain();
        release(node);
      }
      release(node);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_TRUE(freed.empty());
  release(node);
  std::ranges::sort(freed);
  EXPECT_EQ(freed, (std::vector<int>{7, 8}));
}

}  // namespace
