// The Convert command on a thread of its own, so that the window keeps
// answering while a picture is read and its text is made: a file on a slow
// or hung disk or share can keep a read waiting for seconds or for ever.
//
// The job makes the text in one block of UTF-8, sized from the picture's
// header before the first pixel is read, and hands it to the window once
// the command has ended. The window asks how far the job is; it never waits
// for it. A cancelled job stops at its next line; one whose read never
// returns is left behind and ends with the program.
#pragma once

#include <QByteArray>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "text_buffer.h"
#include "picture_to_array.h"

class ConvertJob : private bmp565::ConvertWindow {
 public:
  enum class Stage { Reading, Filling, Finished };

  // Runs the Convert command for `path` (bytes for the file system) on a new
  // thread.
  static std::shared_ptr<ConvertJob> start(std::string path);
  // Threads of jobs that have not ended yet, those left behind included.
  static int running() { return running_.load(); }

  // Asks the command to stop at its next line; the text made so far is
  // dropped.
  void cancel() { cancelled_.store(true); }

  Stage stage() const { return stage_.load(std::memory_order_acquire); }
  // The text's bytes made so far and the size it will have (0 before the
  // header has been read).
  std::uint64_t madeBytes() const { return made_.load(std::memory_order_relaxed); }
  std::uint64_t totalBytes() const { return total_.load(std::memory_order_relaxed); }

  // Once Finished: the message to show (empty for none), whether the command
  // cleared the text area, and the lines it appended then, with their index
  // (made here, apart from the window).
  const std::string& message() const { return message_; }
  bool cleared() const { return cleared_; }
  QByteArray takeText() { return std::move(text_); }
  TextBuffer::Index takeIndex() { return std::move(index_); }

 private:
  explicit ConvertJob(std::string path) : path_(std::move(path)) {}
  void run();

  std::string pathText() override { return path_; }
  void clearText(std::uint64_t textBytes) override;
  void showMessage(std::string_view text) override { message_ = text; }
  void appendLine(std::string_view line) override;
  void appendLines(std::string_view text) override;
  std::span<char> lineSpace(std::size_t minBytes) override;
  void commitLines(std::size_t bytes) override;
  void append(std::string_view bytes, bool lineBreak);
  void stopIfCancelled() const;

  static std::atomic<int> running_;

  const std::string path_;
  std::atomic<bool> cancelled_{false};
  std::atomic<Stage> stage_{Stage::Reading};
  std::atomic<std::uint64_t> made_{0};
  std::atomic<std::uint64_t> total_{0};
  // The worker's alone until stage_ says Finished.
  std::string message_;
  bool cleared_ = false;
  QByteArray text_;
  qsizetype used_ = 0;
  TextBuffer::Index index_;
};
