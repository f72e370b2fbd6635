// The buses the stand-ins declare.
#include "SPI.h"
#include "Wire.h"

TwoWire Wire;
SPIClass SPI;
