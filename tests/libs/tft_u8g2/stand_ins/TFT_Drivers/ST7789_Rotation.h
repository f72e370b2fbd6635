// Included by TFT_eSPI::setRotation() inside its body. Only rotation 0 is
// modelled by the panel of panel.h; the others are set as the library's own
// file sets them, and the panel reports them as not modelled.
{
  rotation = m % 4;
  writecommand(TFT_MADCTL);
  switch (rotation) {
    case 0:
      writedata(TFT_MAD_COLOR_ORDER);
      _width = _init_width;
      _height = _init_height;
      break;
    case 1:
      writedata(TFT_MAD_MX | TFT_MAD_MV | TFT_MAD_COLOR_ORDER);
      _width = _init_height;
      _height = _init_width;
      break;
    case 2:
      writedata(TFT_MAD_MX | TFT_MAD_MY | TFT_MAD_COLOR_ORDER);
      _width = _init_width;
      _height = _init_height;
      break;
    default:
      writedata(TFT_MAD_MV | TFT_MAD_MY | TFT_MAD_COLOR_ORDER);
      _width = _init_height;
      _height = _init_width;
      break;
  }
}
