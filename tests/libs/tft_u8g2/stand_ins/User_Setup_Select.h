// Our setup for TFT_eSPI on the PC, in place of the library's
// User_Setup_Select.h: the generic processor file (no ESP32, ESP8266, STM32
// or RP2040 is defined), 4-wire SPI with chip select and data/command pins,
// and an ST7789 240x320 panel. TFT_eSPI's own TFT_Drivers/ folder is not in
// the pinned archive, so the few ST7789 command codes it uses are here, and
// TFT_Drivers/ST7789_*.h hold the short init and rotation of our own.
#ifndef BMP565_STAND_IN_USER_SETUP_SELECT_H
#define BMP565_STAND_IN_USER_SETUP_SELECT_H

#define USER_SETUP_LOADED
#define USER_SETUP_INFO "bmp565 tests: generic processor, ST7789 240x320"
#define DISABLE_ALL_LIBRARY_WARNINGS

#define ST7789_DRIVER
#define TFT_DRIVER 0x7789
#define TFT_WIDTH 240
#define TFT_HEIGHT 320

#define TFT_CS 10
#define TFT_DC 9
#define TFT_RST 8
#define SPI_FREQUENCY 40000000
#define SPI_READ_FREQUENCY 20000000

// ST7789 commands (the datasheet's names)
#define TFT_NOP 0x00
#define TFT_SWRST 0x01
#define TFT_SLPOUT 0x11
#define TFT_INVOFF 0x20
#define TFT_INVON 0x21
#define TFT_DISPOFF 0x28
#define TFT_DISPON 0x29
#define TFT_CASET 0x2A
#define TFT_PASET 0x2B
#define TFT_RAMWR 0x2C
#define TFT_RAMRD 0x2E
#define TFT_MADCTL 0x36
#define TFT_COLMOD 0x3A

#define TFT_MAD_MY 0x80
#define TFT_MAD_MX 0x40
#define TFT_MAD_MV 0x20
#define TFT_MAD_ML 0x10
#define TFT_MAD_RGB 0x00
#define TFT_MAD_BGR 0x08
#define TFT_MAD_COLOR_ORDER TFT_MAD_RGB

#define TFT_INIT_DELAY 0x80

#endif
