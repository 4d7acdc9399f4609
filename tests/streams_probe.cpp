// A small program on the stream layer, run by the tests to see exit statuses and the exact bytes
// of standard output and standard error. The first argument names what it does:
//   status N       writes "status N", ends with status N
//   echo A...      writes each argument as a line
//   cat [F]        writes F as a line, then copies the text of F (or standard input) line by line
//   read F         copies the text of F line by line
//   codes [F]      writes the code points of the text of F (or standard input) on one line
//   argcodes A...  writes the code points of each argument on a line
//   chars H...     writes one line of the code points given in hexadecimal
//   fail K         puts K characters of a line, then fails as a decoding failure would
//   lines N [S]    writes N lines, ends with status S (0 when not given)
//   wait           writes a line, says "waiting" on standard error, reads standard input to its
//                  end, writes another line
//   name, codec    writes the program name, the codec's name
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "TextStream.hpp"

using tavik::Text;

namespace {

using TextStream::ChunkPtr;
using TextStream::LineWriter;

// The characters of a chunk chain, one at a time.
class Reader {
 public:
  explicit Reader(ChunkPtr head) : chunk_(std::move(head)) {}
  std::optional<char32_t> next() {
    while (at_ == chunk_->chars().size()) {
      ChunkPtr following = chunk_->next();
      if (!following) return std::nullopt;
      chunk_ = std::move(following);
      at_ = 0;
    }
    return chunk_->chars()[at_++];
  }

 private:
  ChunkPtr chunk_;
  std::size_t at_ = 0;
};

std::string ascii(const Text& text) { return std::string(text.begin(), text.end()); }

std::string hex(char32_t c) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  return code;
}

ChunkPtr input(const std::vector<Text>& args) {
  return args.size() > 1 ? TextStream::openFile(args[1]) : TextStream::standardInput();
}

// Each line is written while its characters are decoded.
int copyLines(ChunkPtr text) {
  LineWriter& out = TextStream::standardOutput();
  Reader in(std::move(text));
  for (std::optional<char32_t> c = in.next(); c; c = in.next()) {
    out.writeLine([&](LineWriter& line) {
      for (; c && *c != U'\n'; c = in.next()) line.put(*c);
    });
    if (!c) break;
  }
  return 0;
}

int writeCodes(ChunkPtr text) {
  Reader in(std::move(text));
  TextStream::standardOutput().writeLine([&](LineWriter& line) {
    for (std::optional<char32_t> c = in.next(); c; c = in.next()) line.put(hex(*c) + " ");
  });
  return 0;
}

int waitForInput() {
  LineWriter& out = TextStream::standardOutput();
  out.writeLine(std::string_view("before"));
  if (::write(2, "waiting\n", 8) != 8) return 3;
  Reader in(TextStream::standardInput());
  while (in.next()) {
  }
  out.writeLine(std::string_view("after"));
  return 0;
}

int body() {
  const std::vector<Text>& args = TextStream::arguments();
  if (args.empty()) return 2;
  const std::string command = ascii(args[0]);
  LineWriter& out = TextStream::standardOutput();
  if (command == "status") {
    out.writeLine(U"status " + args.at(1));
    return std::stoi(ascii(args.at(1)));
  }
  if (command == "echo") {
    for (std::size_t i = 1; i < args.size(); ++i) out.writeLine(args[i]);
    return 0;
  }
  if (command == "cat") {
    if (args.size() > 1) out.writeLine(args[1]);
    return copyLines(input(args));
  }
  if (command == "read") return copyLines(TextStream::openFile(args.at(1)));
  if (command == "codes") return writeCodes(input(args));
  if (command == "argcodes") {
    for (std::size_t i = 1; i < args.size(); ++i) {
      out.writeLine([&](LineWriter& line) {
        for (char32_t c : args[i]) line.put(hex(c) + " ");
      });
    }
    return 0;
  }
  if (command == "chars") {
    out.writeLine([&](LineWriter& line) {
      for (std::size_t i = 1; i < args.size(); ++i) {
        line.put(static_cast<char32_t>(std::stoul(ascii(args[i]), nullptr, 16)));
      }
    });
    return 0;
  }
  if (command == "fail") {
    out.writeLine([&](LineWriter& line) {
      for (int i = std::stoi(ascii(args.at(1))); i > 0; --i) line.put(U'x');
      throw TextStream::Failure(U"<stdin>", "hGetContents", "invalid argument",
                                "invalid byte sequence");
    });
    return 0;
  }
  if (command == "lines") {
    for (int i = std::stoi(ascii(args.at(1))); i > 0; --i) {
      out.writeLine(std::string_view("a line of text"));
    }
    return args.size() > 2 ? std::stoi(ascii(args[2])) : 0;
  }
  if (command == "wait") return waitForInput();
  if (command == "name") {
    out.writeLine(TextStream::programName());
    return 0;
  }
  if (command == "codec") {
    out.writeLine(std::string_view(TextStream::localeCodec().name()));
    return 0;
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) { TextStream::runMain(argc, argv, body); }
