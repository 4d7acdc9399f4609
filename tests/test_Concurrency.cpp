// The library under threads: token lists of one text scanned in parallel, tokens and trees
// shared by threads, parses in parallel, and nodes freed in other threads than the ones that made
// them. scripts/test also runs these under
// ThreadSanitizer, which reports any data race among them.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <functional>
#include <latch>
#include <memory>
#include <optional>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "ParTAVIK.hpp"
#include "PrintTAVIK.hpp"
#include "ProcessSupport.hpp"

using tavik::asciiText;
using tavik::Text;

namespace {

using namespace AbsTAVIK;

constexpr int threadCount = 4;

// Runs `work(i)` in threads 0 .. threadCount - 1, all released at once.
void inThreads(const std::function<void(int)>& work) {
  std::latch start(threadCount);
  std::vector<std::thread> threads;
  for (int i = 0; i < threadCount; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      work(i);
    });
  }
  for (std::thread& thread : threads) thread.join();
}

// An Ik program of `count` blocks, each `l n : from l n+1 x + = 1 goto l n+1 ;` (14 tokens).
std::string ikProgram(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    std::string next = std::to_string(i + 1);
    text += "l " + std::to_string(i) + " : from l " + next + " x + = 1 goto l " + next + " ;\n";
  }
  return text;
}

// The tree of an Ik program, held by nothing else.
Ik parseIk(const Text& text) { return ParTAVIK::pIk(ParTAVIK::myLexer(text)).value(); }

// ---------------------------------------------------------------------------------------------
// Token lists and tokens

std::vector<LexTAVIK::Token> tokensOf(const LexTAVIK::TokenList& list) {
  std::vector<LexTAVIK::Token> tokens;
  for (const LexTAVIK::Token& token : list) tokens.push_back(token);
  return tokens;
}

// Each thread scans a list of its own over one text, then takes the tokens another thread copied
// out of its list, compares them with its own and drops them: the tokens share their texts across
// threads, and the last reference to a text may go in any of them.
TEST(TokenListsOfOneText, ScannedTogetherAndTheirTokensShared) {
  const Text text = asciiText(ikProgram(4000) + "x # y");
  const std::vector<LexTAVIK::Token> expected = tokensOf(ParTAVIK::myLexer(text));
  ASSERT_EQ(expected.size(), 4000u * 14 + 2);

  std::vector<std::vector<LexTAVIK::Token>> scanned(threadCount);
  inThreads([&](int i) { scanned[i] = tokensOf(ParTAVIK::myLexer(text)); });
  std::vector<int> agree(threadCount, 0);
  inThreads([&](int i) {
    std::vector<LexTAVIK::Token> theirs = std::move(scanned[(i + 1) % threadCount]);
    agree[i] = theirs == expected;
  });
  for (int i = 0; i < threadCount; ++i) EXPECT_TRUE(agree[i]) << "thread " << i;
}

// A list partly walked in one thread and handed whole to another, which walks it to its end.
TEST(TokenListsOfOneText, HandedToAnotherThread) {
  const Text text = asciiText(ikProgram(4000));
  const std::vector<LexTAVIK::Token> expected = tokensOf(ParTAVIK::myLexer(text));
  LexTAVIK::TokenList list = ParTAVIK::myLexer(text);
  std::vector<LexTAVIK::Token> seen;
  for (int i = 0; i < 1000; ++i, list.pop()) seen.push_back(list.front());
  std::thread([&] {
    for (const LexTAVIK::Token& token : list) seen.push_back(token);
    list = LexTAVIK::TokenList();  // its cells freed in this thread
  }).join();
  EXPECT_TRUE(seen == expected);
}

// ---------------------------------------------------------------------------------------------
// Trees

// One tree shown, printed, compared and copied by several threads, its last reference dropped in
// whichever thread is last; and a parse of its own in each thread.
TEST(SharedTrees, ShowPrintCompareAndDropTogether) {
  Text text = asciiText(ikProgram(2000));
  std::optional<Ik> tree = parseIk(text);
  const std::string shown = show(*tree);
  const Text printed = PrintTAVIK::printTree(*tree);

  std::vector<Ik> copies(threadCount, *tree);
  tree.reset();
  std::vector<int> agree(threadCount, 0);  // not vector<bool>, whose elements share words
  inThreads([&](int i) {
    Ik mine = std::move(copies[i]);
    Ik parsed = parseIk(text);
    agree[i] = show(mine) == shown && PrintTAVIK::printTree(mine) == printed && mine == parsed &&
               compare(mine, parsed) == 0 && show(parsed) == shown;
  });
  for (int i = 0; i < threadCount; ++i) EXPECT_TRUE(agree[i]) << "thread " << i;
}

// ---------------------------------------------------------------------------------------------
// Nodes freed in other threads

// A thread that lives on and drops each tree it is handed before drop returns.
class DroppingThread {
 public:
  void drop(Ik tree) {
    slot_ = std::move(tree);
    handed_.release();
    dropped_.acquire();
  }
  ~DroppingThread() {
    stop_ = true;
    handed_.release();
  }

 private:
  void run() {
    for (;;) {
      handed_.acquire();
      if (stop_) return;
      slot_.reset();
      dropped_.release();
    }
  }

  std::optional<Ik> slot_;
  bool stop_ = false;
  std::binary_semaphore handed_{0};
  std::binary_semaphore dropped_{0};
  std::jthread thread_{[this] { run(); }};  // last: joined before the rest is destroyed
};

std::size_t addressSpaceBytes() {
  std::size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Whether `rounds` runs of the round that `prepare` makes succeed in a child whose address space
// may grow by no more than `headroom` bytes after the first.
bool roundsWithinHeadroom(int rounds, std::size_t headroom,
                          const std::function<std::function<void()>()>& prepare) {
  pid_t child = fork();
  if (child == 0) {
    try {
      std::function<void()> round = prepare();
      round();
      rlimit limit{};
      limit.rlim_cur = limit.rlim_max = addressSpaceBytes() + headroom;
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
      for (int i = 1; i < rounds; ++i) round();
    } catch (...) {
      _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

using Drop = std::function<void(Ik)>;
struct DropCase {
  const char* name;
  std::function<Drop()> dropper;
  friend void PrintTo(const DropCase& c, std::ostream* out) { *out << c.name; }
};

class NodesFreedElsewhere : public testing::TestWithParam<DropCase> {};

// A tree of 20,000 blocks (about 10 MB of nodes) made in the main thread and dropped in another
// thread, 40 times: the freed nodes serve the next trees, so the child needs no more room than a
// few trees' worth, whether the dropping thread ends after each drop or lives on.
TEST_P(NodesFreedElsewhere, ServeTheNextTrees) {
  if (process_support::kSanitized)
    GTEST_SKIP() << "the sanitizers' allocators do not run under a memory limit";
  const Text text = asciiText(ikProgram(20000));
  EXPECT_TRUE(roundsWithinHeadroom(40, 64 << 20, [&]() -> std::function<void()> {
    return [&text, drop = GetParam().dropper()] { drop(parseIk(text)); };
  }));
}

INSTANTIATE_TEST_SUITE_P(
    Droppers, NodesFreedElsewhere,
    testing::Values(DropCase{"ThreadThatEnds",
                             []() -> Drop {
                               return [](Ik tree) {
                                 std::thread([&] { Ik dropped = std::move(tree); }).join();
                               };
                             }},
                    DropCase{"ThreadThatLivesOn",
                             []() -> Drop {
                               auto thread = std::make_shared<DroppingThread>();
                               return [thread](Ik tree) { thread->drop(std::move(tree)); };
                             }}),
    [](const testing::TestParamInfo<DropCase>& info) { return info.param.name; });

}  // namespace
