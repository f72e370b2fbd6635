// Transparency kept (--alpha, --transparent): the PNG reader's alpha (8 and
// 16 bits, tRNS), a BMP sprite's key colour, every output's bytes against a
// model worked out from the picture's own RGBA, Floyd-Steinberg among the
// drawn pixels only, the key colour of TFT_eSPI, --check and the preview
// of each, the headers built by the compiler, and the command line. The
// libraries' own drawing of the headers is tested in tests/libs/.
#include <gtest/gtest.h>
#include <spng.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bmp_builder.h"
#include "test_files.h"
#include "tool_run.h"

namespace bmp565::testing {
namespace {

namespace fs = std::filesystem;

struct Rgba {
  unsigned red = 0, green = 0, blue = 0, alpha = 0;  // 8 or 16 bits
};
using RgbaPixel = std::function<Rgba(int x, int y)>;

// An RGBA PNG of 8 or 16 bits a sample, written by libspng.
fs::path rgbaPng(const std::string& name, int width, int height, const RgbaPixel& pixel, int depth = 8) {
  const std::size_t sample = depth == 16 ? 2 : 1;
  std::vector<std::uint8_t> image(static_cast<std::size_t>(width * height) * 4 * sample);
  std::size_t at = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Rgba p = pixel(x, y);
      for (const unsigned value : {p.red, p.green, p.blue, p.alpha}) {
        if (depth == 16) {
          // Host order, as libspng takes 16-bit samples.
          const auto v16 = static_cast<std::uint16_t>(value);
          std::memcpy(&image[at], &v16, 2);
        } else {
          image[at] = static_cast<std::uint8_t>(value);
        }
        at += sample;
      }
    }
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<std::uint32_t>(width);
  ihdr.height = static_cast<std::uint32_t>(height);
  ihdr.bit_depth = static_cast<std::uint8_t>(depth);
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spng_set_ihdr(ctx, &ihdr);
  EXPECT_EQ(spng_encode_image(ctx, image.data(), image.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), 0);
  std::size_t size = 0;
  int error = 0;
  void* png = spng_get_png_buffer(ctx, &size, &error);
  EXPECT_EQ(error, 0);
  const fs::path path = testTempDir() / name;
  std::ofstream(path, std::ios::binary).write(static_cast<const char*>(png), static_cast<std::streamsize>(size));
  std::free(png);
  spng_ctx_free(ctx);
  return path;
}

// The icon of the tests: a colour of noise at every pixel (hidden ones
// too), and every kind of alpha: 0, the two sides of 128, full, and steps.
constexpr int kWidth = 13, kHeight = 6;
Rgba iconPixel(int x, int y) {
  const Rgb colour = noisePixel(x, y);
  static constexpr unsigned kAlphas[] = {0, 1, 127, 128, 129, 255, 255, 64, 200, 255, 0, 17, 255};
  const unsigned alpha = y == 0 ? kAlphas[x] : (y == 3 && x > 6) ? 0 : y == 4 ? static_cast<unsigned>(x * 20) : 255;
  return {colour.red, colour.green, colour.blue, alpha};
}

// In the test's own folder, made again for each test.
fs::path icon() { return rgbaPng("icon.png", kWidth, kHeight, iconPixel); }

unsigned value565(unsigned r, unsigned g, unsigned b) { return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3; }
unsigned greyOf(unsigned r, unsigned g, unsigned b) { return (299 * r + 587 * g + 114 * b + 500) / 1000; }

// The picture's bytes in a layout, worked out pixel by pixel from the
// icon: `hiddenBelow` the alpha under which a pixel is colour 0.
using Model = std::function<std::string()>;

std::string forEachPixel(unsigned hiddenBelow, const std::function<void(std::string&, Rgba, Rgba)>& put) {
  std::string bytes;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const Rgba given = iconPixel(x, y);
      Rgba shown = given;
      if (given.alpha < hiddenBelow) shown.red = shown.green = shown.blue = 0;
      put(bytes, given, shown);
    }
  return bytes;
}

void putWord(std::string& bytes, unsigned value, bool highFirst = false) {
  bytes += static_cast<char>(highFirst ? value >> 8 : value & 0xFF);
  bytes += static_cast<char>(highFirst ? value & 0xFF : value >> 8);
}

// Rows of `bits`-bit levels, the leftmost in the top bits, padded.
std::string packedRows(const std::function<unsigned(Rgba)>& level, int bits) {
  std::string bytes;
  for (int y = 0; y < kHeight; ++y) {
    unsigned byte = 0;
    int used = 0;
    for (int x = 0; x < kWidth; ++x) {
      byte = byte << bits | level(iconPixel(x, y));
      used += bits;
      if (used == 8) bytes += static_cast<char>(byte), byte = 0, used = 0;
    }
    if (used > 0) bytes += static_cast<char>(byte << (8 - used));
  }
  return bytes;
}

std::string alphaBytes() {
  return forEachPixel(1, [](std::string& b, Rgba given, Rgba) { b += static_cast<char>(given.alpha); });
}
std::string maskBytes() {
  return packedRows([](Rgba p) { return p.alpha >= 128 ? 1u : 0u; }, 1);
}

std::string lvgl9Header(unsigned cf, unsigned stride) {
  std::string h = {0x19, static_cast<char>(cf), 0, 0};
  putWord(h, kWidth);
  putWord(h, kHeight);
  putWord(h, stride);
  putWord(h, 0);
  return h;
}
std::string lvgl8Header(unsigned cf) {
  std::string h;
  const unsigned long word = cf | static_cast<unsigned long>(kWidth) << 10 | static_cast<unsigned long>(kHeight) << 21;
  for (int i = 0; i < 4; ++i) h += static_cast<char>(word >> (8 * i));
  return h;
}

struct LayoutCase {
  std::string args;
  Model bytes;
};

// --raw --alpha writes each layout's bytes as the library reads them: all
// of them against the model.
TEST(Alpha, EveryLayoutsBytes) {
  const auto colour565 = [](unsigned hiddenBelow, bool highFirst) {
    return forEachPixel(hiddenBelow, [highFirst](std::string& b, Rgba, Rgba s) {
      putWord(b, value565(s.red, s.green, s.blue), highFirst);
    });
  };
  const auto grey8 = [](unsigned hiddenBelow) {
    return forEachPixel(hiddenBelow, [](std::string& b, Rgba, Rgba s) {
      b += static_cast<char>(greyOf(s.red, s.green, s.blue));
    });
  };
  const std::vector<LayoutCase> cases = {
      {"", [&] { return colour565(1, false) + alphaBytes(); }},
      {"--swap-bytes", [&] { return colour565(1, true) + alphaBytes(); }},
      {"--format gray8", [&] { return grey8(1) + alphaBytes(); }},
      {"--format mono",
       [] {
         return packedRows([](Rgba p) { return p.alpha >= 1 && greyOf(p.red, p.green, p.blue) >= 128 ? 1u : 0u; }, 1) +
                alphaBytes();
       }},
      {"--for lvgl9", [&] { return lvgl9Header(0x14, 2 * kWidth) + colour565(1, false) + alphaBytes(); }},
      {"--for lvgl9 --format rgb888",
       [] {
         return lvgl9Header(0x10, 4 * kWidth) + forEachPixel(1, [](std::string& b, Rgba g, Rgba s) {
                  b += {static_cast<char>(s.blue), static_cast<char>(s.green), static_cast<char>(s.red),
                        static_cast<char>(g.alpha)};
                });
       }},
      {"--for lvgl9 --format gray8", [] { return lvgl9Header(0x0E, kWidth) + alphaBytes(); }},
      {"--for lvgl9 --format gray4",
       [] { return lvgl9Header(0x0D, (kWidth + 1) / 2) + packedRows([](Rgba p) { return p.alpha >> 4; }, 4); }},
      {"--for lvgl9 --format mono", [] { return lvgl9Header(0x0B, (kWidth + 7) / 8) + maskBytes(); }},
      {"--for lvgl9 --format mono --threshold 200",
       [] {
         return lvgl9Header(0x0B, (kWidth + 7) / 8) + packedRows([](Rgba p) { return p.alpha >= 200 ? 1u : 0u; }, 1);
       }},
      {"--for lvgl8",
       [] {
         return lvgl8Header(5) + forEachPixel(1, [](std::string& b, Rgba g, Rgba s) {
                  putWord(b, value565(s.red, s.green, s.blue));
                  b += static_cast<char>(g.alpha);
                });
       }},
      {"--for lvgl8 --swap-bytes",
       [] {
         return lvgl8Header(5) + forEachPixel(1, [](std::string& b, Rgba g, Rgba s) {
                  putWord(b, value565(s.red, s.green, s.blue), true);
                  b += static_cast<char>(g.alpha);
                });
       }},
      {"--for lvgl8 --format gray8", [] { return lvgl8Header(14) + alphaBytes(); }},
      {"--for lvgl8 --format gray4", [] { return lvgl8Header(13) + packedRows([](Rgba p) { return p.alpha >> 4; }, 4); }},
      {"--for lvgl8 --format mono", [] { return lvgl8Header(11) + maskBytes(); }},
      {"--for adafruit-gfx", [&] { return colour565(128, false) + maskBytes(); }},
      {"--for adafruit-gfx --format gray8", [&] { return grey8(128) + maskBytes(); }},
      {"--for tft-espi",
       [] {
         return forEachPixel(1, [](std::string& b, Rgba g, Rgba) {
           putWord(b, g.alpha >= 128 ? value565(g.red, g.green, g.blue) : 0xF81F);
         });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const ToolRun run = runTool("--raw --alpha --name icon " + c.args + " " + quoted(icon().string()));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.bytes());
  }
}

// The 16-bit alpha is rounded to 8 bits, not cut to its high byte; its
// colours keep their high byte, as without --alpha.
TEST(Alpha, SixteenBitAlphaIsRounded) {
  static constexpr unsigned kAlphas[] = {0x0000, 0x0080, 0x0081, 0x00FF, 0x7FFF, 0x8000, 0xFF7F, 0xFFFF};
  const fs::path png = rgbaPng("alpha16.png", 8, 1, [](int x, int) {
    return Rgba{0x12FF, 0xABCD, 0xFE01, kAlphas[x]};
  }, 16);
  const ToolRun run = runTool("--raw --alpha --format rgb888 " + quoted(png.string()));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string alphas = run.out.substr(24);
  EXPECT_EQ(alphas, std::string({0, 0, 1, 1, 127, static_cast<char>(128), static_cast<char>(255), static_cast<char>(255)}));
  // 0x0080 rounds to 0, fully transparent, so colour 0; 0x0081 does not.
  EXPECT_EQ(run.out.substr(0, 6), std::string(6, '\0'));
  EXPECT_EQ(run.out.substr(6, 3), "\x12\xAB\xFE");
}

// A BMP sprite on magenta: those pixels transparent (colour 0), the rest
// opaque, exactly that colour and no near one; with a PNG's own alpha the
// two combine.
TEST(Alpha, KeyColourOfABmpSprite) {
  BmpLayout layout;
  layout.width = 5;
  layout.height = 2;
  layout.pixel = [](int x, int y) {
    if ((x + y) % 2 == 0) return Rgb{0xFF, 0x00, 0xFF};
    return x == 1 ? Rgb{0xFF, 0x01, 0xFF} : Rgb{0x10, 0x20, 0x30};
  };
  const fs::path bmp = writeTempFile("sprite.bmp", makeBmp(layout));
  const ToolRun run = runTool("--raw --transparent FF00FF --format rgb888 " + quoted(bmp.string()));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string black(3, '\0'), near = "\xFF\x01\xFF", other = "\x10\x20\x30";
  EXPECT_EQ(run.out.substr(0, 30), black + near + black + other + black + other + black + other + black + other);
  const char o = static_cast<char>(255);
  EXPECT_EQ(run.out.substr(30), std::string({0, o, 0, o, 0, o, 0, o, 0, o}));
  // Lower case and '#', as --background takes them.
  EXPECT_EQ(runTool("--raw --transparent '#ff00ff' --format rgb888 " + quoted(bmp.string())).out, run.out);

  const fs::path png = rgbaPng("keyed.png", 3, 1, [](int x, int) {
    return x == 0 ? Rgba{1, 2, 3, 255} : x == 1 ? Rgba{1, 2, 3, 90} : Rgba{4, 5, 6, 100};
  });
  const ToolRun both = runTool("--raw --transparent 010203 --format gray8 " + quoted(png.string()));
  EXPECT_EQ(both.out.substr(3), std::string({0, 0, 100}));
}

// Floyd-Steinberg spreads error among the drawn pixels alone: a picture
// whose right part (or lower rows) is hidden reduces its drawn part exactly
// as that part alone, without alpha, is reduced; and a picture drawn whole
// exactly as without --alpha (on every path the dither takes).
TEST(Alpha, DitherSpreadsAmongDrawnPixelsOnly) {
  constexpr int kW = 150, kH = 40, kDrawnW = 97, kDrawnH = 23;
  struct Part {
    std::string name;
    std::function<bool(int, int)> drawn;
    std::size_t width;
    int height;
  };
  const std::vector<Part> parts = {
      {"right", [](int x, int) { return x < kDrawnW; }, kDrawnW, kH},
      {"below", [](int, int y) { return y < kDrawnH; }, kW, kDrawnH},
  };
  for (const std::string format : {"rgb565", "gray4", "mono"}) {
    for (const auto& part : parts) {
      SCOPED_TRACE(format + " hidden " + part.name);
      const fs::path whole = rgbaPng("whole.png", kW, kH, [&](int x, int y) {
        const Rgb c = noisePixel(x, y);
        return Rgba{c.red, c.green, c.blue, part.drawn(x, y) ? 255u : 0u};
      });
      BmpLayout layout;
      layout.width = static_cast<std::int32_t>(part.width);
      layout.height = part.height;
      layout.pixel = noisePixel;
      const fs::path alone = writeTempFile("alone.bmp", makeBmp(layout));
      const ToolRun withAlpha = runTool("--raw --alpha --dither fs --format " + format + " " + quoted(whole.string()));
      const ToolRun drawnAlone = runTool("--raw --dither fs --format " + format + " " + quoted(alone.string()));
      ASSERT_EQ(withAlpha.status, 0) << withAlpha.err;
      const std::size_t bits = format == "rgb565" ? 16 : format == "gray4" ? 4 : 1;
      const std::size_t rowBytes = (kW * bits + 7) / 8, aloneRowBytes = (part.width * bits + 7) / 8;
      for (std::size_t y = 0; y < static_cast<std::size_t>(part.height); ++y) {
        // The drawn pixels' whole bytes (a mono byte may hold hidden ones).
        const std::size_t drawnBytes = part.width * bits / 8;
        EXPECT_EQ(withAlpha.out.substr(y * rowBytes, drawnBytes), drawnAlone.out.substr(y * aloneRowBytes, drawnBytes))
            << "row " << y;
      }
    }
    // Drawn whole: the same bytes as without --alpha, on the paths of
    // sixteen rows and of two.
    const fs::path opaque = rgbaPng("opaque.png", kW, kH, [](int x, int y) {
      const Rgb c = noisePixel(x, y);
      return Rgba{c.red, c.green, c.blue, 255};
    });
    const std::string args = "--raw --dither fs --format " + format + " " + quoted(opaque.string());
    const std::size_t colourBytes = format == "rgb565" ? 2 * kW * kH : format == "gray4" ? (kW + 1) / 2 * kH : (kW + 7) / 8 * kH;
    for (const bool pairs : {false, true}) {
      SCOPED_TRACE(format + (pairs ? " opaque, two rows at a time" : " opaque"));
      if (pairs) ::setenv("BMP565_FS_PATH", "pairs", 1);
      const ToolRun plain = runTool(args);
      ::unsetenv("BMP565_FS_PATH");
      ASSERT_EQ(plain.out.size(), colourBytes);
      EXPECT_EQ(runTool("--alpha " + args).out.substr(0, colourBytes), plain.out);
    }
  }
}

// What a shell command printed, and its status.
std::pair<int, std::string> shell(const std::string& command) {
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return {-1, ""};
  std::string out;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
  return {::pclose(pipe), out};
}

// The icon's alpha as a program prints it: one number a pixel.
std::string printedAlpha(const std::function<unsigned(Rgba)>& shown) {
  std::string text;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) text += std::to_string(shown(iconPixel(x, y))) + " ";
  return text + "\n";
}

// Each header builds as it stands in C and C++ from two files of one
// program, with every warning an error, and the program reads the alpha
// back as the library would: NAME_alpha_pixel, the mask's bits, the key.
TEST(Alpha, HeadersBuildAndHoldTheAlpha) {
  struct Case {
    std::string args;
    std::string reads;  // C statements printing every pixel's alpha as drawn
    std::function<unsigned(Rgba)> shown;
  };
  const auto all = [](Rgba p) { return p.alpha; };
  const auto drawn = [](Rgba p) { return p.alpha >= 128 ? 1u : 0u; };
  const std::string loop = "for (unsigned y = 0; y < icon_HEIGHT; ++y) for (unsigned x = 0; x < icon_WIDTH; ++x) ";
  const std::vector<Case> cases = {
      {"--target arm", loop + "printf(\"%u \", (unsigned)icon_alpha_pixel((uint16_t)x, (uint16_t)y));", all},
      {"--target arm --format gray4", loop + "printf(\"%u \", (unsigned)icon_alpha_pixel((uint16_t)x, (uint16_t)y));",
       all},
      {"--for adafruit-gfx",
       loop + "printf(\"%u \", (unsigned)(icon_mask[y * ((icon_WIDTH + 7) / 8) + x / 8] >> (7 - x % 8) & 1));", drawn},
      {"--for adafruit-gfx --format gray8",
       loop + "printf(\"%u \", (unsigned)(icon_mask[y * ((icon_WIDTH + 7) / 8) + x / 8] >> (7 - x % 8) & 1));", drawn},
      {"--for tft-espi", loop + "printf(\"%u \", (unsigned)(icon[y * icon_WIDTH + x] != icon_TRANSPARENT));", drawn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const fs::path dir = testTempDir() / "build";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const ToolRun run = runTool("--alpha --name icon " + c.args + " -o " + quoted((dir / "icon.h").string()) + " " +
                                quoted(icon().string()));
    ASSERT_EQ(run.status, 0) << run.err;
    std::ofstream(dir / "one.c") << "#include <stdio.h>\n#include \"icon.h\"\nvoid one(void) { " << c.reads
                                 << " printf(\"\\n\"); }\n";
    std::ofstream(dir / "two.c") << "#include \"icon.h\"\n#include \"icon.h\"\nvoid one(void);\n"
                                    "int main(void) { one(); return (int)sizeof icon == 0; }\n";
    for (const std::string compiler : {"cc -std=c99", "c++ -std=c++11 -x c++"}) {
      const auto [status, out] = shell("cd " + quoted(dir.string()) + " && " + compiler +
                                       " -Wall -Wextra -Wpedantic -Werror -o prog one.c two.c && ./prog");
      EXPECT_EQ(status, 0) << compiler << "\n" << out;
      EXPECT_EQ(out, printedAlpha(c.shown)) << compiler;
    }
  }
  // The classic text's second array, where PROGMEM is the program's own.
  const ToolRun classic = runTool("--alpha --name icon " + quoted(icon().string()));
  const fs::path dir = testTempDir() / "classic";
  fs::create_directories(dir);
  std::ofstream(dir / "icon.h") << classic.out;
  std::ofstream(dir / "main.c") << "#include <stdio.h>\n#define PROGMEM\n#include \"icon.h\"\nint main(void) { "
                                   "for (unsigned i = 0; i < sizeof icon_alpha; ++i) printf(\"%u \", icon_alpha[i]); "
                                   "printf(\"\\n\"); return sizeof icon / sizeof icon[0] != sizeof icon_alpha; }\n";
  const auto [status, out] = shell("cd " + quoted(dir.string()) + " && cc -std=c99 -Wall -Werror -o prog main.c && ./prog");
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, printedAlpha(all));

  // On AVR, as avr-gcc builds it for a small part and a large one.
  if (shell("command -v avr-gcc").first != 0) GTEST_SKIP() << "avr-gcc is not installed (make test installs it)";
  const fs::path avr = testTempDir() / "avr";
  fs::create_directories(avr);
  ASSERT_EQ(runTool("--alpha --target avr --name icon -o " + quoted((avr / "icon.h").string()) + " " +
                    quoted(icon().string())).status, 0);
  std::ofstream(avr / "main.c") << "#include \"icon.h\"\nvolatile uint8_t sink;\nint main(void) { "
                                   "sink = icon_alpha_pixel(3, 0) + (uint8_t)icon_pixel(1, 1); return 0; }\n";
  for (const std::string mcu : {"atmega328p", "atmega2560"}) {
    const auto [avrStatus, avrOut] = shell("cd " + quoted(avr.string()) + " && avr-gcc -mmcu=" + mcu +
                                           " -Os -std=c99 -Wall -Wextra -Werror -o main.elf main.c");
    EXPECT_EQ(avrStatus, 0) << mcu << "\n" << avrOut;
  }
  // Adafruit GFX's mask is an array of its own: a picture of 32,000 bytes
  // with its mask of 2,000 builds, each array within avr-gcc's largest,
  // and both count against the first 64 KiB; one of 32,800 bytes does not.
  for (const int width : {160, 164}) {
    SCOPED_TRACE(width);
    const fs::path wide = rgbaPng("wide.png", width, 100, [](int x, int y) {
      return Rgba{static_cast<unsigned>(x), static_cast<unsigned>(y), 5, x % 3 ? 255u : 0u};
    });
    ASSERT_EQ(runTool("--alpha --for adafruit-gfx --name wide -o " + quoted((avr / "wide.h").string()) + " " +
                      quoted(wide.string())).status, 0);
    std::ofstream(avr / "wide.c") << "#include \"wide.h\"\nvolatile uint8_t sink;\nint main(void) { "
                                     "sink = pgm_read_byte(&wide_mask[1]) + (uint8_t)pgm_read_word(&wide[1]); return 0; }\n";
    const auto [built, said] = shell("cd " + quoted(avr.string()) +
                                     " && avr-gcc -mmcu=atmega2560 -Os -std=c99 -Wall -Werror -o wide.elf wide.c");
    if (width == 160) {
      EXPECT_EQ(built, 0) << said;
      EXPECT_NE(readBytes(avr / "wide.h").find("#define BMP565_NEAR_0 34000"), std::string::npos);
    } else {
      EXPECT_NE(built, 0);
      EXPECT_NE(said.find("the picture's 32800 bytes are more than an AVR array holds"), std::string::npos) << said;
    }
  }
}

// --check compares the alpha as the output keeps it: each layout's own
// header matches, and a changed alpha, mask bit, interleaved alpha or key
// is found and named.
TEST(Alpha, CheckComparesTheAlpha) {
  struct Case {
    std::string args;
    std::string from, to;  // the first `from` after the data starts, changed
    std::string says;
  };
  const std::vector<Case> cases = {
      {"", "icon_alpha[] PROGMEM = \n{\n0x00", "icon_alpha[] PROGMEM = \n{\n0x01", "the alpha of pixel 0, 0"},
      {"--for adafruit-gfx", "icon_mask[] = \n{\n0x1E", "icon_mask[] = \n{\n0x1F", "the mask of pixels 0..7, 0"},
      {"--for lvgl8", "0x00, 0x00, 0x00, ", "0x00, 0x00, 0x01, ", "the alpha of pixel 0, 0"},
      {"--for lvgl9 --format gray4", ".cf = LV_COLOR_FORMAT_A4", ".cf = LV_COLOR_FORMAT_I4", "LV_COLOR_FORMAT_A4"},
      {"--for tft-espi", "#define icon_TRANSPARENT 0xF81F", "#define icon_TRANSPARENT 0xF81E", "icon_TRANSPARENT"},
  };
  const fs::path header = testTempDir() / "icon.h";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string args = "--alpha --name icon " + c.args + " ";
    ASSERT_EQ(runTool(args + "-o " + quoted(header.string()) + " " + quoted(icon().string())).status, 0);
    const ToolRun same = runTool(args + "--check " + quoted(header.string()) + " " + quoted(icon().string()));
    EXPECT_EQ(same.status, 0) << same.err;
    std::string text = readBytes(header);
    const auto at = text.find(c.from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, c.from.size(), c.to);
    std::ofstream(header, std::ios::binary | std::ios::trunc) << text;
    const ToolRun changed = runTool(args + "--check " + quoted(header.string()) + " " + quoted(icon().string()));
    EXPECT_EQ(changed.status, 3);
    EXPECT_NE(changed.err.find(c.says), std::string::npos) << changed.err;
    // Checked without --alpha, the header is another picture's.
    EXPECT_EQ(runTool("--name icon " + c.args + " --background 000000 --check " + quoted(header.string()) + " " +
                      quoted(icon().string())).status, 3);
  }
}

// The key colour of TFT_eSPI is one no drawn pixel has: magenta when it is
// free, else the next free value; a picture that shows all 65536 values
// leaves none, and is refused before anything is written.
TEST(Alpha, KeyColourIsFreeOrRefused) {
  const auto keyOf = [](const fs::path& png) {
    const ToolRun run = runTool("--alpha --for tft-espi --name k " + quoted(png.string()));
    const auto at = run.out.find("#define k_TRANSPARENT ");
    return at == std::string::npos ? std::string("none: " + run.err) : run.out.substr(at + 22, 6);
  };
  // 0xF81F and 0xF820 drawn, 0xF821 given only to hidden pixels: the key is
  // 0xF821.
  const fs::path taken = rgbaPng("taken.png", 4, 1, [](int x, int) {
    return x == 0 ? Rgba{0xF8, 0x00, 0xF8, 255} : x == 1 ? Rgba{0xF8, 0x04, 0x00, 255} : Rgba{0xF8, 0x04, 0x08, 127};
  });
  EXPECT_EQ(keyOf(taken), "0xF821");
  const fs::path free = rgbaPng("free.png", 2, 1, [](int x, int) { return Rgba{0xF8, 0x00, 0xF8, x == 0 ? 0u : 255u}; });
  EXPECT_EQ(keyOf(free), "0xF820");  // magenta drawn at pixel 1
  EXPECT_EQ(keyOf(rgbaPng("free2.png", 2, 1, [](int, int) { return Rgba{0xF8, 0x00, 0xF8, 0}; })), "0xF81F");

  const fs::path every = rgbaPng("every.png", 256, 257, [](int x, int y) {
    const unsigned v = static_cast<unsigned>(y * 256 + x);
    if (y == 256) return Rgba{0, 0, 0, 0};
    return Rgba{(v >> 11) << 3, (v >> 5 & 63) << 2, (v & 31) << 3, 255};
  });
  const fs::path out = testTempDir() / "every.h";
  const ToolRun refused = runTool("--alpha --for tft-espi --name k -o " + quoted(out.string()) + " " + quoted(every.string()));
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("no key colour is free"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(out));
}

// The preview is an RGBA PNG of what the display shows: the colours as
// stored, and the alpha as the output keeps it.
TEST(Alpha, PreviewShowsTheAlphaKept) {
  struct Case {
    std::string args;
    std::function<std::array<unsigned, 4>(Rgba)> shown;
  };
  const auto colour = [](Rgba p, unsigned hiddenBelow) {
    if (p.alpha < hiddenBelow) return std::array<unsigned, 3>{0, 0, 0};
    const unsigned v = value565(p.red, p.green, p.blue);
    const auto widen = [](unsigned value, int bits) {
      return (value << (8 - bits) | value >> (2 * bits - 8)) & 0xFF;
    };
    return std::array<unsigned, 3>{widen(v >> 11, 5), widen(v >> 5 & 63, 6), widen(v & 31, 5)};
  };
  const std::vector<Case> cases = {
      {"--for lvgl9", [&](Rgba p) { const auto c = colour(p, 1); return std::array<unsigned, 4>{c[0], c[1], c[2], p.alpha}; }},
      {"--for adafruit-gfx",
       [&](Rgba p) { const auto c = colour(p, 128); return std::array<unsigned, 4>{c[0], c[1], c[2], p.alpha >= 128 ? 255u : 0u}; }},
      {"--for lvgl9 --format gray4", [](Rgba p) { return std::array<unsigned, 4>{0, 0, 0, (p.alpha >> 4) * 17}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const fs::path preview = testTempDir() / "preview.png";
    const ToolRun run = runTool("--alpha --name icon -o /dev/null --preview " + quoted(preview.string()) + " " + c.args +
                                " " + quoted(icon().string()));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string png = readBytes(preview);
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, png.data(), png.size());
    spng_ihdr ihdr{};
    ASSERT_EQ(spng_get_ihdr(ctx, &ihdr), 0);
    EXPECT_EQ(ihdr.color_type, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
    std::vector<std::uint8_t> rgba(4 * kWidth * kHeight);
    ASSERT_EQ(spng_decode_image(ctx, rgba.data(), rgba.size(), SPNG_FMT_RGBA8, 0), 0);
    spng_ctx_free(ctx);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const auto want = c.shown(iconPixel(x, y));
        const std::uint8_t* got = &rgba[4 * static_cast<std::size_t>(y * kWidth + x)];
        EXPECT_EQ((std::array<unsigned, 4>{got[0], got[1], got[2], got[3]}), want) << "pixel " << x << ", " << y;
      }
  }
}

// Refused before anything is read or written, with what to do instead.
TEST(Alpha, CommandLine) {
  const std::string png = quoted(icon().string());
  const UsageCase cases[] = {
      {"--alpha --background 000000 " + png,
       "--alpha keeps the transparency and --background flattens it; give one of them"},
      {"--transparent FF00F " + png, "--transparent: 'FF00F' is not a colour RRGGBB (six hexadecimal digits)"},
      {"--for u8g2 --alpha " + png, "--alpha: u8g2 draws no transparency; convert without it, over --background"},
      {"--for ssd1306 --transparent FF00FF " + png,
       "--transparent: Adafruit SSD1306 draws no transparency; convert without it, over --background"},
      {"--for tft-espi --format gray4 --alpha " + png,
       "--alpha: --for tft-espi keeps transparency in --format rgb565, not gray4"},
      {"--for adafruit-gfx --format mono --alpha " + png,
       "--alpha: --for adafruit-gfx keeps transparency in --format rgb565 or gray8, not mono"},
      {"--for lvgl9 --alpha --swap-bytes " + png,
       "--alpha --swap-bytes: LVGL 9's RGB565A8 has no swapped form; convert without --swap-bytes"},
      {"--for lvgl8 --format mono --invert --alpha " + png,
       "--alpha: --format mono for lvgl8 holds the alpha alone, where --invert would swap drawn and transparent; "
       "convert without --invert"},
      {"--alpha=1 " + png, "option --alpha takes no value"},
  };
  expectUsageErrorsWriteNothing(cases);
  // --transparent implies --alpha: the PNG's own alpha is kept, not refused.
  EXPECT_EQ(runTool("--transparent 010203 --raw " + png).status, 0);
  EXPECT_EQ(runTool("--raw " + png).status, 2);
  // --for and --format still part as they did.
  EXPECT_EQ(runTool("--alpha --for lvgl9 --form gray8 --raw " + png).out.substr(1, 1), "\x0E");
}

// Every kind of PNG transparency (an alpha channel of 8 or 16 bits, grey
// with alpha, tRNS of a palette, a grey or a colour, interlaced) comes out
// as libspng itself decodes it to RGBA: the alpha, and the colour of every
// pixel not fully transparent (colour 0 where it is). 16-bit samples:
// colours by their high byte, alpha rounded.
TEST(Alpha, EveryKindOfPngTransparency) {
  for (const std::string name : {"rgba8.png", "rgba8_interlaced.png", "rgba16.png", "grey_alpha8.png",
                                 "palette8_trns.png", "grey8_trns.png", "rgb8_trns.png", "rgba8_opaque.png"}) {
    SCOPED_TRACE(name);
    const fs::path png = fs::path(BMP565_FORMATS_DIR) / name;
    const std::string file = readBytes(png);
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, file.data(), file.size());
    spng_ihdr ihdr{};
    ASSERT_EQ(spng_get_ihdr(ctx, &ihdr), 0);
    const bool deep = ihdr.bit_depth == 16;
    const std::size_t pixels = std::size_t{ihdr.width} * ihdr.height;
    std::vector<std::uint16_t> rgba(4 * pixels);
    ASSERT_EQ(spng_decode_image(ctx, rgba.data(), rgba.size() * 2, deep ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8,
                                SPNG_DECODE_TRNS),
              0);
    spng_ctx_free(ctx);
    const auto sample = [&](std::size_t i) -> unsigned {
      return deep ? rgba[i] : reinterpret_cast<const std::uint8_t*>(rgba.data())[i];
    };
    std::string colours, alphas;
    for (std::size_t i = 0; i < pixels; ++i) {
      const unsigned alpha = deep ? (sample(4 * i + 3) * 255 + 32767) / 65535 : sample(4 * i + 3);
      for (std::size_t c = 0; c < 3; ++c)
        colours += static_cast<char>(alpha == 0 ? 0 : deep ? sample(4 * i + c) >> 8 : sample(4 * i + c));
      alphas += static_cast<char>(alpha);
    }
    const ToolRun run = runTool("--raw --alpha --format rgb888 " + quoted(png.string()));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, colours + alphas);
  }
}

}  // namespace
}  // namespace bmp565::testing
