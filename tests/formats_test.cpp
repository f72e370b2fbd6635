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

#include <spng.h>

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>
// clang-format on

#include <array>
#include <random>

#include "bmp_builder.h"
#include "tool_run.h"
#include "read/open_picture.h"
#include "read/oriented_pixels.h"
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

// ---- Hostile pictures: built here, small, each one a fault of its own.

std::uint32_t crc32(std::span<const std::byte> bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const std::byte b : bytes) {
    crc ^= static_cast<std::uint8_t>(b);
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void putBigEndian(std::vector<std::byte>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::byte>(value >> shift));
}

// A PNG of only its signature, IHDR and IEND: what a refusal from the
// header needs, whatever size the header claims.
std::vector<std::byte> pngHeaderOnly(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType,
                                     int interlace) {
  std::vector<std::byte> png = bytesOf({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
  const auto chunk = [&](std::vector<std::byte> typeAndData) {
    putBigEndian(png, static_cast<std::uint32_t>(typeAndData.size() - 4));
    png.insert(png.end(), typeAndData.begin(), typeAndData.end());
    putBigEndian(png, crc32(typeAndData));
  };
  std::vector<std::byte> ihdr = bytesOf({'I', 'H', 'D', 'R'});
  putBigEndian(ihdr, width);
  putBigEndian(ihdr, height);
  for (const int b : {bitDepth, colourType, 0, 0, interlace}) ihdr.push_back(static_cast<std::byte>(b));
  chunk(ihdr);
  chunk(bytesOf({'I', 'E', 'N', 'D'}));
  return png;
}

// A PNG through libspng's encoder; `image` in the PNG's own layout, 16-bit
// samples in host order.
std::vector<std::byte> encodePng(std::uint32_t width, std::uint32_t height, int colourType, int bitDepth,
                                 std::span<const std::uint8_t> image, int interlace = 0) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = width;
  ihdr.height = height;
  ihdr.bit_depth = static_cast<std::uint8_t>(bitDepth);
  ihdr.color_type = static_cast<std::uint8_t>(colourType);
  ihdr.interlace_method = static_cast<std::uint8_t>(interlace);
  spng_set_ihdr(ctx, &ihdr);
  EXPECT_EQ(spng_encode_image(ctx, image.data(), image.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), 0);
  std::size_t size = 0;
  int error = 0;
  auto* data = static_cast<std::byte*>(spng_get_png_buffer(ctx, &size, &error));
  std::vector<std::byte> png(data, data + size);
  std::free(data);
  spng_ctx_free(ctx);
  return png;
}

struct JpegRecipe {
  int width = 16;
  int height = 16;
  J_COLOR_SPACE input = JCS_GRAYSCALE;  // the samples given
  J_COLOR_SPACE stored = JCS_GRAYSCALE;
  std::vector<jpeg_scan_info> scans;    // none: baseline
  int orientation = 0;                  // an EXIF tag when not 0
  std::function<std::array<std::uint8_t, 4>(int x, int y)> pixel = [](int x, int y) {
    return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x * 16), static_cast<std::uint8_t>(y * 16), 90, 200};
  };
};

// A JPEG through libjpeg's encoder.
std::vector<std::byte> encodeJpeg(const JpegRecipe& recipe) {
  jpeg_compress_struct c{};
  jpeg_error_mgr errors{};
  c.err = jpeg_std_error(&errors);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = static_cast<JDIMENSION>(recipe.width);
  c.image_height = static_cast<JDIMENSION>(recipe.height);
  c.in_color_space = recipe.input;
  c.input_components = recipe.input == JCS_GRAYSCALE ? 1 : recipe.input == JCS_CMYK ? 4 : 3;
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, recipe.stored);
  jpeg_set_quality(&c, 95, TRUE);
  if (!recipe.scans.empty()) {
    c.scan_info = recipe.scans.data();
    c.num_scans = static_cast<int>(recipe.scans.size());
  }
  jpeg_start_compress(&c, TRUE);
  if (recipe.orientation != 0) {
    // "Exif\0\0", a little-endian TIFF header, IFD0 with one entry:
    // Orientation (0x0112), SHORT, 1, the value.
    const std::uint8_t o = static_cast<std::uint8_t>(recipe.orientation);
    const unsigned char exif[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                                  0x12, 0x01, 3, 0, 1, 0, 0, 0, o, 0, 0, 0, 0, 0, 0, 0};
    jpeg_write_marker(&c, JPEG_APP0 + 1, exif, sizeof exif);
  }
  std::vector<unsigned char> row(static_cast<std::size_t>(recipe.width * c.input_components));
  for (int y = 0; y < recipe.height; ++y) {
    for (int x = 0; x < recipe.width; ++x) {
      const auto p = recipe.pixel(x, y);
      for (int k = 0; k < c.input_components; ++k) row[static_cast<std::size_t>(x * c.input_components + k)] = p[static_cast<std::size_t>(k)];
    }
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<std::byte> jpeg(reinterpret_cast<std::byte*>(buffer), reinterpret_cast<std::byte*>(buffer) + size);
  std::free(buffer);
  return jpeg;
}

// Offset of the first marker 0xFF `code` after SOI.
std::size_t markerAt(const std::vector<std::byte>& jpeg, unsigned code) {
  for (std::size_t i = 2; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == std::byte{0xFF} && static_cast<unsigned>(jpeg[i + 1]) == code) return i;
  ADD_FAILURE() << "no marker " << code;
  return 0;
}

// A progressive script: the DC scan, then coefficient after coefficient in
// successive approximation (each one first with Al 10, then 10 refinements),
// `count` scans in all; every scan a valid one.
std::vector<jpeg_scan_info> manyScans(int count) {
  std::vector<jpeg_scan_info> scans;
  scans.push_back({1, {0}, 0, 0, 0, 0});
  for (int k = 1; static_cast<int>(scans.size()) < count; ++k) {
    scans.push_back({1, {0}, k, k, 0, 10});
    for (int al = 9; al >= 0 && static_cast<int>(scans.size()) < count; --al) scans.push_back({1, {0}, k, k, al + 1, al});
  }
  return scans;
}

JpegRecipe scanned(int count) {
  JpegRecipe recipe;
  recipe.scans = manyScans(count);
  return recipe;
}

ImageError decodeError(const std::vector<std::byte>& bytes, const DecodeOptions& options = {}) {
  const fs::path path = testTempDir() / "hostile";
  writeBytes(path, bytes);
  try {
    decodeFile(path, options);
  } catch (const ImageError& error) {
    return error;
  }
  ADD_FAILURE() << "decoded";
  return ImageError(ImageError::Kind::CannotRead, "");
}

// Pictures whose decoding would need far more memory than their file's size
// are refused from their header, naming --max-memory; the limit decides,
// not the size alone.
TEST(FormatsHostile, MemoryIsBoundedFromTheHeader) {
  auto progressive = encodeJpeg(scanned(10));
  const std::size_t sof2 = markerAt(progressive, 0xC2);
  for (const std::size_t at : {sof2 + 5, sof2 + 7}) {  // height, width: 16384
    progressive[at] = std::byte{0x40};
    progressive[at + 1] = std::byte{0x00};
  }
  auto baseline = encodeJpeg({});
  const std::size_t sof0 = markerAt(baseline, 0xC0);
  for (const std::size_t at : {sof0 + 5, sof0 + 7}) {
    baseline[at] = std::byte{0x40};
    baseline[at + 1] = std::byte{0x00};
  }
  struct Case {
    const char* name;
    std::vector<std::byte> bytes;
    std::uint64_t maxMemory;
    ImageError::Kind kind;
    std::string says;
  };
  const std::string raise = "MiB; --max-memory MIB raises it";
  const Case cases[] = {
      {"50,000,000 x 1", pngHeaderOnly(50'000'000, 1, 8, 2, 0), kDefaultMaxMemory, ImageError::Kind::TooLarge,
       "decoding this picture needs about 716 MiB (a PNG is decoded a row at a time; these rows are long), more "
       "than the limit of 256 " + raise},
      {"50,000,000 x 1 with 1 GiB allowed", pngHeaderOnly(50'000'000, 1, 8, 2, 0), 1ull << 30,
       ImageError::Kind::Damaged, "damaged PNG file"},
      {"interlaced 16-bit RGBA, 16000 x 16000", pngHeaderOnly(16000, 16000, 16, 6, 1), kDefaultMaxMemory,
       ImageError::Kind::TooLarge, "(an interlaced PNG is decoded whole), more than the limit of 256 " + raise},
      {"interlaced grey, 8192 x 8192", pngHeaderOnly(8192, 8192, 8, 0, 1), kDefaultMaxMemory,
       ImageError::Kind::Damaged, "damaged PNG file"},
      {"progressive grey, 16384 x 16384", progressive, kDefaultMaxMemory, ImageError::Kind::TooLarge,
       "decoding this picture needs about 513 MiB (a progressive JPEG is held whole as coefficients)"},
      {"the same with 4 GiB allowed", progressive, 4ull << 30, ImageError::Kind::Damaged, "damaged JPEG file"},
      {"baseline grey, 16384 x 16384: streamed", baseline, kDefaultMaxMemory, ImageError::Kind::Damaged,
       "damaged JPEG file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecodeOptions options;
    options.maxMemory = c.maxMemory;
    const ImageError error = decodeError(c.bytes, options);
    EXPECT_EQ(error.kind(), c.kind) << error.what();
    EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
  }
}

// What the tool holds beside the decoder counts against the limit too, from
// the header: a turned progressive picture's pixels held while its
// coefficients still are, and what the writers hold a column of a picture
// of more than one row.
TEST(FormatsHostile, EverythingHeldIsCountedFromTheHeader) {
  // 64 x 64 grey, progressive, turned: 8 KiB of coefficients and 12 KiB of
  // pixels, each under 16000 bytes, together over.
  JpegRecipe small = scanned(10);
  small.width = small.height = 64;
  small.orientation = 6;
  DecodeOptions turned;
  turned.autoOrient = true;
  turned.maxMemory = 16000;
  const ImageError both = decodeError(encodeJpeg(small), turned);
  EXPECT_EQ(both.kind(), ImageError::Kind::TooLarge) << both.what();
  EXPECT_NE(std::string(both.what()).find("(a progressive JPEG is held whole as coefficients and, turned, as pixels)"),
            std::string::npos)
      << both.what();
  turned.maxMemory = 22000;
  EXPECT_NO_THROW(decodeFile([&] {
    const fs::path path = testTempDir() / "turned.jpg";
    writeBytes(path, encodeJpeg(small));
    return path;
  }(), turned));

  // 16384 x 16384 progressive grey, turned, its scans cut off: 513 MiB of
  // coefficients and 768 MiB of pixels are refused from the header, not
  // found damaged after decoding.
  auto progressive = encodeJpeg([] {
    JpegRecipe recipe = scanned(10);
    recipe.orientation = 6;
    return recipe;
  }());
  const std::size_t sof2 = markerAt(progressive, 0xC2);
  for (const std::size_t at : {sof2 + 5, sof2 + 7}) {
    progressive[at] = std::byte{0x40};
    progressive[at + 1] = std::byte{0x00};
  }
  DecodeOptions gib;
  gib.maxMemory = 1ull << 30;
  EXPECT_EQ(decodeError(progressive, gib).kind(), ImageError::Kind::Damaged);
  gib.autoOrient = true;
  const ImageError large = decodeError(progressive, gib);
  EXPECT_EQ(large.kind(), ImageError::Kind::TooLarge) << large.what();
  EXPECT_NE(std::string(large.what()).find("needs about 1281 MiB"), std::string::npos) << large.what();

  // 15,000,000 x 2 RGB: 215 MiB for the decoder; 30 bytes a column more
  // (Floyd-Steinberg's rows) is over 256 MiB. A single row holds nothing.
  DecodeOptions held;
  held.heldPerColumn = 30;
  EXPECT_EQ(decodeError(pngHeaderOnly(15'000'000, 2, 8, 2, 0)).kind(), ImageError::Kind::Damaged);
  EXPECT_EQ(decodeError(pngHeaderOnly(15'000'000, 2, 8, 2, 0), held).kind(), ImageError::Kind::TooLarge);
  EXPECT_EQ(decodeError(pngHeaderOnly(15'000'000, 1, 8, 2, 0), held).kind(), ImageError::Kind::Damaged);
}

// Each scan of a progressive picture is a pass over all of it: more than
// 100 are refused (status 2), however small the file.
TEST(FormatsHostile, ScansAreLimited) {
  EXPECT_NO_THROW(decodeFile([&] {
    const fs::path path = testTempDir() / "scans100.jpg";
    writeBytes(path, encodeJpeg(scanned(100)));
    return path;
  }()));
  const ImageError error = decodeError(encodeJpeg(scanned(101)));
  EXPECT_EQ(error.kind(), ImageError::Kind::TooLarge);
  EXPECT_EQ(std::string(error.what()), "a progressive JPEG of more than 100 scans, more than any encoder writes; it is refused");
}

// Every byte up to IEND or EOI is read: a bad CRC in the last chunk or a
// file cut after the last row is damage, whichever way the rows were read.
TEST(FormatsHostile, DamageAfterTheLastRow) {
  struct Case {
    const char* name;
    const char* what;
    bool background;
  };
  const Case cases[] = {
      {"rgb8.png", "rows", false},
      {"rgba8_opaque.png", "rows after a look at every alpha", false},
      {"rgba8.png", "rows over a background", true},
      {"rgb8_interlaced.png", "the whole picture", false},
  };
  for (const Case& c : cases) {
    const auto bytes = fileBytes(fixture(c.name));
    // The chunks: the last IDAT's CRC ends where IEND begins.
    std::size_t at = 8, lastIdatCrc = 0, iend = 0;
    while (at + 8 <= bytes.size()) {
      std::uint32_t length = 0;
      for (int i = 0; i < 4; ++i) length = length << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
      const std::string type(reinterpret_cast<const char*>(bytes.data() + at + 4), 4);
      if (type == "IDAT") lastIdatCrc = at + 8 + length;
      if (type == "IEND") iend = at;
      at += 12 + length;
    }
    ASSERT_NE(lastIdatCrc, 0u);
    ASSERT_NE(iend, 0u);
    DecodeOptions options;
    if (c.background) options.background = kBackground;
    auto flipped = bytes;
    flipped[lastIdatCrc + 3] ^= std::byte{0x01};
    for (const auto& [what, damaged] : {std::pair<std::string, std::vector<std::byte>>{"a flipped bit in the last IDAT's CRC", flipped},
                                        {"cut inside the last CRC", std::vector<std::byte>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(lastIdatCrc + 2))},
                                        {"cut before IEND", std::vector<std::byte>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(iend))}}) {
      SCOPED_TRACE(std::string(c.name) + ", " + c.what + ": " + what);
      const ImageError error = decodeError(damaged, options);
      EXPECT_EQ(error.kind(), ImageError::Kind::Damaged) << error.what();
    }
  }
  // Without EOI; in the second form a comment marker after the scan stops
  // the entropy decoder, which then needs no byte past it: only reading on
  // to EOI finds the file cut.
  const std::vector<std::byte> comment = bytesOf({0xFF, 0xFE, 0x00, 0x04, 'h', 'i'});
  for (const char* name : {"jpeg_cmyk.jpg", "jpeg_420.jpg", "jpeg_grey.jpg"}) {
    for (const bool withComment : {false, true}) {
      SCOPED_TRACE(std::string(name) + " without its EOI" + (withComment ? ", after a comment" : ""));
      auto bytes = fileBytes(fixture(name));
      ASSERT_EQ(bytes[bytes.size() - 2], std::byte{0xFF});
      bytes.resize(bytes.size() - 2);
      if (withComment) bytes.insert(bytes.end(), comment.begin(), comment.end());
      const ImageError error = decodeError(bytes);
      EXPECT_EQ(error.kind(), ImageError::Kind::Damaged) << error.what();
      EXPECT_EQ(std::string(error.what()), "damaged JPEG file (libjpeg: Premature end of JPEG file)");
    }
  }
}

// 12-bit and lossless JPEG are valid files libjpeg does not decode: refused
// (status 2), not called damaged.
TEST(FormatsHostile, ValidButUnsupportedJpeg) {
  auto twelveBit = fileBytes(fixture("jpeg_420.jpg"));
  twelveBit[markerAt(twelveBit, 0xC0) + 4] = std::byte{12};
  auto lossless = fileBytes(fixture("jpeg_420.jpg"));
  lossless[markerAt(lossless, 0xC0) + 1] = std::byte{0xC3};
  for (const auto& [what, bytes, says] : {std::tuple<std::string, std::vector<std::byte>, std::string>{
                                              "12-bit", twelveBit, "(libjpeg: Unsupported JPEG data precision 12)"},
                                          {"lossless", lossless, "(libjpeg: Unsupported JPEG process: SOF type 0xc3)"}}) {
    SCOPED_TRACE(what);
    const ImageError error = decodeError(bytes);
    EXPECT_EQ(error.kind(), ImageError::Kind::Unsupported) << error.what();
    EXPECT_EQ(std::string(error.what()), "a kind of JPEG this tool does not decode " + says);
  }
}

// Adobe programs store CMYK as YCCK: it is CMYK all the same, each channel
// C x K / 255.
TEST(FormatsHostile, YcckIsCmyk) {
  const std::array<std::uint8_t, 4> ink{200, 50, 100, 180};
  for (const J_COLOR_SPACE stored : {JCS_CMYK, JCS_YCCK}) {
    SCOPED_TRACE(stored == JCS_YCCK ? "YCCK" : "CMYK");
    const fs::path path = testTempDir() / "ink.jpg";
    JpegRecipe recipe;
    recipe.width = recipe.height = 8;
    recipe.input = JCS_CMYK;
    recipe.stored = stored;
    recipe.pixel = [&](int, int) { return ink; };
    writeBytes(path, encodeJpeg(recipe));
    const Decoded got = decodeFile(path);
    ASSERT_EQ(got.bgr.size(), 3u * 64u);
    for (std::size_t i = 0; i < got.bgr.size(); i += 3) {
      EXPECT_NEAR(got.bgr[i + 2], (ink[0] * ink[3] + 127) / 255, 3);
      EXPECT_NEAR(got.bgr[i + 1], (ink[1] * ink[3] + 127) / 255, 3);
      EXPECT_NEAR(got.bgr[i], (ink[2] * ink[3] + 127) / 255, 3);
    }
  }
}

// A 16-bit picture whose samples are its 8-bit twin's x 257 gives the same
// pixels over a background: composited at 16 bits, rounded once.
TEST(FormatsHostile, SixteenBitTwinsComposite) {
  constexpr std::uint32_t kW = 16, kH = 16;
  std::mt19937 random(18);
  std::vector<std::uint8_t> eight(kW * kH * 4);
  for (auto& sample : eight) sample = static_cast<std::uint8_t>(random());
  std::vector<std::uint16_t> sixteen(eight.size());
  for (std::size_t i = 0; i < eight.size(); ++i) sixteen[i] = static_cast<std::uint16_t>(eight[i] * 257);
  const fs::path path8 = testTempDir() / "eight.png", path16 = testTempDir() / "sixteen.png";
  writeBytes(path8, encodePng(kW, kH, 6, 8, eight));
  writeBytes(path16, encodePng(kW, kH, 6, 16, {reinterpret_cast<const std::uint8_t*>(sixteen.data()), sixteen.size() * 2}));
  DecodeOptions options;
  options.background = kBackground;
  const Decoded want = decodeFile(path8, options), got = decodeFile(path16, options);
  ASSERT_EQ(got.bgr.size(), want.bgr.size());
  EXPECT_TRUE(got.bgr == want.bgr) << "the x257 twin differs";
  // Exact, then rounded: (c a + b 257 (65535 - a)) / (65535 x 257).
  EXPECT_EQ(composite16To8(63751, 0, 65535), 248u);  // 248.06; its high byte is 249
}

// An EXIF orientation is read, reported, and applied only when asked:
// exactly the decoded pixels, moved. The stored top corners land where the
// tag says.
TEST(FormatsHostile, ExifOrientation) {
  JpegRecipe recipe;
  recipe.width = 24;
  recipe.height = 16;
  recipe.input = recipe.stored = JCS_RGB;
  recipe.pixel = [](int x, int y) {
    return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x * 10), static_cast<std::uint8_t>(y * 15), 128, 0};
  };
  struct Corners {
    int orientation;
    std::pair<bool, bool> topLeft;   // (right, bottom) where the stored top-left lands
    std::pair<bool, bool> topRight;  // ... and the stored top-right
  };
  const Corners cases[] = {
      {1, {false, false}, {true, false}}, {2, {true, false}, {false, false}}, {3, {true, true}, {false, true}},
      {4, {false, true}, {true, true}},   {5, {false, false}, {false, true}}, {6, {true, false}, {true, true}},
      {7, {true, true}, {true, false}},   {8, {false, true}, {false, false}},
  };
  for (const Corners& c : cases) {
    SCOPED_TRACE(c.orientation);
    recipe.orientation = c.orientation;
    const fs::path path = testTempDir() / "oriented.jpg";
    writeBytes(path, encodeJpeg(recipe));
    const Decoded stored = decodeFile(path);
    ASSERT_EQ(stored.width, 24);
    DecodeOptions options;
    options.autoOrient = true;
    const Decoded shown = decodeFile(path, options);
    const bool quarter = c.orientation >= 5;
    ASSERT_EQ(shown.width, quarter ? 16 : 24);
    ASSERT_EQ(shown.height, quarter ? 24 : 16);
    const auto at = [](const Decoded& d, int x, int y) {
      const auto* p = d.bgr.data() + 3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(d.width) + static_cast<std::size_t>(x));
      return std::array<std::uint8_t, 3>{p[0], p[1], p[2]};
    };
    const auto corner = [&](std::pair<bool, bool> where) {
      return at(shown, where.first ? shown.width - 1 : 0, where.second ? shown.height - 1 : 0);
    };
    EXPECT_EQ(corner(c.topLeft), at(stored, 0, 0));
    EXPECT_EQ(corner(c.topRight), at(stored, 23, 0));
    std::vector<std::uint8_t> sortedStored = stored.bgr, sortedShown = shown.bgr;
    EXPECT_EQ(sortedStored.size(), sortedShown.size());
    std::sort(sortedStored.begin(), sortedStored.end());
    std::sort(sortedShown.begin(), sortedShown.end());
    EXPECT_TRUE(sortedStored == sortedShown) << "not the same pixels";
    // The tag is told to the caller either way.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ImageInput input(fd, {}, true);
    int tag = -1;
    openImage(ImageFormat::Jpeg, input, {}, &tag);
    ::close(fd);
    EXPECT_EQ(tag, c.orientation);
  }
  EXPECT_EQ(describeOrientation(6), "rotate 90 degrees clockwise");
  // The whole picture is held to turn it: within the memory limit only.
  DecodeOptions small;
  small.autoOrient = true;
  small.maxMemory = 24 * 16 * 3 - 1;
  recipe.orientation = 6;
  const ImageError error = decodeError(encodeJpeg(recipe), small);
  EXPECT_EQ(error.kind(), ImageError::Kind::TooLarge);
  EXPECT_NE(std::string(error.what()).find("(--auto-orient holds the whole picture)"), std::string::npos) << error.what();
}

// The tool: a turned JPEG converts as stored with a warning naming the
// orientation and the option, or turned with --auto-orient; the limits and
// refusals of the decoders reach the exit status.
TEST(FormatsHostileTool, OrientationMemoryAndUnsupported) {
  JpegRecipe recipe;
  recipe.width = 24;
  recipe.height = 16;
  recipe.orientation = 6;
  const fs::path dir = testTempDir();
  const fs::path turned = dir / "turned.jpg";
  writeBytes(turned, encodeJpeg(recipe));
  recipe.orientation = 0;
  const fs::path plain = dir / "plain.jpg";
  writeBytes(plain, encodeJpeg(recipe));
  const ToolRun asStored = runTool(quoted(turned.string()));
  EXPECT_EQ(asStored.status, 0);
  EXPECT_EQ(asStored.err, "bmp565: " + turned.string() +
                              ": warning: its EXIF orientation is 6 (rotate 90 degrees clockwise to show it upright); "
                              "converted as stored; --auto-orient turns it\n");
  EXPECT_EQ(asStored.out, runTool(quoted(plain.string())).out);
  const ToolRun upright = runTool("--auto-orient " + quoted(turned.string()));
  EXPECT_EQ(upright.status, 0);
  EXPECT_EQ(upright.err, "");
  EXPECT_NE(upright.out.find("// Image 16px * 24px."), std::string::npos) << upright.out.substr(0, 80);
  EXPECT_EQ(runTool("--auto-orient " + quoted(plain.string())).out, asStored.out);

  const fs::path wide = dir / "wide.png";
  writeBytes(wide, pngHeaderOnly(50'000'000, 1, 8, 2, 0));
  const fs::path tall = dir / "tall.png";
  writeBytes(tall, pngHeaderOnly(15'000'000, 2, 8, 2, 0));
  auto twelveBit = fileBytes(fixture("jpeg_420.jpg"));
  twelveBit[markerAt(twelveBit, 0xC0) + 4] = std::byte{12};
  const fs::path twelve = dir / "twelve.jpg";
  writeBytes(twelve, twelveBit);
  struct Case {
    std::string args;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {quoted(wide.string()), 2, "decoding this picture needs about 716 MiB"},
      {"--max-memory 1024 " + quoted(wide.string()), 1, "damaged PNG file"},
      {"--max-memory=715 " + quoted(wide.string()), 2, "more than the limit of 715 MiB; --max-memory MIB raises it"},
      {quoted(twelve.string()), 2, "a kind of JPEG this tool does not decode (libjpeg: Unsupported JPEG data precision 12)"},
      {"--auto-orient --max-memory 1 " + quoted(fixture("jpeg_420.jpg").string()), 0, ""},
      // What the writers hold counts: Floyd-Steinberg's rows, mono-pages'
      // page and the preview's.
      {quoted(tall.string()), 1, "damaged PNG file"},
      {"--dither fs " + quoted(tall.string()), 2, "decoding this picture needs about 644 MiB"},
      {"--format mono-pages --preview p.png --max-memory 230 " + quoted(tall.string()), 2,
       "needs about 244 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const ToolRun run = runTool(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
}

// Transparency is found before anything is written: a 600 x 600 picture
// whose only transparent pixel is its last writes nothing anywhere.
TEST(FormatsHostileTool, TransparencyFoundBeforeWriting) {
  constexpr std::uint32_t kSide = 600;
  std::vector<std::uint8_t> image(kSide * kSide * 4, 0xFF);
  image.back() = 0;
  const fs::path dir = testTempDir();
  const fs::path png = dir / "last-pixel.png";
  writeBytes(png, encodePng(kSide, kSide, 6, 8, image));
  for (const auto& [args, feed] : {std::pair<std::string, std::string>{quoted(png.string()), ""},
                                   {"-", "cat " + quoted(png.string())}}) {
    SCOPED_TRACE(args);
    const ToolRun run = runTool(args, fedBy(feed));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("pixel (599, 599) is not fully opaque (alpha 0 of 255)"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace bmp565::testing
