/* The firmware's own PROGMEM data, in a unit linked after the one that
 * includes the picture: PROGMEM data is laid out in link order, so a
 * picture placed like ordinary PROGMEM data would push this string up. */
#include <avr/pgmspace.h>

#include "end_string.h"

const char kEnd[] PROGMEM = "end: the firmware's own PROGMEM string";
