// bmp565's exit statuses, and the one place that decides which a failure
// gets. With several inputs the highest status met is the tool's.
#pragma once

#include "read/read_error.h"

namespace bmp565 {

enum ExitStatus : int {
  kExitOk = 0,                  // converted, or checked and matching
  kExitCannotReadOrWrite = 1,   // a file cannot be read (missing, damaged) or the output cannot be written
  kExitCannotConvert = 2,       // a picture that cannot be converted as it is
  kExitCheckDiffers = 3,        // --check found a difference
  kExitUsage = 64,              // wrong usage
};

// A picture that could not be read: refused as it is (transparency without
// a background, over the size or memory limit, a valid kind the decoder does
// not decode), or unreadable.
constexpr ExitStatus exitStatusFor(ImageError::Kind kind) {
  switch (kind) {
    case ImageError::Kind::NeedsBackground:
    case ImageError::Kind::TooLarge:
    case ImageError::Kind::Unsupported: return kExitCannotConvert;
    case ImageError::Kind::CannotRead:
    case ImageError::Kind::Damaged: break;
  }
  return kExitCannotReadOrWrite;
}

}  // namespace bmp565
