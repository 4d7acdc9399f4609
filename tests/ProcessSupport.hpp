// Running a program of the project as a user does: real files, pipes, a pseudo-terminal, signals
// and locales; exact bytes of standard output and standard error, and how it ended.
#pragma once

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
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace process_support {

// A program built into the build tree, by its path there.
inline std::string builtProgram(const std::string& relativePath) {
  const char* dir = std::getenv("TAVIK_BINARY_DIR");
  if (!dir) throw std::runtime_error("TAVIK_BINARY_DIR is not set");
  return std::string(dir) + "/" + relativePath;
}

class TempDir {
 public:
  TempDir() {
    const char* tmp = std::getenv("TMPDIR");
    path_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/tavik_test.XXXXXX";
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
};

// Starts the program with the given descriptors as its standard streams.
inline pid_t spawn(const std::string& program, const Spawn& how, int in, int out, int err) {
  std::vector<std::string> argv = {how.argv0.empty() ? program : how.argv0};
  argv.insert(argv.end(), how.args.begin(), how.args.end());
  std::vector<std::string> env = environmentWith(how.locale);
  std::vector<char*> argvPointers = pointers(argv), envPointers = pointers(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  if (!how.workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, how.workDir.c_str());
  pid_t pid = -1;
  int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argvPointers.data(),
                           envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed) throw std::runtime_error("cannot start " + program);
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

inline bool readable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, timeoutMs) > 0;
}

// Reads from fd until `expected` has arrived (or the stream ends, or ten seconds pass).
inline std::string readUntil(int fd, const std::string& expected) {
  std::string got;
  char buffer[4096];
  while (got.find(expected) == std::string::npos && readable(fd, 10000)) {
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

// Runs the program on the given input; `closedOutput` makes standard output a pipe whose reader
// has gone.
inline Outcome run(const std::string& program, const Spawn& how, const std::string& input = "",
                   bool closedOutput = false) {
  Pipe in, out, err;
  if (closedOutput) out.closeRead();
  pid_t pid = spawn(program, how, in.read, out.write, err.write);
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

}  // namespace process_support
