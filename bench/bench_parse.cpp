// Parse throughput (tokens per second) of pTAV and pIk on 10 MB programs held in memory: over a
// token list already scanned (the parser alone) and from the text (scanner and parser).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <array>
#include <cstddef>
#include <string>

#include "ParTAVIK.hpp"

using tavik::asciiText;
using tavik::Text;

namespace {

constexpr std::size_t programSize = 10 * 1000 * 1000;

// Repeats the units in turn until the text reaches the size; the result is one phrase.
Text program(const std::string& prefix, std::initializer_list<const char*> units) {
  std::string text = prefix;
  while (text.size() < programSize) {
    for (const char* unit : units) text += unit;
  }
  return asciiText(text);
}

const Text& tavProgram() {
  static const Text text =
      program("", {"x + = 1\n", "if x < 10 then y - = x * 2 else push x s fi x + 1\n",
                   "from i = 0 do skip loop a [ i ] + = b [ i - 1 ] until i >= n\n", "pop v s\n",
                   "total ^ = top s + empty s\n"});
  return text;
}

const Text& ikProgram() {
  static const Text text = program(
      "", {"l 1 : entry x + = 1 goto l 2 ;\n", "l 2 : from l 1 if x < 10 goto l 1 else l 3 ;\n",
           "l 3 : fi x = 10 from l 2 else l 2 a [ x ] - = 7 exit ;\n"});
  return text;
}

std::size_t countTokens(const ParTAVIK::TokenList& tokens) {
  std::size_t count = 0;
  for (auto it = tokens.begin(); it != tokens.end(); ++it) ++count;
  return count;
}

// Frees a parse result outside the timed region, together with the allocator's deferred work on
// the freed nodes, so that it does not land in the next parse.
template <class Result>
void freeUntimed(benchmark::State& state, Result& result) {
  state.PauseTiming();
  { auto freed = std::move(result); }
  malloc_trim(0);
  state.ResumeTiming();
}

template <class Entry>
void parseScanned(benchmark::State& state, const Text& text, Entry entry) {
  ParTAVIK::TokenList tokens = ParTAVIK::myLexer(text);
  std::size_t count = countTokens(tokens);  // scans the whole list once
  for (auto _ : state) {
    auto result = entry(tokens);
    if (!result.isOk()) state.SkipWithError("parse failed");
    freeUntimed(state, result);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

template <class Entry>
void scanAndParse(benchmark::State& state, const Text& text, Entry entry) {
  std::size_t count = countTokens(ParTAVIK::myLexer(text));
  for (auto _ : state) {
    auto result = entry(ParTAVIK::myLexer(text));
    if (!result.isOk()) state.SkipWithError("parse failed");
    freeUntimed(state, result);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ParseScannedTAV(benchmark::State& state) {
  parseScanned(state, tavProgram(), ParTAVIK::pTAV);
}
void BM_ParseScannedIk(benchmark::State& state) { parseScanned(state, ikProgram(), ParTAVIK::pIk); }
void BM_ScanAndParseTAV(benchmark::State& state) {
  scanAndParse(state, tavProgram(), ParTAVIK::pTAV);
}
void BM_ScanAndParseIk(benchmark::State& state) { scanAndParse(state, ikProgram(), ParTAVIK::pIk); }

BENCHMARK(BM_ParseScannedTAV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseScannedIk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanAndParseTAV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanAndParseIk)->Unit(benchmark::kMillisecond);

}  // namespace
