// Turning fuzz input bytes into text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Text.hpp"
#include "TextStream.hpp"

namespace FuzzInput {

using tavik::Text;

struct Decoded {
  Text text;
  std::size_t firstInvalid;  // characters before the first invalid sequence
};

// The bytes decoded as UTF-8, invalid sequences left out one byte at a time.
inline Decoded decodeLeavingOutInvalid(std::string_view bytes) {
  static const auto utf8 = TextStream::codecFor("UTF-8");
  auto decoder = utf8->decoder();
  Decoded decoded{Text(), Text::npos};
  for (;;) {
    bytes.remove_prefix(decoder->decode(bytes, decoded.text).consumed);
    if (bytes.empty()) break;
    if (decoded.firstInvalid == Text::npos) decoded.firstInvalid = decoded.text.size();
    bytes.remove_prefix(1);
  }
  if (decoded.firstInvalid == Text::npos) decoded.firstInvalid = decoded.text.size();
  return decoded;
}

inline Decoded decodeLeavingOutInvalid(const std::uint8_t* data, std::size_t size) {
  return decodeLeavingOutInvalid({reinterpret_cast<const char*>(data), size});
}

}  // namespace FuzzInput
