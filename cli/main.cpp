// bmp565: the Convert command for build scripts.
//
// Exit status: 0 converted (or checked and matching), 1 a file cannot be read
// or the output cannot be written, 2 a picture it cannot convert as it is (a
// BMP that is not 24-bit uncompressed, a picture with transparency and no
// --background, one over the size limit), 3 --check found a difference,
// 64 wrong usage. With several inputs, the highest status met.
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <exception>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "check/array_check.h"
#include "format_output.h"
#include "atomic_file.h"
#include "read/bmp_pixels.h"
#include "io/fd.h"
#include "read/open_picture.h"
#include "input_head.h"
#include "write/names.h"
#include "output.h"
#include "picture_to_array.h"
#include "write/preview_png.h"
#include "write/target_header.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitCannotRead = 1;
constexpr int kExitNot24Bit = 2;
constexpr int kExitCheckFailed = 3;
constexpr int kExitUsage = 64;

constexpr std::string_view kStdin = "-";

constexpr std::string_view kUsage =
    "usage: bmp565 [OPTIONS] FILE...\n"
    "Writes the RGB 5-6-5 PROGMEM array of a 24-bit BMP, a PNG or a JPEG file to standard output,\n"
    "or the picture in another pixel format (--format).\n"
    "FILE - reads the picture from standard input.\n"
    "\n"
    "  -o, --output=FILE     write to FILE instead (one input); it appears whole or not at all\n"
    "  -d, --directory=DIR   write DIR/<stem>.h for every input\n"
    "      --name=NAME       name the array: static unsigned int NAME[] PROGMEM =\n"
    "      --named           name each array after its file's stem\n"
    "      --swap-bytes      exchange the two bytes of every value (low byte first)\n"
    "      --format=F        the pixel format (default rgb565), an unsigned char array:\n"
    "                          rgb565      16-bit colour: colour TFTs, drawRGBBitmap-style\n"
    "                          rgb888      3 bytes a pixel: red, green, blue\n"
    "                          rgb332      1 byte a pixel: 8-bit colour displays\n"
    "                          gray8       1 byte a pixel, 0 black to 255 white\n"
    "                          gray4       2 pixels a byte, left in the high nibble (SSD1322)\n"
    "                          mono        8 pixels a byte, leftmost in bit 7 (drawBitmap)\n"
    "                          mono-lsb    8 pixels a byte, leftmost in bit 0 (XBM, drawXBM)\n"
    "                          mono-pages  pages of 8 rows, a byte a column, bit 0 on top\n"
    "                                      (SSD1306 and SH1106 page buffers)\n"
    "      --round           round each channel to the nearest level (default: drop bits)\n"
    "      --dither=D        ordered (8x8 Bayer) or fs (Floyd-Steinberg); none is the default\n"
    "      --threshold=T     mono formats: lit where the grey level is T or more\n"
    "                        (0 to 255, default 128)\n"
    "      --invert          mono formats: store lit pixels as 0, dark ones as 1\n"
    "      --raw             write the bytes the array holds, no text (one input, or -d:\n"
    "                        DIR/<stem>.bin)\n"
    "      --preview=FILE    also write FILE, a PNG of the picture as the display shows it\n"
    "                        (one input)\n"
    "      --target=T        write a header that builds as it stands for T: avr\n"
    "                        (avr-gcc) or arm (Cortex-M, ESP32, RP2040, a PC); its\n"
    "                        names from --name, or from the stem as --named makes them\n"
    "      --check=TEXT      compare the arrays in the C file TEXT with the picture\n"
    "                        (one input; TEXT - reads standard input)\n"
    "      --background=RRGGBB\n"
    "                        the colour put behind pixels that are not fully opaque\n"
    "      --max-pixels=N    refuse PNG and JPEG pictures of more than N pixels\n"
    "                        (default 268435456, 16384 x 16384)\n"
    "      --help            show this help\n"
    "      --version         show the version\n"
    "\n"
    "Exit status: 0 done, 1 cannot read or write, 2 not a 24-bit picture, transparent\n"
    "without --background, or over the size limit, 3 --check found a difference,\n"
    "64 wrong usage.\n";

struct UsageError {
  std::string message;
};

enum class Info { None, Help, Version };

struct Options {
  Info info = Info::None;
  std::optional<std::string> output;
  std::optional<std::string> directory;
  std::string name;
  bool named = false;
  bool swapBytes = false;
  bmp565::FormatOptions format;
  std::optional<bmp565::Target> target;
  std::optional<std::string> check;
  bmp565::DecodeOptions decode;
  std::vector<std::string> files;
  std::vector<std::string> arrayNames;  // one for every file
};

std::string stemOf(const std::string& file) { return std::filesystem::path(file).stem().string(); }

// What --named would make of a name --name refuses, when it makes a name.
std::string namedRepair(const std::string& name) {
  const std::string repaired = bmp565::identifierFromStem(name);
  if (repaired.size() <= name.size() || repaired.compare(0, name.size(), name) != 0) return "";
  return "; '" + repaired + "' would do";
}

// The array name of every input: --name's, or with --named or --target the
// stem's. Inputs of one batch whose headers would declare the same name are
// refused before anything is written.
void nameArrays(Options& options) {
  const bool fromStem = options.named || (options.target && options.name.empty());
  for (std::size_t i = 0; i < options.files.size(); ++i) {
    const std::string& file = options.files[i];
    options.arrayNames.push_back(fromStem && file != kStdin
                                     ? bmp565::identifierFromStem(stemOf(file), static_cast<int>(i) + 1)
                                     : options.name);
    for (std::size_t j = 0; fromStem && j < i; ++j) {
      if (options.target ? bmp565::namesCollide(options.arrayNames[j], options.arrayNames[i])
                         : options.arrayNames[j] == options.arrayNames[i])
        throw UsageError{options.files[j] + " and " + file +
                         (options.arrayNames[j] == options.arrayNames[i]
                              ? " would both get the array name '" + options.arrayNames[i] + "'"
                              : " would get the array names '" + options.arrayNames[j] + "' and '" +
                                    options.arrayNames[i] + "', whose headers collide in one program") +
                         "; rename a file, or convert it alone with --name"};
    }
  }
}

// What -d names each output: DIR/<stem>.h, or .bin for --raw.
std::string outputExtension(const Options& options) { return options.format.raw ? ".bin" : ".h"; }

void checkFormatOptions(const Options& options, const std::set<int>& seen);

// Long options without a short form get values past the range of chars.
enum OptionId : int {
  kOptOutput = 'o',
  kOptDirectory = 'd',
  kOptName = 256,
  kOptNamed,
  kOptSwapBytes,
  kOptTarget,
  kOptCheck,
  kOptHelp,
  kOptVersion,
  kOptBackground,
  kOptMaxPixels,
  kOptFormat,
  kOptRound,
  kOptDither,
  kOptThreshold,
  kOptInvert,
  kOptRaw,
  kOptPreview,
};

constexpr option kLongOptions[] = {
    {"output", required_argument, nullptr, kOptOutput},
    {"directory", required_argument, nullptr, kOptDirectory},
    {"name", required_argument, nullptr, kOptName},
    {"named", no_argument, nullptr, kOptNamed},
    {"swap-bytes", no_argument, nullptr, kOptSwapBytes},
    {"target", required_argument, nullptr, kOptTarget},
    {"check", required_argument, nullptr, kOptCheck},
    {"help", no_argument, nullptr, kOptHelp},
    {"version", no_argument, nullptr, kOptVersion},
    {"background", required_argument, nullptr, kOptBackground},
    {"max-pixels", required_argument, nullptr, kOptMaxPixels},
    {"format", required_argument, nullptr, kOptFormat},
    {"round", no_argument, nullptr, kOptRound},
    {"dither", required_argument, nullptr, kOptDither},
    {"threshold", required_argument, nullptr, kOptThreshold},
    {"invert", no_argument, nullptr, kOptInvert},
    {"raw", no_argument, nullptr, kOptRaw},
    {"preview", required_argument, nullptr, kOptPreview},
    {nullptr, 0, nullptr, 0},
};

// How an option is named in a message: "-o" or "--name".
std::string optionName(int id) {
  if (id < 256) return std::string("-") + static_cast<char>(id);
  for (const option& entry : kLongOptions)
    if (entry.name && entry.val == id) return std::string("--") + entry.name;
  return "?";
}

// The long options that `given` ("--na" or "--na=x") abbreviates, as
// "--name, --named".
std::string longOptionsStartingWith(const std::string& given) {
  if (given.rfind("--", 0) != 0) return "";
  const std::string stem = given.substr(2, given.find('=') == std::string::npos ? std::string::npos : given.find('=') - 2);
  std::string found;
  for (const option& entry : kLongOptions) {
    if (entry.name && std::string_view(entry.name).rfind(stem, 0) == 0)
      found += (found.empty() ? "--" : ", --") + std::string(entry.name);
  }
  return found;
}

// The options of the pixel formats against each other and the rest.
void checkFormatOptions(const Options& options, const std::set<int>& seen) {
  const auto& format = options.format;
  const auto pixelFormat = format.reduction.format;
  const std::string formatName(bmp565::formatInfo(pixelFormat).name);
  const bool mono = bmp565::formatInfo(pixelFormat).bits[0] == 1;
  if (pixelFormat != bmp565::PixelFormat::Rgb565) {
    if (options.target) throw UsageError{"--format " + formatName + " with --target is not supported yet"};
    if (options.check) throw UsageError{"--format " + formatName + " with --check is not supported yet"};
    if (options.swapBytes) throw UsageError{"--swap-bytes is for rgb565; --format " + formatName + " has bytes, not 16-bit values"};
  }
  for (const int id : {kOptThreshold, kOptInvert})
    if (seen.count(id) && !mono) throw UsageError{optionName(id) + " is for the mono formats, not " + formatName};
  if (format.raw && (options.target || options.check))
    throw UsageError{std::string("--raw writes bytes; it does not go with ") + (options.target ? "--target" : "--check")};
  if (format.preview) {
    if (options.files.size() > 1 || options.directory) throw UsageError{"--preview takes one input"};
    if (options.check) throw UsageError{"--preview does not go with --check"};
    if (*format.preview == kStdin) throw UsageError{"--preview needs a file name; standard output takes the text"};
    if (options.output && *options.output == *format.preview) throw UsageError{"-o and --preview name the same file"};
  }
}

// Parses the command line with getopt_long: "--name=NAME", "--name NAME",
// "-oFILE", "-o FILE", "--" and abbreviations of long options all work.
Options parseArguments(int argc, char** argv) {
  Options options;
  std::set<int> seen;
  ::opterr = 0;  // we say what went wrong ourselves
  ::optind = 1;
  int id = 0;
  while ((id = ::getopt_long(argc, argv, ":o:d:", kLongOptions, nullptr)) != -1) {
    if (id == '?') {
      if (::optopt) throw UsageError{"unknown option '" + std::string("-") + static_cast<char>(::optopt) + "'"};
      const std::string given = argv[::optind - 1];
      const std::string candidates = longOptionsStartingWith(given);
      if (candidates.find(',') != std::string::npos)
        throw UsageError{"ambiguous option '" + given + "' (" + candidates + ")"};
      throw UsageError{"unknown option '" + given + "'"};
    }
    if (id == ':') {
      const std::string given = ::optopt ? optionName(::optopt) : argv[::optind - 1];
      throw UsageError{"option " + given + " needs a value"};
    }
    if (id == kOptHelp || id == kOptVersion) {
      options.info = id == kOptHelp ? Info::Help : Info::Version;
      return options;
    }
    if (!seen.insert(id).second) throw UsageError{"option " + optionName(id) + " given twice"};
    const std::string value = ::optarg ? ::optarg : "";
    // An unset variable in a build script (-d "$OUTDIR") must not mean "/".
    if ((id == kOptOutput || id == kOptDirectory || id == kOptCheck || id == kOptPreview) && value.empty())
      throw UsageError{optionName(id) + (id == kOptDirectory ? ": the folder name is empty" : ": the file name is empty")};
    switch (id) {
      case kOptOutput:
        options.output = value;
        break;
      case kOptDirectory:
        options.directory = value;
        break;
      case kOptName:
        options.name = value;
        if (const std::string problem = bmp565::nameProblem(options.name); !problem.empty())
          throw UsageError{"--name: '" + options.name + "' " + problem + namedRepair(options.name)};
        break;
      case kOptNamed:
        options.named = true;
        break;
      case kOptSwapBytes:
        options.swapBytes = true;
        break;
      case kOptTarget:
        options.target = bmp565::targetNamed(value);
        if (!options.target) throw UsageError{"--target: unknown target '" + value + "'; it takes avr or arm"};
        break;
      case kOptCheck:
        options.check = value;
        break;
      case kOptBackground:
        options.decode.background = bmp565::parseColour(value);
        if (!options.decode.background)
          throw UsageError{"--background: '" + value + "' is not a colour RRGGBB (six hexadecimal digits)"};
        break;
      case kOptMaxPixels: {
        std::uint64_t limit = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), limit);
        if (value.empty() || error != std::errc() || end != value.data() + value.size() || limit == 0)
          throw UsageError{"--max-pixels: '" + value + "' is not a whole number above 0"};
        options.decode.maxPixels = limit;
        break;
      }
      case kOptFormat: {
        const auto format = bmp565::pixelFormatNamed(value);
        if (!format) {
          std::string names;
          for (const auto& info : bmp565::pixelFormats()) names += (names.empty() ? "" : ", ") + std::string(info.name);
          throw UsageError{"--format: unknown format '" + value + "'; it takes " + names};
        }
        options.format.reduction.format = *format;
        break;
      }
      case kOptRound:
        options.format.reduction.round = true;
        break;
      case kOptDither: {
        const auto dither = bmp565::ditherNamed(value);
        if (!dither) throw UsageError{"--dither: unknown dither '" + value + "'; it takes none, ordered or fs"};
        options.format.reduction.dither = *dither;
        break;
      }
      case kOptThreshold: {
        int threshold = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), threshold);
        if (value.empty() || error != std::errc() || end != value.data() + value.size() || threshold < 0 || threshold > 255)
          throw UsageError{"--threshold: '" + value + "' is not a whole number from 0 to 255"};
        options.format.reduction.threshold = threshold;
        break;
      }
      case kOptInvert:
        options.format.reduction.invert = true;
        break;
      case kOptRaw:
        options.format.raw = true;
        break;
      case kOptPreview:
        options.format.preview = value;
        break;
      default:
        throw UsageError{"unknown option '" + std::string(argv[::optind - 1]) + "'"};
    }
  }
  for (int i = ::optind; i < argc; ++i) options.files.emplace_back(argv[i]);

  const auto inputs = options.files.size();
  if (inputs == 0) throw UsageError{"no input file"};
  if (std::count(options.files.begin(), options.files.end(), kStdin) + (options.check == kStdin) > 1)
    throw UsageError{"standard input (-) can be read only once"};
  if (options.output && options.directory) throw UsageError{"-o and -d do not go together"};
  if (options.output && inputs > 1) throw UsageError{"-o takes one input; use -d DIR for several"};
  if (!options.name.empty() && options.named) throw UsageError{"--name and --named do not go together"};
  if (!options.name.empty() && inputs > 1) throw UsageError{"--name gives one name; use --named for several inputs"};
  if (options.check && (inputs > 1 || options.output || options.directory))
    throw UsageError{"--check takes one input and writes no output"};
  if (!options.check && !options.output && !options.directory && inputs > 1)
    throw UsageError{"several inputs need -d DIR"};
  const bool readsStdin = std::find(options.files.begin(), options.files.end(), kStdin) != options.files.end();
  if ((options.directory || options.named) && readsStdin)
    throw UsageError{"standard input (-) has no file name for -d or --named; use -o FILE or --name NAME"};
  if (options.target && options.name.empty() && readsStdin)
    throw UsageError{"--target needs --name NAME for standard input (-), which has no file name"};
  checkFormatOptions(options, seen);
  if (options.directory) {
    std::map<std::string, std::string> writers;
    for (const auto& file : options.files) {
      const auto [at, fresh] = writers.emplace(stemOf(file), file);
      if (!fresh)
        throw UsageError{at->second + " and " + file + " would both write " + *options.directory + "/" + at->first +
                         outputExtension(options)};
    }
  }
  nameArrays(options);
  return options;
}

void complain(const std::string& file, const std::string& text) {
  const std::string shown = file == kStdin ? "standard input" : file;
  std::fprintf(stderr, "bmp565: %s: %s\n", shown.c_str(), text.c_str());
}

// Standard output may be a full disk or a closed pipe even for a few lines;
// a caller that asked for them must learn that they were not written.
bool writeToStdout(std::string_view text, const char* what) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
  if (!written && errno != EPIPE) std::fprintf(stderr, "bmp565: cannot write %s: %s\n", what, std::strerror(errno));
  return written;
}

// Writes the array text to `fd`; on failure says why and returns false.
bool writeText(const std::string& file, bmp565::PixelSource& picture, const bmp565::ArrayOptions& arrayOptions,
               const Options& options, int fd, bmp565::PreviewPng* preview) {
  try {
    bmp565::writeFormatted(picture, options.format, arrayOptions, options.target, fd, preview);
    if (preview) preview->finish();
    return true;
  } catch (const bmp565::PreviewError& error) {
    const int osError = preview ? preview->osError() : 0;
    complain(file, "cannot write the preview " + *options.format.preview + ": " +
                       (osError ? std::strerror(osError) : error.what()));
    return false;
  } catch (const bmp565::WriteError& error) {
    // A reader that went away (bmp565 big.bmp | head) is not worth a message.
    if (error.osError() != EPIPE) complain(file, std::string("cannot write the output: ") + error.what());
    return false;
  }
}

// Reads the text a piece at a time, so that a text of any size, or an
// endless one, costs the same memory; a difference or a byte that is not C
// ends the reading at once.
int checkText(const std::string& file, bmp565::PixelSource& picture, const bmp565::ArrayOptions& arrayOptions,
              const std::string& textFile) {
  const bool fromStdin = textFile == kStdin;
  const std::string shownText = fromStdin ? "standard input" : textFile;
  const int fd = fromStdin ? STDIN_FILENO : ::open(textFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    complain(file, "cannot read " + shownText + ": " + std::strerror(errno));
    return kExitCannotRead;
  }
  bmp565::ArrayTextChecker checker(picture, arrayOptions);
  std::vector<char> piece(64 * 1024);
  int readError = 0;
  while (true) {
    const ssize_t got = ::read(fd, piece.data(), piece.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) readError = errno;
    if (got <= 0 || !checker.feed(std::string_view(piece.data(), static_cast<std::size_t>(got)))) break;
  }
  if (!fromStdin) ::close(fd);
  if (readError) {
    complain(file, "cannot read " + shownText + ": " + std::strerror(readError));
    return kExitCannotRead;
  }
  const auto result = checker.finish();
  if (!result.match) {
    complain(file, shownText + ": " + result.explanation);
    return kExitCheckFailed;
  }
  const std::string verdict = file + ": " + shownText + ": " + result.explanation + "\n";
  return writeToStdout(verdict, "the verdict") ? kExitOk : kExitCannotRead;
}

// The regular files among the inputs: no output may be written over one.
std::vector<bmp565::FileId> inputFiles(const std::vector<std::string>& files) {
  std::vector<bmp565::FileId> ids;
  for (const auto& file : files) {
    struct stat info {};
    const int found = file == kStdin ? ::fstat(STDIN_FILENO, &info) : ::stat(file.c_str(), &info);
    if (found == 0 && S_ISREG(info.st_mode)) ids.push_back({info.st_dev, info.st_ino});
  }
  return ids;
}

bool isInput(const std::vector<bmp565::FileId>& inputs, const bmp565::FileId& id) {
  return std::find(inputs.begin(), inputs.end(), id) != inputs.end();
}

// Opens an input for reading: "-" is standard input. A path may name a pipe
// (bmp565 <(cat pic.bmp)); it is read as standard input would be. Returns
// the descriptor, or -1 after saying why.
int openInput(const std::string& file, bmp565::UniqueFd& opened) {
  if (file == kStdin) return STDIN_FILENO;
  opened.reset(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  // Never in the place of a closed standard stream, where /dev/stdout would
  // lead to it.
  if (opened.get() >= 0 && opened.get() <= STDERR_FILENO) opened.reset(bmp565::duplicateAboveStandardStreams(opened.get()));
  if (opened.get() < 0) complain(file, bmp565::LoadFailure{bmp565::LoadError::CannotOpen, errno}.message());
  return opened.get();
}

bmp565::ArrayOptions arrayOptionsFor(const std::string& arrayName, const Options& options) {
  bmp565::ArrayOptions arrayOptions;
  arrayOptions.name = arrayName;
  arrayOptions.swapBytes = options.swapBytes;
  return arrayOptions;
}

// Where the text goes, settled before anything is read; no target is
// standard output.
struct Destination {
  std::optional<bmp565::OutputTarget> target;
  std::string name;
  std::optional<bmp565::OutputTarget> preview;  // --preview's file
};

// Settles where `name` is written; never over an input. Returns 0 or, after
// saying why, the exit status.
int resolveDestination(const std::string& file, const std::string& name, const std::vector<bmp565::FileId>& inputs,
                       bmp565::OutputTarget& found) {
  if (const int err = bmp565::resolveOutput(name, found)) {
    complain(file, "cannot create " + name + ": " + std::strerror(err));
    return kExitCannotRead;
  }
  if (found.existing && isInput(inputs, *found.existing)) {
    complain(file, "will not write over " + name + ": it is an input file");
    return kExitCannotRead;
  }
  return kExitOk;
}

int writeTextTo(const std::string& file, bmp565::PixelSource& pixels, const bmp565::ArrayOptions& arrayOptions,
                const Options& options, const Destination& destination, bmp565::PreviewPng* preview);

// The text of a picture's pixels (or --check's verdict on them), to its
// destination.
int emit(const std::string& file, bmp565::PixelSource& pixels, const bmp565::ArrayOptions& arrayOptions,
         const Options& options, const Destination& destination) {
  if (options.check) {
    std::optional<bmp565::ReducedPixels> reduced;
    return checkText(file, bmp565::shownPixels(pixels, options.format, reduced), arrayOptions, *options.check);
  }
  if (!destination.preview) return writeTextTo(file, pixels, arrayOptions, options, destination, nullptr);

  // The preview, like the text, appears whole or not at all.
  const std::string& previewName = *options.format.preview;
  bmp565::AtomicFile previewFile;
  if (const int err = previewFile.open(*destination.preview)) {
    complain(file, "cannot create " + previewName + ": " + std::strerror(err));
    return kExitCannotRead;
  }
  std::optional<bmp565::PreviewPng> preview;
  try {
    preview.emplace(previewFile.fd(), options.format.reduction.format, pixels.Width(), pixels.Height(),
                    arrayOptions.swapBytes);
  } catch (const bmp565::PreviewError& error) {
    complain(file, "cannot write the preview " + previewName + ": " + error.what());
    return kExitCannotRead;
  }
  const int status = writeTextTo(file, pixels, arrayOptions, options, destination, &*preview);
  if (status != kExitOk) return status;
  if (const int err = previewFile.commit()) {
    complain(file, "cannot write " + previewName + ": " + std::strerror(err));
    return kExitCannotRead;
  }
  return kExitOk;
}

// The text (or --raw's bytes) to standard output or the destination file.
int writeTextTo(const std::string& file, bmp565::PixelSource& pixels, const bmp565::ArrayOptions& arrayOptions,
                const Options& options, const Destination& destination, bmp565::PreviewPng* preview) {
  const auto& target = destination.target;
  if (!target) return writeText(file, pixels, arrayOptions, options, STDOUT_FILENO, preview) ? kExitOk : kExitCannotRead;

  bmp565::AtomicFile out;
  if (const int err = out.open(*target)) {
    std::string where = destination.name;
    if (target->kind == bmp565::OutputTarget::Kind::NewFile && target->path != destination.name)
      where += " (a link to " + target->path + ")";
    complain(file, "cannot create " + where + ": " + std::strerror(err));
    return kExitCannotRead;
  }
  // A text that could not be written whole is never put in place.
  if (!writeText(file, pixels, arrayOptions, options, out.fd(), preview)) return kExitCannotRead;
  if (const int err = out.commit()) {
    complain(file, "cannot write " + destination.name + ": " + std::strerror(err));
    return kExitCannotRead;
  }
  return kExitOk;
}

// A PNG or a JPEG picture, decoded as its text is written. What the decoder
// refuses (transparency without --background, over the size limit) is
// status 2 and writes nothing; a damaged file is status 1, and under -o
// leaves the target as it was.
int convertImage(const std::string& file, bmp565::ImageFormat format, bmp565::InputHead& head,
                 const bmp565::ArrayOptions& arrayOptions, const Options& options, const Destination& destination) {
  try {
    // A PNG from a pipe may be read twice (see png_pixels.h): its bytes
    // wait in a temporary file.
    const auto input = head.imageInput(format == bmp565::ImageFormat::Png && !options.decode.background);
    const auto pixels = bmp565::openImage(format, *input, options.decode);
    return emit(file, *pixels, arrayOptions, options, destination);
  } catch (const bmp565::ImageError& error) {
    complain(file, error.what());
    const auto kind = error.kind();
    return kind == bmp565::ImageError::Kind::NeedsBackground || kind == bmp565::ImageError::Kind::TooLarge
               ? kExitNot24Bit
               : kExitCannotRead;
  }
}

int convertOne(const std::string& file, const std::string& arrayName, const Options& options,
               const std::vector<bmp565::FileId>& inputs) {
  const auto arrayOptions = arrayOptionsFor(arrayName, options);

  // Where the text (or the verdict of --check) goes is settled before
  // anything is read: by what the target is, and never over a picture of
  // this run.
  Destination destination;
  if (options.output || options.directory) {
    destination.name =
        options.output ? *options.output : *options.directory + "/" + stemOf(file) + outputExtension(options);
    bmp565::OutputTarget found;
    if (const int status = resolveDestination(file, destination.name, inputs, found)) return status;
    destination.target = found;
  } else {
    struct stat out {};
    if (::fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode) && isInput(inputs, {out.st_dev, out.st_ino})) {
      complain(file, "will not write over an input file: standard output is one");
      return kExitCannotRead;
    }
  }
  if (options.format.preview) {
    bmp565::OutputTarget found;
    if (const int status = resolveDestination(file, *options.format.preview, inputs, found)) return status;
    destination.preview = found;
  }

  bmp565::UniqueFd opened;
  const int fd = openInput(file, opened);
  if (fd < 0) return kExitCannotRead;
  // PNG and JPEG are told by their first bytes, whatever the file's name;
  // anything else goes to the BMP reader, which is handed the first bytes
  // when they had to be taken from a pipe.
  std::optional<bmp565::InputHead> head;
  try {
    head.emplace(fd);
  } catch (const std::system_error& error) {
    complain(file, bmp565::LoadFailure{bmp565::LoadError::CannotOpen, error.code().value()}.message());
    return kExitCannotRead;
  }
  const auto format = bmp565::detectFormat(head->bytes());
  if (format == bmp565::ImageFormat::Png || format == bmp565::ImageFormat::Jpeg)
    return convertImage(file, format, *head, arrayOptions, options, destination);

  // Rows are read as they are converted, from a file, a pipe or a spool of
  // a pipe: a picture of any size costs about a megabyte. A file that fails
  // meanwhile ends this input with status 1 (a RowReadError).
  bmp565::BmpPixels picture;
  const auto taken = head->taken() ? head->bytes() : std::span<const std::byte>{};
  if (const auto failure = bmp565::openBmpPixels(fd, picture, taken)) {
    complain(file, failure->message());
    return kExitCannotRead;
  }
  opened.reset();  // the pixels read from a descriptor of their own
  if (picture.format != bmp565::pf24bit) {
    complain(file, std::string(bmp565::kNot24BitMessage) + " (" + describe(picture.format) + ")");
    return kExitNot24Bit;
  }
  return emit(file, *picture.pixels, arrayOptions, options, destination);
}

}  // namespace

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
  if (options.info == Info::Help) return writeToStdout(kUsage, "the help") ? kExitOk : kExitCannotRead;
  if (options.info == Info::Version)
    return writeToStdout("bmp565 " BMP565_VERSION "\n", "the version") ? kExitOk : kExitCannotRead;
  // A larger pipe lets the reader drain one chunk while we make the next,
  // instead of the two taking turns every 64 KiB. Best effort.
  struct stat out {};
  if (::fstat(STDOUT_FILENO, &out) == 0 && S_ISFIFO(out.st_mode)) ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
  // The same for a picture piped in: the writer fills a megabyte while we
  // take the last one.
  struct stat in {};
  if (::fstat(STDIN_FILENO, &in) == 0 && S_ISFIFO(in.st_mode)) ::fcntl(STDIN_FILENO, F_SETPIPE_SZ, 1 << 20);

  const auto inputs = inputFiles(options.files);
  int status = kExitOk;
  for (std::size_t i = 0; i < options.files.size(); ++i) {
    const std::string& file = options.files[i];
    int fileStatus = kExitCannotRead;
    try {
      fileStatus = convertOne(file, options.arrayNames[i], options, inputs);
    } catch (const std::exception& error) {  // exhausted memory, say
      complain(file, error.what());
    }
    status = std::max(status, fileStatus);
  }
  return status;
}
