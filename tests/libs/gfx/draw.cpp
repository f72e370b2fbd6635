// The headers of bmp565 --for adafruit-gfx and --for ssd1306, drawn by the
// libraries' own code on the PC: every row of the table makes exactly the
// call the header is for, at an offset, on a canvas or display filled with
// a pattern first, then compares every pixel of it with the picture's
// model (pictures.h): the drawn area must be the picture, the rest the
// pattern still. run.sh writes the headers and builds this file with
// -DADAFRUIT_GFX, -DADAFRUIT_GFX_ALPHA or -DSSD1306 and the pictures the
// headers were made from, with other.cpp, which includes the same headers.
// The headers with a mask (--alpha, --transparent) are drawn over a
// pattern that reads differently from every pixel of the picture there, so
// that a pixel drawn where the mask hides it, or skipped where it shows
// it, cannot go unseen.
#include <Adafruit_GFX.h>
#include <Adafruit_GrayOLED.h>
#ifdef SSD1306
#include <Adafruit_SSD1306.h>
#endif

#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <vector>

#include "pictures.h"

#ifdef ADAFRUIT_GFX
#include "a_gray4.h"
#include "a_gray8.h"
#include "a_mono.h"
#include "a_mono_lsb.h"
#include "a_rgb565.h"
#endif
#ifdef ADAFRUIT_GFX_ALPHA
#include "a_gray8_alpha.h"
#include "a_gray8_key.h"
#include "a_rgb565_alpha.h"
#include "a_rgb565_key.h"
#include "a_rgb565_opaque.h"
#endif
#ifdef SSD1306
#include "s_mono.h"
#include "s_pages.h"
#endif

extern const void* const* otherPictureList;

namespace {

using gfx_test::Picture;
using gfx_test::Rgb;

int failures = 0;

// The pictures of the same headers as other.cpp sees them: the same
// objects, or the program holds two copies.
void checkStoredOnce(const char* library, std::initializer_list<const void*> here) {
  int i = 0, twice = 0;
  for (const void* picture : here) {
    if (picture != otherPictureList[i]) {
      ++twice;
      std::printf("FAIL: %s: picture %d lies at two addresses, one for each file that includes its header\n", library, i);
      ++failures;
    }
    ++i;
  }
  if (twice == 0) std::printf("PASS: %s: %d pictures stored once for two files\n", library, i);
}

// Compares a surface of width x height pixels read through `got` with the
// picture drawn at (x0, y0) (`inside`, from the picture's colour at the
// picture's own coordinates) and the pattern around it (`around`).
void compare(const char* row, int width, int height, int x0, int y0, const Picture& picture,
             const std::function<unsigned(int, int)>& got, const std::function<unsigned(Rgb, int, int)>& inside,
             const std::function<unsigned(int, int)>& around) {
  long drawn = 0, untouched = 0, wrong = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int px = x - x0, py = y - y0;
      const bool in = px >= 0 && py >= 0 && px < picture.width && py < picture.height;
      const unsigned want = in ? inside(picture.colour(px, py), x, y) : around(x, y);
      const unsigned have = got(x, y);
      ++(in ? drawn : untouched);
      if (have != want && ++wrong <= 5)
        std::printf("  %s: pixel (%d, %d)%s is 0x%X, the picture says 0x%X\n", row, x, y,
                    in ? "" : " (outside the picture)", have, want);
    }
  if (wrong != 0 || drawn != static_cast<long>(picture.width) * picture.height) {
    std::printf("FAIL: %s: %ld of %ld pixels wrong\n", row, wrong, drawn + untouched);
    ++failures;
  } else {
    std::printf("PASS: %s: %ld pixels drawn and %ld around them as they should be\n", row, drawn, untouched);
  }
}

void checkSize(const char* name, int width, int height, const Picture& picture) {
  if (width != picture.width || height != picture.height) {
    std::printf("FAIL: %s is %d x %d, the picture %d x %d\n", name, width, height, picture.width, picture.height);
    ++failures;
  }
}

// The patterns the surfaces hold before the call.
[[maybe_unused]] unsigned pattern1(int x, int y) { return static_cast<unsigned>((x + y) & 1); }
[[maybe_unused]] unsigned pattern4(int x, int y) { return static_cast<unsigned>((x + 2 * y) & 15); }
[[maybe_unused]] unsigned pattern8(int x, int y) { return static_cast<unsigned>((x * 7 + y * 13) & 0xFF); }
[[maybe_unused]] unsigned pattern16(int x, int y) { return static_cast<unsigned>((x * 0x0923 + y * 0x3511) ^ 0xA5A5) & 0xFFFF; }

template <class Surface, class Pattern>
void fill(Surface& surface, const Pattern& pattern) {
  for (int y = 0; y < surface.height(); ++y)
    for (int x = 0; x < surface.width(); ++x) surface.drawPixel(static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint16_t>(pattern(x, y)));
}

// A 16-level OLED (SSD1327-like): the library's 4-bit buffer, nothing sent.
class GrayOled : public Adafruit_GrayOLED {
 public:
  GrayOled(uint16_t width, uint16_t height) : Adafruit_GrayOLED(4, width, height, &Wire) {}
  bool begin() { return _init(0x3D, false); }
  void display() override {}
  unsigned level(int x, int y) {
    const uint8_t byte = getBuffer()[x / 2 + y * WIDTH / 2];
    return x % 2 == 0 ? byte >> 4 : byte & 0xF;
  }
};

#ifdef ADAFRUIT_GFX
void adafruitGfx(const Picture& p) {
  constexpr int16_t x = 5, y = 3;  // odd: neither a byte nor a nibble boundary
  constexpr int W = 48, H = 32;
  checkSize("a_rgb565", a_rgb565_WIDTH, a_rgb565_HEIGHT, p);
  checkSize("a_mono", a_mono_WIDTH, a_mono_HEIGHT, p);
  checkSize("a_mono_lsb", a_mono_lsb_WIDTH, a_mono_lsb_HEIGHT, p);
  checkSize("a_gray8", a_gray8_WIDTH, a_gray8_HEIGHT, p);
  checkSize("a_gray4", a_gray4_WIDTH, a_gray4_HEIGHT, p);
  checkStoredOnce("adafruit-gfx", {a_rgb565, a_mono, a_mono_lsb, a_gray8, a_gray4});
  {
    GFXcanvas16 canvas(W, H);
    fill(canvas, pattern16);
    canvas.drawRGBBitmap(x, y, a_rgb565, a_rgb565_WIDTH, a_rgb565_HEIGHT);
    compare("adafruit-gfx rgb565 drawRGBBitmap on GFXcanvas16", W, H, x, y, p,
            [&](int i, int j) { return canvas.getPixel(static_cast<int16_t>(i), static_cast<int16_t>(j)); },
            [](Rgb c, int, int) { return gfx_test::rgb565(c); }, pattern16);
  }
  // Mono on a 1-bit canvas: lit pixels take the colour; the others keep
  // the pattern, or take the background when there is one.
  struct MonoCall {
    const char* row;
    int colour, background;  // -1: no background
    bool x;
  };
  const MonoCall monoCalls[] = {
      {"adafruit-gfx mono drawBitmap(color 1)", 1, -1, false},
      {"adafruit-gfx mono drawBitmap(color 1, bg 0)", 1, 0, false},
      {"adafruit-gfx mono drawBitmap(color 0, bg 1)", 0, 1, false},
      {"adafruit-gfx mono-lsb drawXBitmap(color 1)", 1, -1, true},
      {"adafruit-gfx mono-lsb drawXBitmap(color 0)", 0, -1, true},
  };
  for (const MonoCall& call : monoCalls) {
    GFXcanvas1 canvas(W, H);
    fill(canvas, pattern1);
    const auto colour = static_cast<uint16_t>(call.colour);
    if (call.x)
      canvas.drawXBitmap(x, y, a_mono_lsb, a_mono_lsb_WIDTH, a_mono_lsb_HEIGHT, colour);
    else if (call.background < 0)
      canvas.drawBitmap(x, y, a_mono, a_mono_WIDTH, a_mono_HEIGHT, colour);
    else
      canvas.drawBitmap(x, y, a_mono, a_mono_WIDTH, a_mono_HEIGHT, colour, static_cast<uint16_t>(call.background));
    compare(call.row, W, H, x, y, p,
            [&](int i, int j) { return static_cast<unsigned>(canvas.getPixel(static_cast<int16_t>(i), static_cast<int16_t>(j))); },
            [&](Rgb c, int i, int j) {
              if (gfx_test::lit(c)) return static_cast<unsigned>(call.colour);
              return call.background < 0 ? pattern1(i, j) : static_cast<unsigned>(call.background);
            },
            pattern1);
  }
  {
    GFXcanvas8 canvas(W, H);
    fill(canvas, pattern8);
    canvas.drawGrayscaleBitmap(x, y, a_gray8, a_gray8_WIDTH, a_gray8_HEIGHT);
    compare("adafruit-gfx gray8 drawGrayscaleBitmap on GFXcanvas8", W, H, x, y, p,
            [&](int i, int j) { return static_cast<unsigned>(canvas.getPixel(static_cast<int16_t>(i), static_cast<int16_t>(j))); },
            [](Rgb c, int, int) { return gfx_test::grey(c); }, pattern8);
  }
  {
    GrayOled oled(W, H);
    if (!oled.begin()) {
      std::printf("FAIL: Adafruit_GrayOLED::_init failed\n");
      ++failures;
      return;
    }
    fill(oled, pattern4);
    oled.drawGrayscaleBitmap(x, y, a_gray4, a_gray4_WIDTH, a_gray4_HEIGHT);
    compare("adafruit-gfx gray4 Adafruit_GrayOLED::drawGrayscaleBitmap (4 bits a pixel)", W, H, x, y, p,
            [&](int i, int j) { return oled.level(i, j); }, [](Rgb c, int, int) { return gfx_test::grey4(c); },
            pattern4);
  }
}
#endif

#ifdef ADAFRUIT_GFX_ALPHA
// The background of a masked call: the pattern, moved on by one wherever it
// reads the same as what the picture's pixel there may be drawn as (its
// model colour, or black, the colour hidden pixels are stored with).
class Background {
 public:
  Background(int width, int height, int x0, int y0, const Picture& p, unsigned (*pattern)(int, int),
             unsigned (*model)(Rgb), unsigned top)
      : width_(width) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        unsigned v = pattern(x, y);
        const int px = x - x0, py = y - y0;
        if (px >= 0 && py >= 0 && px < p.width && py < p.height)
          while (v == 0 || v == model(p.colour(px, py))) v = (v + 1) & top;
        values_.push_back(v);
      }
  }
  unsigned operator()(int x, int y) const { return values_[static_cast<std::size_t>(y * width_ + x)]; }

 private:
  int width_;
  std::vector<unsigned> values_;
};

// What the tests rely on the pictures to hold: every alpha level, hidden
// and visible pixels, and in the sprite a visible pixel that is magenta in
// 5-6-5 (FF00FE) beside the FF00FF hidden ones.
void checkPictures(const Picture& alpha, const Picture& sprite) {
  for (unsigned level : gfx_test::alphaLevels) {
    long n = 0;
    for (int y = 0; y < alpha.height; ++y)
      for (int x = 0; x < alpha.width; ++x) n += alpha.alpha(x, y) == level;
    if (n == 0) {
      std::printf("FAIL: the picture %s holds no pixel of alpha %u\n", alpha.kind.c_str(), level);
      ++failures;
    }
  }
  long hidden = 0, magenta = 0;
  for (int y = 0; y < sprite.height; ++y)
    for (int x = 0; x < sprite.width; ++x) {
      hidden += !gfx_test::visible(sprite.alpha(x, y));
      magenta += gfx_test::visible(sprite.alpha(x, y)) && gfx_test::rgb565(sprite.colour(x, y)) == 0xF81F;
    }
  if (hidden == 0 || magenta == 0) {
    std::printf("FAIL: the sprite holds %ld hidden pixels and %ld visible ones of 5-6-5 0xF81F, none of one\n", hidden,
                magenta);
    ++failures;
  }
}

void adafruitGfxAlpha(const Picture& alpha, const Picture& sprite) {
  constexpr int16_t x = 5, y = 3;  // odd: not on a byte of the canvas
  constexpr int W = 48, H = 32;
  checkPictures(alpha, sprite);
  checkSize("a_rgb565_alpha", a_rgb565_alpha_WIDTH, a_rgb565_alpha_HEIGHT, alpha);
  checkSize("a_gray8_alpha", a_gray8_alpha_WIDTH, a_gray8_alpha_HEIGHT, alpha);
  checkSize("a_rgb565_key", a_rgb565_key_WIDTH, a_rgb565_key_HEIGHT, sprite);
  checkSize("a_gray8_key", a_gray8_key_WIDTH, a_gray8_key_HEIGHT, sprite);
  // The alpha picture's colours in a BMP, every pixel opaque.
  Picture opaque = alpha;
  opaque.kind = "distinct";
  checkSize("a_rgb565_opaque", a_rgb565_opaque_WIDTH, a_rgb565_opaque_HEIGHT, opaque);
  checkStoredOnce("adafruit-gfx --alpha", {a_rgb565_alpha, a_rgb565_alpha_mask, a_gray8_alpha, a_gray8_alpha_mask,
                                           a_rgb565_key, a_rgb565_key_mask, a_gray8_key, a_gray8_key_mask,
                                           a_rgb565_opaque, a_rgb565_opaque_mask});
  // Each header drawn with its mask, hidden pixels keeping the background,
  // and without it, where they show as the black they are stored as.
  struct MaskedCall {
    const char* row;
    const Picture& picture;
    const uint16_t* rgb565;  // drawRGBBitmap on GFXcanvas16, or
    const uint8_t* gray8;    // drawGrayscaleBitmap on GFXcanvas8
    const uint8_t* mask;     // nullptr: the call without the mask
    int16_t width, height;
  };
  const MaskedCall calls[] = {
      {"adafruit-gfx --alpha rgb565 drawRGBBitmap(x, y, NAME, NAME_mask, w, h) on GFXcanvas16", alpha,
       a_rgb565_alpha, nullptr, a_rgb565_alpha_mask, a_rgb565_alpha_WIDTH, a_rgb565_alpha_HEIGHT},
      {"adafruit-gfx --alpha gray8 drawGrayscaleBitmap(x, y, NAME, NAME_mask, w, h) on GFXcanvas8", alpha, nullptr,
       a_gray8_alpha, a_gray8_alpha_mask, a_gray8_alpha_WIDTH, a_gray8_alpha_HEIGHT},
      {"adafruit-gfx --transparent FF00FF rgb565 drawRGBBitmap(x, y, NAME, NAME_mask, w, h) on GFXcanvas16", sprite,
       a_rgb565_key, nullptr, a_rgb565_key_mask, a_rgb565_key_WIDTH, a_rgb565_key_HEIGHT},
      {"adafruit-gfx --transparent FF00FF gray8 drawGrayscaleBitmap(x, y, NAME, NAME_mask, w, h) on GFXcanvas8",
       sprite, nullptr, a_gray8_key, a_gray8_key_mask, a_gray8_key_WIDTH, a_gray8_key_HEIGHT},
      {"adafruit-gfx --alpha rgb565 of an opaque BMP drawRGBBitmap(x, y, NAME, NAME_mask, w, h): all drawn", opaque,
       a_rgb565_opaque, nullptr, a_rgb565_opaque_mask, a_rgb565_opaque_WIDTH, a_rgb565_opaque_HEIGHT},
      {"adafruit-gfx --alpha rgb565 drawRGBBitmap without the mask (hidden pixels black)", alpha, a_rgb565_alpha,
       nullptr, nullptr, a_rgb565_alpha_WIDTH, a_rgb565_alpha_HEIGHT},
      {"adafruit-gfx --alpha gray8 drawGrayscaleBitmap without the mask (hidden pixels black)", alpha, nullptr,
       a_gray8_alpha, nullptr, a_gray8_alpha_WIDTH, a_gray8_alpha_HEIGHT},
      {"adafruit-gfx --transparent FF00FF rgb565 drawRGBBitmap without the mask (hidden pixels black)", sprite,
       a_rgb565_key, nullptr, nullptr, a_rgb565_key_WIDTH, a_rgb565_key_HEIGHT},
      {"adafruit-gfx --transparent FF00FF gray8 drawGrayscaleBitmap without the mask (hidden pixels black)", sprite,
       nullptr, a_gray8_key, nullptr, a_gray8_key_WIDTH, a_gray8_key_HEIGHT},
  };
  for (const MaskedCall& call : calls) {
    const Picture& p = call.picture;
    auto model = call.rgb565 ? gfx_test::rgb565 : gfx_test::grey;
    const Background background(W, H, x, y, p, call.rgb565 ? pattern16 : pattern8, model, call.rgb565 ? 0xFFFF : 0xFF);
    auto inside = [&](Rgb c, int i, int j) {
      if (gfx_test::visible(p.alpha(i - x, j - y))) return model(c);
      return call.mask ? background(i, j) : 0u;
    };
    auto check = [&](auto& canvas) {
      auto got = [&](int i, int j) {
        return static_cast<unsigned>(canvas.getPixel(static_cast<int16_t>(i), static_cast<int16_t>(j)));
      };
      compare(call.row, W, H, x, y, p, got, inside, background);
    };
    // The call with the mask, or without it.
    auto draw = [&](auto& canvas, auto withMask, auto without) {
      fill(canvas, background);
      call.mask ? withMask(canvas) : without(canvas);
      check(canvas);
    };
    if (call.rgb565) {
      GFXcanvas16 canvas(W, H);
      draw(
          canvas, [&](GFXcanvas16& c) { c.drawRGBBitmap(x, y, call.rgb565, call.mask, call.width, call.height); },
          [&](GFXcanvas16& c) { c.drawRGBBitmap(x, y, call.rgb565, call.width, call.height); });
    } else {
      GFXcanvas8 canvas(W, H);
      draw(
          canvas, [&](GFXcanvas8& c) { c.drawGrayscaleBitmap(x, y, call.gray8, call.mask, call.width, call.height); },
          [&](GFXcanvas8& c) { c.drawGrayscaleBitmap(x, y, call.gray8, call.width, call.height); });
    }
  }
}
#endif

#ifdef SSD1306
void ssd1306(const Picture& p, const Picture& logo) {
  checkSize("s_mono", s_mono_WIDTH, s_mono_HEIGHT, p);
  checkSize("s_pages", s_pages_WIDTH, s_pages_HEIGHT, logo);
  checkStoredOnce("ssd1306", {s_mono, s_pages});
  Adafruit_SSD1306 display(128, 64, &Wire, -1);
  if (!display.begin(SSD1306_SWITCHCAPVCC, 0x3C)) {
    std::printf("FAIL: Adafruit_SSD1306::begin failed\n");
    ++failures;
    return;
  }
  auto pixel = [&](int i, int j) {
    return static_cast<unsigned>(display.getPixel(static_cast<int16_t>(i), static_cast<int16_t>(j)));
  };
  {
    constexpr int16_t x = 13, y = 21;  // across two pages, not on a byte
    fill(display, pattern1);
    display.drawBitmap(x, y, s_mono, s_mono_WIDTH, s_mono_HEIGHT, SSD1306_WHITE);
    compare("ssd1306 mono drawBitmap(SSD1306_WHITE) on 128x64", 128, 64, x, y, p, pixel,
            [](Rgb c, int i, int j) { return gfx_test::lit(c) ? 1u : pattern1(i, j); }, pattern1);
  }
  {
    static_assert(sizeof s_pages == 128 * 64 / 8, "a full screen of pages");
    fill(display, pattern1);
    memcpy(display.getBuffer(), s_pages, sizeof s_pages);
    compare("ssd1306 mono-pages memcpy into getBuffer() (128x64)", 128, 64, 0, 0, logo, pixel,
            [](Rgb c, int, int) { return gfx_test::lit(c) ? 1u : 0u; }, pattern1);
  }
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: draw PICTURE LOGO (ADAFRUIT_GFX_ALPHA: ALPHA SPRITE)\n", stderr);
    return 64;
  }
  const Picture picture = gfx_test::parsePicture(argv[1]);
  const Picture logo = gfx_test::parsePicture(argv[2]);
#ifdef ADAFRUIT_GFX
  adafruitGfx(picture);
#endif
#ifdef ADAFRUIT_GFX_ALPHA
  adafruitGfxAlpha(picture, logo);
#endif
#ifdef SSD1306
  ssd1306(picture, logo);
#endif
  (void)logo;
  return failures == 0 ? 0 : 1;
}
