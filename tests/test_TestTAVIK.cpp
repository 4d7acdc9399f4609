// The built program, run as a user runs it: exact standard output, standard error and status.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ProcessSupport.hpp"

namespace {

using namespace process_support;

const std::string banner = "\nParse              Failed...\n\n";
const std::string usageText =
    "usage: Call with one of the following argument combinations:\n"
    "  --help          Display this help message.\n"
    "  (no arguments)  Parse stdin verbosely.\n"
    "  (files)         Parse content of files verbosely.\n"
    "  -s (files)      Silent mode. Parse content of files silently.\n"
    "\n";
const std::string successOfX =
    "\nParse Successful!\n\n[Abstract Syntax]\n\nIVar (Ident \"x\")\n\n[Linearized tree]\n\nx\n";
// The three numbers of a position are the offset from 0, the line and the column from 1: y in "x
// y" stands at offset 2, column 3.
const std::string tokensOfXY = "[PT (Pn 0 1 1) (TV \"x\"),PT (Pn 2 1 3) (TV \"y\")]\n";

const FailureLine report{"TestTAVIK"};
std::string missing(const std::string& name) {
  return report(name + ": openFile: does not exist (No such file or directory)");
}
std::string undecodable(const std::string& name) {
  return report(name + ": hGetContents: invalid argument (invalid byte sequence)");
}

struct Case {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  std::string out;
  std::string err;
  int status;
  OutputTo to = OutputTo::Pipe;
};

// The program run in a scratch directory that holds the files a case needs.
class Driver : public ::testing::Test {
 protected:
  // Puts the run into the scratch directory, so that cases can name files by relative paths and
  // expect those same names in the output. The UTF-8 locale is the default because the program
  // decodes its input and encodes its output by the locale.
  Spawn how(std::vector<std::string> args,
            std::vector<std::string> locale = {"LC_ALL=C.UTF-8"}) const {
    return {std::move(args), std::move(locale), "TestTAVIK", dir.path()};
  }
  Outcome tavik(std::vector<std::string> args, const std::string& input = "",
                std::vector<std::string> locale = {"LC_ALL=C.UTF-8"},
                OutputTo to = OutputTo::Pipe) {
    return run(builtProgram("TestTAVIK"), how(std::move(args), std::move(locale)), input, to);
  }
  void expectOutcome(const Outcome& got, const Case& c) {
    EXPECT_EQ(got.out, c.out) << c.name;
    EXPECT_EQ(got.err, c.err) << c.name;
    EXPECT_EQ(got.status, c.status) << c.name;
    EXPECT_EQ(got.signal, 0) << c.name;
  }
  void expectCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) expectOutcome(tavik(c.args, c.input, {"LC_ALL=C.UTF-8"}, c.to), c);
  }

  // The framework builds a fresh fixture for each test, so files made by one test are not seen by
  // another.
  TempDir dir;
};

TEST_F(Driver, ModesAndWholeOutputs) {
  dir.file("x", "x");
  dir.file("xnl", "x\n");
  dir.file("xy", "x y");
  // The name line comes before the file is opened, so a missing file still leaves its name on
  // standard output. --help counts only as the sole argument and -s only as the first; elsewhere
  // both are file names. A lone -s does not parse, as its status 0 shows: empty input would be a
  // syntax error. Silent mode drops the token dump and the trees but keeps the banner and the
  // message.
  expectCases({
      {"stdin empty", {}, "", banner + "Tokens:\n[]\nsyntax error at end of file\n", "", 1},
      {"stdin x", {}, "x", successOfX, "", 0},
      {"file x", {"x"}, "", "x\n" + successOfX, "", 0},
      {"file x with line feed", {"xnl"}, "", "xnl\n" + successOfX, "", 0},
      {"file x y verbose",
       {"xy"},
       "",
       "xy\n" + banner + "Tokens:\n" + tokensOfXY + "syntax error at line 1 before y\n",
       "",
       1},
      {"file x y silent",
       {"-s", "xy"},
       "",
       "xy\n" + banner + "syntax error at line 1 before y\n",
       "",
       1},
      {"file x silent", {"-s", "x"}, "", "x\n\nParse Successful!\n", "", 0},
      {"help", {"--help"}, "", usageText, "", 1},
      {"help then a file", {"--help", "x"}, "", "--help\n", missing("--help"), 1},
      {"silent alone", {"-s"}, "", "", "", 0},
      {"silent help is a file", {"-s", "--help"}, "", "--help\n", missing("--help"), 1},
      {"only the first file", {"x", "absent"}, "", "x\n" + successOfX, "", 0},
      {"first file missing", {"absent", "x"}, "", "absent\n", missing("absent"), 1},
      {"empty argument", {""}, "", "\n", missing(""), 1},
      {"a later -s is a file", {"x", "-s"}, "", "x\n" + successOfX, "", 0},
  });
}

TEST_F(Driver, ProgramsOfBothSublanguagesAreNoVar) {
  dir.file("chart", "l 1 : entry exit ;\n");
  dir.file("loop", "from i = 0 do skip loop skip until i = 3");
  // The message stops after four tokens, counted from the offending one, and here that is the very
  // first token of the input.
  expectCases({
      {"flowchart",
       {"-s", "chart"},
       "",
       "chart\n" + banner + "syntax error at line 1 before l 1 : entry\n",
       "",
       1},
      {"structured",
       {"-s", "loop"},
       "",
       "loop\n" + banner + "syntax error at line 1 before from i = 0\n",
       "",
       1},
  });
}

TEST_F(Driver, UndecodableInputSurfacesWhereItIsFirstDemanded) {
  dir.file("parsed", "x\xff");
  dir.file("near", "x y a\xff");
  dir.file("far", "x y a b c d e\xff");
  // The input is decoded on demand. In near, the parse fails at y before the bad byte is reached,
  // but the message needs the token a, which cannot end until the next character is known. In far,
  // the message is complete after y a b c, so silent mode never meets the bad byte, while the
  // token dump does.
  const std::string farMessage = "syntax error at line 1 before y a b c\n";
  expectCases({
      {"in the parsed text", {"parsed"}, "", "parsed\n", undecodable("parsed"), 1},
      {"in the parsed text, stdin", {}, "x\xff", "", undecodable("<stdin>"), 1},
      {"in the token dump", {"far"}, "", "far\n" + banner + "Tokens:\n", undecodable("far"), 1},
      {"in the message's tokens, silent",
       {"-s", "near"},
       "",
       "near\n" + banner,
       undecodable("near"),
       1},
      {"beyond the message's tokens, silent",
       {"-s", "far"},
       "",
       "far\n" + banner + farMessage,
       "",
       1},
  });
}

// The show form of an identifier token on line 1 at the given offset.
std::string identifier(std::size_t offset, const std::string& name) {
  return "PT (Pn " + std::to_string(offset) + " 1 " + std::to_string(offset + 1) + ") (TV \"" +
         name + "\")";
}

// What of a line reaches standard output when a failure interrupts it after the characters
// `produced`: the pieces of 2047 characters that a further character followed.
std::string handedOver(const std::string& produced) {
  // With 2047 characters the quotient is 0 and nothing is handed over; 2048 gives 2047, 4094 still
  // 2047, and 4095 gives 4094. An empty text is set apart because size() - 1 would wrap round.
  return produced.substr(0, produced.empty() ? 0 : (produced.size() - 1) / 2047 * 2047);
}

// An input whose token dump an invalid byte cuts short.
struct InterruptedDump {
  std::string input;
  std::string produced;  // the characters of the dump before the failure
};

// The words, one long identifier, then "a" with an invalid byte right after it, so that the token
// "a" cannot be produced: the dump meets the failure after `length` characters.
InterruptedDump interruptedDump(const std::vector<std::string>& words, std::size_t length) {
  InterruptedDump dump{"", "["};
  for (const std::string& word : words) {
    if (!dump.input.empty()) {
      dump.input += ' ';
      dump.produced += ',';
    }
    // The input ends just before the word here, so its size is the word's offset; appending the
    // word first would shift it.
    dump.produced += identifier(dump.input.size(), word);
    dump.input += word;
  }
  const std::size_t offset = dump.input.size() + 1;
  // Everything but the long word's own characters. For the words x and y it is 46 + 1 + 21 = 68,
  // so a length of 2047 leaves 1979 letters z. The length must exceed the frame, since the
  // subtraction below is unsigned.
  const std::size_t frame = dump.produced.size() + 1 + identifier(offset, "").size();
  const std::string longWord(length - frame, 'z');
  dump.input += " " + longWord + " a\xff";
  // No comma follows: the dump writes it only once the next token is known, and that token never
  // comes.
  dump.produced += "," + identifier(offset, longWord);
  return dump;
}

TEST_F(Driver, LongTokenDumpCutShortByAnInvalidByte) {
  // A message quoting four tokens from y on would reach the broken a in the first list but stop at
  // d in the second. The dump comes before the message and fails either way, so both lists expect
  // the same output.
  const std::vector<std::string> messageMeetsIt = {"x", "y"};
  const std::vector<std::string> messageDoesNot = {"x", "y", "b", "c", "d"};
  for (const auto& words : {messageMeetsIt, messageDoesNot}) {
    // Values on both sides of the first two piece boundaries, handing over 0, 2047, 2047 and 4094
    // characters.
    for (std::size_t length : {2047, 2048, 4094, 4095}) {
      SCOPED_TRACE(testing::Message() << words.size() << " words, " << length << " characters");
      InterruptedDump dump = interruptedDump(words, length);
      ASSERT_EQ(dump.produced.size(), length);
      dir.file("long", dump.input);
      const std::string dumped = banner + "Tokens:\n" + handedOver(dump.produced);
      expectCases({
          {"file", {"long"}, "", "long\n" + dumped, undecodable("long"), 1},
          {"stdin", {}, dump.input, dumped, undecodable("<stdin>"), 1},
      });
    }
  }
}

// The message, too, is written while it is built: one whose tokens meet an invalid byte after a
// long token text has handed its first pieces over.
TEST_F(Driver, LongMessageCutShortByAnInvalidByte) {
  const std::string before = "syntax error at line 1 before ";
  struct MessageCase {
    std::vector<std::string> shortWords;  // after the offending token, before "a"
    std::size_t length;                   // of the message before the failure
  };
  // With b and c in between, a is the fourth token, the last one the message takes.
  const MessageCase cases[] = {
      {{}, 2047}, {{}, 2048}, {{}, 4095}, {{"b", "c"}, 2047}, {{"b", "c"}, 2048},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.shortWords.size() << " words, " << c.length);
    std::string tail;
    for (const std::string& word : c.shortWords) tail += " " + word;
    // The fixed start has 30 characters, so a length of 2047 without short words leaves 2017
    // letters y, and with b and c 2013.
    const std::string offending(c.length - before.size() - tail.size(), 'y');
    const std::string produced = before + offending + tail;
    ASSERT_EQ(produced.size(), c.length);
    dir.file("long", "x " + offending + tail + " a\xff");
    // Silent mode, because the token dump would meet the bad byte before the message is begun.
    expectCases({{"silent",
                  {"-s", "long"},
                  "",
                  "long\n" + banner + handedOver(produced),
                  undecodable("long"),
                  1}});
  }
}

TEST_F(Driver, TerminalGetsTheSameBytesOfAnInterruptedLine) {
  Terminal terminal;
  if (!terminal.opened()) GTEST_SKIP() << "no pseudo-terminal";
  InterruptedDump dump = interruptedDump({"x", "y"}, 4095);
  dir.file("long", dump.input);
  Pipe in, err;
  pid_t pid = spawn(builtProgram("TestTAVIK"), how({"long"}), in.read, terminal.slave, err.write);
  // The parent gives up its copies of these ends, because readAll sees the end of a stream only
  // when no process holds its writing side any more.
  in.closeRead();
  in.closeWrite();
  err.closeWrite();
  terminal.closeSlave();
  Outcome outcome;
  outcome.out = readAll(terminal.master);
  outcome.err = readAll(err.read);
  // Adds status and signal to the two texts gathered above. Reading comes first, since a child
  // blocked on a full terminal or pipe would never end.
  outcome = waitFor(pid, outcome);
  expectOutcome(outcome, {"terminal",
                          {},
                          "",
                          "long\n" + banner + "Tokens:\n" + handedOver(dump.produced),
                          undecodable("long"),
                          1});
}

TEST_F(Driver, InputIsTakenCharacterForCharacter) {
  dir.file("bom", "\xef\xbb\xbfx");
  dir.file("crlf", "x\r\n");
  dir.file("latin", "\xc3\xa9\x31");
  // A byte-order mark is an ordinary character and so a lexer error at offset 0, whereas a
  // carriage return is skipped as blank space. The three bytes of latin are two characters, shown
  // as \233\&1 in the tree and written back as the original bytes in the linearized form.
  expectCases({
      {"byte-order mark",
       {"bom"},
       "",
       "bom\n" + banner + "Tokens:\n[Err (Pn 0 1 1)]\nsyntax error at line 1 due to lexer error\n",
       "",
       1},
      {"carriage return", {"-s", "crlf"}, "", "crlf\n\nParse Successful!\n", "", 0},
      {"letter above 127",
       {"latin"},
       "",
       "latin\n\nParse Successful!\n\n[Abstract Syntax]\n\nIVar (Ident \"\\233\\&1\")\n\n"
       "[Linearized tree]\n\n\xc3\xa9\x31\n",
       "",
       0},
  });
}

TEST_F(Driver, FileNameThatCannotBeWrittenEndsTheProgramBeforeItIsOpened) {
  // The byte cannot be encoded for the output, so even the name line fails, and the report names
  // standard output instead of an open.
  Outcome got = tavik({"\xff"});
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err, report("<stdout>: commitBuffer: invalid argument (invalid character)"));
  EXPECT_EQ(got.status, 1);
}

TEST_F(Driver, AsciiLocaleRefusesBytesAbove127) {
  dir.file("latin", "\xc3\xa9");
  // The two bytes are valid UTF-8; the locale alone makes them undecodable. The name line is plain
  // ASCII and still gets out.
  Outcome got = tavik({"latin"}, "", {"LC_ALL=C"});
  EXPECT_EQ(got.out, "latin\n");
  EXPECT_EQ(got.err, undecodable("latin"));
  EXPECT_EQ(got.status, 1);
}

TEST_F(Driver, TerminalSeesTheBannerAsSoonAsTheParseHasFailed) {
  Terminal terminal;
  if (!terminal.opened()) GTEST_SKIP() << "no pseudo-terminal";
  Pipe in, err;
  pid_t pid = spawn(builtProgram("TestTAVIK"), {{}, {"LC_ALL=C.UTF-8"}, "TestTAVIK", dir.path()},
                    in.read, terminal.slave, err.write);
  in.closeRead();
  err.closeWrite();
  terminal.closeSlave();
  // The writing end stays open: the parse can fail at y, but the token dump cannot finish before
  // the input has ended.
  ASSERT_EQ(::write(in.write, "x y\n", 4), 4);
  std::string early = readUntil(terminal.master, "Tokens:\n");
  EXPECT_EQ(early, banner + "Tokens:\n");
  EXPECT_FALSE(readable(terminal.master, 200));
  in.closeWrite();
  std::string rest = readAll(terminal.master);
  Outcome outcome = waitFor(pid, {});
  EXPECT_EQ(rest, tokensOfXY + "syntax error at line 1 before y\n");
  EXPECT_EQ(outcome.status, 1);
}

// "x" alone may still become a failure: nothing is written until the input ends.
TEST_F(Driver, TerminalSeesNothingBeforeTheParseDecides) {
  Terminal terminal;
  if (!terminal.opened()) GTEST_SKIP() << "no pseudo-terminal";
  Pipe in, err;
  pid_t pid = spawn(builtProgram("TestTAVIK"), how({}), in.read, terminal.slave, err.write);
  in.closeRead();
  err.closeWrite();
  terminal.closeSlave();
  ASSERT_EQ(::write(in.write, "x\n", 2), 2);
  EXPECT_FALSE(readable(terminal.master, 200));
  in.closeWrite();
  Outcome outcome;
  outcome.out = readAll(terminal.master);
  outcome.err = readAll(err.read);
  expectOutcome(waitFor(pid, outcome), {"terminal", {}, "", successOfX, "", 0});
}

TEST_F(Driver, InterruptWhileWaitingForInputEndsByTheSignal) {
  Pipe in, out, err;
  pid_t pid = spawn(builtProgram("TestTAVIK"), {{}, {"LC_ALL=C.UTF-8"}, "TestTAVIK", dir.path()},
                    in.read, out.write, err.write);
  in.closeRead();
  out.closeWrite();
  err.closeWrite();
  EXPECT_FALSE(readable(out.read, 200));
  ::kill(pid, SIGINT);
  Outcome outcome = collect(pid, out.read, err.read);
  EXPECT_EQ(outcome.signal, SIGINT);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");
}

// Standard output a full pipe that nobody reads, part of the token dump handed over to it, and the
// program waiting for the rest of the input: the first interrupt flushes, and a second one during
// that flush ends the program at once.
TEST_F(Driver, SecondInterruptDuringTheFlushEndsAtOnce) {
  if (kSignalsDeferred) GTEST_SKIP() << "the thread sanitizer defers signals";
  Pipe in, out, err;
  const std::string filler = out.fill();
  pid_t pid = spawn(builtProgram("TestTAVIK"), how({}), in.read, out.write, err.write);
  in.closeRead();
  out.closeWrite();
  err.closeWrite();
  std::string input = "x y";
  for (int i = 0; i < 300; ++i) input += " x";
  in.put(input);
  ASSERT_TRUE(waitUntilInSystemCall(pid, SYS_read, 0));
  interruptIntoTheFlush(pid);
  Outcome outcome = interruptAgain(pid, out.read, err.read);
  EXPECT_EQ(outcome.signal, SIGINT);
  EXPECT_EQ(outcome.out, filler);
  EXPECT_EQ(outcome.err, "");
}

// A socket bound at the path; opening it fails with ENXIO.
void bindSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, to leave room for the terminating zero that the copy below includes.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  // Binding creates the name in the file system, and it remains after the descriptor is closed.
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

// Every way of failing to open a file, met for real: the name's line at every verbosity, then
// the report.
TEST_F(Driver, OpenFailuresReportTheSystemError) {
  dir.directory("dir");
  dir.file("plain", "x");
  ASSERT_EQ(::symlink("loop", (dir.path() + "/loop").c_str()), 0);
  bindSocket(dir.path() + "/socket");
  // One more than the 255 bytes that common Linux file systems allow in a name.
  const std::string tooLong(256, 'n');
  struct OpenCase {
    const char* name;
    std::string file;
    std::string description;
  };
  // The directory case has a text of its own instead of one from strerror, because opening a
  // directory for reading is no error to the system.
  const OpenCase cases[] = {
      {"missing file", "absent", "does not exist (No such file or directory)"},
      {"missing directory on the path", "nodir/x", "does not exist (No such file or directory)"},
      {"file where a directory should be", "plain/x",
       "inappropriate type (" + std::string(std::strerror(ENOTDIR)) + ")"},
      {"directory as the file", "dir", "inappropriate type (is a directory)"},
      {"symbolic link loop", "loop",
       "invalid argument (" + std::string(std::strerror(ELOOP)) + ")"},
      {"name too long", tooLong,
       "invalid argument (" + std::string(std::strerror(ENAMETOOLONG)) + ")"},
      {"socket", "socket", "does not exist (" + std::string(std::strerror(ENXIO)) + ")"},
  };
  for (const OpenCase& c : cases) {
    const std::string err = report(c.file + ": openFile: " + c.description);
    expectCases({
        {c.name, {c.file}, "", c.file + "\n", err, 1},
        {c.name, {"-s", c.file}, "", c.file + "\n", err, 1},
    });
  }
}

TEST_F(Driver, ReadFailuresReportTheSystemError) {
  struct ReadCase {
    const char* name;
    int in;
    std::string err;
  };
  // Both descriptors can be opened without error; only the program's first read fails, with EISDIR
  // and EBADF.
  const ReadCase cases[] = {
      {"standard input a directory", ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC),
       report("<stdin>", "hGetContents", "inappropriate type", EISDIR)},
      {"standard input open only for writing", ::open("/dev/null", O_WRONLY | O_CLOEXEC),
       report("<stdin>", "hGetContents", "invalid argument", EBADF)},
  };
  for (const ReadCase& c : cases) {
    ASSERT_GE(c.in, 0) << c.name;
    expectOutcome(runFrom(builtProgram("TestTAVIK"), how({}), c.in),
                  {c.name, {}, "", "", c.err, 1});
    ::close(c.in);
  }
  // Its own memory at address 0, never mapped, cannot be read.
  const std::string memory = "/proc/self/mem";
  const std::string err = report(memory, "hGetContents", "hardware fault", EIO);
  expectCases({
      {"file that cannot be read", {memory}, "", memory + "\n", err, 1},
      {"file that cannot be read, silent", {"-s", memory}, "", memory + "\n", err, 1},
  });
}

// Root may open any file, so as root the program runs as the unprivileged user nobody.
TEST_F(Driver, NoPermissionToOpenTheFileOrToSearchItsDirectory) {
  const bool root = ::geteuid() == 0;
  // A copy of the program that the unprivileged user can run wherever the build tree lies.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string program = dir.path() + "/TestTAVIK";
  std::filesystem::copy_file(builtProgram("TestTAVIK"), program);
  auto unprivileged = [&](std::vector<std::string> args) {
    Spawn spawn = how(std::move(args));
    if (root) spawn.through = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    return run(program, spawn);
  };
  Outcome usage = unprivileged({"--help"});
  if (usage.out != usageText) GTEST_SKIP() << "cannot run the program unprivileged: " << usage.err;

  const std::string secret = dir.file("secret", "x");
  const std::string locked = dir.directory("locked");
  dir.file("locked/x", "x");
  ASSERT_EQ(::chmod(secret.c_str(), root ? 0600 : 0), 0);
  ASSERT_EQ(::chmod(locked.c_str(), root ? 0700 : 0), 0);
  if (!root && ::access(secret.c_str(), R_OK) == 0) {
    ::chmod(locked.c_str(), 0755);
    GTEST_SKIP() << "this user may open any file";
  }
  for (const std::string name : {"secret", "locked/x"}) {
    expectOutcome(unprivileged({name}), {name.c_str(),
                                         {},
                                         "",
                                         name + "\n",
                                         report(name, "openFile", "permission denied", EACCES),
                                         1});
  }
  ::chmod(locked.c_str(), 0755);
}

// The limit of open descriptors is lowered to the three standard streams while the program writes
// its file name line (to a terminal whose output is suspended), so that the open fails.
TEST_F(Driver, TooManyOpenFiles) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' type checks need descriptors of their own";
  if (!std::ifstream("/proc/self/syscall")) GTEST_SKIP() << "no /proc/<pid>/syscall";
  Terminal terminal;
  if (!terminal.opened()) GTEST_SKIP() << "no pseudo-terminal";
  dir.file("x", "x");
  // Suspended before the start, so that the write of the name line blocks and holds the program
  // just ahead of the open.
  terminal.suspendOutput();
  Pipe in, err;
  pid_t pid = spawn(builtProgram("TestTAVIK"), how({"x"}), in.read, terminal.slave, err.write);
  in.closeRead();
  err.closeWrite();
  const bool writing = waitUntilInSystemCall(pid, SYS_write, 1);
  // Descriptors 0 to 2 stay usable, while the next open would get number 3, which is not below the
  // limit, and fails with EMFILE.
  const rlimit standardStreamsOnly{3, 3};
  const bool limited = writing && ::prlimit(pid, RLIMIT_NOFILE, &standardStreamsOnly, nullptr) == 0;
  // Resumed whether or not the limit was set, since the program would otherwise stay blocked and
  // readAll would wait for ever.
  terminal.resumeOutput();
  terminal.closeSlave();
  in.closeWrite();
  Outcome outcome;
  outcome.out = readAll(terminal.master);
  outcome.err = readAll(err.read);
  outcome = waitFor(pid, outcome);
  // Asserted only after the child has been waited for, so that a failure here leaves no process
  // behind.
  ASSERT_TRUE(writing) << "the program was never seen writing its file name line";
  ASSERT_TRUE(limited) << "prlimit: " << std::strerror(errno);
  expectOutcome(outcome, {"too many open files",
                          {},
                          "",
                          "x\n",
                          report("x", "openFile", "resource exhausted", EMFILE),
                          1});
}

// A write of standard output during the run that fails ends the program with the report; a
// failure that only the final flush meets is ignored, and the outcome's status stands.
TEST_F(Driver, WriteFailuresOfStandardOutput) {
  // The line with 20000 letters does not fit the output buffer, so it is written during the run;
  // the short outputs of x and xy wait for the final flush.
  const std::string longInput = "x " + std::string(20000, 'y');
  dir.file("long", longInput);
  dir.file("x", "x");
  dir.file("xy", "x y");
  const std::string full = report("<stdout>", "commitBuffer", "resource exhausted", ENOSPC);
  const std::string closed = report("<stdout>", "commitBuffer", "invalid argument", EBADF);
  expectCases({
      {"full device, during the run", {"long"}, "", "", full, 1, OutputTo::DeviceFull},
      {"full device, final flush, success", {"x"}, "", "", "", 0, OutputTo::DeviceFull},
      {"full device, final flush, failure", {"-s", "xy"}, "", "", "", 1, OutputTo::DeviceFull},
      {"closed, during the run", {}, longInput, "", closed, 1, OutputTo::Closed},
      {"closed, final flush, success", {}, "x", "", "", 0, OutputTo::Closed},
      {"closed, final flush, failure", {}, "x y", "", "", 1, OutputTo::Closed},
  });
}

// A broken pipe ends the program quietly: status 0 when a write during the run met it, the
// outcome's status when only the final flush did.
TEST_F(Driver, BrokenPipe) {
  dir.file("long", "x " + std::string(20000, 'y'));
  dir.file("x", "x");
  dir.file("xy", "x y");
  // A name line longer than the output block is written before the file is opened.
  const std::string longName(9000, 'n');
  // The first two cases belong together: the name alone would end in a report and status 1, so
  // status 0 on the broken pipe shows that the run ended at the name line, before the open. At the
  // final flush the status is that of the outcome, 1 for the usage text as well.
  expectCases({
      {"at the file name line", {longName}, "", "", "", 0, OutputTo::BrokenPipe},
      {"the same name to a reader",
       {longName},
       "",
       longName + "\n",
       report(longName, "openFile", "invalid argument", ENAMETOOLONG),
       1},
      {"at the report", {"long"}, "", "", "", 0, OutputTo::BrokenPipe},
      {"at the final flush, failure", {"-s", "xy"}, "", "", "", 1, OutputTo::BrokenPipe},
      {"at the final flush, success", {"x"}, "", "", "", 0, OutputTo::BrokenPipe},
      {"at the final flush, usage", {"--help"}, "", "", "", 1, OutputTo::BrokenPipe},
  });
}

// ---------------------------------------------------------------------------------------------
// Memory: runs under a limit of the address space, set by a shell that then starts the program.

class DriverUnderLimit : public Driver {
 protected:
  void SetUp() override {
    if (kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than any limit";
  }
  Outcome limitedTavik(std::size_t mebibytes, std::vector<std::string> args,
                       const std::string& input = "") {
    Spawn spawn = how(std::move(args));
    spawn.through = {"sh", "-c",
                     "ulimit -v " + std::to_string(mebibytes * 1024) + " && exec \"$0\" \"$@\""};
    return run(builtProgram("TestTAVIK"), spawn, input);
  }
};

// White space is no part of any token, so a run of it is skipped in constant memory however long:
// 48 MiB of blanks, tabs and line feeds, which held as characters would take 192 MiB, under a
// limit of 32 MiB, on a pipe in both modes.
TEST_F(DriverUnderLimit, SkippedWhiteSpaceTakesConstantMemory) {
  const std::string unit = " \t\r\v\f\n";
  const std::size_t units = (std::size_t{48} << 20) / unit.size();
  std::string blanks;
  blanks.reserve(units * unit.size());
  for (std::size_t i = 0; i < units; ++i) blanks += unit;
  const std::string line = std::to_string(units + 1);
  const std::string yPosn = std::to_string(1 + units * unit.size()) + " " + line + " 1";
  const std::string message = "syntax error at line " + line + " before y\n";
  const Case cases[] = {
      {"verbose",
       {},
       "x" + blanks + "y",
       banner + "Tokens:\n[PT (Pn 0 1 1) (TV \"x\"),PT (Pn " + yPosn + ") (TV \"y\")]\n" + message,
       "",
       1},
      {"silent",
       {"-s", "/dev/stdin"},
       "x" + blanks + "y",
       "/dev/stdin\n" + banner + message,
       "",
       1},
      {"before the only token", {}, blanks + "x", successOfX, "", 0},
  };
  for (const Case& c : cases) expectOutcome(limitedTavik(32, c.args, c.input), c);
}

// Identifiers of `bytes` bytes: of ASCII letters, and of two-byte letters (U+00E9, shown \233).
struct LongToken {
  const char* name;
  std::string text;
  std::string shown;  // its show form
};
std::vector<LongToken> longTokens(std::size_t bytes) {
  std::string twoByteLetters, escaped;
  for (std::size_t i = 0; i < bytes / 2; ++i) {
    twoByteLetters += "\u00e9";
    escaped += "\\233";
  }
  return {{"ASCII letters", std::string(bytes, 'y'), std::string(bytes, 'y')},
          {"two-byte letters", twoByteLetters, escaped}};
}

// What a verbose run writes for `file`, which holds "x " and the long token.
std::string verboseFailure(const std::string& file, const LongToken& token) {
  return file + "\n" + banner + "Tokens:\n[PT (Pn 0 1 1) (TV \"x\"),PT (Pn 2 1 3) (TV \"" +
         token.shown + "\")]\nsyntax error at line 1 before " + token.text + "\n";
}

// A long identifier that the message shows is held once in every mode: the message shares its
// text with the token dump. While it is copied out of its input, the input is held too, at one
// character's room per character. A third copy of 16 Mi letters (64 MiB as characters) would not
// fit under the limit; nor, for 8 Mi two-byte letters, room for one character per input byte.
TEST_F(DriverUnderLimit, LongTokenIsHeldOnce) {
  const std::size_t limits[] = {168, 88};  // MiB, for each of the long tokens
  const std::vector<LongToken> tokens = longTokens(std::size_t{16} << 20);
  for (std::size_t t = 0; t < tokens.size(); ++t) {
    const LongToken& token = tokens[t];
    dir.file("long", "x " + token.text);
    const std::string message = "syntax error at line 1 before " + token.text + "\n";
    const Case cases[] = {
        {"verbose", {"long"}, "", verboseFailure("long", token), "", 1},
        {"silent", {"-s", "long"}, "", "long\n" + banner + message, "", 1},
    };
    for (const Case& c : cases) {
      Outcome outcome = limitedTavik(limits[t], c.args);
      EXPECT_TRUE(outcome.out == c.out)
          << token.name << ", " << c.name << ": " << outcome.out.size() << " bytes out";
      EXPECT_EQ(outcome.err, c.err) << token.name << ", " << c.name;
      EXPECT_EQ(outcome.status, c.status) << token.name << ", " << c.name;
    }
  }
}

// A long token is copied out of its input chunk by chunk as it is scanned, one byte a character,
// and the message, the dump, the tree and its printed form share that copy: in every mode a run
// takes a constant and at most twice the token's bytes. 32 Mi letters or 16 Mi two-byte letters
// (32 MiB each) run under 96 MiB; held as characters, the input alone would take 128 or 64 MiB.
TEST_F(DriverUnderLimit, LongTokenTakesAtMostTwiceItsBytes) {
  for (const LongToken& token : longTokens(std::size_t{32} << 20)) {
    dir.file("failing", "x " + token.text);
    dir.file("alone", token.text);
    const std::string message = "syntax error at line 1 before " + token.text + "\n";
    const std::string success = "\nParse Successful!\n\n[Abstract Syntax]\n\nIVar (Ident \"" +
                                token.shown + "\")\n\n[Linearized tree]\n\n" + token.text + "\n";
    const Case cases[] = {
        {"verbose failing", {"failing"}, "", verboseFailure("failing", token), "", 1},
        {"verbose success", {"alone"}, "", "alone\n" + success, "", 0},
        {"silent failing", {"-s", "failing"}, "", "failing\n" + banner + message, "", 1},
        {"silent success", {"-s", "alone"}, "", "alone\n\nParse Successful!\n", "", 0},
    };
    for (const Case& c : cases) {
      Outcome outcome = limitedTavik(96, c.args);
      EXPECT_TRUE(outcome.out == c.out)
          << token.name << ", " << c.name << ": " << outcome.out.size() << " bytes out";
      EXPECT_EQ(outcome.err, c.err) << token.name << ", " << c.name;
      EXPECT_EQ(outcome.status, c.status) << token.name << ", " << c.name;
    }
  }
}

}  // namespace
