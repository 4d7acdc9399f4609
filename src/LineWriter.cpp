// The output: bytes on their way to a descriptor (ByteSink), and the writer of lines whose
// characters are produced while they are written (LineWriter).
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "TextStream.hpp"
#include "TextStreamInternal.hpp"

namespace TextStream {

using tavik::NarrowView;

using tavik::Text;
using tavik::TextView;

// The block size must not be zero when output is buffered, because passFullBlocks takes a
// remainder by it. Reserving one block up front spares small appends a reallocation.
ByteSink::ByteSink(int fd, Text name, Buffering buffering, std::size_t blockSize)
    : fd_(fd), name_(std::move(name)), buffering_(buffering), blockSize_(blockSize) {
  pending_.reserve(blockSize_);
}

void ByteSink::append(std::string_view bytes) {
  pending_.append(bytes);
  passFullBlocks();
}

std::size_t ByteSink::appendEncoded(Encoder& encoder, TextView chars) {
  return appendEncoded(encoder, {}, chars);
}

// The bytes go in ahead of the encoded characters, so a line held in both forms keeps its order.
// The result is the number of characters encoded, which the caller compares with what it gave.
std::size_t ByteSink::appendEncoded(Encoder& encoder, std::string_view bytes, TextView chars) {
  pending_.append(bytes);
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
  // Only whole blocks leave: with blocks of 4096 and 10000 bytes pending, 8192 are written and
  // 1808 wait.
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
      // Checked before every write, so a write cut short by a signal (EINTR) meets this check
      // before it is retried. A partial write just advances `written`.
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

// Unlike writeOut this neither throws nor checks for interruption: it stops at the first error
// other than EINTR, or when nothing is taken, and keeps the unwritten rest pending.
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

namespace {

template <class Char>
bool isAscii(Char c) {
  // Plain char may be signed; without the cast a byte such as 0xC3 would be negative and pass as
  // ASCII.
  return static_cast<std::make_unsigned_t<Char>>(c) < 0x80;
}

// Whether the n < 16 bytes at p are all ASCII, by two loads that may overlap.
template <class Byte>
bool shortRunIsAscii(const Byte* p, std::size_t n) {
  std::uint64_t first = 0, last = 0;
  // For n = 11 the loads cover bytes 0 to 7 and 3 to 10; for n = 5, bytes 0 to 3 and 1 to 4. An
  // empty run counts as ASCII.
  if (n >= 8) {
    std::memcpy(&first, p, 8);
    std::memcpy(&last, p + n - 8, 8);
  } else if (n >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    first = a;
    last = b;
  } else {
    for (std::size_t k = 0; k < n; ++k) first |= static_cast<unsigned char>(p[k]);
  }
  return ((first | last) & 0x8080808080808080) == 0;
}

// Copies the run of ASCII characters at the start of chars[0..size) to `to` as bytes and returns
// its length; it goes 16 at a time, so `to` needs room for `size`.
template <class Byte>
std::size_t copyAsciiPrefix(const Byte* chars, std::size_t size, char* to) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= size; i += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + i));
    // Stored before the test, so bytes past the prefix may be written too; only the returned
    // length counts. If byte 5 is the first with its high bit set, the result is i + 5.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), bytes);
    if (int high = _mm_movemask_epi8(bytes)) {
      return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(high)));
    }
  }
#endif
  if (size - i < 16 && shortRunIsAscii(chars + i, size - i)) {
    std::memcpy(to + i, chars + i, size - i);
    return size;
  }
  // Reached when the short tail holds a non-ASCII byte, or when no 16-byte steps were compiled in;
  // it finds the exact end of the prefix.
  for (; i < size && isAscii(chars[i]); ++i) to[i] = static_cast<char>(chars[i]);
  return i;
}

std::size_t copyAsciiPrefix(const char32_t* chars, std::size_t size, char* to) {
  return detail::narrowAscii(chars, size, to);
}

}  // namespace

// The encoder must not be null. Gathering starts as bytes only if ASCII may bypass it.
LineWriter::LineWriter(ByteSink& sink, std::unique_ptr<Encoder> encoder, bool lineBuffered)
    : sink_(sink),
      encoder_(std::move(encoder)),
      lineBuffered_(lineBuffered),
      asciiAsBytes_(encoder_->writesAsciiAsBytes()),
      bytesHeld_(asciiAsBytes_) {}

void LineWriter::put(char32_t c) {
  if (count_ == kLineBufferSize - 1) handOver();
  if (bytesHeld_ && c < 0x80) {
    bytes_[count_++] = static_cast<char>(c);
  } else {
    // Both buffers are indexed by count_: "abé" puts two bytes at 0 and 1, and é at chars_[2].
    endBytes();
    chars_[count_++] = c;
  }
  if (c == U'\n' && lineBuffered_) lineFed();
}

template <class Char>
void LineWriter::putRun(std::basic_string_view<Char> chars) {
  while (!chars.empty()) {
    if (count_ == kLineBufferSize - 1) handOver();
    std::size_t take = std::min(kLineBufferSize - 1 - count_, chars.size());
    bool fed = false;
    if (lineBuffered_) {
      // The search stops at the room left; a newline beyond it is found in a later round. "ab\ncd"
      // is thus flushed after "ab\n", and "cd" stays gathered.
      std::size_t feed = chars.substr(0, take).find(Char('\n'));
      if (feed != chars.npos) {
        take = feed + 1;
        fed = true;
      }
    }
    gather(chars.data(), take);
    chars.remove_prefix(take);
    if (fed) lineFed();
  }
}

// Appends characters that fit in the buffer: as bytes while all are ASCII, else as characters.
template <class Char>
void LineWriter::gather(const Char* chars, std::size_t size) {
  std::size_t asBytes = 0;
  if (bytesHeld_) {
    asBytes = copyAsciiPrefix(chars, size, bytes_ + count_);
    count_ += asBytes;
    if (asBytes == size) return;
    endBytes();
  }
  std::copy_n(chars + asBytes, size - asBytes, chars_ + count_);
  count_ += size - asBytes;
}

// The characters gathered from here on to the hand-over gather as characters, after the bytes.
void LineWriter::endBytes() {
  // Later calls must not move held_, which marks where the bytes end.
  if (!bytesHeld_) return;
  held_ = count_;
  bytesHeld_ = false;
}

void LineWriter::put(std::string_view ascii) { putRun(ascii); }

void LineWriter::put(TextView text) { putRun(text); }

void LineWriter::put(NarrowView text) { putRun(text); }

void LineWriter::endLine() {
  put(U'\n');
  // With line buffering the newline has already emptied the buffer, and this does nothing.
  handOver();
}

// Pieces already handed to the sink are not taken back.
void LineWriter::dropLine() {
  count_ = 0;
  held_ = 0;
  bytesHeld_ = asciiAsBytes_;
}

void LineWriter::writeLine(TextView text) {
  writeLine([text](LineWriter& out) { out.put(text); });
}

void LineWriter::writeLine(std::string_view ascii) {
  writeLine([ascii](LineWriter& out) { out.put(ascii); });
}

void LineWriter::handOver() {
  if (count_ == 0) return;
  std::size_t size = count_;
  // held_ is set only once the bytes have ended; until then the whole buffer is bytes.
  std::size_t held = std::exchange(bytesHeld_, asciiAsBytes_) ? size : held_;
  // Reset before the sink is called, so that if it throws, the same characters are not handed over
  // again.
  count_ = 0;
  held_ = 0;
  std::string_view bytes(bytes_, held);
  if (held == size) {
    sink_.append(bytes);
    return;
  }
  TextView gathered(chars_ + held, size - held);
  // A shorter count means a character could not be encoded; what came before it has already gone
  // to the sink.
  bool complete = sink_.appendEncoded(*encoder_, bytes, gathered) == gathered.size();
  if (!complete)
    throw Failure(sink_.name(), "commitBuffer", "invalid argument", "invalid character");
}

void LineWriter::lineFed() {
  handOver();
  sink_.flush();
}

}  // namespace TextStream
