// The scanner over arbitrary bytes decoded as UTF-8. Invalid sequences are left out of the text,
// and the place of the first one is where the text's failing chain fails, as a file's would.
#include <cstddef>
#include <cstdint>

#include "FuzzInput.hpp"
#include "ScannerChecks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput::Decoded decoded = FuzzInput::decodeLeavingOutInvalid(data, size);
  ScannerChecks::checkText(decoded.text, decoded.firstInvalid);
  return 0;
}
