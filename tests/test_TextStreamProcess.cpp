// The stream layer seen from outside: a small program on it (streams_probe) run with real files,
// pipes, a pseudo-terminal, signals and locales; exact bytes of standard output and standard
// error, and the exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

const std::string kName = "streams_probe";

std::string probePath() {
  const char* dir = std::getenv("TAVIK_BINARY_DIR");
  if (!dir) throw std::runtime_error("TAVIK_BINARY_DIR is not set");
  return std::string(dir) + "/tests/streams_probe";
}

class TempDir {
 public:
  TempDir() {
    const char* tmp = std::getenv("TMPDIR");
    path_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/tavik_probe.XXXXXX";
    if (!mkdtemp(path_.data())) throw std::runtime_error("mkdtemp failed");
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string file(const std::string& name, const std::string& bytes) const {
    std::string path = path_ + "/" + name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    return path;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The environment of this process without its locale settings, with the given ones.
std::vector<std::string> environmentWith(const std::vector<std::string>& settings) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    if (entry.rfind("LC_", 0) == 0 || entry.rfind("LANG", 0) == 0 ||
        entry.rfind("LOCPATH=", 0) == 0) {
      continue;
    }
    env.push_back(entry);
  }
  env.insert(env.end(), settings.begin(), settings.end());
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (std::string& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

struct Spawn {
  std::vector<std::string> args;  // after the program name
  std::vector<std::string> locale = {"LC_ALL=C.UTF-8"};
  std::string argv0 = "/some/dir/" + kName;
};

// Starts the probe with the given descriptors as its standard streams.
pid_t spawn(const Spawn& how, int in, int out, int err) {
  std::vector<std::string> argv = {how.argv0};
  argv.insert(argv.end(), how.args.begin(), how.args.end());
  std::vector<std::string> env = environmentWith(how.locale);
  std::vector<char*> argvPointers = pointers(argv), envPointers = pointers(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  pid_t pid = -1;
  std::string path = probePath();
  int failed =
      posix_spawn(&pid, path.c_str(), &actions, nullptr, argvPointers.data(), envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed) throw std::runtime_error("cannot start " + path);
  return pid;
}

struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  void closeRead() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void closeWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

bool readable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, timeoutMs) > 0;
}

// Reads from fd until `expected` has arrived (or the stream ends, or ten seconds pass).
std::string readUntil(int fd, const std::string& expected) {
  std::string got;
  char buffer[4096];
  while (got.find(expected) == std::string::npos && readable(fd, 10000)) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

std::string readAll(int fd) { return readUntil(fd, std::string(1, '\0') + "never"); }

struct Outcome {
  std::string out, err;
  int status = -1;  // exit status, or -1 when ended by a signal
  int signal = 0;
};

// Waits up to twenty seconds for the end of the probe; then kills it.
Outcome waitFor(pid_t pid, Outcome outcome) {
  int wstatus = 0;
  for (int tries = 0; ::waitpid(pid, &wstatus, WNOHANG) == 0; ++tries) {
    if (tries == 2000) {
      ADD_FAILURE() << "the probe did not end";
      ::kill(pid, SIGKILL);
    }
    ::usleep(10000);
  }
  if (WIFEXITED(wstatus)) outcome.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) outcome.signal = WTERMSIG(wstatus);
  return outcome;
}

// Runs the probe on the given input; `closedOutput` makes standard output a pipe whose reader
// has gone.
Outcome run(const Spawn& how, const std::string& input = "", bool closedOutput = false) {
  Pipe in, out, err;
  if (closedOutput) out.closeRead();
  pid_t pid = spawn(how, in.read, out.write, err.write);
  in.closeRead();
  out.closeWrite();
  err.closeWrite();
  EXPECT_EQ(::write(in.write, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  in.closeWrite();
  Outcome outcome;
  if (!closedOutput) outcome.out = readAll(out.read);
  outcome.err = readAll(err.read);
  return waitFor(pid, outcome);
}

std::string report(const std::string& description) { return kName + ": " + description + "\n"; }

void expectOutcome(const Outcome& got, const std::string& out, const std::string& err, int status) {
  EXPECT_EQ(got.out, out);
  EXPECT_EQ(got.err, err);
  EXPECT_EQ(got.status, status);
  EXPECT_EQ(got.signal, 0);
}

class TextStreamProcess : public testing::Test {
 protected:
  TempDir dir;
};

TEST_F(TextStreamProcess, StatusesAndTheFinalFlush) {
  expectOutcome(run({{"status", "0"}}), "status 0\n", "", 0);
  expectOutcome(run({{"status", "1"}}), "status 1\n", "", 1);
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
    expectOutcome(run({{"cat", c.path}}), c.path + "\n", report(c.description), 1);
  }
}

struct DecodeCase {
  const char* what;
  std::string bytes;
  std::string copied;  // the lines written before the failure
  bool fails;
};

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
    std::string failure = c.fails ? ": hGetContents: invalid argument (invalid byte sequence)" : "";
    expectOutcome(run({{"cat", path}}), path + "\n" + c.copied,
                  c.fails ? report(path + failure) : "", c.fails ? 1 : 0);
    expectOutcome(run({{"cat"}}, c.bytes), c.copied, c.fails ? report("<stdin>" + failure) : "",
                  c.fails ? 1 : 0);
  }
}

TEST_F(TextStreamProcess, FailureInTheMiddleOfALineDropsWhatGathered) {
  const std::string failure =
      report("<stdin>: hGetContents: invalid argument (invalid byte sequence)");
  expectOutcome(run({{"fail", "10"}}), "", failure, 1);
  expectOutcome(run({{"fail", "3000"}}), std::string(2047, 'x'), failure, 1);
}

TEST_F(TextStreamProcess, UnencodableFileNameEndsTheProgramWhileItsLineIsWritten) {
  std::string path = dir.file("\xff", "inside\n");
  const std::string failure =
      report("<stdout>: commitBuffer: invalid argument (invalid character)");
  expectOutcome(run({{"cat", path}}), path.substr(0, path.size() - 1), failure, 1);
  expectOutcome(run({{"echo", "\xff"}}), "", failure, 1);
  expectOutcome(run({{"echo", "ok", "ab\xff", "never"}}), "ok\nab", failure, 1);
  // The kept byte names the file.
  expectOutcome(run({{"read", path}}), "inside\n", "", 0);
}

TEST_F(TextStreamProcess, BrokenPipe) {
  // Met during the run: status 0, whatever the outcome would have been.
  expectOutcome(run({{"lines", "100000", "1"}}, "", true), "", "", 0);
  // Met only by the final flush: the status of the outcome.
  expectOutcome(run({{"status", "1"}}, "", true), "", "", 1);
  expectOutcome(run({{"status", "0"}}, "", true), "", "", 0);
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
  EXPECT_EQ(run(how).err, ": : openFile: does not exist (No such file or directory)\n");
}

TEST_F(TextStreamProcess, CodecComesFromTheCharacterTypeLocale) {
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
  static void SetUpTestSuite() {
    locales_ = new TempDir;
    std::string target = locales_->path() + "/C.ISO-8859-1";
    std::vector<std::string> argv = {"localedef", "-c", "-i", "C", "-f", "ISO-8859-1", target};
    std::vector<char*> argvPointers = pointers(argv);
    pid_t pid;
    if (posix_spawnp(&pid, "localedef", nullptr, nullptr, argvPointers.data(), environ) == 0) {
      int wstatus;
      waitpid(pid, &wstatus, 0);
    }
    made_ = std::filesystem::exists(target + "/LC_CTYPE");
  }
  static void TearDownTestSuite() {
    delete locales_;
    locales_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(made_) << "localedef could not make C.ISO-8859-1"; }

  Spawn latin1(std::vector<std::string> args) const {
    Spawn how{std::move(args)};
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
  expectOutcome(run(latin1({"argcodes", "\xe9"})), "U+00E9 \n", "", 0);
  expectOutcome(run(latin1({"chars", "63", "e9"})), "c\xe9\n", "", 0);
  expectOutcome(run(latin1({"chars", "63", "20ac"})), "c",
                report("<stdout>: commitBuffer: invalid argument (invalid character)"), 1);
}

TEST_F(TextStreamProcess, InterruptEndsByTheSignalAfterTheFlushes) {
  Pipe in, out, err;
  pid_t pid = spawn({{"wait"}}, in.read, out.write, err.write);
  in.closeRead();
  out.closeWrite();
  err.closeWrite();
  EXPECT_EQ(readUntil(err.read, "waiting\n"), "waiting\n");
  // Standard output is a pipe: block-buffered, nothing has been written yet.
  EXPECT_FALSE(readable(out.read, 100));
  ::kill(pid, SIGINT);
  Outcome outcome;
  outcome.out = readAll(out.read);
  outcome.err = readAll(err.read);
  outcome = waitFor(pid, outcome);
  EXPECT_EQ(outcome.signal, SIGINT);
  EXPECT_EQ(outcome.out, "before\n");
  EXPECT_EQ(outcome.err, "");
}

// A pseudo-terminal in raw mode, so that the bytes arrive untranslated.
struct Terminal {
  int master = -1, slave = -1;
  Terminal() {
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return;
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
  }
  ~Terminal() {
    if (master >= 0) ::close(master);
    closeSlave();
  }
  bool opened() const { return master >= 0; }
  void closeSlave() {
    if (slave >= 0) ::close(slave);
    slave = -1;
  }
};

TEST_F(TextStreamProcess, TerminalIsLineBuffered) {
  Terminal terminal;
  if (!terminal.opened()) GTEST_SKIP() << "no pseudo-terminal: " << std::strerror(errno);
  Pipe in, err;
  pid_t pid = spawn({{"wait"}}, in.read, terminal.slave, err.write);
  in.closeRead();
  err.closeWrite();
  terminal.closeSlave();
  EXPECT_EQ(readUntil(err.read, "waiting\n"), "waiting\n");
  // The line is on the terminal while the program still waits for its input.
  std::string got = readUntil(terminal.master, "before\n");
  EXPECT_EQ(got, "before\n");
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
  std::string got = readAll(terminal.master);
  Outcome outcome = waitFor(pid, {});
  EXPECT_EQ(got, toPipe.out);
  EXPECT_EQ(outcome.status, 0);
}

}  // namespace
