// Lexing throughput on a 100 MB program that mixes TAV blocks and Ik flowcharts, generated in
// memory at start, and the memory a streaming token dump needs.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string_view>

#include "LexTAVIK.hpp"
#include "Scanner.hpp"
#include "TextChunks.hpp"
#include "TokenList.hpp"

namespace {

using LexTAVIK::TokenList;

// Writes random program text: TAV blocks, one step or keyword line per line with two blanks (now
// and then a tab) of indentation per level, and Ik blocks of one line each; identifiers are
// ordinary names, a few with digits, primes or a Latin-1 letter.
class ProgramWriter {
 public:
  explicit ProgramWriter(std::size_t utf8Bytes) : target_(utf8Bytes) {}

  Text write() {
    while (bytes_ < target_) {
      if (pick(2) == 0) {
        tavBlock(0);
      } else {
        ikBlock();
      }
      newLine(0);
    }
    return std::move(text_);
  }
  std::size_t utf8Bytes() const { return bytes_; }

 private:
  std::size_t pick(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
  }

  void put(std::u32string_view piece) {
    text_ += piece;
    for (char32_t c : piece) bytes_ += LexTAVIK::utf8Encode(c).size;
  }
  // A token, with a blank before it unless it begins a line.
  void word(std::u32string_view w) {
    if (!text_.empty() && text_.back() != U'\n' && text_.back() != U' ' && text_.back() != U'\t') {
      put(U" ");
    }
    put(w);
  }
  void newLine(int depth) {
    put(U"\n");
    for (int i = 0; i < depth; ++i) put(pick(8) == 0 ? U"\t" : U"  ");
  }
  void ident() {
    static constexpr std::u32string_view names[] = {
        U"x",   U"y",      U"z",     U"i",     U"j",     U"k",      U"n",         U"m",
        U"sum", U"total",  U"count", U"index", U"value", U"result", U"stack",     U"queue",
        U"tmp", U"left",   U"right", U"low",   U"high",  U"mid",    U"size",      U"limit",
        U"acc", U"buffer", U"item",  U"next",  U"prev",  U"flag",   U"key",       U"node",
        U"a",   U"b",      U"c",     U"d",     U"Width", U"Height", U"caf\u00E9", U"na\u00EFve"};
    Text name(names[pick(std::size(names))]);
    if (pick(4) == 0) name += asciiText(std::to_string(pick(10)));
    if (pick(16) == 0) name += U"'";
    if (pick(16) == 0) name += U"_new";
    word(name);
  }
  Text digits() { return asciiText(std::to_string(pick(pick(4) == 0 ? 100000 : 100))); }
  void integer() { word(digits()); }
  void operand() {
    switch (pick(6)) {
      case 0:
        integer();
        break;
      case 1:
        word(U"top");
        ident();
        break;
      case 2:
        ident();
        put(U"[");
        put(digits());
        put(U"]");
        break;
      default:
        ident();
    }
  }
  void expression() {
    static constexpr std::u32string_view ops[] = {U"+", U"-", U"^",  U"*",  U"/", U"=",
                                                  U"<", U">", U"<=", U">=", U"!="};
    operand();
    for (std::size_t n = pick(3); n > 0; --n) {
      word(ops[pick(std::size(ops))]);
      operand();
    }
  }
  void step() {
    switch (pick(5)) {
      case 0:
        word(U"push");
        ident();
        ident();
        break;
      case 1:
        word(U"pop");
        ident();
        ident();
        break;
      case 2:
        word(U"skip");
        break;
      default:
        ident();
        word(pick(2) ? U"+" : U"-");
        put(U"=");
        expression();
    }
  }
  // A block at the start of a line indented to `depth`.
  void tavBlock(int depth) {
    std::size_t kind = depth < 3 ? pick(6) : 5;
    if (kind == 0) {
      word(U"if");
      expression();
      word(U"then");
      body(depth);
      word(U"else");
      body(depth);
      word(U"fi");
      expression();
    } else if (kind == 1) {
      word(U"from");
      expression();
      word(U"do");
      body(depth);
      word(U"loop");
      body(depth);
      word(U"until");
      expression();
    } else {
      step();
    }
  }
  // One to three blocks on lines of their own, one level deeper; then back at `depth`.
  void body(int depth) {
    for (std::size_t n = 1 + pick(3); n > 0; --n) {
      newLine(depth + 1);
      tavBlock(depth + 1);
    }
    newLine(depth);
  }
  void label() {
    word(U"l");
    integer();
  }
  void ikBlock() {
    label();
    put(U":");
    switch (pick(3)) {
      case 0:
        word(U"entry");
        break;
      case 1:
        word(U"from");
        label();
        break;
      default:
        word(U"fi");
        expression();
        word(U"from");
        label();
        word(U"else");
        label();
    }
    if (pick(2)) step();
    switch (pick(3)) {
      case 0:
        word(U"exit");
        break;
      case 1:
        word(U"goto");
        label();
        break;
      default:
        word(U"if");
        expression();
        word(U"goto");
        label();
        word(U"else");
        label();
    }
    put(U";");
  }

  std::mt19937_64 rng_{20240601};
  std::size_t target_;
  std::size_t bytes_ = 0;
  Text text_;
};

struct Program {
  Text text;
  std::size_t utf8Bytes;
};

const Program& program() {
  static const Program generated = [] {
    ProgramWriter writer(100'000'000);
    Text text = writer.write();
    return Program{std::move(text), writer.utf8Bytes()};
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
  void put(std::string_view ascii) override {
    written_ += ascii.size();
    if (++puts_ % 65536 == 0)
      peak_ = std::max(peak_, heapInUse() - std::min(baseline_, heapInUse()));
  }
  using Sink::put;
  static std::size_t heapInUse() { return mallinfo2().uordblks; }
  std::size_t written() const { return written_; }
  std::size_t peak() const { return peak_; }

 private:
  std::size_t baseline_;
  std::size_t written_ = 0;
  std::size_t puts_ = 0;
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
