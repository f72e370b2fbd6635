// TFT_eSPI.h includes its button class from here; the pinned archive leaves
// it out and nothing here draws buttons.
