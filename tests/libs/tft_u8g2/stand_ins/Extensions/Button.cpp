// TFT_eSPI.cpp includes its button class from here; the pinned archive
// leaves it out and nothing here draws buttons.
