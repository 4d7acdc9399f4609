// The memory of a parse over a lazy token list: a list handed over whole lets the parse free the
// cells behind it, checked in a child process under a lowered address-space limit.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <memory>
#include <new>
#include <string>

#include "ParTAVIK.hpp"
#include "ProcessSupport.hpp"
#include "TextChunks.hpp"

using tavik::Text;

namespace {

// An Ik program of `blocks` blocks of eleven tokens each, handed out a piece at a time.
class RepeatedBlocks : public TextChunks::ChunkSource {
 public:
  explicit RepeatedBlocks(std::size_t blocks) : left_(blocks) {}
  bool pull(Text& out) override {
    if (left_ == 0) return false;
    for (int i = 0; i < 2048 && left_ > 0; ++i, --left_) out += U"l 1 : from l 2 goto l 3 ;\n";
    return true;
  }

 private:
  std::size_t left_;
};

std::size_t addressSpaceBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

enum class Holder { OnlyTheParse, TheCallerToo };

// The exit status of a child that parses the program under a limit of its present address space
// and `mebibytes` more: 0 when the parse succeeds, 2 when memory runs out.
int parseInChild(std::size_t blocks, std::size_t mebibytes, Holder holder) {
  pid_t child = fork();
  if (child == 0) {
    std::size_t limit = addressSpaceBytes() + (mebibytes << 20);
    rlimit lowered{limit, limit};
    if (setrlimit(RLIMIT_AS, &lowered) != 0) _exit(3);
    try {
      auto input = TextChunks::chunksFrom(std::make_shared<RepeatedBlocks>(blocks));
      bool ok = false;
      if (holder == Holder::OnlyTheParse) {
        ok = ParTAVIK::pIk(ParTAVIK::myLexer(input)).isOk();
      } else {
        LexTAVIK::TokenList held = ParTAVIK::myLexer(input);
        ok = ParTAVIK::pIk(held).isOk();
      }
      _exit(ok ? 0 : 1);
    } catch (const std::bad_alloc&) {
      _exit(2);
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// 400,000 blocks are 4.4 million tokens: their tree takes about 70 MiB, their cells held
// together about 270 MiB. Under a limit of 160 MiB more, the parse of a list that only the parse
// holds succeeds, and the same parse of a list the caller holds too runs out of memory; the trees
// built so far are then freed as the failure unwinds, which takes no memory.
TEST(ParTAVIKMemory, AListHandedOverIsFreedBehindTheParse) {
  if (process_support::kSanitized)
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit";
  constexpr std::size_t blocks = 400'000;
  EXPECT_EQ(parseInChild(blocks, 160, Holder::OnlyTheParse), 0);
  EXPECT_EQ(parseInChild(blocks, 160, Holder::TheCallerToo), 2);
}

}  // namespace
