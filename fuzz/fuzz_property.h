// How the fuzz targets report a broken property: a message and an abort,
// which libFuzzer and the replay runner both take as a finding.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace bmp565::fuzzing {

[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "property violated: %s\n", what);
  std::abort();
}

inline void require(bool ok, const char* what) {
  if (!ok) fail(what);
}

}  // namespace bmp565::fuzzing
