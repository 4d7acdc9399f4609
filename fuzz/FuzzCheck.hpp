// The one way a fuzz target reports a finding: a message on standard error, then abort(), which
// libFuzzer turns into a saved crash input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace FuzzCheck {

[[noreturn]] inline void fail(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  if (!detail.empty()) std::fprintf(stderr, "%s\n", detail.c_str());
  std::abort();
}

inline void require(bool holds, const char* what) {
  if (!holds) fail(what);
}

}  // namespace FuzzCheck
