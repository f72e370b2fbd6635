// The tool's pixel-format options as a build script uses them: every format
// and reduction through -o, -d, standard input and --named, the text's
// values against --raw's bytes and against the core's packing of the same
// picture, --preview beside the text, and the combinations it refuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bmp_builder.h"
#include "read/bmp_reader.h"
#include "tool_run.h"
#include "write/dither.h"
#include "write/pixel_format.h"

namespace bmp565::testing {
namespace {

namespace fs = std::filesystem;

std::string readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The values between the braces of a byte text.
std::string valuesOf(const std::string& text) {
  std::string bytes;
  const auto open = text.find("\n{\n");
  for (auto at = text.find("0x", open); at != std::string::npos; at = text.find("0x", at + 2))
    bytes += static_cast<char>(std::strtoul(text.substr(at + 2, 2).c_str(), nullptr, 16));
  return bytes;
}

class ByteString final : public ByteSink {
 public:
  void putBytes(std::span<const std::uint8_t> bytes) override { text_.append(bytes.begin(), bytes.end()); }
  std::string text_;
};

// The core's bytes for the picture in `file`.
std::string coreBytes(const fs::path& file, const Reduction& reduction, bool swap = false) {
  Bitmap picture;
  EXPECT_FALSE(picture.LoadFromFile(file.string()));
  BitmapRows pixels(picture);
  ByteString out;
  packPicture(pixels, reduction, swap, out);
  return out.text_;
}

fs::path noiseBmp(const std::string& name, int width, int height) {
  BmpLayout layout;
  layout.width = width;
  layout.height = height;
  layout.pixel = noisePixel;
  return writeTempFile(name, makeBmp(layout));
}

TEST(FormatOptions, EveryFormatAsTextAndRawBytes) {
  const fs::path bmp = noiseBmp("noise.bmp", 9, 11);
  const struct {
    const char* options;
    bool round;
    Dither dither;
  } reductions[] = {{"", false, Dither::None},
                    {"--round", true, Dither::None},
                    {"--dither=ordered", false, Dither::Ordered},
                    {"--dither fs", false, Dither::FloydSteinberg}};
  for (const FormatInfo& info : pixelFormats()) {
    for (const auto& r : reductions) {
      const std::string args = "--format " + std::string(info.name) + " " + r.options + " ";
      SCOPED_TRACE(args);
      const std::string expected = coreBytes(bmp, {info.format, r.round, r.dither});
      const ToolRun raw = runTool(args + "--raw " + quoted(bmp.string()));
      EXPECT_EQ(raw.status, 0) << raw.err;
      EXPECT_EQ(raw.out, expected);
      const ToolRun text = runTool(args + "--name logo " + quoted(bmp.string()));
      EXPECT_EQ(text.status, 0) << text.err;
      if (info.format == PixelFormat::Rgb565) {
        EXPECT_NE(text.out.find("static unsigned int logo[] PROGMEM = "), std::string::npos);
        continue;
      }
      EXPECT_EQ(text.out.rfind("// Image 9px * 11px.\n// \n// Format: " + std::string(info.name) + ", ", 0), 0u);
      EXPECT_NE(text.out.find("\nstatic const unsigned char logo[] PROGMEM = \n{\n"), std::string::npos);
      EXPECT_EQ(valuesOf(text.out), expected);
      EXPECT_EQ(text.out.substr(text.out.size() - 3), "};\n");
    }
  }
}

TEST(FormatOptions, MonoThresholdAndInvertReachTheCore) {
  const fs::path bmp = noiseBmp("noise.bmp", 16, 3);
  EXPECT_EQ(runTool("--format mono --threshold 0 --raw " + quoted(bmp.string())).out, std::string(6, '\xFF'));
  EXPECT_EQ(runTool("--format mono --threshold 0 --invert --raw " + quoted(bmp.string())).out, std::string(6, '\0'));
  for (const char* format : {"mono", "mono-lsb", "mono-pages"}) {
    const auto pixelFormat = *pixelFormatNamed(format);
    EXPECT_EQ(runTool("--format " + std::string(format) + " --threshold 100 --invert --dither fs --raw " +
                      quoted(bmp.string()))
                  .out,
              coreBytes(bmp, {pixelFormat, false, Dither::FloydSteinberg, 100, true}));
  }
}

TEST(FormatOptions, Rgb565KeepsItsTextAndTakesTheReductions) {
  const fs::path bmp = noiseBmp("noise.bmp", 7, 5);
  const std::string file = quoted(bmp.string());
  EXPECT_EQ(runTool("--format rgb565 " + file).out, runTool(file).out);
  // The raw bytes lie as the values do in a little-endian processor's
  // memory; --swap-bytes exchanges them.
  const std::string raw = runTool("--raw " + file).out;
  const std::string swapped = runTool("--raw --swap-bytes " + file).out;
  ASSERT_EQ(raw.size(), 70u);
  EXPECT_EQ(raw[0], swapped[1]);
  EXPECT_EQ(raw[1], swapped[0]);
  const std::string text = runTool(file).out;
  EXPECT_EQ(text.substr(text.find("0x") + 2, 4), [&] {
    char hex[5];
    std::snprintf(hex, sizeof hex, "%02X%02X", static_cast<unsigned char>(raw[1]), static_cast<unsigned char>(raw[0]));
    return std::string(hex);
  }());
  // A dithered text is checked against the picture dithered the same way.
  const fs::path dithered = testTempDir() / "dithered.txt";
  ASSERT_EQ(runTool("--dither fs -o " + quoted(dithered.string()) + " " + file).status, 0);
  EXPECT_EQ(runTool("--dither fs --check " + quoted(dithered.string()) + " " + file).status, 0);
  EXPECT_EQ(runTool("--check " + quoted(dithered.string()) + " " + file).status, 3);
  const ToolRun header = runTool("--dither ordered --target arm --name logo " + file);
  EXPECT_EQ(header.status, 0) << header.err;
}

TEST(FormatOptions, OutputsAndNames) {
  const fs::path dir = testTempDir() / "out";
  fs::create_directories(dir);
  const fs::path a = noiseBmp("my logo.bmp", 9, 9);
  const fs::path b = noiseBmp("icon.bmp", 3, 2);
  const std::string both = quoted(a.string()) + " " + quoted(b.string());
  ASSERT_EQ(runTool("--format gray4 --named -d " + quoted(dir.string()) + " " + both).status, 0);
  EXPECT_NE(readBytes(dir / "my logo.h").find("static const unsigned char my_logo[] PROGMEM"), std::string::npos);
  EXPECT_NE(readBytes(dir / "icon.h").find("static const unsigned char icon[] PROGMEM"), std::string::npos);
  ASSERT_EQ(runTool("--format mono-pages --raw -d " + quoted(dir.string()) + " " + both).status, 0);
  EXPECT_EQ(readBytes(dir / "icon.bin"), coreBytes(b, {PixelFormat::MonoPages}));
  EXPECT_EQ(readBytes(dir / "my logo.bin").size(), 9u * 2);
  const fs::path out = dir / "logo.h";
  ASSERT_EQ(runTool("--format rgb332 --name logo -o " + quoted(out.string()) + " -", readingFrom(a.string())).status, 0);
  EXPECT_EQ(readBytes(out), runTool("--format rgb332 --name logo " + quoted(a.string())).out);
  EXPECT_EQ(runTool("--format mono --raw -", readingFrom(a.string())).out, coreBytes(a, {PixelFormat::Mono}));
}

TEST(FormatOptions, PreviewBesideTheText) {
  const fs::path dir = testTempDir() / "preview";
  fs::create_directories(dir);
  const fs::path bmp = noiseBmp("noise.bmp", 13, 10);
  const fs::path png = dir / "shown.png";
  const ToolRun run = runTool("--format gray4 --dither fs --preview " + quoted(png.string()) + " " + quoted(bmp.string()));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, runTool("--format gray4 --dither fs " + quoted(bmp.string())).out);
  const std::string bytes = readBytes(png);
  ASSERT_GT(bytes.size(), 24u);
  EXPECT_EQ(bytes.substr(1, 3), "PNG");
  EXPECT_EQ(bytes.substr(16, 8), std::string("\0\0\0\x0D\0\0\0\x0A", 8));  // 13 x 10
  // The preview of the gray4 picture, read back as a picture, gives the
  // same gray4 bytes: every grey it shows is a level the format has.
  EXPECT_EQ(runTool("--format gray4 --raw " + quoted(png.string())).out,
            runTool("--format gray4 --dither fs --raw " + quoted(bmp.string())).out);

  // A picture that cannot be converted leaves an earlier preview as it was.
  const fs::path broken = writeTempFile("broken.bmp", std::vector<std::byte>(30, std::byte{'B'}));
  EXPECT_EQ(runTool("--preview " + quoted(png.string()) + " " + quoted(broken.string())).status, 1);
  EXPECT_EQ(readBytes(png), bytes);
  EXPECT_EQ(runTool("--preview " + quoted(bmp.string()) + " " + quoted(bmp.string())).status, 1);
  EXPECT_FALSE(fs::is_empty(bmp));
}

TEST(FormatOptions, RefusedCombinations) {
  const std::string bmp = quoted(noiseBmp("noise.bmp", 2, 2).string());
  const struct {
    std::string args;
    std::string says;
  } cases[] = {
      {"--format mono --check t.txt " + bmp, "--format mono with --check is not supported yet"},
      {"--format rgb444 " + bmp,
       "--format: unknown format 'rgb444'; it takes rgb565, rgb888, rgb332, gray8, gray4, mono, mono-lsb, mono-pages"},
      {"--dither floyd " + bmp, "--dither: unknown dither 'floyd'; it takes none, ordered or fs"},
      {"--format mono --threshold 256 " + bmp, "--threshold: '256' is not a whole number from 0 to 255"},
      {"--format mono --threshold=-1 " + bmp, "--threshold: '-1' is not a whole number from 0 to 255"},
      {"--threshold 100 " + bmp, "--threshold is for the mono formats, not rgb565"},
      {"--format gray4 --invert " + bmp, "--invert is for the mono formats, not gray4"},
      {"--format gray8 --swap-bytes " + bmp, "--swap-bytes is for rgb565; --format gray8 has bytes, not 16-bit values"},
      {"--raw --target avr --name a " + bmp, "--raw writes bytes; it does not go with --target"},
      {"--raw --check t.txt " + bmp, "--raw writes bytes; it does not go with --check"},
      {"--preview a.png -d out " + bmp, "--preview takes one input"},
      {"--preview - " + bmp, "--preview needs a file name; standard output takes the text"},
      {"--preview '' " + bmp, "--preview: the file name is empty"},
      {"--preview a.png -o a.png " + bmp, "-o and --preview name the same file"},
      {"--preview a.png --check t.txt " + bmp, "--preview does not go with --check"},
      {"--format mono --format gray4 " + bmp, "option --format given twice"},
  };
  const fs::path cwd = testTempDir() / "cwd";
  fs::create_directories(cwd);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const ToolRun run = runTool(c.args, runningIn(cwd));
    EXPECT_EQ(run.status, 64);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "bmp565: " + c.says + "\nTry 'bmp565 --help' for more information.\n");
    EXPECT_TRUE(fs::is_empty(cwd));
  }
}

}  // namespace
}  // namespace bmp565::testing
