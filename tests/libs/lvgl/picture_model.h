// The test pictures, the screen behind them, and what each --format must
// show of them, worked out here from the pictures' own pixels and LVGL's
// blending arithmetic, not from anything the tool writes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bmp565::lvgl_test {

struct Rgb {
  std::uint8_t red = 0, green = 0, blue = 0;
  friend bool operator==(Rgb, Rgb) = default;
};

struct Picture {
  const char* name;
  int width;
  int height;
  Rgb (*pixel)(int x, int y);
  // The opacity each pixel keeps with --alpha, 0 to 255; null for the
  // opaque pictures, written as BMP files.
  std::uint8_t (*alpha)(int x, int y) = nullptr;
  // For a picture written as a 16-bit PNG, its alpha samples (the colour
  // samples are each 8-bit channel times 257); null for an 8-bit PNG.
  std::uint16_t (*alpha16)(int x, int y) = nullptr;
  // For a BMP picture converted with --transparent RRGGBB, RRGGBB: alpha
  // is 0 where the pixel is that colour, 255 elsewhere.
  const char* transparent = nullptr;
  // --threshold, where the picture is converted with one: mono's alpha is
  // then lit from this opacity on, not from 128.
  int threshold = 0;
};

// "spots": 37x21, every pixel a colour of its own, grey levels on both
// sides of the mono threshold, a width that leaves 3 bits and a nibble of
// padding. "logo": 128x64, a logo-like picture of flat shapes. Both opaque.
// "icon": 61x37 with an alpha channel, an 8-bit RGBA PNG: five rows of
// alpha steps 0, 1, ... 255 (then opaque), a disc whose edge fades out over
// three pixels, bars of alpha 127 and 128, an opaque square, and fully
// transparent pixels of many colours around them; 61 leaves 3 bits and a
// nibble of padding. "icon16": the same drawing as a 16-bit RGBA PNG whose
// alpha samples lie 128 off each 8-bit level times 257, so that only
// rounding to the nearest 8-bit level ((a * 255 + 32767) / 65535) gives
// the level back, where the top byte is one off. "sprite": 29x19, a BMP of
// shapes on magenta FF00FF, converted with --transparent FF00FF; among
// them pixels of FE00FF and FF01FF, which stay, and of FC03FC, whose 5-6-5
// value is magenta's (0xF81F) but which is not the key as read, so stays.
// "icon_t200": icon converted with --threshold 200, which only mono's
// alpha heeds.
const Picture* findPicture(std::string_view name);

// The opacity a pixel keeps with --alpha: 255 for opaque pictures.
std::uint8_t alphaOf(const Picture& picture, int x, int y);

// Writes the picture as a 24-bit bottom-up BMP file; false when it cannot.
bool writeBmp(const Picture& picture, const std::string& path);

// The screen behind the pictures, a colour in every pixel that each display
// shows exactly (each channel's low bits zero, so its 5-6-5 value is the
// same colour): kStripeCount columns kStripeWidth pixels wide and
// kStripeHeight tall from the top left, each of stripeColour(i), on a
// screen of kScreenColour. The pictures are drawn at (5, 3), so that each
// blends over several colours.
constexpr int kStripeWidth = 11;
constexpr int kStripeHeight = 48;
constexpr int kStripeCount = 13;
constexpr Rgb kScreenColour{0x30, 0x60, 0xA0};
Rgb stripeColour(int stripe);
Rgb background(int x, int y);

// The colour the alpha-only formats (gray8, gray4 and mono with --alpha)
// are drawn in: the image's recolour style.
constexpr Rgb kRecolour{0xE0, 0x20, 0x68};

// True for the formats whose --alpha output holds the opacity alone.
bool alphaOnly(std::string_view format);

// The opacity LVGL draws a pixel of the picture with in a format: the
// alpha itself; gray4 keeps its top four bits, which LVGL widens to 0, 17,
// ... 255; mono 255 where alpha >= 128 (or the picture's threshold), else 0.
std::uint8_t shownAlpha(const Picture& picture, std::string_view format, int x, int y);

// LVGL's blending of a colour over another with opacity `mix`, written from
// its sources. On 5-6-5 values (LVGL 8.4's lv_color_mix with
// LV_COLOR_MIX_ROUND_OFS 0, LVGL 9.5's lv_color_16_16_mix): mix rounded to
// 32 levels, (mix + 4) >> 3, the three fields weighted at once. Into an
// RGB888 screen (LVGL 9.5's lv_color_24_24_mix in
// src/draw/sw/blend/lv_draw_sw_blend_to_rgb888.c): nothing at 0, the colour
// from 253 (LV_OPA_MAX), else (fg * mix + bg * (255 - mix)) >> 8 a channel.
std::uint16_t mix565(std::uint16_t fg, std::uint16_t bg, std::uint8_t mix);
Rgb mix888(Rgb fg, Rgb bg, std::uint8_t mix);

// The grey level of a colour: (299 R + 587 G + 114 B + 500) / 1000.
std::uint8_t greyLevel(Rgb colour);

// The colour a format means a source pixel to show: the pixel itself for
// rgb565 and rgb888; its grey for gray8; level Y >> 4 of 15 (grey n * 17)
// for gray4; white where Y >= 128, else black, for mono. Empty format names
// and unknown ones give false.
bool shownColour(std::string_view format, Rgb source, Rgb& shown);

// The RGB 5-6-5 value of a colour: each channel's top bits.
std::uint16_t rgb565(Rgb colour);

}  // namespace bmp565::lvgl_test
