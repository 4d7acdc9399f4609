// The stream layer seen from outside: a small program on it (streams_probe) run with real files,
// pipes, a pseudo-terminal, signals and locales; exact bytes of standard output and standard
// error, and the exit status.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "ProcessSupport.hpp"
#include "TextStream.hpp"

namespace {

// Must stand above `report`, which is built from it: objects of one source file are initialised in
// the order they are defined.
const std::string kName = "streams_probe";

using namespace process_support;
using TextStream::kOutputBlockSize;

// The probe, started under a name with a directory part unless the case names one.
Spawn probe(Spawn how) {
  // An empty argv0 counts as not given, so a case cannot start the probe under an empty name; the
  // name cases below get one with a trailing slash instead.
  if (how.argv0.empty()) how.argv0 = "/some/dir/" + kName;
  return how;
}
pid_t spawn(const Spawn& how, int in, int out, int err) {
  return process_support::spawn(builtProgram("tests/streams_probe"), probe(how), in, out, err);
}
Outcome run(const Spawn& how, const std::string& input = "", OutputTo to = OutputTo::Pipe) {
  return process_support::run(builtProgram("tests/streams_probe"), probe(how), input, to);
}

// Builds the whole expected text of standard error from a description. It carries kName without
// the directory part of the default argv0, so each use also checks that the probe strips it.
const FailureLine report{kName};

// The signal check keeps a run that was killed from passing on matching output. Tests that expect
// a signal compare the fields themselves.
void expectOutcome(const Outcome& got, const std::string& out, const std::string& err, int status) {
  EXPECT_EQ(got.out, out);
  EXPECT_EQ(got.err, err);
  EXPECT_EQ(got.status, status);
  EXPECT_EQ(got.signal, 0);
}

class TextStreamProcess : public testing::Test {
 protected:
  // A new fixture is made for each test, so files do not carry over between tests; within one
  // test, reusing a name such as "input" is deliberate.
  TempDir dir;
};

TEST_F(TextStreamProcess, StatusesAndTheFinalFlush) {
  expectOutcome(run({{"status", "0"}}), "status 0\n", "", 0);
  expectOutcome(run({{"status", "1"}}), "status 1\n", "", 1);
  // 3000 lines of 15 bytes make 45000 bytes, and all of them must arrive although the run ends
  // with status 1.
  expectOutcome(
      run({{"lines", "3000", "1"}}),
      [] {
        std::string all;
        for (int i = 0; i < 3000; ++i) all += "a line of text\n";
        return all;
      }(),
      "", 1);
}

TEST_F(TextStreamProcess, OpenFailureReports) {
  // A regular file used as a directory makes the last case fail with "Not a directory" rather than
  // with a missing file.
  std::string file = dir.file("file", "x");
  struct Case {
    std::string path;
    std::string description;
  };
  const Case cases[] = {
      {dir.path() + "/missing",
       dir.path() + "/missing: openFile: does not exist (No such file or directory)"},
      {"", ": openFile: does not exist (No such file or directory)"},
      {dir.path(), dir.path() + ": openFile: inappropriate type (is a directory)"},
      {file + "/x", file + "/x: openFile: inappropriate type (Not a directory)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // cat writes the path as a line of its own before it opens the file, so that line is expected
    // even when opening fails; for the empty path it is a bare newline.
    expectOutcome(run({{"cat", c.path}}), c.path + "\n", report(c.description), 1);
  }
}

struct DecodeCase {
  const char* what;
  std::string bytes;
  std::string copied;  // the lines written before the failure
  bool fails;
};

// The literals are split after \xff because a hex escape takes in every hex digit that follows,
// here the letters of "ab" and "ef". The valid case shows that carriage returns and a byte order
// mark pass through, and that a last line without a newline gains one.
const DecodeCase kDecodeCases[] = {
    {"valid", "x\xc3\xa9\r\n\xef\xbb\xbfy\n\nlast", "x\xc3\xa9\r\n\xef\xbb\xbfy\n\nlast\n", false},
    {"invalid at the start",
     "\xff"
     "ab\n",
     "", true},
    {"invalid in the middle",
     "ab\ncd\xff"
     "ef\n",
     "ab\n", true},
    {"cut off at the end", "ab\n\xe2\x82", "ab\n", true},
};

TEST_F(TextStreamProcess, DecodingFailuresSurfaceWhereTheyLie) {
  for (const DecodeCase& c : kDecodeCases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.file("input", c.bytes);
    // Starts at the colon so that the same text can follow either the path or "<stdin>".
    std::string failure = c.fails ? ": hGetContents: invalid argument (invalid byte sequence)" : "";
    expectOutcome(run({{"cat", path}}), path + "\n" + c.copied,
                  c.fails ? report(path + failure) : "", c.fails ? 1 : 0);
    // The same bytes through standard input: no path line comes first, and the report names
    // <stdin>.
    expectOutcome(run({{"cat"}}, c.bytes), c.copied, c.fails ? report("<stdin>" + failure) : "",
                  c.fails ? 1 : 0);
  }
}

TEST_F(TextStreamProcess, FailureInTheMiddleOfALineDropsWhatGathered) {
  const std::string failure =
      report("<stdin>: hGetContents: invalid argument (invalid byte sequence)");
  expectOutcome(run({{"fail", "10"}}), "", failure, 1);
  // The amount is exact: with 10 nothing of the unfinished line comes out, with 3000 the first
  // 2047 characters do and the rest is lost. A change in how much is gathered before being handed
  // on shows up here.
  expectOutcome(run({{"fail", "3000"}}), std::string(2047, 'x'), failure, 1);
}

TEST_F(TextStreamProcess, UnencodableFileNameEndsTheProgramWhileItsLineIsWritten) {
  std::string path = dir.file("\xff", "inside\n");
  const std::string failure =
      report("<stdout>: commitBuffer: invalid argument (invalid character)");
  // The path ends in the byte \xff, which is cut from the expectation: everything before the
  // character that cannot be encoded is written, then the program ends without the newline or the
  // file's contents.
  expectOutcome(run({{"cat", path}}), path.substr(0, path.size() - 1), failure, 1);
  expectOutcome(run({{"echo", "\xff"}}), "", failure, 1);
  expectOutcome(run({{"echo", "ok", "ab\xff", "never"}}), "ok\nab", failure, 1);
  // The kept byte names the file.
  expectOutcome(run({{"read", path}}), "inside\n", "", 0);
}

// The first two runs both ask for status 1 and differ in the amount written: 100000 lines are
// 1500000 bytes and meet the closed pipe on the way, while the 9 bytes of "status 1" wait for the
// final flush. Neither reports anything on standard error.
TEST_F(TextStreamProcess, BrokenPipe) {
  // Met during the run: status 0, whatever the outcome would have been.
  expectOutcome(run({{"lines", "100000", "1"}}, "", OutputTo::BrokenPipe), "", "", 0);
  // Met only by the final flush: the status of the outcome.
  expectOutcome(run({{"status", "1"}}, "", OutputTo::BrokenPipe), "", "", 1);
  expectOutcome(run({{"status", "0"}}, "", OutputTo::BrokenPipe), "", "", 0);
}

TEST_F(TextStreamProcess, ProgramNameIsAfterTheLastSlash) {
  const std::pair<std::string, std::string> cases[] = {
      {"/some/dir/streams_probe", "streams_probe"},
      {"probe", "probe"},
      {"a/b/", ""},
  };
  for (const auto& [argv0, name] : cases) {
    Spawn how{{"name"}};
    how.argv0 = argv0;
    expectOutcome(run(how), name + "\n", "", 0);
  }
  Spawn how{{"cat", ""}};
  how.argv0 = "x/";
  // Written out because `report` carries kName. The program name is empty here and so is the path,
  // which leaves two colons in a row.
  EXPECT_EQ(run(how).err, ": : openFile: does not exist (No such file or directory)\n");
}

TEST_F(TextStreamProcess, CodecComesFromTheCharacterTypeLocale) {
  // LC_ALL goes before LC_CTYPE, which goes before LANG; LC_MESSAGES has no say in the codec.
  // Without any of them the expectation is that of the C locale, whose codeset glibc calls
  // ANSI_X3.4-1968.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"LC_ALL=C.UTF-8"}, "UTF-8"},
      {{"LANG=C.UTF-8"}, "UTF-8"},
      {{"LC_CTYPE=C.UTF-8", "LC_MESSAGES=C"}, "UTF-8"},
      {{"LC_ALL=C"}, "iconv ANSI_X3.4-1968"},
      {{}, "iconv ANSI_X3.4-1968"},
  };
  for (const auto& [locale, codec] : cases) {
    Spawn how{{"codec"}};
    how.locale = locale;
    expectOutcome(run(how), codec + "\n", "", 0);
  }
}

TEST_F(TextStreamProcess, ArgumentsKeepUndecodableBytes) {
  // A byte that does not decode becomes U+DC00 plus its value, so \xff gives U+DCFF. The cut-off
  // sequence \xe2\x82 gives one such character per byte, while the complete \xc3\xa9 decodes to
  // U+00E9.
  expectOutcome(run({{"argcodes", "\xff", "a\xc3\xa9", "\xe2\x82"}}),
                "U+DCFF \nU+0061 U+00E9 \nU+DCE2 U+DC82 \n", "", 0);
}

TEST_F(TextStreamProcess, AsciiLocaleRejectsOtherBytes) {
  std::string path = dir.file("latin1", "caf\xe9");
  Spawn how{{"cat", path}};
  how.locale = {"LC_ALL=C"};
  expectOutcome(run(how), path + "\n",
                report(path + ": hGetContents: invalid argument (invalid byte sequence)"), 1);
}

// A locale whose codeset only iconv knows, made with localedef from the ISO-8859-1 charmap.
class TextStreamIconvLocale : public TextStreamProcess {
 protected:
  // Runs once for the suite, before any fixture exists, hence the static members. The locale
  // counts as made when its LC_CTYPE file exists; the exit status of localedef is not looked at.
  static void SetUpTestSuite() {
    locales_ = new TempDir;
    std::string target = locales_->path() + "/C.ISO-8859-1";
    // The slash in the target makes localedef write a directory there instead of adding to the
    // system's locales; -c keeps the result despite warnings.
    std::vector<std::string> argv = {"localedef", "-c", "-i", "C", "-f", "ISO-8859-1", target};
    std::vector<char*> argvPointers = pointers(argv);
    pid_t pid;
    if (posix_spawnp(&pid, "localedef", nullptr, nullptr, argvPointers.data(), environ) == 0) {
      int wstatus;
      // The wait has to come before the check for the file, which localedef may still be writing.
      waitpid(pid, &wstatus, 0);
    }
    made_ = std::filesystem::exists(target + "/LC_CTYPE");
  }
  static void TearDownTestSuite() {
    delete locales_;
    locales_ = nullptr;
  }
  // A fatal failure here keeps the test body from running, so a missing locale is a failed test
  // and not a skipped one.
  void SetUp() override { ASSERT_TRUE(made_) << "localedef could not make C.ISO-8859-1"; }

  Spawn latin1(std::vector<std::string> args) const {
    Spawn how{std::move(args)};
    // LOCPATH makes glibc search the temporary directory, and the name in LC_ALL must equal the
    // directory name given to localedef.
    how.locale = {"LOCPATH=" + locales_->path(), "LC_ALL=C.ISO-8859-1"};
    return how;
  }

  static inline TempDir* locales_ = nullptr;
  static inline bool made_ = false;
};

TEST_F(TextStreamIconvLocale, DecodesAndEncodesThroughIconv) {
  expectOutcome(run(latin1({"codec"})), "iconv ISO-8859-1\n", "", 0);
  std::string path = dir.file("latin1", "caf\xe9\xff\n");
  expectOutcome(run(latin1({"codes", path})), "U+0063 U+0061 U+0066 U+00E9 U+00FF U+000A \n", "",
                0);
  expectOutcome(run(latin1({"read", path})), "caf\xe9\xff\n", "", 0);
  // The byte that would be kept as U+DCE9 under UTF-8 is an ordinary character here.
  expectOutcome(run(latin1({"argcodes", "\xe9"})), "U+00E9 \n", "", 0);
  expectOutcome(run(latin1({"chars", "63", "e9"})), "c\xe9\n", "", 0);
  // The arguments are code points in hexadecimal. U+20AC has no place in ISO-8859-1, and the "c"
  // ahead of it is still written.
  expectOutcome(run(latin1({"chars", "63", "20ac"})), "c",
                report("<stdout>: commitBuffer: invalid argument (invalid character)"), 1);
}

TEST_F(TextStreamProcess, InterruptEndsByTheSignalAfterTheFlushes) {
  Pipe in, out, err;
  pid_t pid = spawn({{"wait"}}, in.read, out.write, err.write);
  // The parent gives up its copies of the child's ends, or the reads of out and err would never
  // meet the end of file. It keeps in.write open so that the program goes on waiting for input.
  in.closeRead();
  out.closeWrite();
  err.closeWrite();
  EXPECT_EQ(readUntil(err.read, "waiting\n"), "waiting\n");
  // Standard output is a pipe: block-buffered, nothing has been written yet.
  EXPECT_FALSE(readable(out.read, 100));
  ::kill(pid, SIGINT);
  Outcome outcome = collect(pid, out.read, err.read);
  EXPECT_EQ(outcome.signal, SIGINT);
  EXPECT_EQ(outcome.out, "before\n");
  // Empty because readUntil has already taken "waiting\n" from the pipe; the next test does not
  // read it first and so expects it.
  EXPECT_EQ(outcome.err, "");
}

// Standard output a full pipe that nobody reads. The first interrupt, taken while the program
// waits for input or while it waits to write, flushes: once the reader takes the bytes the
// program ends by the signal. A second interrupt during that flush ends it at once.
TEST_F(TextStreamProcess, InterruptDuringTheFlushEndsAtOnce) {
  if (kSignalsDeferred) GTEST_SKIP() << "the thread sanitizer defers signals";
  const std::string line = "a line of text\n";
  // Division rounded up: with 15-byte lines, a block of 32 bytes would need (32 + 14) / 15 = 3
  // lines.
  const std::size_t linesToFillABlock = (kOutputBlockSize + line.size() - 1) / line.size();
  std::string lines;
  for (std::size_t i = 0; i < linesToFillABlock; ++i) lines += line;
  struct Case {
    const char* what;
    std::vector<std::string> args;
    long waitingIn;       // the system call the first interrupt breaks into
    long descriptor;      // its descriptor
    std::string flushed;  // what the flush writes after the pipe's contents
    std::string err;
  };
  const Case cases[] = {
      {"reading", {"wait"}, SYS_read, 0, "before\n", "waiting\n"},
      // The first block waits to be written; the lines up to it are handed over.
      {"writing", {"lines", "2000"}, SYS_write, 1, lines, ""},
  };
  for (const Case& c : cases) {
    for (bool secondInterrupt : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.what << (secondInterrupt ? ", second interrupt" : ""));
      Pipe in, out, err;
      // The pipe is filled before the program starts, so its first write blocks. The filler is
      // kept because the reader gets it ahead of anything the program writes.
      const std::string filler = out.fill();
      pid_t pid = spawn({c.args}, in.read, out.write, err.write);
      in.closeRead();
      out.closeWrite();
      err.closeWrite();
      // The interrupt must not be sent before the program is blocked in the expected call, or it
      // would test another moment.
      ASSERT_TRUE(waitUntilInSystemCall(pid, c.waitingIn, c.descriptor));
      interruptIntoTheFlush(pid);
      Outcome outcome = secondInterrupt ? interruptAgain(pid, out.read, err.read)
                                        : collect(pid, out.read, err.read);
      EXPECT_EQ(outcome.signal, SIGINT);
      // After a second interrupt only the filler arrives: nothing of the pending flush gets
      // through.
      EXPECT_EQ(outcome.out, filler + (secondInterrupt ? "" : c.flushed));
      EXPECT_EQ(outcome.err, c.err);
    }
  }
}

TEST_F(TextStreamProcess, TerminalIsLineBuffered) {
  Terminal terminal;
  if (!terminal.opened()) GTEST_SKIP() << "no pseudo-terminal: " << std::strerror(errno);
  Pipe in, err;
  pid_t pid = spawn({{"wait"}}, in.read, terminal.slave, err.write);
  in.closeRead();
  err.closeWrite();
  // An open slave in the parent would keep the master from ever reporting the end.
  terminal.closeSlave();
  EXPECT_EQ(readUntil(err.read, "waiting\n"), "waiting\n");
  // The line is on the terminal while the program still waits for its input.
  std::string got = readUntil(terminal.master, "before\n");
  EXPECT_EQ(got, "before\n");
  // End of input lets the program go on, write "after" and exit.
  in.closeWrite();
  got += readAll(terminal.master);
  Outcome outcome = waitFor(pid, {});
  EXPECT_EQ(got, "before\nafter\n");
  EXPECT_EQ(outcome.status, 0);
}

TEST_F(TextStreamProcess, TerminalAndFileGetTheSameBytes) {
  std::string text = "one\n" + std::string(5000, 'y') + "\n\xc3\xa9\xe2\x82\xac\r\n\nlast";
  std::string path = dir.file("text", text);
  Outcome toPipe = run({{"cat", path}});
  EXPECT_EQ(toPipe.out, path + "\n" + text + "\n");

  Terminal terminal;
  if (!terminal.opened()) GTEST_SKIP() << "no pseudo-terminal: " << std::strerror(errno);
  Pipe in, err;
  pid_t pid = spawn({{"cat", path}}, in.read, terminal.slave, err.write);
  in.closeRead();
  err.closeWrite();
  terminal.closeSlave();
  // The terminal is drained before the wait, since a program blocked on a full terminal would
  // never exit.
  std::string got = readAll(terminal.master);
  Outcome outcome = waitFor(pid, {});
  EXPECT_EQ(got, toPipe.out);
  EXPECT_EQ(outcome.status, 0);
}

}  // namespace
