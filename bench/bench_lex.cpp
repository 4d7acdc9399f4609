// Lexing throughput on a 100 MB program that mixes TAV blocks and Ik flowcharts, generated in
// memory at start, and the memory a streaming token dump needs.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "LexTAVIK.hpp"
#include "RandomPrograms.hpp"
#include "Scanner.hpp"
#include "TestSupport.hpp"
#include "TextChunks.hpp"
#include "TokenList.hpp"

using tavik::Text;

namespace {

using LexTAVIK::TokenList;

// Random program text: TAV blocks and one-block Ik flowcharts, each block and each flowchart
// block on lines of its own, two blanks (now and then a tab) of indentation per level, and
// tokens that may touch now and then written with no blank between them.
struct Program {
  Text text;
  std::size_t utf8Bytes;
};

const Program& program() {
  static const Program generated = [] {
    using namespace random_programs;
    TreeWriter trees(20240601, {.leaves = ordinaryLeaves(), .parseable = true});
    ProgramWriter writer(20240601, {.gluePercent = 30, .lines = true, .tabPercent = 12});
    std::size_t bytes = 0;
    while (bytes < 100'000'000) {
      std::size_t counted = writer.text().size();
      if (trees.dice().chance(50)) {
        writer.write(trees.tree(Sort::Blk, 3));
      } else {
        writer.write(
            AbsTAVIK::Ik2(AbsTAVIK::Ikblk::fromTree(trees.tree(Sort::Ikblk, 2)), AbsTAVIK::Ik1));
      }
      bytes += test_support::utf8Length(std::u32string_view(writer.text()).substr(counted));
    }
    return Program{writer.take(), bytes};
  }();
  return generated;
}

std::size_t countTokens(TokenList list) {
  std::size_t count = 0;
  for (; !list.empty(); list.pop()) ++count;
  return count;
}

void report(benchmark::State& state, std::size_t tokenCount) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * program().utf8Bytes));
  state.counters["tokens"] = static_cast<double>(tokenCount);
  state.counters["tokens/s"] = benchmark::Counter(static_cast<double>(tokenCount),
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

// The text in memory, copied into the list as tokens(const Text&) does.
void BM_LexTextInMemory(benchmark::State& state) {
  const Program& p = program();
  std::size_t count = 0;
  for (auto _ : state) {
    count = countTokens(LexTAVIK::tokens(p.text));
    benchmark::DoNotOptimize(count);
  }
  report(state, count);
}
BENCHMARK(BM_LexTextInMemory)->Unit(benchmark::kMillisecond)->MinTime(3);

// Hands out the program in pieces, as the stream reader does.
class PieceSource : public TextChunks::ChunkSource {
 public:
  PieceSource(const Text& text, std::size_t piece) : text_(text), piece_(piece) {}
  bool pull(Text& out) override {
    if (at_ == text_.size()) return false;
    std::size_t n = std::min(piece_, text_.size() - at_);
    out.append(text_, at_, n);
    at_ += n;
    return true;
  }

 private:
  const Text& text_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

// The text in memory, handed over: tokens(Text&&) takes it without a copy.
void BM_LexTextHandedOver(benchmark::State& state) {
  const Program& p = program();
  std::size_t count = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Text text = p.text;
    state.ResumeTiming();
    count = countTokens(LexTAVIK::tokens(std::move(text)));
    benchmark::DoNotOptimize(count);
  }
  report(state, count);
}
BENCHMARK(BM_LexTextHandedOver)->Unit(benchmark::kMillisecond)->MinTime(3);

// A chain of 64K-character chunks pulled on demand.
void BM_LexChunks(benchmark::State& state) {
  const Program& p = program();
  std::size_t count = 0;
  for (auto _ : state) {
    count = countTokens(LexTAVIK::tokens(
        TextChunks::chunksFrom(std::make_shared<PieceSource>(p.text, std::size_t{1} << 16))));
    benchmark::DoNotOptimize(count);
  }
  report(state, count);
}
BENCHMARK(BM_LexChunks)->Unit(benchmark::kMillisecond)->MinTime(3);

// One identifier of 100M characters over a chain of 64K-character chunks: a token that runs over
// many chunks.
void BM_LexLongIdentifierChunks(benchmark::State& state) {
  static const Text identifier(100'000'000, U'x');
  for (auto _ : state) {
    TokenList list = LexTAVIK::tokens(
        TextChunks::chunksFrom(std::make_shared<PieceSource>(identifier, std::size_t{1} << 16)));
    benchmark::DoNotOptimize(list.front().tok().text().size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * identifier.size()));
}
BENCHMARK(BM_LexLongIdentifierChunks)->Unit(benchmark::kMillisecond)->MinTime(3);

// Counts what a dump writes and samples the heap in use while it runs.
class MeasuringSink : public ShowForm::Sink {
 public:
  explicit MeasuringSink(std::size_t baseline) : baseline_(baseline) {}
  // Samples the heap once a sampleBytes written, however large the pieces are.
  void put(std::string_view ascii) override {
    std::size_t before = written_;
    written_ += ascii.size();
    if (written_ / sampleBytes != before / sampleBytes)
      peak_ = std::max(peak_, heapInUse() - std::min(baseline_, heapInUse()));
  }
  using Sink::put;
  static std::size_t heapInUse() { return mallinfo2().uordblks; }
  std::size_t written() const { return written_; }
  std::size_t peak() const { return peak_; }

 private:
  static constexpr std::size_t sampleBytes = std::size_t{1} << 20;
  std::size_t baseline_;
  std::size_t written_ = 0;
  std::size_t peak_ = 0;
};

// The token dump of the whole program over a chunk chain, handed the only reference to the list:
// the heap it needs beyond the program text itself stays small and constant.
void BM_DumpTokenList(benchmark::State& state) {
  const Program& p = program();
  std::size_t peak = 0;
  std::size_t written = 0;
  for (auto _ : state) {
    MeasuringSink sink(MeasuringSink::heapInUse());
    TokenList list = LexTAVIK::tokens(
        TextChunks::chunksFrom(std::make_shared<PieceSource>(p.text, std::size_t{1} << 16)));
    LexTAVIK::showsList(sink, std::move(list));
    peak = sink.peak();
    written = sink.written();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.utf8Bytes));
  state.counters["dump_bytes"] = static_cast<double>(written);
  state.counters["peak_heap_MiB"] = static_cast<double>(peak) / (1 << 20);
}
BENCHMARK(BM_DumpTokenList)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
