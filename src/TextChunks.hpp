// Lazily decoded input text: a chain of chunks of code points, each pulled on first demand.
//
// A reader holds a pointer to the chunk it is in; chunks that no reader can reach any more are
// freed, so a text can be consumed in constant memory however long it is.
#pragma once

#include <memory>

#include "Text.hpp"

namespace TextChunks {

using tavik::Text;

// Produces the decoded characters of an input, a piece at a time.
class ChunkSource {
 public:
  virtual ~ChunkSource() = default;
  // Appends the next characters to `out` and returns true (then at least one was appended), or
  // returns false at the end of the input. A read or decoding failure is thrown when the next
  // character lies at it, and thrown again on every later call.
  virtual bool pull(Text& out) = 0;
};

class Chunk;
using ChunkPtr = std::shared_ptr<const Chunk>;

class Chunk {
 public:
  Chunk(Text chars, std::shared_ptr<ChunkSource> source);
  ~Chunk();
  Chunk(const Chunk&) = delete;
  Chunk& operator=(const Chunk&) = delete;

  const Text& chars() const { return chars_; }
  // The chunk after this one, pulled from the source on first demand; null at the end of the text.
  const ChunkPtr& next() const;

 private:
  Text chars_;
  mutable std::shared_ptr<ChunkSource> source_;  // held only until the next chunk is known
  mutable ChunkPtr next_;
};

// A text in memory as a chain of one chunk.
ChunkPtr chunksOf(Text text);
// The text of a source; nothing is pulled until the first chunk's successor is demanded.
ChunkPtr chunksFrom(std::shared_ptr<ChunkSource> source);

}  // namespace TextChunks

// The names these had when the chain was part of the streams, kept for code written against them.
namespace TextStream {
using TextChunks::Chunk;
using TextChunks::ChunkPtr;
using TextChunks::chunksFrom;
using TextChunks::chunksOf;
using TextChunks::ChunkSource;
}  // namespace TextStream
