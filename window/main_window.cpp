#include "main_window.h"

#include <malloc.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QScrollBar>
#include <QStringList>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QTranslator>
#include <algorithm>
#include <exception>
#include <map>

#include "access_keys.h"
#include "convert_job.h"
#include "form_layout.h"

namespace {

// How often the window looks at a running Convert command, and after how
// long it starts showing how far the command is.
constexpr int kFollowIntervalMs = 20;
constexpr qint64 kShowProgressAfterMs = 500;

constexpr int kFontPixels = 11;

QFont dialogFont() {
  // Fixed-size controls need a font of the designed size; where the named
  // font is missing, a metric stand-in with Cyrillic takes its place.
  QFont::insertSubstitutions("MS Sans Serif", {"Liberation Sans", "DejaVu Sans"});
  QFont font("MS Sans Serif");
  font.setPixelSize(kFontPixels);
  return font;
}

QFont memoFont() {
  QFont::insertSubstitutions("Courier New", {"Liberation Mono", "DejaVu Sans Mono"});
  QFont font("Courier New");
  font.setStyleHint(QFont::TypeWriter);
  font.setPixelSize(kFontPixels);
  return font;
}

// Key auto-repeat never presses a button again, nor the OK of a message
// box that a held key opened. Qt marks a repeated press as such only when it
// finds the repeat's release and press together; when a message box opens
// or closes between them they reach different windows and the press looks
// new. The X server gives a repeat's release and press the same time, so a
// press at the very time of the same key's release is taken as a repeat too.
class KeyRepeatGuard : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* target, QEvent* event) override {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (event->type() == QEvent::KeyRelease) {
      if (!key->isAutoRepeat() || key->timestamp() != 0) {
        releasedKey_ = key->key();
        releasedAt_ = key->timestamp();
      }
      return false;
    }
    const bool repeat = key->isAutoRepeat() ||
                        (key->timestamp() != 0 && key->key() == releasedKey_ && key->timestamp() == releasedAt_);
    const bool presses = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
                         key->key() == Qt::Key_Space || key->key() == Qt::Key_Select;
    return repeat && presses && (qobject_cast<QAbstractButton*>(target) || qobject_cast<QDialog*>(target));
  }

 private:
  int releasedKey_ = 0;
  quint64 releasedAt_ = 0;
};

// Qt's own words that its Russian translation leaves in English: the type
// of a folder (and of the file system's root) in the file dialog.
class MissingRussian : public QTranslator {
 public:
  using QTranslator::QTranslator;
  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* source, const char*, int) const override {
    if (qstrcmp(context, "QAbstractFileIconProvider") != 0) return {};
    if (qstrcmp(source, "Folder") == 0) return QStringLiteral("Папка");
    if (qstrcmp(source, "Drive") == 0) return QStringLiteral("Диск");
    return {};
  }
};

// The file dialog's sizes and dates as the window's language writes them:
// Qt's file model writes them in the system's language, whatever the
// program's own.
class FilesInWindowLanguage : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;
  QVariant data(const QModelIndex& index, int role) const override {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (role != Qt::DisplayRole || !files || (index.column() != 1 && index.column() != 3))
      return QIdentityProxyModel::data(index, role);
    const QModelIndex file = mapToSource(index);
    if (index.column() == 3) return QLocale().toString(files->lastModified(file), QLocale::ShortFormat);
    if (files->isDir(file)) return QString();
    return QLocale().formattedDataSize(files->size(file));
  }
};

}  // namespace

bool useWindowLanguage() {
  const QLocale russian(QLocale::Russian, QLocale::Russia);
  QLocale::setDefault(russian);
  const bool installed = installToolkitTranslations(russian);
  if (installed) QCoreApplication::installTranslator(new MissingRussian(QCoreApplication::instance()));
  return installed;
}

bool installToolkitTranslations(const QLocale& language) {
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (!translator->load(language, "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return false;
  }
  return true;
}

void TEdit::keyPressEvent(QKeyEvent* event) {
  if (isAccessKey(event)) {
    event->ignore();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void TButton::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    // A held key presses the button once, as a held Space does.
    if (!event->isAutoRepeat()) click();
    return;
  }
  QPushButton::keyPressEvent(event);
}

QString TOpenDialog::toQtFilter(const QString& filter) {
  const QStringList parts = filter.split('|');
  QStringList entries;
  for (qsizetype i = 0; i < parts.size(); i += 2) {
    if (i + 1 < parts.size()) {
      entries << parts[i] + " (" + QString(parts[i + 1]).replace(';', ' ') + ")";
    } else if (!entries.isEmpty()) {
      entries.last().insert(entries.last().size() - 1, " " + parts[i]);
    } else {
      entries << parts[i];
    }
  }
  return entries.join(";;");
}

QString TOpenDialog::toShownFilter(const QString& filter) {
  // The program's filter names its entries in English; the dialog shows
  // them in the window's language.
  static const std::pair<const char*, const char*> kNames[] = {{"Images", "Изображения"}};
  QStringList parts = filter.split('|');
  for (qsizetype i = 0; i < parts.size(); i += 2)
    for (const auto& [english, russian] : kNames)
      if (parts[i] == QLatin1String(english)) parts[i] = QString::fromUtf8(russian);
  return toQtFilter(parts.join('|'));
}

bool TOpenDialog::showFileDialog(TOpenDialog& dialog, QWidget* owner) {
  QFileDialog chooser(owner);
  // Qt's own dialog, not the desktop's: it speaks the window's language,
  // where the desktop's would follow the system's.
  chooser.setOption(QFileDialog::DontUseNativeDialog);
  chooser.setProxyModel(new FilesInWindowLanguage(&chooser));
  chooser.setAcceptMode(QFileDialog::AcceptOpen);
  // A typed name need not exist; Convert reports nothing for it later.
  chooser.setFileMode(QFileDialog::AnyFile);
  chooser.setNameFilter(toShownFilter(dialog.Filter));
  if (!dialog.FileName.isEmpty()) chooser.selectFile(dialog.FileName);
  if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return false;
  dialog.FileName = chooser.selectedFiles().constFirst();
  return true;
}

TForm1::TForm1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName("Form1");
  setWindowTitle(form_layout::kCaption);
  setFixedSize(form_layout::kClientWidth, form_layout::kClientHeight);
  setFont(dialogFont());
  QPalette colours = palette();
  colours.setColor(QPalette::Window, colours.color(QPalette::Button));
  setPalette(colours);
  setAutoFillBackground(true);
  // The layout was drawn for classic dialog controls: group box captions sit
  // on the frame line, and the children's places assume that.
  if (QStyle* classic = QStyleFactory::create("Windows")) {
    classic->setParent(this);
    setStyle(classic);
  }

  std::map<std::string_view, QWidget*> made;
  for (const auto& row : form_layout::kControls) {
    QWidget* owner = row.parent ? made.at(row.parent) : this;
    QWidget* control = nullptr;
    const QString caption = QString::fromUtf8(row.caption);
    switch (row.kind) {
      case form_layout::Kind::Label: control = new QLabel(caption, owner); break;
      case form_layout::Kind::GroupBox: control = new QGroupBox(caption, owner); break;
      case form_layout::Kind::Edit: control = new TEdit(caption, owner); break;
      case form_layout::Kind::Button: {
        auto* button = new TButton(caption, owner);
        button->setAutoDefault(false);
        button->setDefault(false);
        control = button;
        break;
      }
      case form_layout::Kind::Memo: {
        auto* memo = new ArrayTextArea(owner);
        memo->setFont(memoFont());
        control = memo;
        break;
      }
    }
    control->setObjectName(row.name);
    control->setGeometry(row.left, row.top, row.width, row.height);
    control->setStyle(style());
    // A label takes the width of its text, as the design's own did: the
    // stand-in font may be a little wider than the one it was drawn with.
    if (row.kind == form_layout::Kind::Label)
      control->resize(std::max(row.width, control->sizeHint().width()), row.height);
    made[row.name] = control;
  }
  GroupBox1 = static_cast<QGroupBox*>(made.at("GroupBox1"));
  Label1 = static_cast<QLabel*>(made.at("Label1"));
  Edit1 = static_cast<TEdit*>(made.at("Edit1"));
  Button1 = static_cast<TButton*>(made.at("Button1"));
  Button3 = static_cast<TButton*>(made.at("Button3"));
  OpenDialog1 = new TOpenDialog(this);
  GroupBox2 = static_cast<QGroupBox*>(made.at("GroupBox2"));
  Label3 = static_cast<QLabel*>(made.at("Label3"));
  Memo1 = static_cast<ArrayTextArea*>(made.at("Memo1"));
  Button2 = static_cast<TButton*>(made.at("Button2"));
  Label2 = static_cast<QLabel*>(made.at("Label2"));
  Button4 = static_cast<TButton*>(made.at("Button4"));

  // Screen readers name the path field by its label, not by the group box
  // around it, and the text area by the box it lies in.
  Label1->setBuddy(Edit1);
  Memo1->setAccessibleName(GroupBox2->title());

  for (std::size_t i = 1; i < std::size(form_layout::kTabOrder); ++i)
    setTabOrder(made.at(form_layout::kTabOrder[i - 1]), made.at(form_layout::kTabOrder[i]));

  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
  connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);

  jobTimer_ = new QTimer(this);
  jobTimer_->setInterval(kFollowIntervalMs);
  connect(jobTimer_, &QTimer::timeout, this, &TForm1::followJob);
  qApp->installEventFilter(new KeyRepeatGuard(this));
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { showControl(now); });
  setWindowIcon(QIcon(QStringLiteral(":/bmp565/bmp565.svg")));
}

void TForm1::fitInto(QSize available) {
  const QSize design(form_layout::kClientWidth, form_layout::kClientHeight);
  if (available.width() >= design.width() && available.height() >= design.height()) {
    setFixedSize(design);
  } else {
    // Small enough to fit, no larger than designed, and resizable between.
    setMinimumSize(std::min(design.width(), 200), std::min(design.height(), 150));
    setMaximumSize(design);
    resize(design.boundedTo(available));
  }
  scrollControls();
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (fitted_ || !screen()) return;
  fitted_ = true;
  // The frame the window manager adds, where it is known yet; else room for
  // a title bar and borders.
  const QSize frame = frameGeometry().size() - geometry().size();
  const QSize margins = frame.isEmpty() ? QSize(16, 48) : frame;
  fitInto(screen()->availableGeometry().size() - margins);
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  scrollControls();
}

void TForm1::showControl(QWidget* control) {
  if (!across_ || !control || !isAncestorOf(control)) return;
  const QRect place(control->mapTo(this, QPoint(0, 0)), control->size());
  const QSize shown(down_->isVisible() ? down_->x() : width(), across_->isVisible() ? across_->y() : height());
  auto bring = [](QScrollBar* bar, int from, int to, int room) {
    if (!bar->isVisible()) return;
    if (to > room) bar->setValue(bar->value() + std::min(to - room, from));
    else if (from < 0) bar->setValue(bar->value() + from);
  };
  bring(across_, place.left(), place.right() + 1, shown.width());
  bring(down_, place.top(), place.bottom() + 1, shown.height());
}

void TForm1::scrollControls() {
  if (!across_) {
    across_ = new QScrollBar(Qt::Horizontal, this);
    down_ = new QScrollBar(Qt::Vertical, this);
    for (QScrollBar* bar : {across_, down_}) {
      bar->setObjectName(bar == across_ ? "FormScrollAcross" : "FormScrollDown");
      bar->setFocusPolicy(Qt::NoFocus);
      bar->hide();
      connect(bar, &QScrollBar::valueChanged, this, &TForm1::scrollControls);
    }
  }
  const int thickness = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  const QSize design(form_layout::kClientWidth, form_layout::kClientHeight);
  // Each bar takes room from the other direction, so look twice.
  bool wide = width() < design.width();
  bool high = height() < design.height();
  wide = wide || (high && width() - thickness < design.width());
  high = high || (wide && height() - thickness < design.height());
  const QSize shown(width() - (high ? thickness : 0), height() - (wide ? thickness : 0));
  across_->setVisible(wide);
  down_->setVisible(high);
  across_->setGeometry(0, shown.height(), shown.width(), thickness);
  down_->setGeometry(shown.width(), 0, thickness, shown.height());
  across_->setRange(0, std::max(0, design.width() - shown.width()));
  down_->setRange(0, std::max(0, design.height() - shown.height()));
  across_->setPageStep(shown.width());
  down_->setPageStep(shown.height());
  const QPoint offset(wide ? across_->value() : 0, high ? down_->value() : 0);
  for (const auto& row : form_layout::kControls) {
    if (row.parent) continue;
    if (auto* control = findChild<QWidget*>(row.name, Qt::FindDirectChildrenOnly))
      control->move(QPoint(row.left, row.top) - offset);
  }
  across_->raise();
  down_->raise();
}

TForm1::~TForm1() {
  dropJob();
  delete OpenDialog1;
}

void TForm1::Button1Click() {
  OpenDialog1->Filter = form_layout::kOpenFilter;
  if (OpenDialog1->Execute()) Edit1->setText(OpenDialog1->FileName);
}

void TForm1::Button3Click() {
  // A new Convert takes the place of one still running.
  dropJob();
  job_ = ConvertJob::start(pathText());
  sinceStart_.start();
  textCleared_ = false;
  if (!busy_) QGuiApplication::setOverrideCursor(Qt::BusyCursor);
  busy_ = true;
  jobTimer_->start();
}

void TForm1::Button4Click() { Memo1->copy(); }

void TForm1::Button2Click() { Memo1->selectAll(); }

std::string TForm1::pathText() const { return QFile::encodeName(Edit1->text()).toStdString(); }

void TForm1::followJob() {
  if (!job_) return;
  const ConvertJob::Stage stage = job_->stage();
  // The command clears the text area once it knows the picture converts;
  // one that shows a message or cannot read the file leaves it alone.
  const bool cleared = stage == ConvertJob::Stage::Filling ||
                       (stage == ConvertJob::Stage::Finished && job_->cleared());
  if (cleared && !textCleared_) {
    textCleared_ = true;
    lockText();
    Memo1->clear();
#ifdef __GLIBC__
    // The old text's block goes back to the system at once, before the new
    // one is filled.
    malloc_trim(0);
#endif
  }
  if (stage == ConvertJob::Stage::Finished) return finishJob();
  if (sinceStart_.elapsed() < kShowProgressAfterMs) return;
  // How far the command is, in the title: the window's controls keep their
  // places.
  const std::uint64_t total = job_->totalBytes();
  const QString progress = total == 0 ? QStringLiteral("чтение файла…")
                                      : QString("%1%").arg(job_->madeBytes() * 100 / total);
  setWindowTitle(QString::fromUtf8(form_layout::kCaption) + QStringLiteral(" — ") + progress);
}

void TForm1::finishJob() {
  const std::shared_ptr<ConvertJob> job = std::move(job_);
  jobTimer_->stop();
  setWindowTitle(form_layout::kCaption);
  if (busy_) QGuiApplication::restoreOverrideCursor();
  busy_ = false;
  // Whatever the command appended before it ended, finished or not, goes
  // into the text area.
  if (job->cleared()) Memo1->setText(job->takeText(), job->takeIndex());
  if (textCleared_) unlockText();
  if (!job->message().empty()) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("bmp565"), QString::fromStdString(job->message()),
                    QMessageBox::Ok, this);
    // The button carries its text only, whatever icons the desktop's style
    // would give it.
    if (QAbstractButton* ok = box.button(QMessageBox::Ok)) ok->setIcon(QIcon());
    box.exec();
  }
}

void TForm1::dropJob() {
  if (!job_) return;
  job_->cancel();
  job_.reset();
  jobTimer_->stop();
  setWindowTitle(form_layout::kCaption);
  if (busy_) QGuiApplication::restoreOverrideCursor();
  busy_ = false;
  if (textCleared_) unlockText();
  textCleared_ = false;
}

void TForm1::lockText() {
  QWidget* focused = focusWidget();
  for (QWidget* control : std::initializer_list<QWidget*>{Memo1, Button2, Button4}) {
    // Taken away first, so that the focus does not wander on to the next
    // control as this one is disabled.
    if (control == focused) {
      focusBeforeFill_ = focused;
      focused->clearFocus();
    }
    control->setEnabled(false);
  }
}

void TForm1::unlockText() {
  for (QWidget* control : std::initializer_list<QWidget*>{Memo1, Button2, Button4}) control->setEnabled(true);
  if (focusBeforeFill_ && !focusWidget() && isVisible()) focusBeforeFill_->setFocus(Qt::OtherFocusReason);
  focusBeforeFill_ = nullptr;
}

void TForm1::closeEvent(QCloseEvent* event) {
  // The window closes at once, also during a conversion; the command is
  // left behind and the program ends without waiting for it.
  dropJob();
  QWidget::closeEvent(event);
}
