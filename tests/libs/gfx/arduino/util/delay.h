// Stand-in for avr-libc's util/delay.h, which Adafruit_SSD1306.cpp includes
// on every processor it does not know: nothing of it is used.
