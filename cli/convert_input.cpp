#include "convert_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "atomic_file.h"
#include "check/array_check.h"
#include "format_output.h"
#include "exit_status.h"
#include "io/fd.h"
#include "output.h"
#include "picture_to_array.h"
#include "read/open_picture.h"
#include "read/oriented_pixels.h"
#include "write/array_text.h"
#include "write/preview_png.h"
#include "write/target_header.h"

namespace bmp565 {

// How an input is named in messages: "-" is "standard input".
std::string shownName(const std::string& file) { return file == kStdin ? "standard input" : file; }

void complain(const std::string& file, const std::string& text) {
  std::fprintf(stderr, "bmp565: %s: %s\n", shownName(file).c_str(), text.c_str());
}

// Standard output may be a full disk or a closed pipe even for a few lines;
// a caller that asked for them must learn that they were not written.
bool writeToStdout(std::string_view text, const char* what) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
  if (!written && errno != EPIPE) std::fprintf(stderr, "bmp565: cannot write %s: %s\n", what, std::strerror(errno));
  return written;
}

// The regular files among the inputs: no output may be written over one.
std::vector<FileId> inputFiles(const std::vector<std::string>& files) {
  std::vector<FileId> ids;
  for (const auto& file : files) {
    struct stat info {};
    const int found = file == kStdin ? ::fstat(STDIN_FILENO, &info) : ::stat(file.c_str(), &info);
    if (found == 0 && S_ISREG(info.st_mode)) ids.push_back({info.st_dev, info.st_ino});
  }
  return ids;
}

std::string outputsClash(const Options& options) {
  struct Output {
    std::string option;
    std::string name;
  };
  std::vector<Output> outputs;
  if (options.output) outputs.push_back({"-o", *options.output});
  if (options.directory)
    for (const auto& file : options.files)
      outputs.push_back({"-d", *options.directory + "/" + stemOf(file) + outputExtension(options)});
  if (options.format.preview) outputs.push_back({"--preview", *options.format.preview});
  std::vector<std::pair<OutputIdentity, std::size_t>> seen;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    OutputTarget target;
    if (resolveOutput(outputs[i].name, target) != 0) continue;  // said when it is opened
    const auto identity = outputIdentity(target);
    if (!identity) continue;
    struct stat out {};
    if (outputs[i].option == "--preview" && identity->newName.empty() && ::fstat(STDOUT_FILENO, &out) == 0 &&
        identity->file == FileId{out.st_dev, out.st_ino})
      return "--preview " + outputs[i].name + " is standard output, which takes the text; give the preview a file of its own";
    for (const auto& [other, at] : seen)
      if (other == *identity) {
        const Output& first = outputs[at];
        return first.option + " " + first.name + " and " + outputs[i].option + " " + outputs[i].name +
               " are one file; give each output a file of its own";
      }
    seen.emplace_back(*identity, i);
  }
  return {};
}

namespace {

// Writes the array text (or --raw's bytes) to `fd`, and feeds the preview;
// on failure says why and returns false.
bool writeText(const std::string& file, PixelSource& picture, const ArrayOptions& arrayOptions,
               const Options& options, int fd, PreviewPng* preview) {
  try {
    ByteSink* previewAlpha =
        preview && options.format.reduction.alpha != AlphaLayout::None ? &preview->alphaSink() : nullptr;
    writeFormatted(picture, options.format, arrayOptions, options.target, options.library, fd, preview, previewAlpha);
    if (preview) preview->finish();
    return true;
  } catch (const PreviewError& error) {
    const int osError = preview ? preview->osError() : 0;
    complain(file, "cannot write the preview " + *options.format.preview + ": " +
                       (osError ? std::strerror(osError) : error.what()));
    return false;
  } catch (const WriteError& error) {
    // A reader that went away (bmp565 big.bmp | head) is not worth a message.
    if (error.osError() != EPIPE) complain(file, std::string("cannot write the output: ") + error.what());
    return false;
  }
}

// Reads the text a piece at a time, so that a text of any size, or an
// endless one, costs the same memory; a difference or a byte that is not C
// ends the reading at once.
int checkText(const std::string& file, PixelSource& picture, const ArrayOptions& arrayOptions,
              const Reduction& reduction, std::optional<Library> library, const std::string& textFile) {
  const bool fromStdin = textFile == kStdin;
  const std::string shownText = fromStdin ? "standard input" : textFile;
  const int fd = fromStdin ? STDIN_FILENO : ::open(textFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    complain(file, "cannot read " + shownText + ": " + std::strerror(errno));
    return kExitCannotReadOrWrite;
  }
  ArrayTextChecker checker(picture, arrayOptions, reduction, library);
  std::vector<std::byte> piece(64 * 1024);
  int readError = 0;
  for (;;) {
    const std::size_t got = readUpTo(fd, piece, readError);
    if (got == 0 || !checker.feed(std::string_view(reinterpret_cast<const char*>(piece.data()), got)) || readError != 0 ||
        got < piece.size())
      break;
  }
  if (!fromStdin) ::close(fd);
  if (readError) {
    complain(file, "cannot read " + shownText + ": " + std::strerror(readError));
    return kExitCannotReadOrWrite;
  }
  const auto result = checker.finish();
  if (!result.match) {
    complain(file, shownText + ": " + result.explanation);
    return kExitCheckDiffers;
  }
  const std::string verdict = shownName(file) + ": " + shownText + ": " + result.explanation + "\n";
  return writeToStdout(verdict, "the verdict") ? kExitOk : kExitCannotReadOrWrite;
}

bool isInput(const std::vector<FileId>& inputs, const FileId& id) {
  return std::find(inputs.begin(), inputs.end(), id) != inputs.end();
}

// Opens an input for reading: "-" is standard input. A path may name a pipe
// (bmp565 <(cat pic.bmp)); it is read as standard input would be. Returns
// the descriptor, or -1 after saying why.
int openInput(const std::string& file, UniqueFd& opened) {
  if (file == kStdin) return STDIN_FILENO;
  opened.reset(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  // Never in the place of a closed standard stream, where /dev/stdout would
  // lead to it.
  if (opened.get() >= 0 && opened.get() <= STDERR_FILENO) opened.reset(duplicateAboveStandardStreams(opened.get()));
  if (opened.get() < 0) complain(file, LoadFailure{LoadError::CannotOpen, errno}.message());
  return opened.get();
}

ArrayOptions arrayOptionsFor(const std::string& arrayName, const Options& options) {
  ArrayOptions arrayOptions;
  arrayOptions.name = arrayName;
  arrayOptions.swapBytes = options.swapBytes;
  return arrayOptions;
}

// Where the text goes, settled before anything is read; no target is
// standard output.
struct Destination {
  std::optional<OutputTarget> target;
  std::string name;
  std::optional<OutputTarget> preview;  // --preview's file
};

// Settles where `name` is written, never over an input. Returns 0 or, after
// saying why, the exit status.
int resolveDestination(const std::string& file, const std::string& name, const std::vector<FileId>& inputs,
                       OutputTarget& found) {
  if (const int err = resolveOutput(name, found)) {
    complain(file, "cannot create " + name + ": " + std::strerror(err));
    return kExitCannotReadOrWrite;
  }
  if (found.existing && isInput(inputs, *found.existing)) {
    complain(file, "will not write over " + name + ": it is an input file");
    return kExitCannotReadOrWrite;
  }
  return kExitOk;
}

// The text (or --raw's bytes) to standard output or the destination file.
int writeTextTo(const std::string& file, PixelSource& pixels, const ArrayOptions& arrayOptions,
                const Options& options, const Destination& destination, PreviewPng* preview) {
  const auto& target = destination.target;
  if (!target)
    return writeText(file, pixels, arrayOptions, options, STDOUT_FILENO, preview) ? kExitOk : kExitCannotReadOrWrite;

  AtomicFile out;
  if (const int err = out.open(*target)) {
    std::string where = destination.name;
    if (target->kind == OutputTarget::Kind::NewFile && target->path != destination.name)
      where += " (a link to " + target->path + ")";
    complain(file, "cannot create " + where + ": " + std::strerror(err));
    return kExitCannotReadOrWrite;
  }
  // A text that could not be written whole is never put in place.
  if (!writeText(file, pixels, arrayOptions, options, out.fd(), preview)) return kExitCannotReadOrWrite;
  if (const int err = out.commit()) {
    complain(file, "cannot write " + destination.name + ": " + std::strerror(err));
    return kExitCannotReadOrWrite;
  }
  return kExitOk;
}

// The text of a picture's pixels (or --check's verdict on them), to its
// destination.
int emit(const std::string& file, PixelSource& pixels, const ArrayOptions& arrayOptions,
         const Options& options, const Destination& destination) {
  // The text is compared with the values this tool would write for the
  // picture in that format, reduced the same way.
  if (options.check) return checkText(file, pixels, arrayOptions, options.format.reduction, options.library, *options.check);
  if (!destination.preview) return writeTextTo(file, pixels, arrayOptions, options, destination, nullptr);

  // The preview, like the text, appears whole or not at all.
  const std::string& previewName = *options.format.preview;
  AtomicFile previewFile;
  if (const int err = previewFile.open(*destination.preview)) {
    complain(file, "cannot create " + previewName + ": " + std::strerror(err));
    return kExitCannotReadOrWrite;
  }
  std::optional<PreviewPng> preview;
  try {
    const AlphaLayout alpha = options.format.reduction.alpha;
    preview.emplace(previewFile.fd(), options.format.reduction.format, pixels.Width(), pixels.Height(),
                    arrayOptions.swapBytes, options.format.reduction.invert,
                    alpha == AlphaLayout::None        ? PreviewAlpha::None
                    : alpha == AlphaLayout::AlphaOnly ? PreviewAlpha::FromLevels
                                                      : PreviewAlpha::Given);
  } catch (const PreviewError& error) {
    complain(file, "cannot write the preview " + previewName + ": " + error.what());
    return kExitCannotReadOrWrite;
  }
  const int status = writeTextTo(file, pixels, arrayOptions, options, destination, &*preview);
  if (status != kExitOk) return status;
  if (const int err = previewFile.commit()) {
    complain(file, "cannot write " + previewName + ": " + std::strerror(err));
    return kExitCannotReadOrWrite;
  }
  return kExitOk;
}

}  // namespace

int convertInput(const std::string& file, const std::string& arrayName, const Options& options,
               const std::vector<FileId>& inputs) {
  const auto arrayOptions = arrayOptionsFor(arrayName, options);

  // Where the text (or the verdict of --check) goes is settled before
  // anything is read: by what the target is, and never over a picture of
  // this run.
  Destination destination;
  if (options.output || options.directory) {
    destination.name =
        options.output ? *options.output : *options.directory + "/" + stemOf(file) + outputExtension(options);
    OutputTarget found;
    if (const int status = resolveDestination(file, destination.name, inputs, found)) return status;
    destination.target = found;
  } else {
    struct stat out {};
    if (::fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode) && isInput(inputs, {out.st_dev, out.st_ino})) {
      complain(file, "will not write over an input file: standard output is one");
      return kExitCannotReadOrWrite;
    }
  }
  if (options.format.preview) {
    OutputTarget found;
    if (const int status = resolveDestination(file, *options.format.preview, inputs, found)) return status;
    destination.preview = found;
  }

  UniqueFd opened;
  const int fd = openInput(file, opened);
  if (fd < 0) return kExitCannotReadOrWrite;
  // Pixels are read as they are converted, from a file, a pipe or a spool
  // of a pipe. What a reader refuses (transparency without --background,
  // over the size limit) writes nothing; a file that fails meanwhile ends
  // this input, and under -o leaves the target as it was.
  try {
    // The decoders count what the writers will hold with their own memory.
    DecodeOptions decode = options.decode;
    decode.heldPerColumn = heldPerColumn(options.format);
    const Picture picture = openPicture(fd, decode);
    if (!picture.pixels) {
      // English, as every message of the tool; the window's own sentence
      // quoted as it shows it.
      complain(file, "not a 24-bit picture (" + describe(picture.bmpFormat) + "); the window says \"" +
                         std::string(kNot24BitMessage) + "\"");
      return kExitCannotConvert;
    }
    if (options.library) {
      const auto problem = librarySizeProblem(*options.library, options.format.reduction.format,
                                              picture.pixels->Width(), picture.pixels->Height());
      if (!problem.empty()) {
        complain(file, "cannot convert for " + std::string(libraryInfo(*options.library).name) + ": " + problem);
        return kExitCannotConvert;
      }
    }
    if (options.alpha && options.target == Target::Avr &&
        static_cast<std::uint64_t>(picture.pixels->Width()) * static_cast<std::uint64_t>(picture.pixels->Height()) >
            kAvrAlphaPixels) {
      complain(file, "cannot keep its alpha for --target avr: " + std::to_string(picture.pixels->Width()) + " x " +
                         std::to_string(picture.pixels->Height()) + " pixels take more than one AVR array (" +
                         std::to_string(kAvrAlphaPixels) + " bytes); convert a smaller picture, or with --target arm");
      return kExitCannotConvert;
    }
    if (picture.orientation > 1 && !options.decode.autoOrient) {
      // Converted as stored, which is what the file holds; the picture is
      // meant to be seen turned, so the user should know.
      complain(file, "warning: its EXIF orientation is " + std::to_string(picture.orientation) + " (" +
                         describeOrientation(picture.orientation) +
                         " to show it upright); converted as stored; --auto-orient turns it");
    }
    return emit(file, *picture.pixels, arrayOptions, options, destination);
  } catch (const ImageError& error) {
    complain(file, error.what());
    return exitStatusFor(error.kind());
  }
}

}  // namespace bmp565
