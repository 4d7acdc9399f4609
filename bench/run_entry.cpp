// A whole run of one parse entry, with the command line of the comparison programs:
//   run_entry [--quiet | --tokens | --tokens-held] ENTRY [FILE]
// Reads FILE (or standard input) in the locale's codec, lexes it, parses it with ENTRY (pVar ...
// pIk) and writes one line through standard output's line writer: the show form of the tree
// (status 0) or the syntax-error message (status 1).
//   --quiet        parses and writes nothing; the status tells the outcome
//   --tokens       only lexes and writes the number of elements of the token list, letting the
//                  cells go behind the count (status 1 when the list ends in a lexical error)
//   --tokens-held  the same while holding the list's head, as the driver does
// With --tokens and --tokens-held, ENTRY may be left out.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "AbsTAVIK.hpp"
#include "LexTAVIK.hpp"
#include "LineSinks.hpp"
#include "ParTAVIK.hpp"
#include "TextStream.hpp"
#include "TokenList.hpp"

using tavik::asciiText;
using tavik::Text;
using tavik::TextView;

namespace {

using LexTAVIK::TokenList;
using TextChunks::ChunkPtr;
using TextStream::LineSink;
using TextStream::LineWriter;

enum class Mode { Show, Quiet, Tokens, TokensHeld };

struct Option {
  std::string_view name;
  Mode mode;
};
constexpr std::array<Option, 3> options = {
    {{"--quiet", Mode::Quiet}, {"--tokens", Mode::Tokens}, {"--tokens-held", Mode::TokensHeld}}};

LineWriter& out() { return TextStream::standardOutput(); }

template <class T>
using Entry = ErrM::Err<T> (*)(TokenList);

// Each run below ends the process itself, as the driver does, leaving what it holds (the tree,
// a held token list) to the exit. The int return type only lets the caller return the call.
//
// The parse is called as a caller writes it, pIk(myLexer(openFile(f))): nothing but the call
// holds the token list, which goes when the parse returns.
template <class T, Entry<T> entry>
int parseWith(Mode mode, ChunkPtr input) {
  ErrM::Err<T> result = entry(ParTAVIK::myLexer(std::move(input)));
  if (mode == Mode::Show) {
    if (result.isOk()) {
      out().writeLine([&](LineWriter& line) {
        LineSink sink(line);
        AbsTAVIK::shows(sink, result.value(), 0);
      });
    } else {
      out().writeLine(TextView(result.message()));
    }
  }
  TextStream::exitWith(result.isOk() ? 0 : 1);
}

using Run = int (*)(Mode, ChunkPtr);
struct EntryRow {
  std::string_view name;
  Run run;
};
constexpr std::array<EntryRow, 13> entries = {{
    {"pVar", parseWith<AbsTAVIK::Var, ParTAVIK::pVar>},
    {"pOplus", parseWith<AbsTAVIK::Oplus, ParTAVIK::pOplus>},
    {"pOtime", parseWith<AbsTAVIK::Otime, ParTAVIK::pOtime>},
    {"pConst", parseWith<AbsTAVIK::Const, ParTAVIK::pConst>},
    {"pExp", parseWith<AbsTAVIK::Exp, ParTAVIK::pExp>},
    {"pStep", parseWith<AbsTAVIK::Step, ParTAVIK::pStep>},
    {"pBlk", parseWith<AbsTAVIK::Blk, ParTAVIK::pBlk>},
    {"pTAV", parseWith<AbsTAVIK::TAV, ParTAVIK::pTAV>},
    {"pLabel", parseWith<AbsTAVIK::Label, ParTAVIK::pLabel>},
    {"pJump", parseWith<AbsTAVIK::Jump, ParTAVIK::pJump>},
    {"pFrom", parseWith<AbsTAVIK::From, ParTAVIK::pFrom>},
    {"pIkblk", parseWith<AbsTAVIK::Ikblk, ParTAVIK::pIkblk>},
    {"pIk", parseWith<AbsTAVIK::Ik, ParTAVIK::pIk>},
}};

bool isErrorToken(const LexTAVIK::Token& token) {
  return token.ctor() == LexTAVIK::Token::Ctor::Err;
}

// Counts the elements of a list that nothing else holds, letting go of each cell behind it.
int countTokens(TokenList list) {
  std::size_t count = 0;
  bool lexicalError = false;
  for (; !list.empty(); list.pop()) {
    ++count;
    lexicalError = isErrorToken(list.front());
  }
  out().writeLine(std::to_string(count));
  TextStream::exitWith(lexicalError ? 1 : 0);
}

// Counts the elements while `head` holds the whole list.
int countTokensHeld(const TokenList& head) {
  std::size_t count = 0;
  bool lexicalError = false;
  for (const LexTAVIK::Token& token : head) {
    ++count;
    lexicalError = isErrorToken(token);
  }
  out().writeLine(std::to_string(count));
  TextStream::exitWith(lexicalError ? 1 : 0);
}

[[noreturn]] void usage() {
  TextStream::ByteSink err(2, asciiText("<stderr>"), TextStream::ByteSink::Buffering::None);
  err.append(
      "usage: run_entry [--quiet | --tokens | --tokens-held] ENTRY [FILE]\n"
      "ENTRY: pVar pOplus pOtime pConst pExp pStep pBlk pTAV pLabel pJump pFrom pIkblk pIk\n");
  TextStream::exitWith(2);
}

const EntryRow* entryNamed(const Text& name) {
  for (const EntryRow& row : entries) {
    if (name == asciiText(row.name)) return &row;
  }
  return nullptr;
}

int runEntry() {
  std::vector<Text> args = TextStream::arguments();
  Mode mode = Mode::Show;
  if (!args.empty()) {
    for (const Option& option : options) {
      if (args.front() == asciiText(option.name)) mode = option.mode;
    }
    if (mode != Mode::Show) args.erase(args.begin());
  }
  bool lexOnly = mode == Mode::Tokens || mode == Mode::TokensHeld;
  const EntryRow* entry = args.empty() ? nullptr : entryNamed(args.front());
  if (entry) args.erase(args.begin());
  if ((!entry && !lexOnly) || args.size() > 1) usage();
  ChunkPtr input = args.empty() ? TextStream::standardInput() : TextStream::openFile(args[0]);
  switch (mode) {
    case Mode::Tokens:
      return countTokens(ParTAVIK::myLexer(std::move(input)));
    case Mode::TokensHeld:
      return countTokensHeld(ParTAVIK::myLexer(std::move(input)));
    default:
      return entry->run(mode, std::move(input));
  }
}

}  // namespace

int main(int argc, char** argv) { TextStream::runMain(argc, argv, runEntry); }
