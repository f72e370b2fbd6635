// bmp565: the Convert command for build scripts. This file holds only what
// concerns the whole run: signals, the loop over the inputs, and the exit
// status (exit_status.h), the highest any input met.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <exception>
#include <new>

#include "convert_input.h"
#include "exit_status.h"
#include "options.h"

using namespace bmp565;

int main(int argc, char** argv) {
  // A closed pipe shows up as EPIPE from write(), not as a signal.
  std::signal(SIGPIPE, SIG_IGN);
  Options options;
  try {
    options = parseArguments(argc, argv);
  } catch (const UsageError& error) {
    std::fprintf(stderr, "bmp565: %s\nTry 'bmp565 --help' for more information.\n", error.message.c_str());
    return kExitUsage;
  }
  if (options.info == Info::Help) return writeToStdout(kUsage, "the help") ? kExitOk : kExitCannotReadOrWrite;
  if (options.info == Info::Version)
    return writeToStdout("bmp565 " BMP565_VERSION "\n", "the version") ? kExitOk : kExitCannotReadOrWrite;
  // A larger pipe lets the reader drain one chunk while we make the next,
  // instead of the two taking turns every 64 KiB. Best effort.
  struct stat out {};
  if (::fstat(STDOUT_FILENO, &out) == 0 && S_ISFIFO(out.st_mode)) ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
  // The same for a picture piped in: the writer fills a megabyte while we
  // take the last one.
  struct stat in {};
  if (::fstat(STDIN_FILENO, &in) == 0 && S_ISFIFO(in.st_mode)) ::fcntl(STDIN_FILENO, F_SETPIPE_SZ, 1 << 20);

  // Nothing is written when two outputs would overwrite each other.
  if (const std::string clash = outputsClash(options); !clash.empty()) {
    std::fprintf(stderr, "bmp565: %s\nTry 'bmp565 --help' for more information.\n", clash.c_str());
    return kExitUsage;
  }
  const auto inputs = inputFiles(options.files);
  int status = kExitOk;
  for (std::size_t i = 0; i < options.files.size(); ++i) {
    const std::string& file = options.files[i];
    int fileStatus = kExitCannotReadOrWrite;
    try {
      fileStatus = convertInput(file, options.arrayNames[i], options, inputs);
    } catch (const std::bad_alloc&) {
      complain(file, "not enough memory to convert it");
    } catch (const std::exception& error) {
      complain(file, error.what());
    }
    status = std::max(status, fileStatus);
  }
  return status;
}
