// The whole driver in-process on arbitrary input bytes. The first byte chooses the mode (bits 0
// and 1: standard input; one file; "-s" and the file; the file and a second, missing one), the
// locale (bit 2: C.UTF-8 or POSIX) and a small read block size (bits 3 to 5); the rest is the
// input. Each input runs twice, once with reads as the system gives them and once with every read
// cut to the small block size: standard output, standard error and the exit status must be the
// same, and the status 0 or 1.
//
// The driver ends the process through _exit and reads through read(), so this program defines
// both itself: within a run, _exit records the first status and throws back to the run's caller,
// and read() cuts each read to the run's block size.
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.hpp"

// The driver's two mains, renamed for this program.
#define main driverMain
#include "TestTAVIK.cpp"
#undef main

namespace {

using FuzzCheck::require;

struct RunEnded {};

bool inRun = false;
int endStatus = -1;
std::size_t readLimit = 0;

}  // namespace

extern "C" void _exit(int status) {
  if (!inRun) {
    syscall(SYS_exit_group, status);
    __builtin_unreachable();
  }
  if (endStatus < 0) endStatus = status;  // the exit path runs once; a second call is its own
  throw RunEnded{};
}

extern "C" ssize_t read(int fd, void* buffer, std::size_t count) {
  if (inRun && readLimit > 0) count = std::min(count, readLimit);
  return syscall(SYS_read, fd, buffer, count);
}

namespace {

constexpr std::size_t blockLimits[] = {1, 2, 3, 4, 5, 7, 16, 64};

struct Outcome {
  std::string out;
  std::string err;
  int status;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

int memoryFile(const char* name) {
  int fd = memfd_create(name, MFD_CLOEXEC);
  require(fd >= 0, "a memory file opens");
  return fd;
}

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    require(written > 0, "the input is written");
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::string contents(int fd) {
  std::string bytes;
  char block[4096];
  ::lseek(fd, 0, SEEK_SET);
  for (ssize_t got; (got = ::read(fd, block, sizeof block)) > 0;) bytes.append(block, got);
  return bytes;
}

// Descriptor `fd` of the process points at `to` until the end of the scope.
class Redirect {
 public:
  Redirect(int fd, int to) : fd_(fd), saved_(::dup(fd)) { ::dup2(to, fd); }
  ~Redirect() {
    ::dup2(saved_, fd_);
    ::close(saved_);
  }
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;

 private:
  int fd_;
  int saved_;
};

struct Setup {
  std::vector<std::string> arguments;  // after the program name
  const char* locale;
  int input;  // the input as a memory file; standard input when no argument names it
};

Outcome runDriver(const Setup& setup, std::size_t limit) {
  int out = memoryFile("stdout"), err = memoryFile("stderr");
  ::lseek(setup.input, 0, SEEK_SET);
  std::vector<char*> argv{const_cast<char*>("TestTAVIK")};
  for (const std::string& argument : setup.arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  ::setenv("LC_ALL", setup.locale, 1);
  {
    Redirect in(0, setup.input), toOut(1, out), toErr(2, err);
    inRun = true;
    endStatus = -1;
    readLimit = limit;
    try {
      driverMain(static_cast<int>(argv.size() - 1), argv.data());
    } catch (const RunEnded&) {
    }
    inRun = false;
  }
  Outcome outcome{contents(out), contents(err), endStatus};
  ::close(out);
  ::close(err);
  return outcome;
}

std::string describe(const Outcome& outcome) {
  return "status " + std::to_string(outcome.status) + "\nstdout " + outcome.out + "\nstderr " +
         outcome.err;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Reports of the sanitizers reach the real standard error while a run redirects it.
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(::dup(2))));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  int input = memoryFile("input");
  writeAll(input, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  std::string path = "/proc/self/fd/" + std::to_string(input);
  Setup setup{{}, (data[0] & 0x04) ? "POSIX" : "C.UTF-8", input};
  switch (data[0] & 0x03) {
    case 0:
      break;
    case 1:
      setup.arguments = {path};
      break;
    case 2:
      setup.arguments = {"-s", path};
      break;
    case 3:
      setup.arguments = {path, path + "-missing"};
      break;
  }
  Outcome whole = runDriver(setup, 0);
  Outcome blocks = runDriver(setup, blockLimits[(data[0] >> 3) & 0x07]);
  ::close(input);
  require(whole.status == 0 || whole.status == 1, "the driver ends with status 0 or 1");
  if (!(whole == blocks)) {
    FuzzCheck::fail("small read blocks change nothing the driver writes",
                    "whole reads:\n" + describe(whole) + "\nsmall reads:\n" + describe(blocks));
  }
  return 0;
}
