// bmp565: the Convert command for build scripts.
//
//   bmp565 FILE      writes the array text of FILE to standard output
//
// Exit status: 0 converted, 1 the file cannot be read (or the output cannot
// be written), 2 the picture is not 24-bit uncompressed, 64 wrong usage.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>

#include "output.h"
#include "picture_to_array.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitCannotRead = 1;
constexpr int kExitNot24Bit = 2;
constexpr int kExitUsage = 64;

constexpr std::string_view kUsage =
    "usage: bmp565 FILE\n"
    "Writes the RGB 5-6-5 PROGMEM array of a 24-bit BMP file to standard output.\n";

void complain(const std::string& file, const std::string& text) {
  std::fprintf(stderr, "bmp565: %s: %s\n", file.c_str(), text.c_str());
}

int convertFile(const std::string& file) {
  bmp565::Bitmap picture;
  if (const auto failure = picture.LoadFromFile(file)) {
    complain(file, failure->message());
    return kExitCannotRead;
  }
  if (picture.PixelFormat() != bmp565::pf24bit) {
    complain(file, std::string(bmp565::kNot24BitMessage) + " (" + describe(picture.PixelFormat()) + ")");
    return kExitNot24Bit;
  }
  bmp565::FdLineWriter out(STDOUT_FILENO);
  try {
    bmp565::writeArrayText(picture, out);
    out.flush();
  } catch (const bmp565::WriteError& error) {
    // A reader that went away (bmp565 big.bmp | head) is not worth a message.
    if (error.osError() != EPIPE) complain(file, std::string("cannot write output: ") + error.what());
    return kExitCannotRead;
  }
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::fputs(kUsage.data(), stdout);
    return kExitOk;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::puts("bmp565 " BMP565_VERSION);
    return kExitOk;
  }
  if (argc != 2 || (argv[1][0] == '-' && argv[1][1] != '\0')) {
    std::fputs(kUsage.data(), stderr);
    return kExitUsage;
  }
  return convertFile(argv[1]);
}
