// The harness of the LVGL tests: LVGL's own displays, whose flush callbacks
// copy the pixels into memory; each row's picture shown by an image widget
// at (kLeft, kTop) over coloured stripes (objects of their own, the model's
// background()), and every pixel of the screen compared with the model: the
// picture's pixels where the image lies, blended over the stripes where the
// picture has an alpha channel, the background everywhere else.
//
//   harness DIR [PICTURE:FORMAT:SWAPPED...]
// draws the rows of the tables pictures.c made, then each .bin file
// DIR/PICTURE_FORMAT[_swapped].bin through the stdio driver ("S:DIR/...").
//
// LVGL 8 (LV_COLOR_DEPTH 16): one RGB565 display; every format ends there
// as the 5-6-5 value of the colour it shows (LVGL turns palette entries
// into colours with lv_color_make, which keeps each channel's top bits, as
// the model's rgb565 does). LVGL 9: an RGB565 display for rgb565 (the
// picture's values copied as they are) and an RGB888 display for rgb888,
// gray8, gray4 and mono (the bytes copied, the grey repeated, the palette
// entries through ARGB8888 at full opacity): exact values either way, no
// rounding of the library's to allow for.
//
// Pictures with an alpha channel (icon, icon16 and icon_t200 converted
// with --alpha, sprite with --transparent) blend with LVGL's own
// arithmetic, which the model repeats exactly (mix565, mix888): on LVGL 8's
// RGB565 display every format; on LVGL 9's, rgb565 (RGB565A8), and on its
// RGB888 one rgb888 (ARGB8888) and the alpha-only gray8, gray4 and mono
// (A8, A4, A1; ALPHA_8BIT, _4BIT, _1BIT in LVGL 8), drawn in kRecolour: the image's recolor style (with LVGL 8, at full
// opacity), which both versions give alpha-only images as their colour
// (src/draw/sw/lv_draw_sw_img.c). LVGL 9's RGB565A8 and ARGB8888 headers
// are drawn a second time with their colours alone, opaque, to see the
// hidden pixels black.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "picture_model.h"
#include "rows.h"

namespace {

using bmp565::lvgl_test::Picture;
using bmp565::lvgl_test::Rgb;

constexpr int kScreenWidth = 144;
constexpr int kScreenHeight = 72;
constexpr int kLeft = 5;
constexpr int kTop = 3;
constexpr std::uint32_t kNotDrawn = 0xFFFFFFFFU;

// What a display has shown: 5-6-5 values, or 0xRRGGBB.
struct Frame {
  bool rgb565 = true;
  std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(kScreenWidth * kScreenHeight, kNotDrawn);
};

std::uint32_t valueOf(const Frame& frame, Rgb colour) {
  if (frame.rgb565) return bmp565::lvgl_test::rgb565(colour);
  return static_cast<std::uint32_t>(colour.red) << 16 | static_cast<std::uint32_t>(colour.green) << 8 | colour.blue;
}

// What the model says pixel (x, y) of the screen shows with the picture at
// (kLeft, kTop) in `format`; false for a format it does not know. With
// `colourAlone`, the colours of a picture with alpha drawn opaque: black
// (0) where the pixel is hidden (alpha 0), its colour elsewhere.
bool modelValue(const Frame& frame, const Picture& picture, std::string_view format, bool colourAlone, int x,
                int y, std::uint32_t& value) {
  namespace model = bmp565::lvgl_test;
  const Rgb back = model::background(x, y);
  const int px = x - kLeft, py = y - kTop;
  if (px < 0 || py < 0 || px >= picture.width || py >= picture.height) {
    value = valueOf(frame, back);
    return true;
  }
  if (colourAlone) {
    value = valueOf(frame, model::alphaOf(picture, px, py) == 0 ? Rgb{} : picture.pixel(px, py));
    return true;
  }
  Rgb shown;
  if (!model::shownColour(format, picture.pixel(px, py), shown)) return false;
  if (!picture.alpha) {
    value = valueOf(frame, shown);
    return true;
  }
  const Rgb front = model::alphaOnly(format) ? model::kRecolour : picture.pixel(px, py);
  const std::uint8_t alpha = model::shownAlpha(picture, format, px, py);
  value = frame.rgb565 ? model::mix565(model::rgb565(front), model::rgb565(back), alpha)
                       : valueOf(frame, model::mix888(front, back, alpha));
  return true;
}

#if LVGL_VERSION_MAJOR == 8
Frame frame565;
lv_disp_t* display565 = nullptr;

void flush(lv_disp_drv_t* driver, const lv_area_t* area, lv_color_t* pixels) {
  auto* frame = static_cast<Frame*>(driver->user_data);
  for (int y = area->y1; y <= area->y2; ++y)
    for (int x = area->x1; x <= area->x2; ++x) {
      const lv_color_t colour = *pixels++;
      frame->pixels[static_cast<std::size_t>(y * kScreenWidth + x)] =
          static_cast<std::uint32_t>(LV_COLOR_GET_R(colour)) << 11 |
          static_cast<std::uint32_t>(LV_COLOR_GET_G(colour)) << 5 | LV_COLOR_GET_B(colour);
    }
  lv_disp_flush_ready(driver);
}

void startDisplays() {
  static std::vector<lv_color_t> buffer(kScreenWidth * kScreenHeight);
  static lv_disp_draw_buf_t drawBuffer;
  static lv_disp_drv_t driver;
  lv_disp_draw_buf_init(&drawBuffer, buffer.data(), nullptr, static_cast<std::uint32_t>(buffer.size()));
  lv_disp_drv_init(&driver);
  driver.hor_res = kScreenWidth;
  driver.ver_res = kScreenHeight;
  driver.flush_cb = flush;
  driver.draw_buf = &drawBuffer;
  driver.user_data = &frame565;
  display565 = lv_disp_drv_register(&driver);
}

lv_disp_t* displayFor(std::string_view) { return display565; }
Frame& frameOf(lv_disp_t*) { return frame565; }
lv_obj_t* screenOf(lv_disp_t* display) { return lv_disp_get_scr_act(display); }
lv_obj_t* newImage(lv_obj_t* screen) { return lv_img_create(screen); }
void showFile(lv_obj_t* image, const char* path) { lv_img_set_src(image, path); }
// LVGL 8.4 takes the recolour style only when its opacity is above 0
// (lv_obj_init_draw_img_dsc in src/core/lv_obj_draw.c); else alpha-only
// images are drawn in black, lv_draw_img_dsc_init's recolour.
void setRecolour(lv_obj_t* image, lv_color_t colour) {
  lv_obj_set_style_img_recolor(image, colour, 0);
  lv_obj_set_style_img_recolor_opa(image, LV_OPA_COVER, 0);
}
// LVGL 8 has no 3-byte colour format without alpha to read
// TRUE_COLOR_ALPHA's colours alone.
bool showColourAlone(lv_obj_t*) { return false; }
#else
Frame frame565;
Frame frame888;
lv_display_t* display565 = nullptr;
lv_display_t* display888 = nullptr;

void flush(lv_display_t* display, const lv_area_t* area, std::uint8_t* pixels) {
  auto* frame = static_cast<Frame*>(lv_display_get_user_data(display));
  const lv_color_format_t format = lv_display_get_color_format(display);
  const auto width = static_cast<std::uint32_t>(lv_area_get_width(area));
  const std::uint32_t stride = lv_draw_buf_width_to_stride(width, format);
  for (int y = area->y1; y <= area->y2; ++y) {
    const std::uint8_t* pixel = pixels + static_cast<std::size_t>(y - area->y1) * stride;
    for (int x = area->x1; x <= area->x2; ++x) {
      std::uint32_t value;
      if (format == LV_COLOR_FORMAT_RGB565) {
        value = static_cast<std::uint32_t>(pixel[0] | pixel[1] << 8);
        pixel += 2;
      } else {
        value = static_cast<std::uint32_t>(pixel[2] << 16 | pixel[1] << 8 | pixel[0]);
        pixel += 3;
      }
      frame->pixels[static_cast<std::size_t>(y * kScreenWidth + x)] = value;
    }
  }
  lv_display_flush_ready(display);
}

lv_display_t* startDisplay(lv_color_format_t format, Frame& frame) {
  lv_display_t* display = lv_display_create(kScreenWidth, kScreenHeight);
  lv_display_set_color_format(display, format);
  const std::uint32_t bytes = lv_draw_buf_width_to_stride(kScreenWidth, format) * kScreenHeight;
  auto* buffer = new std::uint8_t[bytes + LV_DRAW_BUF_ALIGN];
  auto* aligned = reinterpret_cast<std::uint8_t*>(lv_draw_buf_align(buffer, format));
  lv_display_set_buffers(display, aligned, nullptr, bytes, LV_DISPLAY_RENDER_MODE_PARTIAL);
  lv_display_set_flush_cb(display, flush);
  lv_display_set_user_data(display, &frame);
  return display;
}

void startDisplays() {
  frame888.rgb565 = false;
  display565 = startDisplay(LV_COLOR_FORMAT_RGB565, frame565);
  display888 = startDisplay(LV_COLOR_FORMAT_RGB888, frame888);
}

lv_display_t* displayFor(std::string_view format) { return format == "rgb565" ? display565 : display888; }
Frame& frameOf(lv_display_t* display) { return display == display565 ? frame565 : frame888; }
lv_obj_t* screenOf(lv_display_t* display) { return lv_display_get_screen_active(display); }
lv_obj_t* newImage(lv_obj_t* screen) { return lv_image_create(screen); }
void showFile(lv_obj_t* image, const char* path) { lv_image_set_src(image, path); }
// LVGL 9.5 draws A8 (A4 and A1 made A8 by its decoder) in the recolour
// style whatever its opacity (lv_obj_init_draw_image_dsc, then
// lv_draw_sw_img.c): the colour alone is set, as the header's comment says.
void setRecolour(lv_obj_t* image, lv_color_t colour) { lv_obj_set_style_image_recolor(image, colour, 0); }

// Shows the image's own descriptor again with its colours alone, opaque:
// RGB565A8's first plane is an RGB565 picture of the same stride, and
// ARGB8888 read as XRGB8888 leaves the alpha bytes out. False for other
// colour formats.
bool showColourAlone(lv_obj_t* image) {
  static lv_image_dsc_t colours;
  colours = *static_cast<const lv_image_dsc_t*>(lv_image_get_src(image));
  if (colours.header.cf == LV_COLOR_FORMAT_RGB565A8)
    colours.header.cf = LV_COLOR_FORMAT_RGB565;
  else if (colours.header.cf == LV_COLOR_FORMAT_ARGB8888)
    colours.header.cf = LV_COLOR_FORMAT_XRGB8888;
  else
    return false;
  colours.data_size = colours.header.stride * colours.header.h;
  lv_image_set_src(image, &colours);
  return true;
}
#endif

lv_color_t colourOf(Rgb colour) { return lv_color_make(colour.red, colour.green, colour.blue); }

// The model's background: the screen's colour and a plain object for each
// stripe (no border, radius, padding or shadow).
void paintBackground(lv_obj_t* screen) {
  namespace model = bmp565::lvgl_test;
  lv_obj_set_style_bg_color(screen, colourOf(model::kScreenColour), 0);
  lv_obj_set_style_bg_opa(screen, LV_OPA_COVER, 0);
  for (int stripe = 0; stripe < model::kStripeCount; ++stripe) {
    lv_obj_t* block = lv_obj_create(screen);
    lv_obj_remove_style_all(block);
    lv_obj_set_pos(block, static_cast<decltype(lv_area_t::x1)>(stripe * model::kStripeWidth), 0);
    lv_obj_set_size(block, model::kStripeWidth, model::kStripeHeight);
    lv_obj_set_style_bg_color(block, colourOf(model::stripeColour(stripe)), 0);
    lv_obj_set_style_bg_opa(block, LV_OPA_COVER, 0);
  }
}

// Shows one picture, by `show` or from `path`, and compares the whole screen
// with the model; true when every pixel is right. With `colourAlone`, the
// header's colours are shown without their alpha (showColourAlone).
bool drawAndCompare(const std::string& title, const Picture& picture, std::string_view format,
                    void (*show)(lv_obj_t*), const std::string& path, bool colourAlone = false) {
  auto* display = displayFor(format);
  Frame& frame = frameOf(display);
  lv_obj_t* screen = screenOf(display);
  lv_obj_clean(screen);
  paintBackground(screen);
  lv_obj_t* image = newImage(screen);
  lv_obj_set_pos(image, kLeft, kTop);
  if (picture.alpha && bmp565::lvgl_test::alphaOnly(format)) setRecolour(image, colourOf(bmp565::lvgl_test::kRecolour));
  if (show)
    show(image);
  else
    showFile(image, path.c_str());
  if (colourAlone && !showColourAlone(image)) {
    std::printf("FAIL %s: not a colour format with alpha LVGL can show the colours of\n", title.c_str());
    return false;
  }
  lv_obj_invalidate(screen);
  std::fill(frame.pixels.begin(), frame.pixels.end(), kNotDrawn);
  lv_refr_now(display);

  int wrong = 0, inside = 0, outside = 0, blended = 0;
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) {
      const int px = x - kLeft, py = y - kTop;
      const bool inPicture = px >= 0 && py >= 0 && px < picture.width && py < picture.height;
      std::uint32_t want = 0;
      if (!modelValue(frame, picture, format, colourAlone, x, y, want)) {
        std::printf("FAIL %s: no model for format %.*s\n", title.c_str(), static_cast<int>(format.size()),
                    format.data());
        return false;
      }
      ++(inPicture ? inside : outside);
      if (inPicture && !colourAlone) {
        const std::uint8_t alpha = bmp565::lvgl_test::shownAlpha(picture, format, px, py);
        blended += alpha > 0 && alpha < 255;
      }
      const std::uint32_t got = frame.pixels[static_cast<std::size_t>(y * kScreenWidth + x)];
      if (got != want && ++wrong <= 5)
        std::printf(frame.rgb565 ? "  %s: %s (%d, %d): drawn 0x%04X, the model's 0x%04X\n"
                                 : "  %s: %s (%d, %d): drawn 0x%06X, the model's 0x%06X\n",
                    title.c_str(), inPicture ? "picture" : "background", inPicture ? px : x, inPicture ? py : y,
                    static_cast<unsigned>(got), static_cast<unsigned>(want));
    }
  if (wrong) {
    std::printf("FAIL %s: %d of %d pixels differ\n", title.c_str(), wrong, inside + outside);
    return false;
  }
  const std::string blends = picture.alpha && !colourAlone ? " (" + std::to_string(blended) + " blended)" : "";
  std::printf("ok   %s: %d pixels of the picture%s and %d of the background, on an %s display\n", title.c_str(),
              inside, blends.c_str(), outside, frame.rgb565 ? "RGB565" : "RGB888");
  return true;
}

std::string rowTitle(const char* how, const char* picture, const char* format, bool swapped) {
  return "LVGL " + std::to_string(LVGL_VERSION_MAJOR) + "." + std::to_string(LVGL_VERSION_MINOR) + " " + picture +
         " " + format + (swapped ? " --swap-bytes" : "") + ", " + how;
}

int drawTable(const bmp565_row* rows, const char* how, bool& ok) {
  int count = 0;
  for (; rows->name; ++rows, ++count) {
    const std::string title = rowTitle(how, rows->picture, rows->format, rows->swapped != 0);
    const Picture* picture = bmp565::lvgl_test::findPicture(rows->picture);
    if (!picture) {
      std::printf("FAIL %s: no picture %s\n", title.c_str(), rows->picture);
      ok = false;
      continue;
    }
    if (rows->width && (rows->width != picture->width || rows->height != picture->height)) {
      std::printf("FAIL %s: %s_WIDTH x %s_HEIGHT is %d x %d, the picture %d x %d\n", title.c_str(), rows->name,
                  rows->name, rows->width, rows->height, picture->width, picture->height);
      ok = false;
    }
    ok = drawAndCompare(title, *picture, rows->format, rows->show, "") && ok;
    // The colours under the alpha, hidden pixels black, where LVGL can
    // show them alone (LVGL 9's RGB565A8 and ARGB8888).
    const std::string_view format = rows->format;
    if (LVGL_VERSION_MAJOR == 9 && picture->alpha && (format == "rgb565" || format == "rgb888"))
      ok = drawAndCompare(title + ", colours alone", *picture, format, rows->show, "", true) && ok;
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: harness DIR [PICTURE:FORMAT:SWAPPED...]\n");
    return 64;
  }
  lv_init();
  startDisplays();
  bool ok = true;
  const std::string withHeader = std::string("header compiled as ") + bmp565_rows_with_header_language;
  const std::string declared = withHeader + ", LV_IMG_DECLARE in " + bmp565_rows_declared_language;
  int rows = drawTable(bmp565_rows_with_header, withHeader.c_str(), ok);
  rows += drawTable(bmp565_rows_declared, declared.c_str(), ok);
  for (int i = 2; i < argc; ++i) {
    const std::string row = argv[i];
    const auto first = row.find(':'), second = row.rfind(':');
    const std::string pictureName = row.substr(0, first);
    const std::string format = row.substr(first + 1, second - first - 1);
    const bool swapped = row.substr(second + 1) == "1";
    const std::string file = pictureName + "_" + format + (swapped ? "_swapped" : "") + ".bin";
    const std::string title = rowTitle(("S:" + file).c_str(), pictureName.c_str(), format.c_str(), swapped);
    const Picture* picture = bmp565::lvgl_test::findPicture(pictureName);
    if (!picture || first == std::string::npos || first == second) {
      std::printf("FAIL %s: not a picture:format:swapped\n", row.c_str());
      ok = false;
      continue;
    }
    ok = drawAndCompare(title, *picture, format, nullptr, "S:" + std::string(argv[1]) + "/" + file) && ok;
    ++rows;
  }
  if (rows == 0) {
    std::printf("FAIL: no rows to draw\n");
    return 1;
  }
  return ok ? 0 : 1;
}
