// TestTAVIK: reads a file or standard input, lexes it, parses it as a `Var` and reports.
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "AbsTAVIK.hpp"
#include "LexTAVIK.hpp"
#include "LineSinks.hpp"
#include "ParTAVIK.hpp"
#include "PrintTAVIK.hpp"
#include "TextStream.hpp"
#include "TokenList.hpp"

namespace TestTAVIK {

using tavik::Text;
using tavik::TextView;

using TextStream::LineSink;
using TextStream::LineWriter;

// The three operations the reports need of a syntax category X.
template <class X, class Parse>
struct Category {
  std::function<void(ShowForm::Sink&, const X&, int)> show;
  std::function<void(PrintTAVIK::TextSink&, const X&)> print;
  Parse parse;
};

LineWriter& out() { return TextStream::standardOutput(); }

void writeLine(std::string_view ascii) { out().writeLine(ascii); }

// Writes the line that `produce` makes, only when verbose.
template <class Produce>
void putStrV(int verbosity, Produce&& produce) {
  if (verbosity > 1) out().writeLine(std::forward<Produce>(produce));
}

void putStrV(int verbosity, std::string_view ascii) {
  if (verbosity > 1) writeLine(ascii);
}

[[noreturn]] void usage() {
  writeLine(
      "usage: Call with one of the following argument combinations:\n"
      "  --help          Display this help message.\n"
      "  (no arguments)  Parse stdin verbosely.\n"
      "  (files)         Parse content of files verbosely.\n"
      "  -s (files)      Silent mode. Parse content of files silently.\n");
  TextStream::exitWith(1);
}

template <class X, class Parse>
void showTree(const Category<X, Parse>& category, int verbosity, const X& tree) {
  putStrV(verbosity, [&](LineWriter& line) {
    line.put("\n[Abstract Syntax]\n\n");
    LineSink sink(line);
    category.show(sink, tree, 0);
  });
  putStrV(verbosity, [&](LineWriter& line) {
    line.put("\n[Linearized tree]\n\n");
    LineSink sink(line);
    category.print(sink, tree);
  });
}

// The syntax error of a failed parse with the tokens of its message taken while they are at
// hand. Taking them lets go of the failure's place in the token list; a failure met on the way is
// left for the token dump to meet.
template <class Result>
std::optional<ParTAVIK::SyntaxError> takeMessage(std::optional<Result>& failed) {
  std::optional<ParTAVIK::SyntaxError> taken;
  try {
    taken = failed->error().detached();
  } catch (const TextStream::Failure&) {
    return taken;
  }
  failed.reset();
  return taken;
}

template <class X, class Parse>
[[noreturn]] void run(const Category<X, Parse>& category, int verbosity,
                      TextChunks::ChunkPtr text) {
  LexTAVIK::TokenList tokens = ParTAVIK::myLexer(std::move(text));
  auto result = category.parse(tokens);
  if (result.isOk()) {
    writeLine("\nParse Successful!");
    showTree(category, verbosity, result.value());
    TextStream::exitWith(0);
  }
  writeLine("\nParse              Failed...\n");
  putStrV(verbosity, "Tokens:");
  std::optional<decltype(result)> failed(std::move(result));
  std::optional<ParTAVIK::SyntaxError> taken;
  if (verbosity > 1) {
    taken = takeMessage(failed);
    putStrV(verbosity, [&](LineWriter& line) {
      LineSink sink(line);
      LexTAVIK::showsList(sink, std::move(tokens));
    });
  }
  // Not taken (the silent mode, or taking met a failure): the message reads the list itself.
  const ParTAVIK::SyntaxError& error = taken ? *taken : failed->error();
  out().writeLine(
      [&](LineWriter& line) { error.writeMessage([&line](TextView piece) { line.put(piece); }); });
  TextStream::exitWith(1);
}

template <class X, class Parse>
[[noreturn]] void runFile(const Category<X, Parse>& category, int verbosity, const Text& file) {
  out().writeLine(TextView(file));
  run(category, verbosity, TextStream::openFile(file));
}

// Public surface the driver itself does not call: another name for the lexer.
[[maybe_unused]] constexpr auto myLLexer = [](TextChunks::ChunkPtr text) {
  return ParTAVIK::myLexer(std::move(text));
};

int main() {
  const Category<AbsTAVIK::Var, decltype(&ParTAVIK::parse<AbsTAVIK::Var>)> var{
      [](ShowForm::Sink& sink, const AbsTAVIK::Var& v, int prec) {
        AbsTAVIK::shows(sink, v, prec);
      },
      [](PrintTAVIK::TextSink& out, const AbsTAVIK::Var& v) { PrintTAVIK::printTreeTo(out, v); },
      &ParTAVIK::parse<AbsTAVIK::Var>,
  };
  const std::vector<Text>& args = TextStream::arguments();
  if (args.empty()) run(var, 2, TextStream::standardInput());
  if (args.size() == 1 && args[0] == U"--help") usage();
  if (args[0] == U"-s") {
    for (std::size_t i = 1; i < args.size(); ++i) runFile(var, 0, args[i]);
    return 0;
  }
  for (const Text& file : args) runFile(var, 2, file);
  return 0;
}

}  // namespace TestTAVIK

int main(int argc, char** argv) { TextStream::runMain(argc, argv, TestTAVIK::main); }
