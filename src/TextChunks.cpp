#include "TextChunks.hpp"

#include <utility>

namespace TextStream {

// A source may leave room to spare (a decoder makes room for one character per byte), which the
// chunk gives back: it holds its characters for as long as some reader is in it.
Chunk::Chunk(Text chars, std::shared_ptr<ChunkSource> source)
    : chars_(std::move(chars)), source_(std::move(source)) {
  if (chars_.capacity() - chars_.size() > chars_.size() / 8) chars_.shrink_to_fit();
}

// Unlinks the chain behind this chunk one chunk at a time, so a long chain never recurses.
Chunk::~Chunk() {
  ChunkPtr rest = std::move(next_);
  while (rest && rest.use_count() == 1) rest = std::move(rest->next_);
}

const ChunkPtr& Chunk::next() const {
  if (source_) {
    Text chars;
    if (source_->pull(chars)) {
      next_ = std::make_shared<const Chunk>(std::move(chars), std::move(source_));
    }
    source_.reset();
  }
  return next_;
}

ChunkPtr chunksOf(Text text) { return std::make_shared<const Chunk>(std::move(text), nullptr); }

ChunkPtr chunksFrom(std::shared_ptr<ChunkSource> source) {
  return std::make_shared<const Chunk>(Text(), std::move(source));
}

}  // namespace TextStream
