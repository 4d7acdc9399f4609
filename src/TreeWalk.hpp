// The depth-first walk of a tree with an explicit stack, so that trees nested millions of levels
// deep never exhaust the call stack. Every tree of the library is walked by it: syntax trees, the
// search tree of the reserved words and the printer's compositions.
#pragma once

#include <cstddef>
#include <vector>

namespace TreeWalk {

// `Shape` tells how a tree is made:
//   using Node = ...;                                  a pointer to a node
//   static Index arity(Node node)                      the number of its subtrees
//   static Node child(Node node, Index i)              its subtree i (0 <= i < arity)
// The visitor is called with
//   bool enter(Node node, std::size_t depth)   before the subtrees; false skips them and leave
//   void between(Node node, std::size_t i)     between subtree i - 1 and subtree i (if it has it)
//   void leave(Node node)                      after the last subtree (if it has it)
// depth is 0 for the root.
template <class Shape, class Visitor>
void depthFirst(typename Shape::Node root, Visitor& visitor) {
  using Node = typename Shape::Node;
  using Index = decltype(Shape::arity(root));
  struct Frame {
    Node node;
    Index next;
  };
  std::vector<Frame> stack;
  if (!visitor.enter(root, 0)) return;
  stack.push_back({root, 0});
  while (!stack.empty()) {
    Frame& top = stack.back();
    Node node = top.node;
    if (top.next == Shape::arity(node)) {
      stack.pop_back();
      if constexpr (requires { visitor.leave(node); }) visitor.leave(node);
      continue;
    }
    Index i = top.next++;
    if constexpr (requires { visitor.between(node, i); }) {
      if (i > 0) visitor.between(node, i);
    }
    Node child = Shape::child(node, i);
    if (visitor.enter(child, stack.size())) stack.push_back({child, 0});
  }
}

// Visits every node before its subtrees, from the left: `visit(node)` returns false to skip the
// node's subtrees.
template <class Shape, class Visit>
void preorder(typename Shape::Node root, Visit visit) {
  struct Visitor {
    Visit& visit;
    bool enter(typename Shape::Node node, std::size_t) { return visit(node); }
  } visitor{visit};
  depthFirst<Shape>(root, visitor);
}

}  // namespace TreeWalk
