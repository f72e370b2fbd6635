// BMP565_VECTORIZE: an attribute for a loop left to the compiler's
// vectors. GCC makes them at -O2 only when asked; clang always does.
// cpuHasAvx2, cpuHasAvx512bw: whether the processor runs the wider vector
// paths chosen at run time, asked once.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#define BMP565_VECTORIZE gnu::optimize("tree-vectorize")
#else
#define BMP565_VECTORIZE
#endif

#if defined(__x86_64__) && defined(__GNUC__)
namespace bmp565 {

inline bool cpuHasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

inline bool cpuHasAvx512bw() {
  static const bool has = __builtin_cpu_supports("avx512bw");
  return has;
}

}  // namespace bmp565
#endif
