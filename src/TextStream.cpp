// The process around the streams: start (the locale, the argument list, standard output),
// interrupts, failures and their report, and the one exit path.
#include "TextStream.hpp"

#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <utility>

#include "TextStreamInternal.hpp"

namespace TextStream {

using tavik::asciiText;
using tavik::Text;
using tavik::TextView;

namespace {

// ---- Interrupts ----------------------------------------------------------------------------
//
// SIGINT is caught once, without SA_RESTART: taking it gives SIGINT back its default action, so a
// further one ends the process at once wherever it is, the flush of the exit path included. While
// the process waits in read() (the reader's state is all it touches then) the handler itself
// flushes standard output and ends the process by the signal. Anywhere else it only notes the
// signal: a write blocked on a full pipe returns with EINTR, and the next read, write or the exit
// path sees the note and ends the process the same way, by throwing Interrupted up to the exit
// path.

volatile std::sig_atomic_t interruptArrived = 0;
volatile std::sig_atomic_t waitingInRead = 0;

// Declared ahead of their definitions because the handler below calls both.
void flushStandardStreams() noexcept;
[[noreturn]] void endByInterrupt();

extern "C" void noteInterrupt(int) {
  interruptArrived = 1;
  if (waitingInRead) {
    flushStandardStreams();
    endByInterrupt();
  }
}

void catchInterrupts() {
  struct sigaction previous {};
  sigaction(SIGINT, nullptr, &previous);
  if (previous.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = noteInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigaction(SIGINT, &action, nullptr);
}

// Async-signal-safe. Gives SIGINT its default action back unless it is ignored.
void stopCatchingInterrupts() noexcept {
  struct sigaction current {};
  sigaction(SIGINT, nullptr, &current);
  if (current.sa_handler != noteInterrupt) return;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}
// ---- Process state -------------------------------------------------------------------------

struct StandardOutput {
  // Declared before `writer`, which holds a reference to it, since members are built in the order
  // of declaration.
  ByteSink sink;
  LineWriter writer;
  // The sink gathers blocks in both cases. On a terminal it is the writer that flushes after each
  // line feed, while a pipe or file gets whole blocks. The encoder is fixed here, so the codec has
  // to be chosen earlier.
  explicit StandardOutput(bool terminal)
      : sink(1, asciiText("<stdout>"), ByteSink::Buffering::Block),
        writer(sink, localeCodec().encoder(), terminal) {}
};

std::unique_ptr<StandardOutput>& standardOutputState() {
  static std::unique_ptr<StandardOutput> state;
  return state;
}

std::vector<Text>& argumentList() {
  static std::vector<Text> list;
  return list;
}

Text& programNameText() {
  static Text name;
  return name;
}

Text baseName(const char* path) {
  std::string_view whole(path);
  std::size_t slash = whole.rfind('/');
  return decodeKeepingBytes(slash == std::string_view::npos ? whole : whole.substr(slash + 1));
}
// The locale encoding of a report line: kept bytes come back, other unencodable characters
// become "?".
std::string reportBytes(TextView text) {
  std::string out;
  auto encoder = localeCodec().encoder();
  while (!text.empty()) {
    text.remove_prefix(encoder->encode(text, out));
    if (text.empty()) break;
    char32_t c = text[0];
    out += (c >= 0xDC00 && c <= 0xDCFF) ? static_cast<char>(c - 0xDC00) : '?';
    text.remove_prefix(1);
  }
  return out;
}

void writeIgnoringErrors(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    // This writes the last report before the process ends, so an interrupt does not stop it, and
    // any other error ends the attempt in silence.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Standard error is unbuffered, so flushing standard output is all there is to flush. Only the way
// out flushes through here: an interrupt during the flush ends the process at once.
void flushStandardStreams() noexcept {
  stopCatchingInterrupts();
  if (standardOutputState()) standardOutputState()->sink.drain();
}

// Async-signal-safe: the handler ends the process through it as well.
[[noreturn]] void endByInterrupt() {
  stopCatchingInterrupts();
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  sigprocmask(SIG_UNBLOCK, &interrupt, nullptr);
  std::raise(SIGINT);
  _exit(128 + SIGINT);
}

}  // namespace
namespace detail {

void throwIfInterrupted() {
  if (interruptArrived) throw Interrupted();
}
// The note is looked at after the wait has begun, so no interrupt falls between the two.
ssize_t readRetrying(int fd, char* buffer, std::size_t size) {
  for (;;) {
    waitingInRead = 1;
    if (interruptArrived) {
      waitingInRead = 0;
      throw Interrupted();
    }
    ssize_t got = ::read(fd, buffer, size);
    int error = errno;
    waitingInRead = 0;
    if (got >= 0 || error != EINTR) {
      errno = error;
      return got;
    }
  }
}

}  // namespace detail

// ---- Failures ------------------------------------------------------------------------------

Failure::Failure(Text name, std::string operation, std::string kind, std::string reason, int error)
    : name(std::move(name)),
      operation(std::move(operation)),
      kind(std::move(kind)),
      reason(std::move(reason)),
      error(error) {
  description_ = toUtf8(describe(*this));
}

// Sorts errno values into the short phrases used in messages. ENOENT gives "does not exist", and a
// number not listed gives "failed".
std::string_view kindOf(int error) {
  switch (error) {
    case ENOENT:
    case ENXIO:
      return "does not exist";
    case EPERM:
    case EACCES:
    case EFBIG:
    case EROFS:
    case EDQUOT:
      return "permission denied";
    case ENOTDIR:
    case EISDIR:
      return "inappropriate type";
    case EBADF:
    case EINVAL:
    case ENAMETOOLONG:
    case ELOOP:
    case EILSEQ:
      return "invalid argument";
    case ENOMEM:
    case ENFILE:
    case EMFILE:
    case ENOSPC:
    case EAGAIN:
      return "resource exhausted";
    case EIO:
      return "hardware fault";
    case EBUSY:
    case ETXTBSY:
      return "resource busy";
    case ENODEV:
      return "unsupported operation";
    case EPIPE:
    case ESTALE:
      return "resource vanished";
    case EINTR:
      return "interrupted";
    default:
      return "failed";
  }
}

Failure systemFailure(Text name, std::string operation, int error) {
  return Failure(std::move(name), std::move(operation), std::string(kindOf(error)),
                 std::strerror(error), error);
}

// Empty parts are left out along with their punctuation. A full one reads "data.txt: openFile:
// does not exist (No such file or directory)".
Text describe(const Failure& failure) {
  Text text = failure.name + U": ";
  if (!failure.operation.empty()) text += asciiText(failure.operation) + U": ";
  text += asciiText(failure.kind);
  if (!failure.reason.empty()) text += U" (" + asciiText(failure.reason) + U")";
  return text;
}

Text failureReport(const Failure& failure) {
  return programName() + U": " + describe(failure) + U"\n";
}
// ---- Start ---------------------------------------------------------------------------------

void start(int argc, char** argv) {
  // The order matters: `nl_langinfo` reports the codeset of the locale set here, and both the
  // output encoder and the decoding of the arguments use the codec chosen from it.
  std::setlocale(LC_CTYPE, "");
  useCodec(codecFor(nl_langinfo(CODESET)));
  standardOutputState() = std::make_unique<StandardOutput>(isatty(1) == 1);
  // With SIGPIPE ignored, writing to a closed pipe fails with EPIPE, which `exitWithFailure` can
  // handle, and does not kill the process.
  std::signal(SIGPIPE, SIG_IGN);
  catchInterrupts();
  programNameText() = argc > 0 ? baseName(argv[0]) : Text();
  argumentList().clear();
  for (int i = 1; i < argc; ++i) argumentList().push_back(decodeKeepingBytes(argv[i]));
}

const std::vector<Text>& arguments() { return argumentList(); }

const Text& programName() { return programNameText(); }
LineWriter& standardOutput() {
  auto& state = standardOutputState();
  if (!state) state = std::make_unique<StandardOutput>(isatty(1) == 1);
  return state->writer;
}

// ---- Ending the program --------------------------------------------------------------------

void exitWith(int status) {
  flushStandardStreams();
  // Checked after the flush, so an interrupt that came during it still ends the process by the
  // signal and not with the given status. `_exit` runs no destructors or exit handlers, so the
  // output has to be flushed before it.
  if (interruptArrived) endByInterrupt();
  _exit(status);
}

void exitWithFailure(const Failure& failure) {
  // A reader that closes the pipe early, as `head` does, counts as a normal end: no message and
  // status 0. The same error on another name is reported.
  if (failure.error == EPIPE && failure.name == U"<stdout>") exitWith(0);
  // Standard output goes first, so that on a shared terminal the message appears after the output
  // written before it.
  flushStandardStreams();
  if (interruptArrived) endByInterrupt();
  writeIgnoringErrors(2, reportBytes(failureReport(failure)));
  _exit(1);
}

void exitByInterrupt() {
  flushStandardStreams();
  endByInterrupt();
}

void runMain(int argc, char** argv, const std::function<int()>& body) {
  try {
    // Runs inside the try block, so a failure while setting up is reported like one from the body.
    start(argc, argv);
    // `exitWith` ends the process, so control does not get past this line, and each catch below
    // ends it as well.
    exitWith(body());
  } catch (const Failure& failure) {
    exitWithFailure(failure);
  } catch (const Interrupted&) {
    exitByInterrupt();
  } catch (const std::exception& other) {
    flushStandardStreams();
    // The text of a foreign exception may be in any encoding; bytes that do not decode are kept
    // and come out unchanged in the report.
    writeIgnoringErrors(
        2, reportBytes(programName() + U": " + decodeKeepingBytes(other.what()) + U"\n"));
    _exit(1);
  } catch (...) {
    flushStandardStreams();
    _exit(1);
  }
}

}  // namespace TextStream
