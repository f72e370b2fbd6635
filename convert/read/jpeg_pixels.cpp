#include "read/jpeg_pixels.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <algorithm>
#include <csetjmp>
#include <cstring>

namespace bmp565 {

namespace {

// More scans than any encoder writes (libjpeg's own progressive script has
// 10, a full successive-approximation script for colour about 60); each scan
// makes the library go over every block of the picture, so a crafted file
// of repeated scans of a few hundred bytes each could otherwise cost
// minutes. With the memory limit bounding the blocks, 100 scans bound the
// time to seconds.
constexpr int kMaxScans = 100;

// libjpeg's errors that mean a valid file of a kind it does not decode.
bool isUnsupported(int code) {
  return code == JERR_BAD_PRECISION || code == JERR_SOF_UNSUPPORTED || code == JERR_NOT_COMPILED ||
         code == JERR_ARITH_NOTIMPL;
}

// The EXIF orientation (1 to 8) in an APP1 marker's data, or 0.
int exifOrientation(const JOCTET* data, std::size_t size) {
  if (size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0) return 0;
  const JOCTET* tiff = data + 6;
  const std::size_t length = size - 6;
  const bool little = tiff[0] == 'I' && tiff[1] == 'I';
  if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 0;
  const auto u16 = [&](std::size_t at) -> unsigned {
    const unsigned first = tiff[at];
    const unsigned second = tiff[at + 1];
    return little ? first | second << 8 : first << 8 | second;
  };
  const auto u32 = [&](std::size_t at) -> std::uint64_t {
    return little ? u16(at) | std::uint64_t{u16(at + 2)} << 16 : std::uint64_t{u16(at)} << 16 | u16(at + 2);
  };
  if (u16(2) != 42) return 0;
  const std::uint64_t ifd = u32(4);
  if (ifd + 2 > length) return 0;
  const unsigned entries = u16(static_cast<std::size_t>(ifd));
  for (unsigned i = 0; i < entries; ++i) {
    const std::uint64_t entry = ifd + 2 + 12ull * i;
    if (entry + 12 > length) return 0;
    const auto at = static_cast<std::size_t>(entry);
    if (u16(at) != 0x0112) continue;
    const unsigned value = u16(at) == 0x0112 && u16(at + 2) == 3 ? u16(at + 8) : 0;  // one SHORT, in place
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 0;
  }
  return 0;
}
constexpr std::size_t kInputBufferSize = 64 * 1024;

}  // namespace

// libjpeg reports errors by calling error_exit, which must not return. Ours
// longjmps back to the setjmp in guarded(), which is the only frame between
// our C++ code and the library's C code, and holds no object with a
// destructor; no C++ exception ever crosses a libjpeg frame.
struct JpegPixels::Decoder {
  struct Errors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    int osError;
    int code;           // libjpeg's message code of the failure
    bool tooManyScans;
  };
  struct Source {
    jpeg_source_mgr manager;
    ImageInput* input;
    Errors* errors;
    JOCTET* buffer;
  };

  jpeg_decompress_struct info{};
  Errors errors{};
  Source source{};
  jpeg_progress_mgr progress{};
  std::unique_ptr<JOCTET[]> buffer = std::make_unique_for_overwrite<JOCTET[]>(kInputBufferSize);
  bool created = false;

  explicit Decoder(ImageInput& input) {
    source.buffer = buffer.get();
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = &Decoder::onError;
    errors.manager.emit_message = &Decoder::onMessage;
    source.input = &input;
    source.errors = &errors;
    source.manager.init_source = [](j_decompress_ptr) {};
    source.manager.fill_input_buffer = &Decoder::fillInputBuffer;
    source.manager.skip_input_data = &Decoder::skipInputData;
    source.manager.resync_to_restart = jpeg_resync_to_restart;
    source.manager.term_source = [](j_decompress_ptr) {};
    progress.progress_monitor = &Decoder::onProgress;
  }

  ~Decoder() {
    if (created) jpeg_destroy_decompress(&info);
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Runs one libjpeg call; false when the library gave up (the reason is in
  // errors). Keep this frame free of objects with destructors.
  template <typename Call>
  bool guarded(Call&& call) {
    if (setjmp(errors.jump) != 0) return false;
    call();
    return true;
  }

  [[noreturn]] void fail() const {
    if (errors.osError != 0)
      throw ImageError(ImageError::Kind::CannotRead, std::string("cannot read the file: ") + std::strerror(errors.osError));
    if (errors.code == JERR_OUT_OF_MEMORY) throw std::bad_alloc();
    if (errors.tooManyScans)
      throw ImageError(ImageError::Kind::TooLarge, std::string("a progressive JPEG of ") + errors.message +
                                                       ", more than any encoder writes; it is refused");
    if (isUnsupported(errors.code))
      throw ImageError(ImageError::Kind::Unsupported,
                       std::string("a kind of JPEG this tool does not decode (libjpeg: ") + errors.message + ")");
    throw ImageError(ImageError::Kind::Damaged, std::string("damaged JPEG file (libjpeg: ") + errors.message + ")");
  }

  static void onError(j_common_ptr info) {
    auto* self = reinterpret_cast<Errors*>(info->err);
    self->code = info->err->msg_code;
    (*info->err->format_message)(info, self->message);
    std::longjmp(self->jump, 1);
  }

  static void onMessage(j_common_ptr info, int level) {
    if (level >= 0) return;  // trace output
    switch (info->err->msg_code) {
      case JWRN_JFIF_MAJOR:
      case JWRN_BOGUS_ICC:
        return;
      default:
        onError(info);  // damaged data: never a picture with made-up parts
    }
  }

  static void onProgress(j_common_ptr info) {
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number <= kMaxScans) return;
    auto* self = reinterpret_cast<Errors*>(info->err);
    std::snprintf(self->message, sizeof self->message, "more than %d scans", kMaxScans);
    self->tooManyScans = true;
    std::longjmp(self->jump, 1);
  }

  static boolean fillInputBuffer(j_decompress_ptr info) {
    auto* self = reinterpret_cast<Source*>(info->src);
    const std::size_t n = self->input->read(self->buffer, kInputBufferSize, self->errors->osError);
    if (self->errors->osError != 0) std::longjmp(self->errors->jump, 1);
    if (n == 0) {
      WARNMS(info, JWRN_JPEG_EOF);  // ends the picture through onMessage
      self->buffer[0] = 0xFF;
      self->buffer[1] = JPEG_EOI;
      self->manager.next_input_byte = self->buffer;
      self->manager.bytes_in_buffer = 2;
      return TRUE;
    }
    self->manager.next_input_byte = self->buffer;
    self->manager.bytes_in_buffer = n;
    return TRUE;
  }

  static void skipInputData(j_decompress_ptr info, long count) {
    if (count <= 0) return;
    auto* self = reinterpret_cast<Source*>(info->src);
    auto left = static_cast<std::size_t>(count);
    while (left > self->manager.bytes_in_buffer) {
      left -= self->manager.bytes_in_buffer;
      fillInputBuffer(info);
    }
    self->manager.next_input_byte += left;
    self->manager.bytes_in_buffer -= left;
  }
};

JpegPixels::JpegPixels(ImageInput& input, const DecodeOptions& options)
    : decoder_(std::make_unique<Decoder>(input)) {
  Decoder& d = *decoder_;
  jpeg_decompress_struct* info = &d.info;
  if (!d.guarded([&] { jpeg_create_decompress(info); })) d.fail();
  d.created = true;
  info->src = &d.source.manager;
  info->progress = &d.progress;
  if (!d.guarded([&] { jpeg_save_markers(info, JPEG_APP0 + 1, 0xFFFF); })) d.fail();
  if (!d.guarded([&] { jpeg_read_header(info, TRUE); })) d.fail();

  if (std::uint64_t{info->image_width} * info->image_height > options.maxPixels)
    throw ImageError(ImageError::Kind::TooLarge,
                     tooLargeMessage(info->image_width, info->image_height, options.maxPixels));
  for (jpeg_saved_marker_ptr marker = info->marker_list; marker != nullptr; marker = marker->next)
    if (marker->marker == JPEG_APP0 + 1 && orientation_ == 0)
      orientation_ = exifOrientation(marker->data, marker->data_length);
  // A progressive (or any multi-scan) picture is held whole by libjpeg as
  // coefficients, 128 bytes a block of 8 x 8 samples, before its first row;
  // turned (--auto-orient), it is held whole again as pixels, 3 bytes each,
  // while the coefficients are still there; and whoever takes the pixels
  // holds so much a column of the picture as turned. All of it together is
  // refused from the header when it is more than the limit, before
  // anything is decoded.
  const bool wholePicture = jpeg_has_multiple_scans(info);
  const std::uint64_t storedWidth = info->image_width, storedHeight = info->image_height;
  std::uint64_t need = 8 * storedWidth;  // rows of samples and ours
  std::uint64_t coefficients = 0;
  for (int c = 0; c < info->num_components; ++c) {
    const jpeg_component_info& component = info->comp_info[c];
    if (wholePicture) coefficients += 128ull * component.width_in_blocks * component.height_in_blocks;
  }
  need += coefficients;
  const bool turned = options.autoOrient && orientation_ > 1;
  const bool quarterTurn = turned && orientation_ >= 5;
  const std::uint64_t shownWidth = quarterTurn ? storedHeight : storedWidth;
  const std::uint64_t shownHeight = quarterTurn ? storedWidth : storedHeight;
  if (turned) need += 3 * storedWidth * storedHeight + 3 * shownWidth;
  if (shownHeight > 1) need += options.heldPerColumn * shownWidth;
  if (need > options.maxMemory) {
    const char* why = turned && wholePicture ? "a progressive JPEG is held whole as coefficients and, turned, as pixels"
                      : turned               ? "--auto-orient holds the whole picture"
                      : wholePicture         ? "a progressive JPEG is held whole as coefficients"
                                             : "its rows are long";
    throw ImageError(ImageError::Kind::TooLarge, tooMuchMemoryMessage(need, options.maxMemory, why));
  }

  // Adobe programs write CMYK as YCCK; libjpeg turns either into CMYK.
  cmyk_ = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
  info->out_color_space = cmyk_ ? JCS_CMYK : JCS_EXT_BGR;
  if (!d.guarded([&] { jpeg_start_decompress(info); })) d.fail();

  // libjpeg's own limit is 65500 in either direction.
  width_ = static_cast<int>(info->output_width);
  height_ = static_cast<int>(info->output_height);
  const auto width = static_cast<std::size_t>(width_);
  scanline_ = std::make_unique_for_overwrite<std::uint8_t[]>(width * static_cast<std::size_t>(info->output_components));
  if (cmyk_) bgr_ = std::make_unique_for_overwrite<std::uint8_t[]>(3 * width);
}

JpegPixels::~JpegPixels() = default;

std::span<const std::uint8_t> JpegPixels::NextPixels(std::size_t maxPixels) {
  if (y_ >= height_ || width_ == 0) {
    if (!finished_) {
      // Reads on to EOI: a file cut after its last row is damaged too.
      finished_ = true;
      Decoder& d = *decoder_;
      if (!d.guarded([&] { jpeg_finish_decompress(&d.info); })) d.fail();
    }
    return {};
  }
  const auto width = static_cast<std::size_t>(width_);
  if (x_ == 0) {
    Decoder& d = *decoder_;
    JSAMPROW row = scanline_.get();
    if (!d.guarded([&] { jpeg_read_scanlines(&d.info, &row, 1); })) d.fail();
    if (cmyk_) {
      const std::uint8_t* in = scanline_.get();
      std::uint8_t* out = bgr_.get();
      // Inverted CMYK: 255 is no ink. (c k + 127) / 255 rounds c k / 255.
      for (std::size_t x = 0; x < width; ++x, in += 4, out += 3) {
        const unsigned k = in[3];
        out[0] = static_cast<std::uint8_t>((in[2] * k + 127) / 255);
        out[1] = static_cast<std::uint8_t>((in[1] * k + 127) / 255);
        out[2] = static_cast<std::uint8_t>((in[0] * k + 127) / 255);
      }
    }
  }
  return takeRun((cmyk_ ? bgr_.get() : scanline_.get()), width, maxPixels, x_, y_);
}

}  // namespace bmp565
