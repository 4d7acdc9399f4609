// The input: the text of a file, of standard input or of a descriptor, read a block at a time and
// decoded as it is demanded.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "TextStream.hpp"
#include "TextStreamInternal.hpp"

namespace TextStream {

using tavik::asciiText;
using tavik::Text;

namespace {

using detail::readRetrying;

// Reads a descriptor a block at a time, only when asked for the next characters.
class DescriptorSource : public TextChunks::ChunkSource {
 public:
  DescriptorSource(int fd, Text name, bool closeAtEnd, std::size_t blockSize)
      : fd_(fd),
        name_(std::move(name)),
        closeAtEnd_(closeAtEnd),
        blockSize_(std::max<std::size_t>(blockSize, 1)),
        decoder_(localeCodec().decoder()) {}
  ~DescriptorSource() override { closeDescriptor(); }

  bool pull(Text& out) override {
    if (failure_) throw *failure_;
    for (;;) {
      if (atEnd_) {
        if (kept_ == 0) return false;
        throw fail(invalidSequence());
      }
      readBlock();
      decoded_.clear();
      Decoder::Step step = decoder_->decode(std::string_view(buffer_.data(), kept_), decoded_);
      keepUndecoded(step.consumed);
      if (step.invalid) {
        failure_ = invalidSequence();
        if (decoded_.empty()) throw *failure_;
      } else if (atEnd_) {
        decoder_->finish(decoded_);
      }
      if (!decoded_.empty()) {
        handOver(out);
        return true;
      }
    }
  }

 private:
  // Hands the decoded characters over in storage of about their size: the decoder makes room for
  // one character per byte, so room well beyond them stays here for the next block, and they go
  // as a copy.
  void handOver(Text& out) {
    if (out.empty() && decoded_.capacity() - decoded_.size() <= decoded_.size() / 8) {
      out.swap(decoded_);
    } else {
      out += decoded_;
    }
  }

  Failure invalidSequence() const {
    return Failure(name_, "hGetContents", "invalid argument", "invalid byte sequence");
  }

  const Failure& fail(Failure failure) {
    failure_ = std::move(failure);
    return *failure_;
  }

  // One read() after the bytes kept from before; at the end of the input the descriptor closes.
  void readBlock() {
    buffer_.resize(kept_ + blockSize_);
    ssize_t got = readRetrying(fd_, buffer_.data() + kept_, blockSize_);
    if (got < 0) {
      int error = errno;
      throw fail(systemFailure(name_, "hGetContents", error));
    }
    if (got == 0) {
      atEnd_ = true;
      closeDescriptor();
    }
    kept_ += static_cast<std::size_t>(got);
  }

  void keepUndecoded(std::size_t consumed) {
    std::memmove(buffer_.data(), buffer_.data() + consumed, kept_ - consumed);
    kept_ -= consumed;
  }

  void closeDescriptor() {
    if (closeAtEnd_ && fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  int fd_;
  Text name_;
  bool closeAtEnd_;
  std::size_t blockSize_;
  std::unique_ptr<Decoder> decoder_;
  std::vector<char> buffer_;
  std::size_t kept_ = 0;  // bytes at the start of buffer_ not decoded yet
  Text decoded_;          // the characters of the last block
  bool atEnd_ = false;
  std::optional<Failure> failure_;
};

}  // namespace

// ---- Input ---------------------------------------------------------------------------------

TextChunks::ChunkPtr readDescriptor(int fd, Text name, bool closeAtEnd, std::size_t blockSize) {
  return TextChunks::chunksFrom(
      std::make_shared<DescriptorSource>(fd, std::move(name), closeAtEnd, blockSize));
}

TextChunks::ChunkPtr openFile(const Text& name, std::size_t blockSize) {
  std::optional<std::string> path = encodeKeepingBytes(name);
  if (!path || path->find('\0') != std::string::npos) {
    throw systemFailure(name, "openFile", EILSEQ);
  }
  int fd;
  do {
    detail::throwIfInterrupted();
    fd = ::open(path->c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    int error = errno;
    throw systemFailure(name, "openFile", error);
  }
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
    ::close(fd);
    throw Failure(name, "openFile", "inappropriate type", "is a directory");
  }
  return readDescriptor(fd, name, true, blockSize);
}

TextChunks::ChunkPtr standardInput(std::size_t blockSize) {
  return readDescriptor(0, asciiText("<stdin>"), false, blockSize);
}

}  // namespace TextStream
