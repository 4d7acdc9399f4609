// Show, equality, ordering, making and dropping of syntax trees: deep chains and a wide balanced
// mixture of 10^4, 10^5 and 10^6 nodes. items_per_second counts nodes, bytes_per_second show-form
// bytes.
#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "AbsTAVIK.hpp"
#include "RandomPrograms.hpp"

using tavik::Text;

namespace {

using namespace AbsTAVIK;

// Counts the nodes a walk visits, shared constants once per visit.
struct NodeCounter {
  std::size_t nodes = 0;
  bool enter(const Node*, std::size_t) { return ++nodes, true; }
  void between(const Node*, std::size_t) {}
  void leave(const Node*) {}
};

std::size_t countNodes(const Tree& tree) {
  NodeCounter counter;
  walk(tree.node(), counter);
  return counter.nodes;
}

Exp num(long n) { return EConst(IConst(n)); }

// Each shape grows by a fixed number of nodes per level; levels are chosen to reach `nodes`.
Tree runOfBlocks(std::size_t nodes) {
  Blk run = Sstep(Skip);
  for (std::size_t i = 2; i < nodes / 3; ++i) run = Sblk(Sstep(Skip), run);
  return run;
}

Tree flowchart(std::size_t nodes) {
  Ik chart = Ik1;
  for (std::size_t i = 0; i < nodes / 5; ++i) {
    chart = Ik2(Rblk1(ELabel(static_cast<long>(i)), Rentry, Rexit), chart);
  }
  return chart;
}

Tree operatorsNestedLeft(std::size_t nodes) {
  Exp chain = EVar(Ident(U"x"));
  for (std::size_t i = 0; i < nodes / 4; ++i) chain = EExp(chain, Time, num(static_cast<long>(i)));
  return chain;
}

Tree operatorsNestedRight(std::size_t nodes) {
  Exp chain = EVar(Ident(U"x"));
  for (std::size_t i = 0; i < nodes / 4; ++i) chain = EExp(num(static_cast<long>(i)), Div, chain);
  return chain;
}

// A balanced program of conditionals, loops and sequences over small steps and expressions.
Tree balancedMixture(std::size_t nodes) {
  random_programs::TreeWriter trees(
      7, {.leaves = random_programs::ordinaryLeaves(), .grown = {Sort::Blk}});
  return trees.sized(Sort::Blk, nodes);
}

struct Shape {
  const char* name;
  std::function<Tree(std::size_t)> build;
};

const Shape shapes[] = {
    {"RunOfBlocks", runOfBlocks},
    {"Flowchart", flowchart},
    {"OperatorsNestedLeft", operatorsNestedLeft},
    {"OperatorsNestedRight", operatorsNestedRight},
    {"BalancedMixture", balancedMixture},
};

// Two equal trees of a shape and size, built apart, once per process: rebuilding them for every
// run of a benchmark would lay them out over the scattered remains of the last pair.
const std::pair<Tree, Tree>& treePair(const Shape& shape, std::int64_t nodes) {
  static std::map<std::pair<const Shape*, std::int64_t>, std::pair<Tree, Tree>> built;
  auto key = std::make_pair(&shape, nodes);
  auto found = built.find(key);
  if (found == built.end()) {
    Tree a = shape.build(static_cast<std::size_t>(nodes));
    Tree b = shape.build(static_cast<std::size_t>(nodes));
    found = built.emplace(key, std::make_pair(std::move(a), std::move(b))).first;
  }
  return found->second;
}

void setNodeRate(benchmark::State& state, std::size_t nodes) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * nodes));
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["time_per_node"] =
      benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

void showTree(benchmark::State& state, const Shape& shape) {
  const Tree& tree = treePair(shape, state.range(0)).first;
  std::string out;  // reused, as a writer reuses its buffer
  ShowForm::StringSink sink(out);
  for (auto _ : state) {
    out.clear();
    showsTree(sink, tree.node(), 0);
    benchmark::DoNotOptimize(out.data());
  }
  std::size_t bytes = out.size();
  setNodeRate(state, countNodes(tree));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void equalTwoTrees(benchmark::State& state, const Shape& shape) {
  const auto& [a, b] = treePair(shape, state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(equalTrees(a.node(), b.node()));
  setNodeRate(state, countNodes(a));
}

void compareTwoTrees(benchmark::State& state, const Shape& shape) {
  const auto& [a, b] = treePair(shape, state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(compareTrees(a.node(), b.node()));
  setNodeRate(state, countNodes(a));
}

// A tree made and dropped again: the node pool's taking and freeing of cells in one thread.
void buildAndDrop(benchmark::State& state, const Shape& shape) {
  std::size_t nodes = countNodes(shape.build(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) {
    Tree tree = shape.build(static_cast<std::size_t>(state.range(0)));
    benchmark::DoNotOptimize(tree.node());
  }
  setNodeRate(state, nodes);
}

// One identifier of `chars` characters, mostly letters with an escape now and then: the dump of
// a huge single-identifier input.
void showLongIdent(benchmark::State& state) {
  Text text(static_cast<std::size_t>(state.range(0)), U'a');
  for (std::size_t i = 0; i < text.size(); i += 97) text[i] = U'\u00e9';
  Var var = IVar(Ident(std::move(text)));
  std::string out;
  ShowForm::StringSink sink(out);
  for (auto _ : state) {
    out.clear();
    shows(sink, var, 0);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
BENCHMARK(showLongIdent)
    ->Name("Show/LongIdent")
    ->Arg(1'000'000)
    ->Arg(100'000'000)
    ->Unit(benchmark::kMillisecond);

bool registerAll() {
  using Operation = void (*)(benchmark::State&, const Shape&);
  const std::pair<const char*, Operation> operations[] = {{"Show", showTree},
                                                          {"Equal", equalTwoTrees},
                                                          {"Compare", compareTwoTrees},
                                                          {"BuildAndDrop", buildAndDrop}};
  for (const auto& [operation, run] : operations) {
    for (const Shape& shape : shapes) {
      std::string name = std::string(operation) + "/" + shape.name;
      benchmark::RegisterBenchmark(name.c_str(), run, shape)
          ->Arg(10'000)
          ->Arg(100'000)
          ->Arg(1'000'000)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  return true;
}

const bool registered = registerAll();

}  // namespace
