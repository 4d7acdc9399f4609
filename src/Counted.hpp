// Intrusive reference counts for shared, immutable nodes: a count inside each node, shared
// constants that are never counted, and freeing by an explicit stack, so that a structure nested
// millions of levels deep is freed without recursion.
//
// A counted node type holds a `RefCount` named `refs`. Each holder of a reference owns one count;
// the maker's reference is the first. The node of a shared constant holds a count made with
// `RefCount::constant`: it is never counted and never freed, so copying it costs no atomic
// operation.
#pragma once

#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace Counted {

template <std::unsigned_integral Value = std::uint32_t>
class RefCount {
 public:
  // A count at or above this is a shared constant's. No node is held that often.
  static constexpr Value immortal = Value{1} << (std::numeric_limits<Value>::digits - 2);

  constexpr RefCount() noexcept : value_(1) {}  // the maker's reference
  struct Constant {};
  static constexpr Constant constant{};
  constexpr explicit RefCount(Constant) noexcept : value_(immortal) {}
  RefCount(const RefCount&) = delete;
  RefCount& operator=(const RefCount&) = delete;

  bool isConstant() const { return value_.load(std::memory_order_relaxed) >= immortal; }
  // Makes a node built at run time a shared constant, before it is shared.
  void makeConstant() { value_.store(immortal, std::memory_order_relaxed); }

  // Takes `count` more references at once.
  void retain(Value count = 1) const {
    if (!isConstant()) value_.fetch_add(count, std::memory_order_relaxed);
  }
  // Gives up one reference; true when it was the last, and the holder is to free the node.
  bool release() const { return !isConstant() && dropCounted(); }
  // Gives up one reference to a node known to be counted; true when it was the last. A holder of
  // the only reference needs no atomic write: no other thread can reach the node to count it.
  bool dropCounted() const {
    return value_.load(std::memory_order_acquire) == 1 ||
           value_.fetch_sub(1, std::memory_order_acq_rel) == 1;
  }

 private:
  mutable std::atomic<Value> value_;
};

template <class Node>
concept CountedNode = requires(Node* node) {
  { node->refs.release() } -> std::same_as<bool>;
};

// The nodes still to be freed: a few in place, any more on the heap.
template <class Node>
class DyingNodes {
 public:
  bool empty() const { return count_ == 0 && spill_.empty(); }
  void push(Node* node) {
    if (count_ < inlineSize) {
      inline_[count_++] = node;
    } else {
      spill_.push_back(node);
    }
  }
  Node* pop() {
    if (!spill_.empty()) {
      Node* node = spill_.back();
      spill_.pop_back();
      return node;
    }
    return inline_[--count_];
  }

 private:
  static constexpr std::size_t inlineSize = 32;
  Node* inline_[inlineSize];
  std::size_t count_ = 0;
  std::vector<Node*> spill_;
};

// Frees `node`, whose last reference has been given up, and, one at a time, every node whose last
// reference it held. `free(node, drop)` destroys one node; for each counted node it holds, it
// calls `drop(part)`, which gives up that reference and keeps the part for freeing when it was
// the last.
template <CountedNode Node, class Free>
void freeAll(Node* node, Free&& free) {
  DyingNodes<Node> dying;
  auto drop = [&dying](Node* part) {
    if (part->refs.release()) dying.push(part);
  };
  dying.push(node);
  while (!dying.empty()) free(dying.pop(), drop);
}

// Gives up one reference to `node`, freeing it and what it alone held as freeAll does.
template <CountedNode Node, class Free>
void release(Node* node, Free&& free) {
  if (node->refs.release()) freeAll(node, free);
}

}  // namespace Counted
