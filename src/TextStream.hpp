// Everything between bytes and characters: the locale's codec, the argument list, lazily decoded
// input, the buffered line writer of standard output, the failure report and the one exit path.
//
// All input and output goes through read() and write() on file descriptors.
#pragma once

#include <concepts>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SharedText.hpp"
#include "Text.hpp"
#include "TextChunks.hpp"

namespace TextStream {

using tavik::NarrowView;

using tavik::Text;
using tavik::TextView;

// ---- Failures ------------------------------------------------------------------------------

// An unexpected failure of a stream: "<name>: <operation>: <kind> (<reason>)".
class Failure : public std::exception {
 public:
  Failure(Text name, std::string operation, std::string kind, std::string reason, int error = 0);
  const char* what() const noexcept override { return description_.c_str(); }

  Text name;              // the file name, or "<stdin>", "<stdout>", "<stderr>"
  std::string operation;  // "openFile", "hGetContents" or "commitBuffer"
  std::string kind;       // one of the kind words
  std::string reason;     // possibly empty
  int error;              // the system error number behind it, or 0

 private:
  std::string description_;  // UTF-8, for what()
};

// Thrown when an interrupt signal (SIGINT) has arrived; the exit path ends the process by it.
class Interrupted : public std::exception {
 public:
  const char* what() const noexcept override { return "interrupted"; }
};

// The kind word of a system error number ("failed" for one without its own kind).
std::string_view kindOf(int error);
// The failure of `operation` on `name` by a system error number, with the system's reason text.
Failure systemFailure(Text name, std::string operation, int error);
// The description: name, ": ", operation and ": " (when not empty), kind, " (reason)" (when not
// empty).
Text describe(const Failure& failure);
// The failure report line: program name, ": ", the description, a line feed.
Text failureReport(const Failure& failure);

// ---- Codecs --------------------------------------------------------------------------------

class Decoder {
 public:
  struct Step {
    std::size_t consumed;  // bytes decoded into characters
    bool invalid;          // the bytes at `consumed` are an invalid sequence
  };
  virtual ~Decoder() = default;
  // Decodes from the start of `bytes`, appending to `out`, up to the first invalid sequence.
  // When not invalid, bytes left over are the valid beginning of an incomplete sequence. The
  // characters of the last bytes decoded may be held back for the bytes that follow (a letter
  // that a combining mark may join); before an invalid sequence, none are.
  virtual Step decode(std::string_view bytes, Text& out) = 0;
  // The input ends after the bytes decoded: appends the characters held back.
  virtual void finish(Text& /*out*/) {}
};

class Encoder {
 public:
  virtual ~Encoder() = default;
  // Appends the encoding of `chars` to `out` up to the first character it cannot represent;
  // returns the number of characters encoded.
  virtual std::size_t encode(TextView chars, std::string& out) = 0;
  // Whether encode() writes every run of ASCII characters as their own bytes, one each, and
  // writes what follows such a run as it would without it, so that ASCII may be written as it is.
  virtual bool writesAsciiAsBytes() const { return false; }
};

// A character encoding; each stream takes its own decoder or encoder, as they may hold state.
class Codec {
 public:
  virtual ~Codec() = default;
  virtual std::string name() const = 0;
  virtual std::unique_ptr<Decoder> decoder() const = 0;
  virtual std::unique_ptr<Encoder> encoder() const = 0;
};

// The codec of a codeset name: our own for UTF-8, UTF-16(LE/BE), UTF-32(LE/BE) (any case, any
// "-"), else iconv, else 7-bit ASCII. UTF-16 and UTF-32 without byte order read big-endian unless
// the text begins with a little-endian byte-order mark, and write big-endian without a mark.
std::shared_ptr<const Codec> codecFor(std::string_view codeset);
std::shared_ptr<const Codec> asciiCodec();

// The codec of all text of the process (UTF-8 until start() or useCodec() sets it).
const Codec& localeCodec();
void useCodec(std::shared_ptr<const Codec> codec);

// Decodes bytes keeping each undecodable byte b as the character U+DC00 + b.
Text decodeKeepingBytes(std::string_view bytes);
// Encodes a text turning U+DC00..U+DCFF back into their bytes; nothing for another character
// that cannot be encoded.
std::optional<std::string> encodeKeepingBytes(TextView text);

// UTF-8, whatever the locale: bytes as a text, each byte of no valid sequence kept as the
// character U+DC00 + b; a text as bytes, each character that UTF-8 cannot hold (a surrogate, or
// above U+10FFFF) written as "?".
Text fromUtf8(std::string_view bytes);
std::string toUtf8(TextView text);

// ---- Start and the argument list -------------------------------------------------------------

// Sets LC_CTYPE from the environment, takes the codec of its codeset, ignores SIGPIPE, catches
// SIGINT, sets up standard output and decodes the argument list.
void start(int argc, char** argv);
// The arguments after the program name.
const std::vector<Text>& arguments();
// The program name after its last "/".
const Text& programName();

// ---- Input ---------------------------------------------------------------------------------

inline constexpr std::size_t kReadBlockSize = 64 * 1024;

// The text of a file, opened at once (a Failure with operation "openFile" when it cannot be, or
// when it is a directory) and read in blocks of at most `blockSize` bytes as it is demanded; the
// file is closed at the end of its text. A read or decoding failure is thrown by the chunk whose
// successor holds the failing place (operation "hGetContents").
TextChunks::ChunkPtr openFile(const Text& name, std::size_t blockSize = kReadBlockSize);
// The text of standard input, named "<stdin>".
TextChunks::ChunkPtr standardInput(std::size_t blockSize = kReadBlockSize);
// The text read from a descriptor under the given name; closed at the end when `closeAtEnd`.
TextChunks::ChunkPtr readDescriptor(int fd, Text name, bool closeAtEnd,
                                    std::size_t blockSize = kReadBlockSize);

// ---- Output --------------------------------------------------------------------------------

inline constexpr std::size_t kOutputBlockSize = 8192;
inline constexpr std::size_t kLineBufferSize = 2048;

// Bytes on their way to a descriptor.
class ByteSink {
 public:
  enum class Buffering { None, Block };
  ByteSink(int fd, Text name, Buffering buffering, std::size_t blockSize = kOutputBlockSize);
  // Takes the bytes; a block-buffered sink writes whenever its block is full.
  void append(std::string_view bytes);
  // Takes the encoding of `chars` up to the first character the encoder cannot represent;
  // returns the number of characters taken.
  std::size_t appendEncoded(Encoder& encoder, TextView chars);
  // Takes the bytes, then the encoding of `chars` as above.
  std::size_t appendEncoded(Encoder& encoder, std::string_view bytes, TextView chars);
  // Writes all bytes taken (a Failure with operation "commitBuffer" when writing fails).
  void flush();
  // Writes what it can of the bytes taken, ignoring failures; used on the way out.
  void drain() noexcept;
  const Text& name() const { return name_; }

 private:
  void passFullBlocks();
  std::size_t writeOut(std::size_t size);

  int fd_;
  Text name_;
  Buffering buffering_;
  std::size_t blockSize_;
  std::string pending_;
};

// Writes lines whose characters are produced while they are written. Characters gather in a
// buffer of 2048; they are encoded and handed to the sink when 2047 have gathered and one more
// is produced, at the end of each line, and, when line-buffered, after each line feed (the sink is
// then flushed too). A character the codec cannot encode ends the hand-over with a Failure
// (operation "commitBuffer", "invalid argument", "invalid character") after the ones before it.
// When the encoder writes ASCII as its own bytes, the ASCII that begins what gathered since the
// last hand-over gathers as those bytes and is handed over as it is.
class LineWriter {
 public:
  LineWriter(ByteSink& sink, std::unique_ptr<Encoder> encoder, bool lineBuffered);

  void put(char32_t c);
  void put(std::string_view ascii);
  void put(TextView text);
  void put(NarrowView text);
  // Ends the current line: its line feed, then the rest is handed over.
  void endLine();
  // Drops the characters gathered since the last hand-over.
  void dropLine();

  // One line: produce(*this) puts its characters, then the line ends. When produce throws, what
  // it gathered since the last hand-over is dropped, line feed included, and the throw goes on.
  template <class Produce>
  requires std::invocable<Produce, LineWriter&>
  void writeLine(Produce&& produce) {
    try {
      std::forward<Produce>(produce)(*this);
    } catch (...) {
      dropLine();
      throw;
    }
    endLine();
  }
  void writeLine(TextView text);
  void writeLine(std::string_view ascii);

 private:
  template <class Char>
  void putRun(std::basic_string_view<Char> chars);
  template <class Char>
  void gather(const Char* chars, std::size_t size);
  void endBytes();
  void handOver();
  void lineFed();

  ByteSink& sink_;
  std::unique_ptr<Encoder> encoder_;
  bool lineBuffered_;
  bool asciiAsBytes_;      // the encoder writes ASCII as its own bytes
  bool bytesHeld_;         // the characters gathered are ASCII, held in bytes_
  std::size_t held_ = 0;   // when not, the first held_ are, the rest in chars_ after them
  std::size_t count_ = 0;  // of the characters gathered
  char bytes_[kLineBufferSize];
  char32_t chars_[kLineBufferSize];
};

// Standard output: line-buffered on a terminal, else in blocks of 8192 bytes, named "<stdout>".
LineWriter& standardOutput();

// ---- Ending the program --------------------------------------------------------------------

// Flushes standard output, then standard error, ignoring failures, and ends with the status (or
// by SIGINT when one has arrived).
[[noreturn]] void exitWith(int status);
// Ends for a failure: a broken pipe on standard output ends with 0 and no report; any other
// failure flushes, writes the failure report on standard error and ends with 1.
[[noreturn]] void exitWithFailure(const Failure& failure);
// Flushes and ends the process by SIGINT's default action.
[[noreturn]] void exitByInterrupt();

// The program's main: start(), then body; its status, or any failure escaping it, goes to the
// exit path.
[[noreturn]] void runMain(int argc, char** argv, const std::function<int()>& body);

}  // namespace TextStream
