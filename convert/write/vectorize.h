// BMP565_VECTORIZE: an attribute for a loop left to the compiler's
// vectors. GCC makes them at -O2 only when asked; clang always does.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#define BMP565_VECTORIZE gnu::optimize("tree-vectorize")
#else
#define BMP565_VECTORIZE
#endif
