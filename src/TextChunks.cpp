#include "TextChunks.hpp"

#include <utility>

namespace TextChunks {

using tavik::Text;

Chunk::Chunk(Text chars, std::shared_ptr<ChunkSource> source)
    : chars_(std::move(chars)), source_(std::move(source)) {}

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

}  // namespace TextChunks
