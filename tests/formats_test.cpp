// PNG and JPEG pictures: each fixture in tests/data/formats (made by
// make_formats.py) decodes to exactly the pixels of the 24-bit BMP beside
// it, and converts to the same text; transparency, the size limit and
// damaged files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bmp_builder.h"
#include "tool_run.h"
#include "read/open_picture.h"
#include "picture_to_array.h"

namespace bmp565::testing {
namespace {

namespace fs = std::filesystem;

fs::path fixture(const std::string& name) { return fs::path(BMP565_FORMATS_DIR) / name; }

std::vector<std::byte> fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::byte> bytes(chars.size());
  if (!chars.empty()) std::memcpy(bytes.data(), chars.data(), chars.size());
  return bytes;
}

void writeBytes(const fs::path& path, std::span<const std::byte> bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct Decoded {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgr;
};

// Detects the format from the first bytes, as the tool does, and drains
// the decoder in runs of 5 pixels (runs that end inside rows).
Decoded decodeFile(const fs::path& path, const DecodeOptions& options = {}) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path.string());
  std::vector<std::byte> head(kSignatureSize);
  head.resize(static_cast<std::size_t>(std::max<ssize_t>(0, ::read(fd, head.data(), head.size()))));
  const ImageFormat format = detectFormat(head);
  Decoded result;
  try {
    ImageInput input(fd, std::move(head), true);
    const auto pixels = openImage(format, input, options);
    result.width = pixels->Width();
    result.height = pixels->Height();
    for (auto run = pixels->NextPixels(5); !run.empty(); run = pixels->NextPixels(5))
      result.bgr.insert(result.bgr.end(), run.begin(), run.end());
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  return result;
}

Decoded bmpPixels(const fs::path& path) {
  Bitmap picture;
  if (const auto failure = picture.LoadFromFile(path.string())) throw std::runtime_error(failure->message());
  Decoded result{picture.Width(), picture.Height(), {}};
  for (int y = 0; y < picture.Height(); ++y) {
    const std::uint8_t* row = picture.ScanLine(y);
    result.bgr.insert(result.bgr.end(), row, row + 3 * static_cast<std::size_t>(picture.Width()));
  }
  return result;
}

constexpr bmp565::Rgb kBackground{0x1F, 0x8F, 0xE3};  // make_formats.py's BACKGROUND

struct Fixture {
  const char* name;  // NAME.png or NAME.jpg, and NAME.bmp
  bool transparent;  // needs the background
};

const Fixture kFixtures[] = {
    {"grey1.png", false},          {"grey2.png", false},         {"grey2_interlaced.png", false},
    {"grey4.png", false},          {"grey8.png", false},         {"grey16.png", false},
    {"rgb8.png", false},           {"rgb16.png", false},         {"rgb8_interlaced.png", false},
    {"palette1.png", false},       {"palette4.png", false},      {"palette8.png", false},
    {"palette8_trns.png", true},   {"grey8_trns.png", true},     {"rgb8_trns.png", true},
    {"grey_alpha8.png", true},     {"rgba8_opaque.png", false},  {"rgba8.png", true},
    {"rgba8_interlaced.png", true}, {"rgba16.png", true},
    {"jpeg_420.jpg", false},       {"jpeg_444.jpg", false},      {"jpeg_progressive.jpg", false},
    {"jpeg_grey.jpg", false},      {"jpeg_cmyk.jpg", false},
};

fs::path bmpOf(const std::string& name) { return fixture(name.substr(0, name.rfind('.')) + ".bmp"); }

TEST(Formats, EveryFixtureDecodesToTheBmpBesideIt) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.name);
    DecodeOptions options;
    if (f.transparent) options.background = kBackground;
    const Decoded got = decodeFile(fixture(f.name), options);
    const Decoded want = bmpPixels(bmpOf(f.name));
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    EXPECT_TRUE(got.bgr == want.bgr) << "pixels differ";
  }
}

TEST(Formats, DetectsByContentOnly) {
  const auto head = [](std::string_view text) {
    std::vector<std::byte> bytes(text.size());
    if (!text.empty()) std::memcpy(bytes.data(), text.data(), text.size());
    return bytes;
  };
  EXPECT_EQ(detectFormat(head("\x89PNG\r\n\x1a\n")), ImageFormat::Png);
  EXPECT_EQ(detectFormat(head("\x89PNG\r\n\x1a")), ImageFormat::Unknown);  // cut short
  EXPECT_EQ(detectFormat(head("\xFF\xD8\xFF\xE0")), ImageFormat::Jpeg);
  EXPECT_EQ(detectFormat(head("\xFF\xD8")), ImageFormat::Unknown);
  EXPECT_EQ(detectFormat(head("BM")), ImageFormat::Bmp);
  EXPECT_EQ(detectFormat(head("GIF89a")), ImageFormat::Unknown);
  EXPECT_EQ(detectFormat(head("")), ImageFormat::Unknown);
  // A PNG named .bmp is still a PNG.
  const fs::path misnamed = testTempDir() / "really-a-png.bmp";
  fs::copy_file(fixture("rgb8.png"), misnamed, fs::copy_options::overwrite_existing);
  EXPECT_TRUE(decodeFile(misnamed).bgr == bmpPixels(fixture("rgb8.bmp")).bgr);
}

TEST(Formats, ParsesBackgroundColours) {
  EXPECT_EQ(parseColour("1F8FE3"), (bmp565::Rgb{0x1F, 0x8F, 0xE3}));
  EXPECT_EQ(parseColour("#ff0000"), (bmp565::Rgb{0xFF, 0, 0}));
  for (const char* bad : {"", "#", "12345", "1234567", "12345G", "##123456", " 123456"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parseColour(bad).has_value());
  }
}

// Without a background the first pixel in reading order that is not fully
// opaque is named; interlaced pictures decode it in another order.
TEST(Formats, TransparencyNeedsABackground) {
  struct Case {
    const char* name;
    std::string message;
  };
  const std::string hint = "; --background RRGGBB gives the colour to put behind it";
  const Case cases[] = {
      {"rgba8.png", "pixel (3, 0) is not fully opaque (alpha 69 of 255)" + hint},
      {"rgba8_interlaced.png", "pixel (3, 0) is not fully opaque (alpha 69 of 255)" + hint},
      {"palette8_trns.png", "pixel (0, 0) is not fully opaque (alpha 0 of 255)" + hint},
      {"grey8_trns.png", "pixel (2, 0) is not fully opaque (alpha 0 of 255)" + hint},
      {"rgb8_trns.png", "pixel (4, 1) is not fully opaque (alpha 0 of 255)" + hint},
      // 65534: its high byte is 255, and it is still not opaque.
      {"rgba16.png", "pixel (0, 0) is not fully opaque (alpha 65534 of 65535)" + hint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      decodeFile(fixture(c.name));
      ADD_FAILURE() << "decoded without a background";
    } catch (const ImageError& error) {
      EXPECT_EQ(error.kind(), ImageError::Kind::NeedsBackground);
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
  // Fully opaque RGBA needs nothing.
  EXPECT_NO_THROW(decodeFile(fixture("rgba8_opaque.png")));
}

TEST(Formats, SizeLimitFromTheHeader) {
  DecodeOptions options;
  for (const char* name : {"rgb8.png", "rgb8_interlaced.png", "jpeg_420.jpg", "jpeg_progressive.jpg"}) {
    SCOPED_TRACE(name);
    options.maxPixels = 13 * 11;
    EXPECT_NO_THROW(decodeFile(fixture(name), options));
    options.maxPixels = 13 * 11 - 1;
    try {
      decodeFile(fixture(name), options);
      ADD_FAILURE() << "over the limit, decoded";
    } catch (const ImageError& error) {
      EXPECT_EQ(error.kind(), ImageError::Kind::TooLarge);
      EXPECT_EQ(std::string(error.what()),
                "picture is 13 x 11 pixels, more than the limit of 142; --max-pixels N raises it");
    }
  }
  // Headers that claim more than the default limit, with no data for it.
  for (const char* name : {"huge.png", "huge.jpg"}) {
    SCOPED_TRACE(name);
    try {
      decodeFile(fixture(name));
      ADD_FAILURE() << "decoded";
    } catch (const ImageError& error) {
      EXPECT_EQ(error.kind(), ImageError::Kind::TooLarge) << error.what();
    }
  }
}

// Damaged files fail with the library's reason, whether the damage is met
// while the headers are read, during the first pass over a transparent
// picture, or while rows are handed out.
TEST(Formats, DamagedFilesGiveTheLibrarysReason) {
  struct Case {
    const char* name;
    const char* what;
    std::size_t cutTo;  // 0: keep the size
    std::size_t flip;   // a byte to change; 0: none
    const char* reason;
  };
  const Case cases[] = {
      {"rgb8.png", "truncated in IDAT", 200, 0, "damaged PNG file (libspng: "},
      {"rgba8.png", "truncated, transparent", 200, 0, "damaged PNG file (libspng: "},
      {"rgb8.png", "a changed byte in the first IDAT", 0, 100, "damaged PNG file (libspng: "},
      {"rgb8_interlaced.png", "truncated interlaced", 200, 0, "damaged PNG file (libspng: "},
      {"jpeg_420.jpg", "truncated in the scan", 700, 0, "damaged JPEG file (libjpeg: Premature end of JPEG file)"},
      {"jpeg_progressive.jpg", "truncated progressive", 600, 0,
       "damaged JPEG file (libjpeg: Premature end of JPEG file)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.what);
    auto bytes = fileBytes(fixture(c.name));
    if (c.cutTo != 0) bytes.resize(std::min(bytes.size(), c.cutTo));
    if (c.flip != 0) bytes[c.flip] ^= std::byte{0x55};
    const fs::path damaged = testTempDir() / "damaged";
    writeBytes(damaged, bytes);
    DecodeOptions options;
    options.background = kBackground;
    try {
      decodeFile(damaged, options);
      ADD_FAILURE() << "decoded";
    } catch (const ImageError& error) {
      EXPECT_EQ(error.kind(), ImageError::Kind::Damaged);
      EXPECT_EQ(std::string(error.what()).rfind(c.reason, 0), 0u) << error.what();
    }
  }
}

const std::string kBackgroundOption = "--background 1F8FE3 ";

// The tool's text for every fixture is the text for its BMP, from a path and
// from a pipe (a transparent PNG from a pipe is read twice, through a copy).
TEST(FormatsTool, EveryFixtureConvertsLikeTheBmpBesideIt) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.name);
    const std::string path = quoted(fixture(f.name).string());
    const std::string options = f.transparent ? kBackgroundOption : "";
    const ToolRun want = runTool(quoted(bmpOf(f.name).string()));
    ASSERT_EQ(want.status, 0);
    const ToolRun fromPath = runTool(options + path);
    EXPECT_EQ(fromPath.status, 0);
    EXPECT_EQ(fromPath.err, "");
    EXPECT_TRUE(fromPath.out == want.out) << "text differs";
    const ToolRun fromPipe = runTool("-", fedBy("cat " + path));
    if (f.transparent) {
      EXPECT_EQ(fromPipe.status, 2);
    } else {
      EXPECT_EQ(fromPipe.status, 0);
      EXPECT_TRUE(fromPipe.out == want.out) << "text from a pipe differs";
    }
  }
  // A BMP from a pipe, after its first bytes were read to tell its format.
  const std::string bmp = quoted(fixture("rgb8.bmp").string());
  const ToolRun piped = runTool("-", fedBy("cat " + bmp));
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, runTool(bmp).out);
  // A path that is a pipe, as <(cat pic.bmp) gives: its first bytes are
  // read to tell the format, and the BMP reader still gets them.
  const fs::path fifo = testTempDir() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const char* name : {"rgb8.bmp", "rgb8.png", "rgba8_opaque.png", "jpeg_420.jpg"}) {
    SCOPED_TRACE(std::string("through a named pipe: ") + name);
    const ToolRun run =
        runTool(quoted(fifo.string()), fedBy("(cat " + quoted(fixture(name).string()) + " > " + quoted(fifo.string()) + " &)"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, runTool(quoted(bmpOf(name).string())).out);
  }
  fs::remove(fifo);
  // --check reads a PNG's pixels as the conversion does.
  const fs::path text = testTempDir() / "rgba8.txt";
  std::ofstream(text) << runTool(quoted(fixture("rgba8.bmp").string())).out;
  const ToolRun check =
      runTool(kBackgroundOption + "--check " + quoted(text.string()) + " " + quoted(fixture("rgba8.png").string()));
  EXPECT_EQ(check.status, 0) << check.err;
}

// Refusals write nothing: not to standard output, not over -o's file.
TEST(FormatsTool, RefusalsAndDamageLeaveTheOutputAlone) {
  const fs::path dir = testTempDir();
  auto truncated = [&](const char* name, std::size_t size) {
    auto bytes = fileBytes(fixture(name));
    bytes.resize(size);
    const fs::path path = dir / (std::string("cut-") + name);
    writeBytes(path, bytes);
    return path.string();
  };
  struct Case {
    std::string args;
    std::string feed;
    int status;
    std::string err;  // how standard error starts, after "bmp565: FILE: "
  };
  const std::string rgba = fixture("rgba8.png").string();
  const std::string cutPng = truncated("rgb8.png", 200);
  const std::string cutJpeg = truncated("jpeg_420.jpg", 700);
  const Case cases[] = {
      {quoted(rgba), "", 2, "pixel (3, 0) is not fully opaque (alpha 69 of 255); --background RRGGBB"},
      {"-", "cat " + quoted(rgba), 2, "pixel (3, 0) is not fully opaque"},
      {"--max-pixels 142 " + quoted(fixture("jpeg_420.jpg").string()), "", 2,
       "picture is 13 x 11 pixels, more than the limit of 142"},
      {kBackgroundOption + quoted(cutPng), "", 1, "damaged PNG file (libspng: "},
      {quoted(cutJpeg), "", 1, "damaged JPEG file (libjpeg: Premature end of JPEG file)"},
  };
  const fs::path target = dir / "out.h";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::ofstream(target) << "kept\n";
    const ToolRun run = runTool("-o " + quoted(target.string()) + " " + c.args, fedBy(c.feed));
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    EXPECT_EQ(readTextFile(target), "kept\n");
    if (c.status == 2) {  // and to standard output
      const ToolRun toStdout = runTool(c.args, fedBy(c.feed));
      EXPECT_EQ(toStdout.status, 2);
      EXPECT_EQ(toStdout.out, "");
    }
  }
  // At the limit is within it.
  EXPECT_EQ(runTool("--max-pixels 143 " + quoted(fixture("jpeg_420.jpg").string())).status, 0);
}

}  // namespace
}  // namespace bmp565::testing
