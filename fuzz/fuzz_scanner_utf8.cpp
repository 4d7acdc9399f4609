// The scanner over arbitrary bytes decoded as UTF-8. Invalid sequences are left out of the text,
// and the place of the first one is where the text's failing chain fails, as a file's would.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ScannerChecks.hpp"
#include "TextStream.hpp"

namespace {

struct Decoded {
  Text text;
  std::size_t firstInvalid;  // characters before the first invalid sequence
};

Decoded decodeLeavingOutInvalid(std::string_view bytes) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Decoded decoded = decodeLeavingOutInvalid({reinterpret_cast<const char*>(data), size});
  ScannerChecks::checkText(decoded.text, decoded.firstInvalid);
  return 0;
}
