// The scanner over arbitrary code points: the input is read as 32-bit little-endian units, each
// folded into U+0000 to U+10FFFF (surrogates included); the failing chain fails after the text.
#include <cstddef>
#include <cstdint>

#include "ScannerChecks.hpp"

using tavik::Text;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Text text;
  for (std::size_t i = 0; i + 4 <= size; i += 4) {
    std::uint32_t unit = data[i] | data[i + 1] << 8 | data[i + 2] << 16 |
                         static_cast<std::uint32_t>(data[i + 3]) << 24;
    text.push_back(static_cast<char32_t>(unit % 0x110000));
  }
  ScannerChecks::checkText(text, text.size());
  return 0;
}
