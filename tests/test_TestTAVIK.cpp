// The built program, run as a user runs it: exact standard output, standard error and status.
#include <gtest/gtest.h>
#include <sys/stat.h>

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
const std::string tokensOfXY = "[PT (Pn 0 1 1) (TV \"x\"),PT (Pn 2 1 3) (TV \"y\")]\n";

std::string report(const std::string& description) { return "TestTAVIK: " + description + "\n"; }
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
};

// The program run in a scratch directory that holds the files a case needs.
class Driver : public ::testing::Test {
 protected:
  Outcome tavik(std::vector<std::string> args, const std::string& input = "",
                std::vector<std::string> locale = {"LC_ALL=C.UTF-8"}) {
    Spawn how{std::move(args), std::move(locale), "TestTAVIK", dir.path()};
    return run(builtProgram("TestTAVIK"), how, input);
  }
  void expectCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      Outcome got = tavik(c.args, c.input);
      EXPECT_EQ(got.out, c.out) << c.name;
      EXPECT_EQ(got.err, c.err) << c.name;
      EXPECT_EQ(got.status, c.status) << c.name;
      EXPECT_EQ(got.signal, 0) << c.name;
    }
  }

  TempDir dir;
};

TEST_F(Driver, ModesAndWholeOutputs) {
  dir.file("x", "x");
  dir.file("xnl", "x\n");
  dir.file("xy", "x y");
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

TEST_F(Driver, UnopenableFilesGetTheFailureReport) {
  mkdir((dir.path() + "/dir").c_str(), 0755);
  dir.file("plain", "x");
  expectCases({
      {"directory",
       {"dir"},
       "",
       "dir\n",
       report("dir: openFile: inappropriate type (is a directory)"),
       1},
      {"missing directory on the path", {"nodir/x"}, "", "nodir/x\n", missing("nodir/x"), 1},
      {"file as a directory",
       {"plain/x"},
       "",
       "plain/x\n",
       report("plain/x: openFile: inappropriate type (Not a directory)"),
       1},
  });
}

TEST_F(Driver, UndecodableInputSurfacesWhereItIsFirstDemanded) {
  dir.file("parsed", "x\xff");
  dir.file("near", "x y a\xff");
  dir.file("far", "x y a b c d e\xff");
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

TEST_F(Driver, InputIsTakenCharacterForCharacter) {
  dir.file("bom", "\xef\xbb\xbfx");
  dir.file("crlf", "x\r\n");
  dir.file("latin", "\xc3\xa9\x31");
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
  Outcome got = tavik({"\xff"});
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err, report("<stdout>: commitBuffer: invalid argument (invalid character)"));
  EXPECT_EQ(got.status, 1);
}

TEST_F(Driver, AsciiLocaleRefusesBytesAbove127) {
  dir.file("latin", "\xc3\xa9");
  Outcome got = tavik({"latin"}, "", {"LC_ALL=C"});
  EXPECT_EQ(got.out, "latin\n");
  EXPECT_EQ(got.err, undecodable("latin"));
  EXPECT_EQ(got.status, 1);
}

TEST_F(Driver, BrokenPipeEndsQuietly) {
  std::string big = "x " + std::string(200000, 'y');
  dir.file("big", big);
  Spawn how{{"big"}, {"LC_ALL=C.UTF-8"}, "TestTAVIK", dir.path()};
  Outcome got = run(builtProgram("TestTAVIK"), how, "", true);
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.signal, 0);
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

TEST_F(Driver, InterruptWhileWaitingForInputEndsByTheSignal) {
  Pipe in, out, err;
  pid_t pid = spawn(builtProgram("TestTAVIK"), {{}, {"LC_ALL=C.UTF-8"}, "TestTAVIK", dir.path()},
                    in.read, out.write, err.write);
  in.closeRead();
  out.closeWrite();
  err.closeWrite();
  EXPECT_FALSE(readable(out.read, 200));
  ::kill(pid, SIGINT);
  Outcome outcome;
  outcome.out = readAll(out.read);
  outcome.err = readAll(err.read);
  outcome = waitFor(pid, outcome);
  EXPECT_EQ(outcome.signal, SIGINT);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");
}

}  // namespace
