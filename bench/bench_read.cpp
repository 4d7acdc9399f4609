// Read throughput of show forms (bytes of show form per second) against the show operation on the
// same trees: the three deep shapes (a flowchart chain, a run of blocks, an operator chain, each a
// million levels deep) and two wide mixtures of about a million nodes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "AbsTAVIK.hpp"
#include "RandomPrograms.hpp"

using tavik::asciiText;
using tavik::Integer;
using tavik::Text;

namespace {

using namespace AbsTAVIK;

// Depth of the three chains; the two mixtures set their own sizes.
constexpr int levels = 1'000'000;

struct Shape {
  const char* name;
  Tree tree;
  std::string form;  // the plain show form
  Text text;         // the same, as the text the readers take
};

// The order matters: the form is shown while the tree is still here, and the text is made from the
// form before both are moved into the Shape.
Shape makeShape(const char* name, Tree tree) {
  std::string form =
      ShowForm::collect([&](ShowForm::Sink& sink) { showsTree(sink, tree.node(), 0); });
  Text text = asciiText(form);
  return Shape{name, std::move(tree), std::move(form), std::move(text)};
}

// Built from the inside out, with i counting down, so the outermost block gets label 1 and the
// innermost label 1,000,000.
Tree flowchartChain() {
  Ik chain = Ik1;
  for (int i = levels; i > 0; --i) chain = Ik2(Rblk1(ELabel(i), Rentry, Rexit), chain);
  return chain;
}

Tree runOfBlocks() {
  Blk run = Sstep(Skip);
  for (int i = 0; i < levels; ++i) run = Sblk(Sstep(Skip), run);
  return run;
}

// Each step puts the chain so far into the right operand, so the constant 0 ends up at the deepest
// level.
Tree operatorChain() {
  Exp chain = EConst(IConst(0));
  for (int i = 0; i < levels; ++i) chain = EExp(EVar(Ident(U"x")), Time, chain);
  return chain;
}

// Identifiers that need escapes, and numbers of up to five digits.
Text escapedName(random_programs::Dice& dice) {
  static const Text names[] = {U"x",         U"count",  U"\u00E91", U"\u03BB\u03B1",
                               U"tab\there", U"q\"uote"};
  return dice.oneOf(names);
}
Integer number(random_programs::Dice& dice) {
  return Integer(static_cast<unsigned long>(dice.below(100000)));
}
// Random trees of every constructor, whose nodes go to the fields of the grown sorts.
random_programs::TreeWriter mixer(std::vector<Sort> grown) {
  return random_programs::TreeWriter(42,
                                     {.leaves = {escapedName, number}, .grown = std::move(grown)});
}

// Tallies the enter calls of one walk, so a node reached along two paths counts twice.
std::size_t nodeCount(const Node* root) {
  struct Counter {
    std::size_t count = 0;
    bool enter(const Node*, std::size_t) {
      ++count;
      return true;
    }
    void between(const Node*, std::size_t) {}
    void leave(const Node*) {}
  } counter;
  walk(root, counter);
  return counter.count;
}

Tree balancedMixture() { return mixer({Sort::TAV, Sort::Blk}).sized(Sort::TAV, 910'000, 2); }

Tree flowchartMixture() { return mixer({Sort::Ik}).sized(Sort::Ik, 1'000'000, 2); }

// Built at the first call, which the benchmarks make before their timed loop. The position in this
// vector is the benchmark argument, so a new shape also needs a wider DenseRange below.
const std::vector<Shape>& shapes() {
  static const std::vector<Shape> all = [] {
    std::vector<Shape> built;
    built.push_back(makeShape("flowchart chain", flowchartChain()));
    built.push_back(makeShape("run of blocks", runOfBlocks()));
    built.push_back(makeShape("operator chain", operatorChain()));
    built.push_back(makeShape("balanced mixture", balancedMixture()));
    built.push_back(makeShape("flowchart mixture", flowchartMixture()));
    return built;
  }();
  return all;
}

// The shift rounds the size down to whole MiB: 50,000,000 bytes are labelled 47.
void label(benchmark::State& state, const Shape& shape, std::size_t iterations) {
  state.SetBytesProcessed(static_cast<std::int64_t>(iterations * shape.form.size()));
  state.SetLabel(std::string(shape.name) + ", " + std::to_string(nodeCount(shape.tree.node())) +
                 " nodes, " + std::to_string(shape.form.size() >> 20) + " MiB");
}

void BM_Read(benchmark::State& state) {
  const Shape& shape = shapes()[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) {
    auto reading = readTree(shape.tree.sort(), 0, shape.text, 0);
    // A reading counts only if it reaches the end of the text; one that stopped early would be
    // credited with bytes it never read.
    if (!reading || reading->end != shape.text.size()) state.SkipWithError("no reading");
    benchmark::DoNotOptimize(reading);
    state.PauseTiming();  // the tree read is freed outside the measured time
    reading.reset();
    state.ResumeTiming();
  }
  label(state, shape, static_cast<std::size_t>(state.iterations()));
}

// Here the resulting string is freed inside the measured time, unlike the tree in BM_Read.
void BM_Show(benchmark::State& state) {
  const Shape& shape = shapes()[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) {
    std::string form =
        ShowForm::collect([&](ShowForm::Sink& sink) { showsTree(sink, shape.tree.node(), 0); });
    benchmark::DoNotOptimize(form);
  }
  label(state, shape, static_cast<std::size_t>(state.iterations()));
}

// Both ends of the range are included, giving the five shapes 0 to 4.
BENCHMARK(BM_Read)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Show)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace
