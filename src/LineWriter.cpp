// The output: bytes on their way to a descriptor (ByteSink), and the writer of lines whose
// characters are produced while they are written (LineWriter).
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "TextStream.hpp"
#include "TextStreamInternal.hpp"

namespace TextStream {

using tavik::NarrowView;

using tavik::Text;
using tavik::TextView;

ByteSink::ByteSink(int fd, Text name, Buffering buffering, std::size_t blockSize)
    : fd_(fd), name_(std::move(name)), buffering_(buffering), blockSize_(blockSize) {
  pending_.reserve(blockSize_);
}

void ByteSink::append(std::string_view bytes) {
  pending_.append(bytes);
  passFullBlocks();
}

std::size_t ByteSink::appendEncoded(Encoder& encoder, TextView chars) {
  std::size_t encoded = encoder.encode(chars, pending_);
  passFullBlocks();
  return encoded;
}

void ByteSink::passFullBlocks() {
  if (buffering_ == Buffering::None) {
    flush();
    return;
  }
  if (pending_.size() < blockSize_) return;
  std::size_t full = pending_.size() - pending_.size() % blockSize_;
  std::size_t written = writeOut(full);
  pending_.erase(0, written);
}

void ByteSink::flush() { pending_.erase(0, writeOut(pending_.size())); }

// Writes the first `size` bytes taken and returns how many; on a failure the bytes written are
// dropped before it is thrown.
std::size_t ByteSink::writeOut(std::size_t size) {
  std::size_t written = 0;
  try {
    while (written < size) {
      detail::throwIfInterrupted();
      ssize_t got = ::write(fd_, pending_.data() + written, size - written);
      if (got >= 0) {
        written += static_cast<std::size_t>(got);
      } else if (int error = errno; error != EINTR) {
        throw systemFailure(name_, "commitBuffer", error);
      }
    }
  } catch (...) {
    pending_.erase(0, written);
    throw;
  }
  return written;
}

void ByteSink::drain() noexcept {
  std::size_t written = 0;
  while (written < pending_.size()) {
    ssize_t got = ::write(fd_, pending_.data() + written, pending_.size() - written);
    if (got > 0) {
      written += static_cast<std::size_t>(got);
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  pending_.erase(0, written);
}

LineWriter::LineWriter(ByteSink& sink, std::unique_ptr<Encoder> encoder, bool lineBuffered)
    : sink_(sink), encoder_(std::move(encoder)), lineBuffered_(lineBuffered) {}

void LineWriter::put(char32_t c) {
  if (count_ == kLineBufferSize - 1) handOver();
  chars_[count_++] = c;
  if (c == U'\n' && lineBuffered_) lineFed();
}

template <class Char>
void LineWriter::putRun(std::basic_string_view<Char> chars) {
  while (!chars.empty()) {
    if (count_ == kLineBufferSize - 1) handOver();
    std::size_t take = std::min(kLineBufferSize - 1 - count_, chars.size());
    bool fed = false;
    if (lineBuffered_) {
      std::size_t feed = chars.substr(0, take).find(Char('\n'));
      if (feed != chars.npos) {
        take = feed + 1;
        fed = true;
      }
    }
    std::copy_n(chars.data(), take, chars_ + count_);
    count_ += take;
    chars.remove_prefix(take);
    if (fed) lineFed();
  }
}

void LineWriter::put(std::string_view ascii) { putRun(ascii); }

void LineWriter::put(TextView text) { putRun(text); }

void LineWriter::put(NarrowView text) { putRun(text); }

void LineWriter::endLine() {
  put(U'\n');
  handOver();
}

void LineWriter::dropLine() { count_ = 0; }

void LineWriter::writeLine(TextView text) {
  writeLine([text](LineWriter& out) { out.put(text); });
}

void LineWriter::writeLine(std::string_view ascii) {
  writeLine([ascii](LineWriter& out) { out.put(ascii); });
}

void LineWriter::handOver() {
  if (count_ == 0) return;
  TextView gathered(chars_, count_);
  count_ = 0;
  bool complete = sink_.appendEncoded(*encoder_, gathered) == gathered.size();
  if (!complete)
    throw Failure(sink_.name(), "commitBuffer", "invalid argument", "invalid character");
}

void LineWriter::lineFed() {
  handOver();
  sink_.flush();
}

}  // namespace TextStream
