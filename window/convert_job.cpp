#include "convert_job.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <thread>

namespace {

// Room past the announced size, so that the value-line writer's last pieces
// still fit in the text's own block.
constexpr qsizetype kSlackBytes = 64 << 10;

// Thrown from the line operations of a cancelled job: the Convert command
// ends quietly on any exception, so the command stops there.
struct Cancelled : std::exception {};

}  // namespace

std::atomic<int> ConvertJob::running_{0};

std::shared_ptr<ConvertJob> ConvertJob::start(std::string path) {
  std::shared_ptr<ConvertJob> job(new ConvertJob(std::move(path)));
  ++running_;
  // Detached: the window never joins a thread that may be waiting on a read
  // that does not return; the job is kept alive by the thread's own pointer.
  std::thread([job] {
    job->run();
    --running_;
  }).detach();
  return job;
}

void ConvertJob::run() {
  bmp565::convertPicture(*this);
  if (cleared_ && !cancelled_) {
    text_.resize(used_);
    index_ = TextBuffer::indexOf(text_);
  } else {
    text_ = QByteArray();
  }
  stage_.store(Stage::Finished, std::memory_order_release);
}

void ConvertJob::stopIfCancelled() const {
  if (cancelled_.load(std::memory_order_relaxed)) throw Cancelled();
}

void ConvertJob::clearText(std::uint64_t textBytes) {
  stopIfCancelled();
  // The whole text in one block of its final size, not grown by doubling:
  // a large array takes its own size in memory and no more.
  text_.resize(static_cast<qsizetype>(textBytes) + kSlackBytes);
  // Fresh memory filled a 4 KiB page at a time costs more than formatting
  // the values into it; huge pages, where the system gives them, cut that.
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto first = (reinterpret_cast<std::uintptr_t>(text_.data()) + kHugePage - 1) & ~(kHugePage - 1);
  const auto last = (reinterpret_cast<std::uintptr_t>(text_.data()) + static_cast<std::uintptr_t>(text_.size())) &
                    ~(kHugePage - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);  // a hint only
  used_ = 0;
  total_.store(textBytes, std::memory_order_relaxed);
  cleared_ = true;
  stage_.store(Stage::Filling, std::memory_order_release);
}

void ConvertJob::append(std::string_view bytes, bool lineBreak) {
  stopIfCancelled();
  const auto size = static_cast<qsizetype>(bytes.size()) + (lineBreak ? 1 : 0);
  if (text_.size() - used_ < size) text_.resize(std::max(used_ + size, text_.size() + text_.size() / 2));
  std::memcpy(text_.data() + used_, bytes.data(), bytes.size());
  if (lineBreak) text_[used_ + size - 1] = '\n';
  used_ += size;
  made_.store(static_cast<std::uint64_t>(used_), std::memory_order_relaxed);
}

void ConvertJob::appendLine(std::string_view line) { append(line, true); }

void ConvertJob::appendLines(std::string_view text) { append(text, false); }

std::span<char> ConvertJob::lineSpace(std::size_t minBytes) {
  stopIfCancelled();
  const qsizetype room = text_.size() - used_;
  if (room < static_cast<qsizetype>(minBytes)) return {};
  return {text_.data() + used_, static_cast<std::size_t>(room)};
}

void ConvertJob::commitLines(std::size_t bytes) {
  used_ += static_cast<qsizetype>(bytes);
  made_.store(static_cast<std::uint64_t>(used_), std::memory_order_relaxed);
}
