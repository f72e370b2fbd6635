/*
 * Declares the firmware's end string with C linkage, for C and C++ builds.
 */
#ifndef END_STRING_H
#define END_STRING_H
#ifdef __cplusplus
extern "C" {
#endif
/* Sits in PROGMEM, so it is read byte by byte with pgm_read_byte. */
extern const char kEnd[];
#ifdef __cplusplus
}
#endif
#endif
