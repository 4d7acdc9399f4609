// Inside the streams: the interrupt checks that reading and writing make, and the decoding that
// keeps undecodable bytes, shared by the codecs, the input, the line writer and the exit path.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string_view>

#include "TextStream.hpp"

using tavik::Text;

namespace TextStream::detail {

// Throws Interrupted when an interrupt signal has arrived.
void throwIfInterrupted();
// read(), waited in with the interrupt handler ending the process at once; retried on EINTR.
ssize_t readRetrying(int fd, char* buffer, std::size_t size);

// Decodes bytes keeping each undecodable byte b as the character U+DC00 + b.
Text decodeKeeping(Decoder& decoder, std::string_view bytes);

}  // namespace TextStream::detail
