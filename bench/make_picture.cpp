// make_picture OUT.bmp WIDTH HEIGHT: a 24-bit noise picture for the benchmarks.
#include <cstdio>
#include <cstdlib>

#include "bench_pictures.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: make_picture OUT.bmp WIDTH HEIGHT\n", stderr);
    return 64;
  }
  bmp565::bench::writeNoisePicture(argv[1], std::atoi(argv[2]), std::atoi(argv[3]));
  return 0;
}
