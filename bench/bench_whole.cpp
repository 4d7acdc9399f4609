// The whole way from a file to a tree and back out, as run_entry runs it, in stages: reading and
// decoding the file, lexing, parsing, the show walk, writing the show form through the line
// writer, destroying the tree and the token list, and all of it in one. The inputs are programs of
// ProgramGen written to temporary files: a 17 MB Ik flowchart (pIk) and a 14 MB TAV program (pTAV).
//
// Each stage's input is made outside the timed region; what a stage leaves behind (a token list,
// a tree) is destroyed outside it too, and timed in the destroy stages. Lex's heap_MiB is the heap
// the scanned list holds (tree nodes come from a pool that keeps its cells, so the heap does not
// show a tree's size).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "AbsTAVIK.hpp"
#include "LexTAVIK.hpp"
#include "LineSinks.hpp"
#include "ParTAVIK.hpp"
#include "ProgramGen.hpp"
#include "TextStream.hpp"
#include "TokenList.hpp"

using tavik::asciiText;
using tavik::Text;

namespace {

using LexTAVIK::TokenList;
using TextChunks::ChunkPtr;
using TextStream::LineSink;
using TextStream::LineWriter;

template <class T>
using Entry = ErrM::Err<T> (*)(TokenList);

// The characters of a chain, read through to its end while `head` holds it.
std::size_t charsOf(const ChunkPtr& head) {
  std::size_t chars = 0;
  for (const TextChunks::Chunk* at = head.get(); at; at = at->next().get()) {
    chars += at->chars().size();
  }
  return chars;
}

// The elements of a list, scanned through to its end while `head` holds it.
std::size_t countTokens(const TokenList& head) {
  std::size_t count = 0;
  for (auto it = head.begin(); it != head.end(); ++it) ++count;
  return count;
}

// Heap in use: the allocator's arenas and its mapped blocks.
std::size_t heapInUse() {
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// A generated program in a temporary file, removed at exit, and the stages' inputs made from it
// on first demand.
template <class T>
class Input {
 public:
  Input(ProgramGen::Kind kind, std::size_t bytes, Entry<T> entry) : entry_(entry) {
    std::string text = ProgramGen::program(kind, bytes, 3);
    bytes_ = text.size();
    std::string pattern = (std::filesystem::temp_directory_path() / "bench_whole.XXXXXX").string();
    int fd = mkstemp(pattern.data());
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        close(fd) != 0) {
      std::perror("bench_whole: writing the input");
      std::exit(1);
    }
    path_ = pattern;
    name_ = TextStream::decodeKeepingBytes(path_);
  }
  ~Input() { std::remove(path_.c_str()); }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  std::size_t bytes() const { return bytes_; }
  Entry<T> entry() const { return entry_; }
  ChunkPtr open() const { return TextStream::openFile(name_); }

  // The whole text read, held as one chain.
  const ChunkPtr& text() {
    if (!text_) {
      text_ = open();
      charsOf(text_);
    }
    return text_;
  }
  // The whole token list scanned, held from its head.
  const TokenList& tokens() {
    if (!tokens_) tokens_ = scanned(text());
    return *tokens_;
  }
  const T& tree() {
    if (!tree_) tree_ = parsed(tokens());
    return tree_->value();
  }

  static TokenList scanned(const ChunkPtr& text) {
    TokenList tokens = ParTAVIK::myLexer(text);
    countTokens(tokens);
    return tokens;
  }
  ErrM::Err<T> parsed(const TokenList& tokens) const {
    ErrM::Err<T> result = entry_(tokens);
    if (!result.isOk()) {
      std::fputs("bench_whole: the generated program does not parse\n", stderr);
      std::exit(1);
    }
    return result;
  }

 private:
  Entry<T> entry_;
  std::size_t bytes_;
  std::string path_;
  Text name_;
  ChunkPtr text_;
  std::optional<TokenList> tokens_;
  std::optional<ErrM::Err<T>> tree_;
};

// Counts what a show walk writes.
class CountingSink final : public ShowForm::Sink {
 public:
  void put(std::string_view ascii) override { count += ascii.size(); }
  using Sink::put;
  std::size_t count = 0;
};

// The show form of a tree as one line through a line writer into /dev/null, block-buffered as
// standard output is when it is not a terminal.
template <class T>
void writeShowForm(const T& tree) {
  static const int nullFd = open("/dev/null", O_WRONLY);
  TextStream::ByteSink sink(nullFd, asciiText("/dev/null"), TextStream::ByteSink::Buffering::Block);
  LineWriter line(sink, TextStream::localeCodec().encoder(), false);
  line.writeLine([&](LineWriter& out) {
    LineSink lineSink(out);
    AbsTAVIK::shows(lineSink, tree, 0);
  });
  sink.flush();
}

template <class Value>
void destroyUntimed(benchmark::State& state, Value& value) {
  state.PauseTiming();
  value.reset();
  state.ResumeTiming();
}

template <class T>
void readDecode(benchmark::State& state, Input<T>& input) {
  std::size_t chars = 0;
  for (auto _ : state) {
    chars = 0;
    for (ChunkPtr at = input.open(); at; at = at->next()) chars += at->chars().size();
  }
  state.counters["chars"] = static_cast<double>(chars);
}

template <class T>
void lex(benchmark::State& state, Input<T>& input) {
  const ChunkPtr& text = input.text();
  std::size_t before = heapInUse(), held = 0, count = 0;
  for (auto _ : state) {
    auto tokens = std::make_unique<TokenList>(ParTAVIK::myLexer(text));
    count = countTokens(*tokens);
    held = heapInUse() - before;
    destroyUntimed(state, tokens);
  }
  state.counters["tokens"] = static_cast<double>(count);
  state.counters["heap_MiB"] = static_cast<double>(held) / (1 << 20);
}

template <class T>
void parse(benchmark::State& state, Input<T>& input) {
  const TokenList& tokens = input.tokens();
  for (auto _ : state) {
    auto result = std::make_unique<ErrM::Err<T>>(input.entry()(tokens));
    destroyUntimed(state, result);
  }
}

template <class T>
void show(benchmark::State& state, Input<T>& input) {
  const T& tree = input.tree();
  std::size_t written = 0;
  for (auto _ : state) {
    CountingSink sink;
    AbsTAVIK::shows(sink, tree, 0);
    written = sink.count;
  }
  state.counters["show_bytes"] = static_cast<double>(written);
}

template <class T>
void print(benchmark::State& state, Input<T>& input) {
  const T& tree = input.tree();
  for (auto _ : state) writeShowForm(tree);
}

template <class T>
void destroyTree(benchmark::State& state, Input<T>& input) {
  const TokenList& tokens = input.tokens();
  for (auto _ : state) {
    state.PauseTiming();
    auto result = std::make_unique<ErrM::Err<T>>(input.parsed(tokens));
    state.ResumeTiming();
    result.reset();
  }
}

template <class T>
void destroyTokens(benchmark::State& state, Input<T>& input) {
  const ChunkPtr& text = input.text();
  for (auto _ : state) {
    state.PauseTiming();
    auto tokens = std::make_unique<TokenList>(Input<T>::scanned(text));
    state.ResumeTiming();
    tokens.reset();
  }
}

// All of it: the file read as it is demanded, the token list held only by the call of the entry,
// the show form written, the tree destroyed.
template <class T>
void whole(benchmark::State& state, Input<T>& input) {
  for (auto _ : state) {
    auto result = std::make_unique<ErrM::Err<T>>(input.entry()(ParTAVIK::myLexer(input.open())));
    writeShowForm(result->value());
    result.reset();
  }
}

template <class T>
using Stage = void (*)(benchmark::State&, Input<T>&);

template <class T>
void registerStages(const std::string& entryName, Input<T>& (*input)()) {
  const std::pair<const char*, Stage<T>> stages[] = {{"ReadDecode", readDecode<T>},
                                                     {"Lex", lex<T>},
                                                     {"Parse", parse<T>},
                                                     {"Show", show<T>},
                                                     {"Print", print<T>},
                                                     {"DestroyTree", destroyTree<T>},
                                                     {"DestroyTokens", destroyTokens<T>},
                                                     {"Whole", whole<T>}};
  for (const auto& [name, stage] : stages) {
    benchmark::RegisterBenchmark(
        (std::string(name) + "/" + entryName).c_str(),
        [input, stage = stage](benchmark::State& state) {
          Input<T>& in = input();
          stage(state, in);
          state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.bytes()));
        })
        ->Unit(benchmark::kMillisecond);
  }
}

Input<AbsTAVIK::Ik>& ikInput() {
  static Input<AbsTAVIK::Ik> input(ProgramGen::Kind::Ik, 17'000'000, ParTAVIK::pIk);
  return input;
}
Input<AbsTAVIK::TAV>& tavInput() {
  static Input<AbsTAVIK::TAV> input(ProgramGen::Kind::TAV, 14'000'000, ParTAVIK::pTAV);
  return input;
}

const bool registered = [] {
  registerStages("pIk", ikInput);
  registerStages("pTAV", tavInput);
  return true;
}();

}  // namespace
