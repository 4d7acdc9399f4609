// Running a program of the project as a user does: real files, pipes, a pseudo-terminal, signals
// and locales; exact bytes of standard output and standard error, and how it ended. The temporary
// directories and pipes here serve the in-process tests as well.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace process_support {

// Whether this build runs under the sanitizers (so the programs it built do too).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVIK_SANITIZED_BUILD
#endif
#if __has_feature(thread_sanitizer)
#define TAVIK_THREAD_SANITIZED_BUILD
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define TAVIK_THREAD_SANITIZED_BUILD
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(TAVIK_SANITIZED_BUILD) || \
    defined(TAVIK_THREAD_SANITIZED_BUILD)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
// ThreadSanitizer takes every signal in a handler of its own and hands it to the program's
// handler later, so a signal cannot end the process while a handler of the program runs.
#if defined(TAVIK_THREAD_SANITIZED_BUILD)
inline constexpr bool kSignalsDeferred = true;
#else
inline constexpr bool kSignalsDeferred = false;
#endif

// A program built into the build tree, by its path there.
inline std::string builtProgram(const std::string& relativePath) {
  const char* dir = std::getenv("TAVIK_BINARY_DIR");
  if (!dir) throw std::runtime_error("TAVIK_BINARY_DIR is not set");
  return std::string(dir) + "/" + relativePath;
}

// A temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    const char* tmp = std::getenv("TMPDIR");
    path_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/tavik_test.XXXXXX";
    if (!mkdtemp(path_.data())) throw std::runtime_error("mkdtemp failed");
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string file(const std::string& name, const std::string& bytes) const {
    std::string path = path_ + "/" + name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    return path;
  }
  std::string directory(const std::string& name) const {
    std::string path = path_ + "/" + name;
    EXPECT_EQ(::mkdir(path.c_str(), 0755), 0);
    return path;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The environment of this process without its locale settings, with the given ones.
inline std::vector<std::string> environmentWith(const std::vector<std::string>& settings) {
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

inline std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (std::string& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

struct Spawn {
  std::vector<std::string> args;  // after the program name
  std::vector<std::string> locale = {"LC_ALL=C.UTF-8"};
  std::string argv0 = {};    // the name it is started under; empty: the program's path
  std::string workDir = {};  // empty: the current directory
  // A command (looked up in PATH) that starts the program by its path with its arguments, such
  // as setpriv with its options; empty: the program is started directly.
  std::vector<std::string> through = {};
};

// Starts the program with the given descriptors as its standard streams; a descriptor of -1
// leaves that stream closed. The program starts with SIGINT and SIGPIPE at their default actions,
// whatever this process does with them.
inline pid_t spawn(const std::string& program, const Spawn& how, int in, int out, int err) {
  std::vector<std::string> argv = how.through;
  argv.push_back(how.argv0.empty() || !how.through.empty() ? program : how.argv0);
  argv.insert(argv.end(), how.args.begin(), how.args.end());
  std::vector<std::string> env = environmentWith(how.locale);
  std::vector<char*> argvPointers = pointers(argv), envPointers = pointers(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const int streams[] = {in, out, err};
  for (int fd = 0; fd < 3; ++fd) {
    if (streams[fd] < 0) {
      posix_spawn_file_actions_addclose(&actions, fd);
    } else {
      posix_spawn_file_actions_adddup2(&actions, streams[fd], fd);
    }
  }
  if (!how.workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, how.workDir.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int failed = how.through.empty()
                   ? posix_spawn(&pid, program.c_str(), &actions, &attributes, argvPointers.data(),
                                 envPointers.data())
                   : posix_spawnp(&pid, how.through[0].c_str(), &actions, &attributes,
                                  argvPointers.data(), envPointers.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) throw std::runtime_error("cannot start " + argv[0]);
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
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void closeRead() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void closeWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
  void put(std::string_view bytes) const {
    ASSERT_EQ(::write(write, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  int waiting() const {
    int count = 0;
    ::ioctl(read, FIONREAD, &count);
    return count;
  }
  // Fills the pipe to its capacity, so that the next write to it waits; returns what it put.
  std::string fill() const {
    int flags = ::fcntl(write, F_GETFL);
    ::fcntl(write, F_SETFL, flags | O_NONBLOCK);
    std::string filler;
    for (std::size_t piece : {4096, 1}) {
      const std::string bytes(piece, 'f');
      while (::write(write, bytes.data(), piece) == static_cast<ssize_t>(piece)) filler += bytes;
    }
    ::fcntl(write, F_SETFL, flags);
    return filler;
  }
  // What has reached the pipe so far.
  std::string take() const {
    std::string bytes(static_cast<std::size_t>(waiting()), '\0');
    if (!bytes.empty()) {
      EXPECT_EQ(::read(read, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    return bytes;
  }
};

inline bool readable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, timeoutMs) > 0;
}

// Reads from fd until `expected` has arrived (or the stream ends, or ten seconds pass).
// Only what has arrived since the last look is searched, so a long output is read in linear time.
inline std::string readUntil(int fd, const std::string& expected) {
  std::string got;
  std::size_t searched = 0;  // no match begins before this
  char buffer[65536];
  while (got.find(expected, searched) == std::string::npos && readable(fd, 10000)) {
    searched = got.size() - std::min(got.size(), expected.size() - 1);
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

inline std::string readAll(int fd) { return readUntil(fd, std::string(1, '\0') + "never"); }

struct Outcome {
  std::string out, err;
  int status = -1;  // exit status, or -1 when ended by a signal
  int signal = 0;
};

// The line a program writes on standard error when it fails: its name, a colon, a space and what
// failed.
struct FailureLine {
  std::string program;

  std::string operator()(const std::string& description) const {
    return program + ": " + description + "\n";
  }
  // The line of a failed system call on `name`, with the system's text for the error.
  std::string operator()(const std::string& name, const std::string& operation,
                         const std::string& kind, int error) const {
    return (*this)(name + ": " + operation + ": " + kind + " (" + std::strerror(error) + ")");
  }
};

// Waits up to twenty seconds for the end of the program; then kills it.
inline Outcome waitFor(pid_t pid, Outcome outcome) {
  int wstatus = 0;
  for (int tries = 0; ::waitpid(pid, &wstatus, WNOHANG) == 0; ++tries) {
    if (tries == 2000) {
      ADD_FAILURE() << "the program did not end";
      ::kill(pid, SIGKILL);
    }
    ::usleep(10000);
  }
  if (WIFEXITED(wstatus)) outcome.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) outcome.signal = WTERMSIG(wstatus);
  return outcome;
}

// Where the program's standard output goes: a pipe read to its end, a pipe whose reader has
// gone, nowhere (the descriptor is closed), or /dev/full (every write fails with ENOSPC).
enum class OutputTo { Pipe, BrokenPipe, Closed, DeviceFull };

// The output side of one run: standard output as chosen, standard error a pipe.
class Outputs {
 public:
  explicit Outputs(OutputTo to) : to_(to) {
    if (to == OutputTo::BrokenPipe) out_.closeRead();
    if (to == OutputTo::DeviceFull) full_ = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  }
  ~Outputs() {
    if (full_ >= 0) ::close(full_);
  }
  Outputs(const Outputs&) = delete;
  Outputs& operator=(const Outputs&) = delete;

  int standardOutput() const {
    if (to_ == OutputTo::Closed) return -1;
    return to_ == OutputTo::DeviceFull ? full_ : out_.write;
  }
  int standardError() const { return err_.write; }
  // Once the program has started: reads what it writes, to the end, and waits for its end.
  Outcome collect(pid_t pid) {
    out_.closeWrite();
    err_.closeWrite();
    Outcome outcome;
    if (out_.read >= 0) outcome.out = readAll(out_.read);
    outcome.err = readAll(err_.read);
    return waitFor(pid, outcome);
  }

 private:
  OutputTo to_;
  Pipe out_, err_;
  int full_ = -1;
};

// Runs the program with standard input from the descriptor `in` (-1: closed).
inline Outcome runFrom(const std::string& program, const Spawn& how, int in,
                       OutputTo to = OutputTo::Pipe) {
  Outputs outputs(to);
  pid_t pid = spawn(program, how, in, outputs.standardOutput(), outputs.standardError());
  return outputs.collect(pid);
}

// Runs the program on the given input.
inline Outcome run(const std::string& program, const Spawn& how, const std::string& input = "",
                   OutputTo to = OutputTo::Pipe) {
  // A program that ends without reading all of its input must not end this process.
  std::signal(SIGPIPE, SIG_IGN);
  Pipe in;
  Outputs outputs(to);
  pid_t pid = spawn(program, how, in.read, outputs.standardOutput(), outputs.standardError());
  in.closeRead();
  if (!input.empty()) {
    EXPECT_EQ(::write(in.write, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  }
  in.closeWrite();
  return outputs.collect(pid);
}

// Waits up to ten seconds until the process is blocked in the system call `number` with the
// first argument `first` (as /proc/<pid>/syscall shows it); false when it never is.
inline bool waitUntilInSystemCall(pid_t pid, long number, long first) {
  std::ostringstream expected;
  expected << number << " 0x" << std::hex << first << ' ';
  const std::string path = "/proc/" + std::to_string(pid) + "/syscall";
  for (int tries = 0; tries < 1000; ++tries) {
    std::ifstream file(path);
    std::string line;
    if (std::getline(file, line) && line.rfind(expected.str(), 0) == 0) return true;
    ::usleep(10000);
  }
  return false;
}

// Waits up to ten seconds until the process has taken the signal `number` sent to it (it is no
// longer pending); false when it never does.
inline bool waitUntilTaken(pid_t pid, int number) {
  const unsigned long long bit = 1ull << (number - 1);
  const std::string path = "/proc/" + std::to_string(pid) + "/status";
  for (int tries = 0; tries < 1000; ++tries) {
    std::ifstream file(path);
    bool pending = false;
    for (std::string line; std::getline(file, line);) {
      if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) {
        pending = pending || (std::stoull(line.substr(7), nullptr, 16) & bit) != 0;
      }
    }
    if (file.is_open() && !pending) return true;
    ::usleep(10000);
  }
  return false;
}

// What the program writes to its standard output and error, read from `out` and `err` to their
// ends, and how it ends.
inline Outcome collect(pid_t pid, int out, int err) {
  Outcome outcome;
  outcome.out = readAll(out);
  outcome.err = readAll(err);
  return waitFor(pid, outcome);
}

// Interrupts the program and waits until it has taken the signal and waits to write standard
// output in the flush the signal makes.
inline void interruptIntoTheFlush(pid_t pid) {
  ::kill(pid, SIGINT);
  EXPECT_TRUE(waitUntilTaken(pid, SIGINT));
  EXPECT_TRUE(waitUntilInSystemCall(pid, SYS_write, 1)) << "the flush waits on the pipe";
}

// Interrupts the program again, waits for its end, then reads what it wrote from `out` and `err`.
inline Outcome interruptAgain(pid_t pid, int out, int err) {
  ::kill(pid, SIGINT);
  Outcome outcome = waitFor(pid, {});
  outcome.out = readAll(out);
  outcome.err = readAll(err);
  return outcome;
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
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
  }
  ~Terminal() {
    if (master >= 0) ::close(master);
    closeSlave();
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  bool opened() const { return master >= 0; }
  void closeSlave() {
    if (slave >= 0) ::close(slave);
    slave = -1;
  }
  // Output to the terminal stops, as after XOFF: a program writing to it waits, until resumed.
  void suspendOutput() const { ::tcflow(slave, TCOOFF); }
  void resumeOutput() const { ::tcflow(slave, TCOON); }
};

}  // namespace process_support
