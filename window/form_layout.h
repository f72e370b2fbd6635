// The window's design: every control with its parent, place, size (pixels at
// 96 dpi, relative to the parent's client area) and caption, in the order the
// controls are created. The window is built from this table.
#pragma once

namespace form_layout {

inline constexpr const char* kCaption = "Конвертор для Nokia 1616 в 16bit на цвет";
inline constexpr int kClientWidth = 1051;
inline constexpr int kClientHeight = 603;

enum class Kind { Label, GroupBox, Edit, Button, Memo };

struct Control {
  const char* name;
  Kind kind;
  const char* parent;  // nullptr: the window itself
  int left, top, width, height;
  const char* caption;
};

inline constexpr Control kControls[] = {
    {"Label2", Kind::Label, nullptr, 962, 24, 67, 13, "bmp565 " BMP565_VERSION},
    {"GroupBox1", Kind::GroupBox, nullptr, 8, 8, 481, 65, "Конвертировать BMP в HEX"},
    {"Label1", Kind::Label, "GroupBox1", 8, 16, 188, 13, "Введите путь к BMP (ТОЛЬКО 24бит)"},
    {"Edit1", Kind::Edit, "GroupBox1", 8, 32, 289, 21, ""},
    {"Button1", Kind::Button, "GroupBox1", 303, 30, 33, 25, "..."},
    {"Button3", Kind::Button, "GroupBox1", 351, 30, 114, 25, "Конвертировать"},
    {"GroupBox2", Kind::GroupBox, nullptr, 8, 79, 1037, 516, "Конвертация JPEG в 16 bit HEX для Nokia 1616"},
    {"Label3", Kind::Label, "GroupBox2", 8, 16, 294, 13, "Формат цветов RR GG BB (3 байта) >> BGR 5-6-5(2 байта)"},
    {"Button2", Kind::Button, "GroupBox2", 696, 474, 101, 25, "Выбрать всё"},
    {"Button4", Kind::Button, "GroupBox2", 816, 474, 205, 25, "Скопировать в буфер обмена"},
    {"Memo1", Kind::Memo, nullptr, 16, 124, 1011, 423, ""},
};

// Keyboard focus order: the path field and its buttons, then the text area's
// buttons, then the text area.
inline constexpr const char* kTabOrder[] = {"Edit1", "Button1", "Button3", "Button2", "Button4", "Memo1"};

inline constexpr const char* kOpenFilter = "Images|*.bmp|*.BMP";

}  // namespace form_layout
