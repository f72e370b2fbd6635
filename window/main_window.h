// The program's one window: a path field with a browse button, the Convert
// button, and a text area with select-all and copy buttons.
#pragma once

#include <QElapsedTimer>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "array_text_area.h"

class ConvertJob;
class QGroupBox;
class QLabel;
class QScrollBar;
class QTimer;

// Qt's own texts (the file dialog, the message box's button, the path
// field's context menu) in the given language, from the translations
// installed with Qt. Returns false when there are none for it; Qt's English
// stays then.
bool installToolkitTranslations(const QLocale& language);

// The window speaks Russian whatever the system's language: Qt's own texts
// and its locale. Returns false when Qt's Russian texts are not installed.
bool useWindowLanguage();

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
  // The same in the window's language: "Изображения (*.bmp *.BMP)".
  static QString toShownFilter(const QString& filter);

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

class TForm1 : public QWidget {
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
  ArrayTextArea* Memo1;
  TButton* Button2;
  QLabel* Label2;
  TButton* Button4;

  void Button1Click();  // "...": choose a file
  void Button3Click();  // "Конвертировать": the Convert command
  void Button4Click();  // "Скопировать в буфер обмена"
  void Button2Click();  // "Выбрать всё"

  // Whether a Convert command is still under way.
  bool converting() const { return job_ != nullptr; }

  // Where the window's fixed size does not fit the screen's free area (a
  // large scale factor on a small screen), it may shrink to fit, and scroll
  // bars move its controls into view; where it fits, it keeps its fixed
  // size. Done when the window is first shown; tests call it with the free
  // area (of the window's client, frame left out) they want.
  void fitInto(QSize available);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The path field's text as bytes for the file system.
  std::string pathText() const;

  // Looks at the running command: clears the text area once the command
  // has, shows how far it is in the title, and takes its text and message
  // when it has ended.
  void followJob();
  void finishJob();
  // Leaves the running command behind: it stops at its next line, or ends
  // with the program if its read never returns.
  void dropJob();

  // While the text is being made, the text area and its two buttons take no
  // input; the focus, if it was there, comes back afterwards.
  void lockText();
  void unlockText();

  // Places the window's own children for the scroll bars' values.
  void scrollControls();
  // Scrolls so that a control that takes the focus is in view.
  void showControl(QWidget* control);

  QScrollBar* across_ = nullptr;  // shown only while the window is narrower than its design
  QScrollBar* down_ = nullptr;    // and this while it is lower
  bool fitted_ = false;

  std::shared_ptr<ConvertJob> job_;
  QTimer* jobTimer_;
  QElapsedTimer sinceStart_;
  bool textCleared_ = false;
  bool busy_ = false;
  QPointer<QWidget> focusBeforeFill_;
};
