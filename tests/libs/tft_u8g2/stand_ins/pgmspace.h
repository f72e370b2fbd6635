// The pgm_read_* of a processor whose flash is read like RAM (as the ESP32's
// and the RP2040's cores define them).
#ifndef BMP565_STAND_IN_PGMSPACE_H
#define BMP565_STAND_IN_PGMSPACE_H

#include <stdint.h>
#include <string.h>

#ifndef PROGMEM
#define PROGMEM
#endif
#define PSTR(s) (s)
#define pgm_read_byte(addr) (*(const uint8_t*)(addr))
#define pgm_read_word(addr) (*(const uint16_t*)(addr))
#define pgm_read_dword(addr) (*(const uint32_t*)(addr))
#define pgm_read_float(addr) (*(const float*)(addr))
#define pgm_read_ptr(addr) (*(void* const*)(addr))
#define memcpy_P memcpy

#endif
