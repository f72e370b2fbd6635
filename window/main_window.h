// The program's one window: a path field with a browse button, the Convert
// button, and a text area with select-all and copy buttons.
#pragma once

#include <QElapsedTimer>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <string_view>

#include "picture_to_array.h"

class QGroupBox;
class QLabel;

// Qt's own texts (the file dialog, the message box's button, the text area's
// context menu) in the given language, from the translations installed with
// Qt. Returns false when there are none for it; Qt's English stays then.
bool installToolkitTranslations(const QLocale& language);

// The file-open dialog behind "...". Execute shows it modally; on a
// confirmed name it sets FileName and returns true. Tests replace `run` so
// that no real modal dialog opens.
class TOpenDialog {
 public:
  explicit TOpenDialog(QWidget* owner) : owner_(owner) {}

  QString Filter;  // "Description|pattern|..." pairs, as the program writes them
  QString FileName;

  using Runner = std::function<bool(TOpenDialog& dialog, QWidget* owner)>;
  Runner run = showFileDialog;

  bool Execute() { return run(*this, owner_); }

  // "Images|*.bmp|*.BMP" -> "Images (*.bmp *.BMP)": the toolkit wants one
  // entry per description with its patterns in brackets. A trailing pattern
  // without a description of its own joins the entry before it.
  static QString toQtFilter(const QString& filter);

 private:
  static bool showFileDialog(TOpenDialog& dialog, QWidget* owner);
  QWidget* owner_;
};

// The path field. There are no access keys, so Alt+letter types nothing.
class TEdit : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// A push button that Enter presses while it has the focus, as Space does,
// without being the window's default button.
class TButton : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// The text area. Tab and Shift+Tab move the focus on instead of typing, and
// Alt+letter types nothing. Copies plain text only: offering rich text as
// well makes copying and pasting a large array many times slower.
class TMemo : public QPlainTextEdit {
 public:
  explicit TMemo(QWidget* parent);

 protected:
  QMimeData* createMimeDataFromSelection() const override;
  void keyPressEvent(QKeyEvent* event) override;
};

class TForm1 : public QWidget, private bmp565::ConvertWindow {
 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  QGroupBox* GroupBox1;
  QLabel* Label1;
  TEdit* Edit1;
  TButton* Button1;
  TButton* Button3;
  TOpenDialog* OpenDialog1;
  QGroupBox* GroupBox2;
  QLabel* Label3;
  TMemo* Memo1;
  TButton* Button2;
  QLabel* Label2;
  TButton* Button4;

  void Button1Click();  // "...": choose a file
  void Button3Click();  // "Конвертировать": the Convert command
  void Button4Click();  // "Скопировать в буфер обмена"
  void Button2Click();  // "Выбрать всё"

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // The Convert command's window operations.
  std::string pathText() override;
  void clearText() override;
  void appendLine(std::string_view line) override;
  void showMessage(std::string_view text) override;

  // Lines reach the text area in chunks: appending them one at a time to
  // the document is a hundred times slower for a large picture.
  void flushLines();

  // While a long fill lets events through, the controls take no input, so
  // that no command starts inside another and no keystroke lands in the
  // half-filled text; the focus comes back where it was.
  void lockControls();
  void unlockControls();

  QString pendingLines_;
  QElapsedTimer sinceFlush_;
  QElapsedTimer sinceStart_;
  bool filling_ = false;
  bool locked_ = false;
  bool closeRequested_ = false;
  QPointer<QWidget> focusBeforeFill_;
};
