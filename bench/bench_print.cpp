// printTree throughput in output characters per second, for programs of about 10 MB of text.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "PrintTAVIK.hpp"

using tavik::Integer;
using tavik::Text;

namespace {

using namespace AbsTAVIK;
using PrintTAVIK::printTree;

constexpr std::size_t targetSize = 10'000'000;

// A small deterministic generator of varied trees.
class TreeMaker {
 public:
  // Depth bounds cases 6 and 7, since pick(6) at depth 0 cannot reach them. Case 5 has no such
  // bound but still dies out: a block at depth 0 yields on average 2 * 1/6 = 1/3 further blocks.
  Blk block(int depth) {
    switch (pick(depth > 0 ? 8 : 6)) {
      case 0:
        return Sstep(Oplus_Eq(var(), oplus(), exp(2)));
      case 1:
        return Sstep(OPlus_Eq_List(var(), exp(1), oplus(), exp(2)));
      case 2:
        return Sstep(Push(var(), var()));
      case 3:
        return Sstep(Pop(var(), var()));
      case 4:
        return Sstep(Skip);
      case 5:
        return Sblk(block(0), block(0));
      case 6:
        return Sif(exp(2), block(depth - 1), block(depth - 1), exp(2));
      default:
        return Sfrom(exp(2), block(depth - 1), block(depth - 1), exp(2));
    }
  }

  Ikblk ikblk(std::int64_t label) {
    // Each of the three forms comes up about one time in three. Labels are only computed from the
    // block's own and need not exist in the chart: block 1 may name label 0, which is enough for
    // printing.
    From from = pick(3) == 0 ? Rentry
                : pick(2)    ? Rfrom(ELabel(label - 1))
                             : Rfi(exp(2), ELabel(label - 1), ELabel(label + 1));
    Jump jump = pick(3) == 0 ? Rexit
                : pick(2)    ? Rgoto(ELabel(label + 1))
                             : Rif(exp(2), ELabel(label + 1), ELabel(label + 2));
    if (pick(2)) return Rblk1(ELabel(label), from, jump);
    Step step =
        pick(2) ? Oplus_Eq(var(), oplus(), exp(2)) : OPlus_Eq_List(var(), exp(1), oplus(), exp(1));
    return Rblk2(ELabel(label), from, step, jump);
  }

 private:
  // A linear congruential step modulo 2^64. The shift drops the low 33 bits, which repeat with
  // short periods in such a generator. n must not be 0. The start state is fixed, so every maker
  // begins the same sequence.
  std::uint64_t pick(std::uint64_t n) {
    state_ = state_ * 6364136223846793005u + 1442695040888963407u;
    return (state_ >> 33) % n;
  }
  Var var() { return IVar(Ident(names_[pick(names_.size())])); }
  Oplus oplus() {
    const Oplus ops[] = {Plus, Minus, Index};
    return ops[pick(3)];
  }
  Otime otime() {
    const Otime ops[] = {Time, Div, Eq, Less, Greater, Less_Eq, Greater_Eq, Not_Eq};
    return pick(3) == 0 ? Calc(oplus()) : ops[pick(8)];
  }
  // At depth 0 only the three leaf cases remain, so exp(2) nests cases 3 to 5 at most two deep.
  Exp exp(int depth) {
    switch (pick(depth > 0 ? 6 : 3)) {
      case 0:
        return EConst(IConst(Integer(static_cast<unsigned long>(pick(100000)))));
      case 1:
        return EVar(Ident(names_[pick(names_.size())]));
      case 2:
        return pick(2) ? ETop(var()) : EEmpty(var());
      case 3:
        return EVar_List(var(), exp(depth - 1));
      default:
        return EExp(exp(depth - 1), otime(), exp(depth - 1));
    }
  }

  std::uint64_t state_ = 42;
  std::vector<Text> names_{U"i", U"n", U"sum", U"stack", U"a", U"index_of_item", U"x1"};
};

// A run of `count` blocks.
TAV makeTav(std::size_t count) {
  TreeMaker maker;
  std::vector<Blk> blocks;
  for (std::size_t i = 0; i < count; ++i) blocks.push_back(maker.block(2));
  // The last block is the innermost, so count must be at least 1. The loop starts at the one
  // before it: three blocks give Sblk(b0, Sblk(b1, b2)).
  Blk run = blocks.back();
  for (std::size_t i = blocks.size() - 1; i-- > 0;) run = Sblk(blocks[i], run);
  return ETAV(run);
}

// A flowchart of `count` blocks.
Ik makeIk(std::size_t count) {
  TreeMaker maker;
  std::vector<Ikblk> blocks;
  for (std::size_t i = 0; i < count; ++i) {
    blocks.push_back(maker.ikblk(static_cast<std::int64_t>(i) + 1));
  }
  Ik chart = Ik1;
  // Folding from the back puts the first block outermost; a count of 0 leaves Ik1.
  for (std::size_t i = blocks.size(); i-- > 0;) chart = Ik2(blocks[i], chart);
  return chart;
}

// The program of as many blocks as print as about targetSize characters, from a sample's size.
template <class Make>
auto programOfTargetSize(Make make) {
  constexpr std::size_t sample = 10'000;
  std::size_t sampleSize = printTree(make(sample)).size();
  // Multiplying first keeps the precision, but the product of 10^11 needs a 64-bit size_t. A
  // sample of 500,000 characters gives 200,000 blocks.
  return make(sample * targetSize / sampleSize);
}

template <class T>
void printWhole(benchmark::State& state, const T& tree) {
  std::size_t size = 0;
  for (auto _ : state) {
    Text text = printTree(tree);
    size = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  // size counts characters, so the rate shown as bytes per second is really characters per second.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["chars"] = static_cast<double>(size);
}

void BM_PrintTav(benchmark::State& state) {
  // Static, because the library may call this function several times while it settles the number
  // of iterations, and the tree should be built once.
  static const TAV tav = programOfTargetSize(makeTav);
  printWhole(state, tav);
}
BENCHMARK(BM_PrintTav)->Unit(benchmark::kMillisecond);

void BM_PrintIk(benchmark::State& state) {
  static const Ik ik = programOfTargetSize(makeIk);
  printWhole(state, ik);
}
BENCHMARK(BM_PrintIk)->Unit(benchmark::kMillisecond);

// One identifier of targetSize characters: the driver's path for a huge Var.
void BM_PrintLongIdentifier(benchmark::State& state) {
  static const Var v = IVar(Ident(Text(targetSize, U'x')));
  printWhole(state, v);
}
BENCHMARK(BM_PrintLongIdentifier)->Unit(benchmark::kMillisecond);

}  // namespace
