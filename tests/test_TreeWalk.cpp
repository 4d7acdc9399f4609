// The walk of trees of any shape: the order of its calls, the depth it gives, subtrees skipped,
// visitors without between or leave, and a chain a million deep walked without recursion.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "TreeWalk.hpp"

namespace {

// A node of the tests: a name and its subtrees.
struct Named {
  char name;
  std::vector<const Named*> kids;
};

struct NamedShape {
  using Node = const Named*;
  static std::size_t arity(Node node) { return node->kids.size(); }
  static Node child(Node node, std::size_t i) { return node->kids[i]; }
};

// Writes "name:depth" on entering, "|i" between subtrees and "/name" on leaving; the nodes
// named in `skipped` have their subtrees skipped.
struct Trace {
  std::string skipped;
  std::string out;
  bool enter(const Named* node, std::size_t depth) {
    out += std::string(1, node->name) + ':' + std::to_string(depth) + ' ';
    return skipped.find(node->name) == std::string::npos;
  }
  void between(const Named*, std::size_t i) { out += '|' + std::to_string(i) + ' '; }
  void leave(const Named* node) { out += std::string("/") + node->name + ' '; }
};

// a has the subtrees b, c and e; c has d.
const Named d{'d', {}};
const Named b{'b', {}};
const Named c{'c', {&d}};
const Named e{'e', {}};
const Named a{'a', {&b, &c, &e}};

TEST(TreeWalk, CallsComeInTheOrderOfTheTree) {
  struct Case {
    std::string skipped;
    std::string expected;
  };
  const Case cases[] = {
      {"", "a:0 b:1 /b |1 c:1 d:2 /d /c |2 e:1 /e /a "},
      {"c", "a:0 b:1 /b |1 c:1 |2 e:1 /e /a "},
      {"a", "a:0 "},
  };
  for (const Case& test : cases) {
    Trace trace{test.skipped, {}};
    TreeWalk::depthFirst<NamedShape>(&a, trace);
    EXPECT_EQ(trace.out, test.expected) << "skipping " << test.skipped;
  }
}

TEST(TreeWalk, PreorderVisitsParentsFirstFromTheLeft) {
  std::string seen;
  TreeWalk::preorder<NamedShape>(&a, [&](const Named* node) {
    seen += node->name;
    return node->name != 'c';
  });
  EXPECT_EQ(seen, "abce");
}

TEST(TreeWalk, AChainAMillionDeepIsWalkedWithoutRecursion) {
  constexpr std::size_t depth = 1'000'000;
  std::vector<Named> chain(depth, Named{'x', {}});
  for (std::size_t i = 0; i + 1 < depth; ++i) chain[i].kids = {&chain[i + 1]};
  struct Deepest {
    std::size_t deepest = 0;
    std::size_t left = 0;
    bool enter(const Named*, std::size_t at) {
      deepest = std::max(deepest, at);
      return true;
    }
    void leave(const Named*) { ++left; }
  } visitor;
  TreeWalk::depthFirst<NamedShape>(&chain[0], visitor);
  EXPECT_EQ(visitor.deepest, depth - 1);
  EXPECT_EQ(visitor.left, depth);
}

}  // namespace
