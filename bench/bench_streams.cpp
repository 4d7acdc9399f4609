// Reading and decoding through the lazy reader, and encoding and writing through the line
// writer, each beside plain read()/write() of the same bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "TextStream.hpp"

using tavik::asciiText;
using tavik::Text;

namespace {

constexpr std::size_t kTotalBytes = 200u * 1024 * 1024;

// The text: a cycle of 1000 lines of words repeated to 200 MB, written once to a file in a
// temporary directory. In the typical text one line in 16 holds words with two-, three- and
// four-byte characters; in the mixed text every line does, about one word in five.
enum Corpus { kTypical = 0, kMixed = 1 };

// Owns one corpus in three forms: the lines as text, one encoded cycle of them in memory, and a
// file that repeats the cycle. The readers use the file and the writers the cycle or its lines, so
// all four benchmarks handle the same content and can report the same totalBytes().
class Fixture {
 public:
  explicit Fixture(Corpus corpus) : corpus_(corpus) {
    TextStream::useCodec(TextStream::codecFor("UTF-8"));
    makeCycle();
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the X's inside dir_ itself, so path_ can
    // be built only afterwards.
    dir_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench_streams.XXXXXX";
    if (!mkdtemp(dir_.data())) throw std::runtime_error("mkdtemp");
    path_ = dir_ + "/input.txt";
    writeFile();
  }
  ~Fixture() {
    // The file goes first, since rmdir removes only an empty directory.
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }

  const std::string& path() const { return path_; }
  const std::vector<Text>& lines() const { return lines_; }
  const std::string& cycleBytes() const { return cycleBytes_; }
  // Rounds down to whole cycles, so totalBytes() may fall short of kTotalBytes by less than one
  // cycle. Rates must use totalBytes().
  std::size_t cycles() const { return kTotalBytes / cycleBytes_.size(); }
  std::size_t totalBytes() const { return cycles() * cycleBytes_.size(); }

 private:
  void makeCycle() {
    const Text ascii[] = {U"from",  U"x",     U":=", U"y", U"+",    U"42",      U"loop", U"push",
                          U"stack", U"until", U"(",  U")", U"goto", U"label_7", U"exit", U";"};
    const Text other[] = {U"h\u00e9llo", U"w\u00f6rld", U"\u4e2d\u6587", U"\U0001F600"};
    unsigned seed = 7;
    for (int line = 0; line < 1000; ++line) {
      bool mixedLine = corpus_ == kMixed || line % 16 == 0;
      Text text;
      // Between 5 and 24 words, from the seed the previous line left; the first line has 5 + 7 =
      // 12. The seed never depends on the corpus, so both corpora have the same line lengths and
      // picks.
      int length = 5 + static_cast<int>(seed % 20);
      for (int w = 0; w < length; ++w) {
        seed = seed * 1103515245u + 12345u;
        unsigned pick = (seed >> 16) % 20;
        if (w > 0) text += U' ';
        text += mixedLine && pick >= 16 ? other[pick - 16] : ascii[pick % 16];
      }
      lines_.push_back(text);
      // lines_ holds the line without its line break, the bytes include it.
      cycleBytes_ += *TextStream::encodeKeepingBytes(text + U"\n");
    }
  }

  void writeFile() {
    int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) throw std::runtime_error("open");
    for (std::size_t i = 0; i < cycles(); ++i) {
      // A short write counts as a failure too; the cast keeps the comparison signed, so -1 is seen
      // as an error.
      if (write(fd, cycleBytes_.data(), cycleBytes_.size()) !=
          static_cast<ssize_t>(cycleBytes_.size())) {
        throw std::runtime_error("write");
      }
    }
    close(fd);
  }

  Corpus corpus_;
  std::vector<Text> lines_;
  std::string cycleBytes_;
  std::string dir_;
  std::string path_;
};

const Fixture& fixture(const benchmark::State& state) {
  // Each corpus is built on first use and lives until the program exits, when its destructor
  // removes the file. Callers fetch it before their timed loop, which keeps the building out of
  // the measurement.
  if (state.range(0) == kTypical) {
    static Fixture typical(kTypical);
    return typical;
  }
  static Fixture mixed(kMixed);
  return mixed;
}

void BM_ReadPlain(benchmark::State& state) {
  const Fixture& f = fixture(state);
  std::vector<char> block(TextStream::kReadBlockSize);
  for (auto _ : state) {
    int fd = open(f.path().c_str(), O_RDONLY);
    std::size_t total = 0;
    // Ends at 0, the end of the file, and also at -1.
    for (ssize_t got; (got = read(fd, block.data(), block.size())) > 0;) total += got;
    close(fd);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.totalBytes()));
}
BENCHMARK(BM_ReadPlain)->Arg(kTypical)->Arg(kMixed)->Unit(benchmark::kMillisecond);

void BM_ReadLazy(benchmark::State& state) {
  const Fixture& f = fixture(state);
  const Text name = asciiText(f.path());
  for (auto _ : state) {
    std::size_t chars = 0;
    // Keeps a pointer to the current chunk only, and asks for the next one after counting this
    // one.
    for (TextChunks::ChunkPtr chunk = TextStream::openFile(name); chunk; chunk = chunk->next()) {
      chars += chunk->chars().size();
    }
    benchmark::DoNotOptimize(chars);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.totalBytes()));
}
BENCHMARK(BM_ReadLazy)->Arg(kTypical)->Arg(kMixed)->Unit(benchmark::kMillisecond);

void BM_WritePlain(benchmark::State& state) {
  const Fixture& f = fixture(state);
  int fd = open("/dev/null", O_WRONLY);
  const std::string& bytes = f.cycleBytes();
  for (auto _ : state) {
    for (std::size_t i = 0; i < f.cycles(); ++i) {
      // Every cycle ends with a shorter piece unless the block size divides it: 2500 bytes in
      // blocks of 1000 go out as 1000, 1000 and 500.
      for (std::size_t at = 0; at < bytes.size(); at += TextStream::kOutputBlockSize) {
        std::size_t size = std::min(TextStream::kOutputBlockSize, bytes.size() - at);
        benchmark::DoNotOptimize(write(fd, bytes.data() + at, size));
      }
    }
  }
  close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.totalBytes()));
}
BENCHMARK(BM_WritePlain)->Arg(kTypical)->Arg(kMixed)->Unit(benchmark::kMillisecond);

void BM_WriteLines(benchmark::State& state) {
  const Fixture& f = fixture(state);
  int fd = open("/dev/null", O_WRONLY);
  for (auto _ : state) {
    TextStream::ByteSink sink(fd, U"<stdout>", TextStream::ByteSink::Buffering::Block);
    TextStream::LineWriter writer(sink, TextStream::localeCodec().encoder(), false);
    for (std::size_t i = 0; i < f.cycles(); ++i) {
      for (const Text& line : f.lines()) writer.writeLine(line);
    }
    // Inside the timed loop, so that output still buffered after the last line is part of the
    // measured work.
    sink.flush();
  }
  close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.totalBytes()));
}
BENCHMARK(BM_WriteLines)->Arg(kTypical)->Arg(kMixed)->Unit(benchmark::kMillisecond);

}  // namespace
