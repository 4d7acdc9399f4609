// Lexing throughput on a 100 MB program that mixes TAV blocks and Ik flowcharts, generated in
// memory at start, and the memory a streaming token dump needs.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string_view>

#include "LexTAVIK.hpp"
#include "TextChunks.hpp"

namespace {

using LexTAVIK::TokenList;

// Writes random program text: TAV blocks and Ik blocks with identifiers of 1 to 10 characters
// (a few with a Latin-1 letter), integers, line breaks and indentation by blanks and tabs.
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
      put(U"\n");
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
  void word(std::u32string_view w) {
    put(w);
    put(U" ");
  }
  void line(int depth) {
    put(U"\n");
    for (int i = 0; i < depth; ++i) put(pick(4) == 0 ? U"\t" : U"  ");
  }
  void ident() {
    static constexpr std::u32string_view first = U"abcdefghijkmnoqrsuvwxyzXYZ";
    static constexpr std::u32string_view more = U"abcdefghijklmnopqrstuvwxyz0123456789_'";
    Text name(1, first[pick(first.size())]);
    std::size_t length = 1 + pick(pick(3) == 0 ? 10 : 4);
    while (name.size() < length) name += pick(100) == 0 ? U'\u00E9' : more[pick(more.size())];
    word(name);
  }
  void integer() {
    Text digits = asciiText(std::to_string(pick(pick(4) == 0 ? 100000 : 100)));
    word(digits);
  }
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
        word(U"[");
        integer();
        word(U"]");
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
        word(U"=");
        expression();
    }
  }
  void tavBlock(int depth) {
    line(depth);
    std::size_t kind = depth < 3 ? pick(6) : 5;
    if (kind == 0) {
      word(U"if");
      expression();
      word(U"then");
      tavBlock(depth + 1);
      line(depth);
      word(U"else");
      tavBlock(depth + 1);
      line(depth);
      word(U"fi");
      expression();
    } else if (kind == 1) {
      word(U"from");
      expression();
      word(U"do");
      tavBlock(depth + 1);
      line(depth);
      word(U"loop");
      tavBlock(depth + 1);
      line(depth);
      word(U"until");
      expression();
    } else {
      step();
    }
  }
  void label() {
    word(U"l");
    integer();
  }
  void ikBlock() {
    label();
    put(U": ");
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
class PieceSource : public TextStream::ChunkSource {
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

// A chain of 64K-character chunks pulled on demand.
void BM_LexChunks(benchmark::State& state) {
  const Program& p = program();
  std::size_t count = 0;
  for (auto _ : state) {
    count = countTokens(LexTAVIK::tokens(
        TextStream::chunksFrom(std::make_shared<PieceSource>(p.text, std::size_t{1} << 16))));
    benchmark::DoNotOptimize(count);
  }
  report(state, count);
}
BENCHMARK(BM_LexChunks)->Unit(benchmark::kMillisecond)->MinTime(3);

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
        TextStream::chunksFrom(std::make_shared<PieceSource>(p.text, std::size_t{1} << 16)));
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
