// The value-line writer alone, each kernel, on 1 MiB of noise pixels that stay
// in the cache, formatted into an output buffer the way the tool's writer
// offers it (and, for comparison, line by line to a sink with no buffer, the
// way the window takes them). bench/run.sh turns items per second into
// nanoseconds a pixel.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "write/value_kernels.h"

namespace {

constexpr int kWidth = 512;
constexpr int kHeight = 683;  // 512 x 683 x 3 bytes: just over 1 MiB

// The same rows again on every pass, a row a run.
class CachedPixels final : public bmp565::PixelSource {
 public:
  CachedPixels() : bytes_(3 * static_cast<std::size_t>(kWidth) * kHeight) {
    std::uint32_t state = 2463534242u;
    for (auto& byte : bytes_) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      byte = static_cast<std::uint8_t>(state);
    }
  }
  void rewind() { row_ = 0; }
  int Width() const override { return kWidth; }
  int Height() const override { return kHeight; }
  std::span<const std::uint8_t> NextPixels(std::size_t) override {
    if (row_ == kHeight) return {};
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(kWidth);
    return {bytes_.data() + rowBytes * static_cast<std::size_t>(row_++), rowBytes};
  }

 private:
  std::vector<std::uint8_t> bytes_;
  int row_ = 0;
};

// Offers the same 1 MiB again and again, as a writer whose flush is free.
class BufferSink final : public bmp565::LineSink {
 public:
  void appendLine(std::string_view line) override { bytes += line.size() + 1; }
  std::span<char> lineSpace(std::size_t) override { return buffer_; }
  void commitLines(std::size_t n) override {
    benchmark::DoNotOptimize(buffer_.data());
    bytes += n;
  }
  std::uint64_t bytes = 0;

 private:
  std::vector<char> buffer_ = std::vector<char>(std::size_t{1} << 20);
};

// Takes each line as it is: the window's way.
class LineSink final : public bmp565::LineSink {
 public:
  void appendLine(std::string_view line) override {
    benchmark::DoNotOptimize(line.data());
    bytes += line.size() + 1;
  }
  std::uint64_t bytes = 0;
};

template <class Sink>
void writeValueLines(benchmark::State& state, bmp565::ValueKernel kernel, bool swap) {
  if (!bmp565::valueKernelAvailable(kernel)) {
    state.SkipWithError("not available on this processor");
    return;
  }
  CachedPixels pixels;
  Sink sink;
  for (auto _ : state) {
    pixels.rewind();
    benchmark::DoNotOptimize(bmp565::writeValueLinesWith(kernel, pixels, sink, swap));
  }
  const auto perPass = static_cast<std::int64_t>(kWidth) * kHeight;
  state.SetItemsProcessed(state.iterations() * perPass);
  state.SetBytesProcessed(static_cast<std::int64_t>(sink.bytes));
}

void registerAll() {
  for (const auto kernel : bmp565::kValueKernels) {
    const std::string name(bmp565::valueKernelName(kernel));
    benchmark::RegisterBenchmark(("value_lines/" + name).c_str(), writeValueLines<BufferSink>, kernel, false);
    benchmark::RegisterBenchmark(("value_lines/" + name + "/swap").c_str(), writeValueLines<BufferSink>, kernel, true);
    benchmark::RegisterBenchmark(("value_lines/" + name + "/line_by_line").c_str(), writeValueLines<LineSink>, kernel,
                                 false);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  registerAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
