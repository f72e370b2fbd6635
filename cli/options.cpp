/*
 * Turns the command line into Options. getopt_long collects each option once, and empty paths and
 * malformed values are refused at once. The combined checks then run in order: inputs, standard
 * input, outputs and names first, then --for, which may replace the format that the format and
 * alpha checks read, then the alpha check, which needs the library's layout. Last come -d's file
 * clashes and the array names, which need the final format and library. Every refusal is a
 * UsageError, thrown before anything is read or written.
 */
#include "options.h"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <map>
#include <set>

#include "write/names.h"

namespace bmp565 {

// The text main prints for --help. Its exit statuses 0, 1, 2, 3 and 64 are the values of
// ExitStatus.
const std::string_view kUsage =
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
    "      --format=F        the pixel format: rgb565 (the default), rgb888, rgb332,\n"
    "                        gray8, gray4, mono, mono-lsb or mono-pages (below)\n"
    "      --round           each channel to the nearest level, not its top bits\n"
    "                        (dithering always does; not with --dither)\n"
    "      --dither=D        ordered (8x8 Bayer), fs (Floyd-Steinberg) or none\n"
    "      --threshold=T     mono formats: lit where the grey level is T or more\n"
    "                        (0 to 255, default 128)\n"
    "      --invert          mono formats: store lit pixels as 0, dark ones as 1\n"
    "      --raw             the bytes the array holds, no text (-d: DIR/<stem>.bin)\n"
    "      --preview=FILE    also write FILE, a PNG of the picture as the display\n"
    "                        shows it (one input)\n"
    "      --target=T        write a header that builds as it stands for T: avr\n"
    "                        (avr-gcc) or arm (Cortex-M, ESP32, RP2040, a PC), in\n"
    "                        any format, NAME_pixel(x, y) a pixel's value; its\n"
    "                        names from --name, or from the stem as --named makes them\n"
    "      --for=LIBRARY     write a header laid out as LIBRARY's call reads it,\n"
    "                        the call shown in its comment (below); --format picks\n"
    "                        among the layouts it takes; names as for --target\n"
    "      --check=TEXT      compare the arrays in the C file TEXT with the picture\n"
    "                        (one input; TEXT - reads standard input), as written\n"
    "                        with the same --format, --round, --dither, --threshold\n"
    "                        and --invert (dithering is redone: it gives the same\n"
    "                        bytes on every machine)\n"
    "      --background=RRGGBB\n"
    "                        the colour put behind pixels that are not fully opaque\n"
    "      --alpha           keep the transparency (a PNG's alpha or tRNS): with\n"
    "                        --for as the library takes it (below), otherwise a\n"
    "                        second array NAME_alpha, a byte a pixel; --raw: the\n"
    "                        colour's bytes, then the alpha's\n"
    "      --transparent=RRGGBB\n"
    "                        the pixels of exactly this colour (as read) are\n"
    "                        transparent, the rest keep their alpha (opaque in\n"
    "                        a BMP or JPEG); implies --alpha\n"
    "      --max-pixels=N    refuse PNG and JPEG pictures of more than N pixels\n"
    "                        (default 268435456, 16384 x 16384)\n"
    "      --max-memory=MIB  refuse PNG and JPEG pictures whose decoding needs more\n"
    "                        than MIB mebibytes, from their header (default 256)\n"
    "      --auto-orient     turn a JPEG as its EXIF orientation tag says\n"
    "      --help            show this help\n"
    "      --version         show the version\n"
    "\n"
    "Formats (all but rgb565 as an unsigned char array):\n"
    "  rgb565      16-bit colour, red in the top 5 bits (drawRGBBitmap-style)\n"
    "  rgb888      3 bytes a pixel: red, green, blue\n"
    "  rgb332      1 byte a pixel, red in the top 3 bits (8-bit colour displays)\n"
    "  gray8       1 byte a pixel, 0 black to 255 white\n"
    "  gray4       2 pixels a byte, the left in the high nibble (SSD1322-style)\n"
    "  mono        8 pixels a byte, the leftmost in bit 7 (drawBitmap-style)\n"
    "  mono-lsb    8 pixels a byte, the leftmost in bit 0 (XBM, drawXBM-style)\n"
    "  mono-pages  pages of 8 rows, a byte a column, bit 0 on top (SSD1306 pages)\n"
    "\n"
    "Libraries (--for LIBRARY: formats it takes, the first the default; the call):\n"
    "  adafruit-gfx  rgb565, mono, mono-lsb, gray8, gray4\n"
    "                drawRGBBitmap(x, y, NAME, NAME_WIDTH, NAME_HEIGHT), drawBitmap,\n"
    "                drawXBitmap, drawGrayscaleBitmap (gray4: Adafruit_GrayOLED)\n"
    "  tft-espi      rgb565, rgb332, gray4, mono\n"
    "                tft.setSwapBytes(NAME_SWAP_BYTES); tft.pushImage(x, y, NAME_WIDTH,\n"
    "                NAME_HEIGHT, NAME)\n"
    "  u8g2          mono-lsb, mono, mono-pages\n"
    "                u8g2.drawXBMP(x, y, NAME_WIDTH, NAME_HEIGHT, NAME)\n"
    "  ssd1306       mono, mono-pages\n"
    "                display.drawBitmap(x, y, NAME, NAME_WIDTH, NAME_HEIGHT, SSD1306_WHITE)\n"
    "  lvgl8         rgb565, mono, gray4, gray8\n"
    "                LV_IMG_DECLARE(NAME); lv_img_set_src(img, &NAME);\n"
    "  lvgl9         rgb565, rgb888, gray8, gray4, mono\n"
    "                LV_IMAGE_DECLARE(NAME); lv_image_set_src(img, &NAME);\n"
    "\n"
    "With --alpha: lvgl9 rgb565 RGB565A8, rgb888 ARGB8888, gray8/gray4/mono the\n"
    "alpha alone (A8, A4, A1); lvgl8 rgb565 TRUE_COLOR_ALPHA, gray8/gray4/mono\n"
    "ALPHA_8/4/1BIT; adafruit-gfx rgb565 and gray8 with NAME_mask (drawn where\n"
    "alpha >= 128); tft-espi rgb565 with NAME_TRANSPARENT, a key value no drawn\n"
    "pixel has (pushImage(x, y, w, h, NAME, NAME_TRANSPARENT)).\n"
    "\n"
    "Exit status: 0 done, 1 cannot read or write, 2 not a 24-bit picture, transparent\n"
    "without --background or --alpha, over the size or memory limit, a JPEG of a\n"
    "kind not decoded, or no key colour free, 3 --check found a difference, 64\n"
    "wrong usage.\n";


// The file name without its folder and last extension: "dir/logo.bmp" gives "logo" and "a.tar.gz"
// gives "a.tar". It names -d's outputs and --named's arrays.
std::string stemOf(const std::string& file) { return std::filesystem::path(file).stem().string(); }

// The extension of -d's outputs, also used to word the message about two inputs writing one file.
std::string outputExtension(const Options& options) { return options.format.raw ? ".bin" : ".h"; }

namespace {

// What --named would make of a name --name refuses, when it makes a name.
std::string namedRepair(const std::string& name) {
  // A hint is offered only when the repaired name is longer and starts with the refused name, so
  // it only adds to what the user typed. Any other rewrite gives no hint.
  const std::string repaired = identifierFromStem(name);
  if (repaired.size() <= name.size() || repaired.compare(0, name.size(), name) != 0) return "";
  return "; '" + repaired + "' would do";
}

// Whether the headers of two pictures named `a` and `b` declare a name in
// common (their guards included).
bool headersCollide(const Options& options, const std::string& a, const std::string& b) {
  // Only called for headers, so without --target, options.library is set. Each name list gets its
  // header's include guard, so two arrays whose guards match collide even if nothing else does.
  if (options.target) return namesCollide(a, b);
  const PixelFormat format = options.format.reduction.format;
  auto namesA = libraryHeaderNames(*options.library, format, a);
  auto namesB = libraryHeaderNames(*options.library, format, b);
  namesA.push_back("BMP565_" + a + "_H");
  namesB.push_back("BMP565_" + b + "_H");
  for (const auto& name : namesA)
    if (std::find(namesB.begin(), namesB.end(), name) != namesB.end()) return true;
  return false;
}

// The array name of every input: --name's, or with --named, --target or
// --for the stem's. Inputs of one batch whose headers would declare the
// same name are refused before anything is written.
void nameArrays(Options& options) {
  // Names come from the stems with --named, or with a header (--target or --for) when no --name
  // was given. Standard input keeps --name, which the earlier checks require in those cases.
  const bool header = options.target || options.library;
  const bool fromStem = options.named || (header && options.name.empty());
  for (std::size_t i = 0; i < options.files.size(); ++i) {
    const std::string& file = options.files[i];
    // identifierFromStem also receives the input's 1-based position.
    options.arrayNames.push_back(fromStem && file != kStdin
                                     ? identifierFromStem(stemOf(file), static_cast<int>(i) + 1)
                                     : options.name);
    // Each new name is compared with all earlier ones. This happens only for stem names, since
    // --name serves a single input. The message says whether the names are equal or only their
    // headers clash.
    for (std::size_t j = 0; fromStem && j < i; ++j) {
      if (header ? headersCollide(options, options.arrayNames[j], options.arrayNames[i])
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

// Long options without a short form get values past the range of chars.
enum OptionId : int {
  // Short options use their own character, which is what getopt_long returns for them. Long-only
  // ids start at 256, past every character, so optionName tells the two apart by value.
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
  kOptMaxMemory,
  kOptAutoOrient,
  kOptFor,
  kOptAlpha,
  kOptTransparent,
};

// Each entry has a null flag pointer, so getopt_long returns the entry's id. The all-null entry
// ends the table.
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
    {"max-memory", required_argument, nullptr, kOptMaxMemory},
    {"auto-orient", no_argument, nullptr, kOptAutoOrient},
    {"for", required_argument, nullptr, kOptFor},
    {"alpha", no_argument, nullptr, kOptAlpha},
    {"transparent", required_argument, nullptr, kOptTransparent},
    {nullptr, 0, nullptr, 0},
};

// How an option is named in a message: "-o" or "--name".
std::string optionName(int id) {
  // An id under 256 is a short option's character, such as 'o' giving "-o". Other ids are looked
  // up in the long table, and an id not in it gives "?".
  if (id < 256) return std::string("-") + static_cast<char>(id);
  for (const option& entry : kLongOptions)
    if (entry.name && entry.val == id) return std::string("--") + entry.name;
  return "?";
}

// The long options that `given` ("--na" or "--na=x") abbreviates, as
// "--name, --named".
std::string longOptionsStartingWith(const std::string& given) {
  // Only "--" forms are matched. The text after an '=' is dropped: for "--na=x" the '=' is at
  // index 4, so the stem is the 2 characters "na", giving "--name, --named".
  if (given.rfind("--", 0) != 0) return "";
  const std::string stem = given.substr(2, given.find('=') == std::string::npos ? std::string::npos : given.find('=') - 2);
  std::string found;
  for (const option& entry : kLongOptions) {
    if (entry.name && std::string_view(entry.name).rfind(stem, 0) == 0)
      found += (found.empty() ? "--" : ", --") + std::string(entry.name);
  }
  return found;
}

// --for: the library's default format, or one it takes.
void checkLibraryOptions(Options& options, const std::set<int>& seen) {
  // Without --for, nothing here applies.
  if (!options.library) return;
  if (options.target) throw UsageError{"--for and --target do not go together; --for LIBRARY builds as --target does"};
  const std::string library(libraryInfo(*options.library).name);
  PixelFormat& format = options.format.reduction.format;
  // The library's first format is used only when --format was not given. A format given explicitly
  // must be one the library takes.
  if (!seen.count(kOptFormat)) format = libraryInfo(*options.library).formats.front();
  if (!libraryTakes(*options.library, format))
    throw UsageError{"--for " + library + " takes --format " + formatsTaken(*options.library) + ", not " +
                     std::string(formatInfo(format).name)};
  // The packing layout is the library's for this format.
  options.format.reduction.layout = libraryLayout(*options.library, format);
  // LVGL 9's decoder of image files has no L8 (the header's L8 it draws).
  if (options.format.raw && *options.library == Library::Lvgl9 && format == PixelFormat::Gray8 && !options.alpha)
    throw UsageError{"--raw --for lvgl9 --format gray8: LVGL 9 draws no L8 image from a file; write the header "
                     "(without --raw), or a .bin in gray4 or mono"};
  // Standard input has no stem to name a library header after.
  if (options.name.empty() && std::find(options.files.begin(), options.files.end(), kStdin) != options.files.end())
    throw UsageError{"--for needs --name NAME for standard input (-), which has no file name"};
}

// The options of the pixel formats against each other and the rest.
void checkFormatOptions(const Options& options, const std::set<int>& seen) {
  const auto& format = options.format;
  const PixelFormat pixelFormat = format.reduction.format;
  const std::string formatName(formatInfo(pixelFormat).name);
  // A format whose first channel has 1 bit is a mono format.
  const bool mono = formatInfo(pixelFormat).bits[0] == 1;
  if (pixelFormat != PixelFormat::Rgb565 && options.swapBytes)
    throw UsageError{"--swap-bytes is for rgb565; --format " + formatName + " has bytes, not 16-bit values"};
  // These options are refused whenever they were given, even at their default values, since seen
  // records the option and not its value.
  for (const int id : {kOptThreshold, kOptInvert})
    if (seen.count(id) && !mono) throw UsageError{optionName(id) + " is for the mono formats, not " + formatName};
  // A dither measures every pixel to the nearest level already.
  if (format.reduction.round && format.reduction.dither != Dither::None)
    throw UsageError{"--round does nothing with --dither, which always takes the nearest levels; give one of them"};
  // --raw writes bytes only, so there is no header for --target and no text for --check to
  // compare.
  if (format.raw && (options.target || options.check))
    throw UsageError{std::string("--raw writes bytes; it does not go with ") + (options.target ? "--target" : "--check")};
  if (format.preview) {
    if (options.files.size() > 1 || options.directory) throw UsageError{"--preview takes one input"};
    if (options.check) throw UsageError{"--preview does not go with --check"};
    if (*format.preview == kStdin) throw UsageError{"--preview needs a file name; standard output takes the text"};
    // Only identical strings are caught here. outputsClash, run by main, also finds one file
    // reached by two names.
    if (options.output && *options.output == *format.preview) throw UsageError{"-o and --preview name the same file"};
  }
}

// --alpha and --transparent: how the output keeps the transparency.
void checkAlphaOptions(Options& options, const std::set<int>& seen) {
  if (!options.alpha) return;
  // Without --alpha, the transparency was asked for by --transparent.
  const std::string given = seen.count(kOptAlpha) ? "--alpha" : "--transparent";
  if (options.decode.background)
    throw UsageError{given + " keeps the transparency and --background flattens it; give one of them"};
  Reduction& reduction = options.format.reduction;
  const PixelFormat format = reduction.format;
  const std::string formatName(formatInfo(format).name);
  // The decoder keeps alpha from here on.
  options.decode.keepAlpha = true;
  if (!options.library) {
    // Without --for, the alpha is written as a separate byte array.
    reduction.alpha = AlphaLayout::Bytes;
    return;
  }
  const std::string library(libraryInfo(*options.library).name);
  const auto layout = libraryAlpha(*options.library, format);
  // With no layout, the user is told which formats this library takes transparency in, or that it
  // draws none.
  if (!layout) {
    const std::string taking = alphaFormatsTaken(*options.library);
    throw UsageError{taking.empty() ? given + ": " + std::string(libraryInfo(*options.library).title) +
                                          " draws no transparency; convert without it, over --background"
                                    : given + ": --for " + library + " keeps transparency in --format " + taking +
                                          ", not " + formatName};
  }
  reduction.alpha = *layout;
  // LVGL 9's RGB565A8 is the Bytes layout for --for, and it has no swapped form.
  if (*layout == AlphaLayout::Bytes && options.swapBytes)
    throw UsageError{given + " --swap-bytes: LVGL 9's RGB565A8 has no swapped form; convert without --swap-bytes"};
  // When the array holds the alpha alone, --invert would turn drawn pixels into transparent ones.
  if (*layout == AlphaLayout::AlphaOnly && reduction.invert)
    throw UsageError{given + ": --format " + formatName + " for " + library +
                     " holds the alpha alone, where --invert would swap drawn and transparent; convert without "
                     "--invert"};
}

}  // namespace

Options parseArguments(int argc, char** argv) {
  Options options;
  std::set<int> seen;
  ::opterr = 0;  // we say what went wrong ourselves
  ::optind = 1;
  // opterr and optind are reset above so getopt_long starts at argv[1] with no messages of its
  // own, even if this is called again.
  int id = 0;
  // The leading ':' in the short string makes getopt_long return ':' for a missing value, keeping
  // it apart from the '?' of an unknown option.
  while ((id = ::getopt_long(argc, argv, ":o:d:", kLongOptions, nullptr)) != -1) {
    if (id == '?') {
      // A long option given a value it does not take ("--swap-bytes=1"):
      // getopt reports it with the option's own id, which is no character.
      if (::optopt >= 256) throw UsageError{"option " + optionName(::optopt) + " takes no value"};
      // A nonzero optopt under 256 is an unknown short option's character.
      if (::optopt) throw UsageError{"unknown option '" + std::string("-") + static_cast<char>(::optopt) + "'"};
      // An optopt of 0 means an unknown or ambiguous long option. The text is taken from the
      // argument just passed.
      const std::string given = argv[::optind - 1];
      const std::string candidates = longOptionsStartingWith(given);
      // A comma means more than one long option starts with the given text, as "--na" does.
      if (candidates.find(',') != std::string::npos)
        throw UsageError{"ambiguous option '" + given + "' (" + candidates + ")"};
      throw UsageError{"unknown option '" + given + "'"};
    }
    if (id == ':') {
      // optopt names the short option or long id that lacks its value. When it is 0, the
      // argument's own text is used.
      const std::string given = ::optopt ? optionName(::optopt) : argv[::optind - 1];
      throw UsageError{"option " + given + " needs a value"};
    }
    // --help and --version return at once. Later arguments and all combination checks are skipped,
    // so no input is needed.
    if (id == kOptHelp || id == kOptVersion) {
      options.info = id == kOptHelp ? Info::Help : Info::Version;
      return options;
    }
    // Every option may appear once, switches included, so "--round --round" is refused.
    if (!seen.insert(id).second) throw UsageError{"option " + optionName(id) + " given twice"};
    // optarg is null for options that take no value, which then read as "".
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
        // nameProblem gives why the name is refused, or an empty string when it is accepted.
        if (const std::string problem = nameProblem(options.name); !problem.empty())
          throw UsageError{"--name: '" + options.name + "' " + problem + namedRepair(options.name)};
        break;
      case kOptNamed:
        options.named = true;
        break;
      case kOptSwapBytes:
        options.swapBytes = true;
        break;
      case kOptTarget:
        options.target = targetNamed(value);
        if (!options.target) throw UsageError{"--target: unknown target '" + value + "'; it takes avr or arm"};
        break;
      case kOptFor: {
        options.library = libraryNamed(value);
        if (!options.library) {
          std::string names;
          // The message lists every library name, comma-separated.
          for (const auto& info : libraries()) names += (names.empty() ? "" : ", ") + std::string(info.name);
          throw UsageError{"--for: unknown library '" + value + "'; it takes " + names};
        }
        break;
      }
      case kOptCheck:
        options.check = value;
        break;
      case kOptBackground:
        options.decode.background = parseColour(value);
        if (!options.decode.background)
          throw UsageError{"--background: '" + value + "' is not a colour RRGGBB (six hexadecimal digits)"};
        break;
      case kOptMaxPixels:
      case kOptMaxMemory: {
        std::uint64_t limit = 0;
        // from_chars rejects signs and spaces, and the end check rejects trailing text such as
        // "256M". The cap of 2^24 MiB keeps limit << 20 within 2^44: 256 becomes 268435456 bytes.
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), limit);
        // A limit of 0 would refuse every picture: a mistake, never a wish.
        if (value.empty() || error != std::errc() || end != value.data() + value.size() || limit == 0 ||
            (id == kOptMaxMemory && limit > (std::uint64_t{1} << 24)))
          throw UsageError{optionName(id) + ": '" + value + "' is not a whole number above 0" +
                           (id == kOptMaxMemory ? " (mebibytes, at most 16777216)" : "")};
        // --max-pixels is kept as a count, and --max-memory as bytes.
        if (id == kOptMaxPixels) options.decode.maxPixels = limit;
        else options.decode.maxMemory = limit << 20;
        break;
      }
      case kOptAutoOrient:
        options.decode.autoOrient = true;
        break;
      case kOptFormat: {
        const auto format = pixelFormatNamed(value);
        if (!format) {
          std::string names;
          for (const auto& info : pixelFormats()) names += (names.empty() ? "" : ", ") + std::string(info.name);
          throw UsageError{"--format: unknown format '" + value + "'; it takes " + names};
        }
        options.format.reduction.format = *format;
        break;
      }
      case kOptRound:
        options.format.reduction.round = true;
        break;
      case kOptDither: {
        const auto dither = ditherNamed(value);
        if (!dither) throw UsageError{"--dither: unknown dither '" + value + "'; it takes none, ordered or fs"};
        options.format.reduction.dither = *dither;
        break;
      }
      case kOptThreshold: {
        int threshold = 0;
        // The value must be only digits and lie within 0 to 255.
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), threshold);
        if (value.empty() || error != std::errc() || end != value.data() + value.size() || threshold < 0 ||
            threshold > 255)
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
      case kOptAlpha:
        options.alpha = true;
        break;
      case kOptTransparent: {
        const auto colour = parseColour(value);
        if (!colour) throw UsageError{"--transparent: '" + value + "' is not a colour RRGGBB (six hexadecimal digits)"};
        // The colour is stored blue first, and --transparent turns on --alpha. Giving --alpha as
        // well is allowed, since the two ids differ.
        options.format.reduction.transparent = std::array<std::uint8_t, 3>{colour->blue, colour->green, colour->red};
        options.alpha = true;
        break;
      }
      default:
        // Any other id reaching here is reported with the argument's own text.
        throw UsageError{"unknown option '" + std::string(argv[::optind - 1]) + "'"};
    }
  }
  // The remaining arguments are the inputs. getopt_long has moved them after the options, so
  // inputs may be given among the options.
  for (int i = ::optind; i < argc; ++i) options.files.emplace_back(argv[i]);

  const auto inputs = options.files.size();
  if (inputs == 0) throw UsageError{"no input file"};
  // Each "-" input counts once and a "-" for --check once more, so "--check - -" gives 2 and is
  // refused.
  if (std::count(options.files.begin(), options.files.end(), kStdin) + (options.check == kStdin) > 1)
    throw UsageError{"standard input (-) can be read only once"};
  // -o names one file and -d a folder, so only one of them may say where outputs go.
  if (options.output && options.directory) throw UsageError{"-o and -d do not go together"};
  if (options.output && inputs > 1) throw UsageError{"-o takes one input; use -d DIR for several"};
  if (!options.name.empty() && options.named) throw UsageError{"--name and --named do not go together"};
  if (!options.name.empty() && inputs > 1) throw UsageError{"--name gives one name; use --named for several inputs"};
  if (options.check && (inputs > 1 || options.output || options.directory))
    throw UsageError{"--check takes one input and writes no output"};
  // Without -o, -d or --check, the one output is standard output, which cannot take several
  // inputs.
  if (!options.check && !options.output && !options.directory && inputs > 1)
    throw UsageError{"several inputs need -d DIR"};
  const bool readsStdin = std::find(options.files.begin(), options.files.end(), kStdin) != options.files.end();
  // -d and --named both need a stem, and standard input has none.
  if ((options.directory || options.named) && readsStdin)
    throw UsageError{"standard input (-) has no file name for -d or --named; use -o FILE or --name NAME"};
  if (options.target && options.name.empty() && readsStdin)
    throw UsageError{"--target needs --name NAME for standard input (-), which has no file name"};
  // --for must come first, since it may replace the default format that the format and alpha
  // checks read. The alpha check also needs the library.
  checkLibraryOptions(options, seen);
  checkFormatOptions(options, seen);
  checkAlphaOptions(options, seen);
  // Two inputs with one stem, such as "a/logo.bmp" and "b/logo.png", would both write DIR/logo.h,
  // so the second is refused naming the first.
  if (options.directory) {
    std::map<std::string, std::string> writers;
    for (const auto& file : options.files) {
      const auto [at, fresh] = writers.emplace(stemOf(file), file);
      if (!fresh)
        throw UsageError{at->second + " and " + file + " would both write " + *options.directory + "/" + at->first +
                         outputExtension(options)};
    }
  }
  // Names come last, since header collisions depend on the final format and library.
  nameArrays(options);
  return options;
}

}  // namespace bmp565
