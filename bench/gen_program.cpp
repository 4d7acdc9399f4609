// Writes a random valid TAVIK program to standard output:
//   gen_program ik|tav BYTES [SEED]
// an Ik flowchart (entry pIk) or a TAV program (entry pTAV) of at least BYTES bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "ProgramGen.hpp"

int main(int argc, char** argv) {
  std::optional<ProgramGen::Kind> kind = argc >= 3 ? ProgramGen::kindNamed(argv[1]) : std::nullopt;
  if (!kind || argc > 4) {
    std::fputs("usage: gen_program ik|tav BYTES [SEED]\n", stderr);
    return 2;
  }
  std::size_t bytes = std::strtoull(argv[2], nullptr, 10);
  std::uint64_t seed = argc == 4 ? std::strtoull(argv[3], nullptr, 10) : 1;
  std::string text = ProgramGen::program(*kind, bytes, seed);
  bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  return written && std::fflush(stdout) == 0 ? 0 : 1;
}
