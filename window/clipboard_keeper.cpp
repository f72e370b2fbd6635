#include "clipboard_keeper.h"

// Qt's headers before Xlib's, whose macros (Bool, Status) clash with them.
#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <algorithm>
#include <cstring>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// How long the closing program waits for its keeper to own the clipboard.
constexpr int kHandOverTimeoutMs = 3000;

// The keeper's side: owns CLIPBOARD on a window of its own connection and
// answers every request for the text, large ones in pieces (INCR), until
// another program takes the clipboard.
class Keeper {
 public:
  Keeper(Display* display, const QByteArray& text) : display_(display), text_(text) {
    auto atom = [&](const char* name) { return XInternAtom(display_, name, False); };
    clipboard_ = atom("CLIPBOARD");
    targets_ = atom("TARGETS");
    incr_ = atom("INCR");
    utf8_ = atom("UTF8_STRING");
    textTargets_ = {utf8_, XA_STRING, atom("TEXT"), atom("text/plain"), atom("text/plain;charset=utf-8")};
    // The largest piece a property change carries, with room for the request.
    piece_ = std::max<long>(4096, XExtendedMaxRequestSize(display_) > 0 ? XExtendedMaxRequestSize(display_)
                                                                        : XMaxRequestSize(display_)) * 4 - 1024;
    piece_ = std::min<long>(piece_, 1 << 20);
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display_, window_, PropertyChangeMask);
  }

  // Takes the clipboard at the server's present time.
  bool own() {
    XChangeProperty(display_, window_, XA_WM_NAME, XA_STRING, 8, PropModeReplace, nullptr, 0);
    XEvent event;
    XWindowEvent(display_, window_, PropertyChangeMask, &event);
    XSetSelectionOwner(display_, clipboard_, window_, event.xproperty.time);
    since_ = event.xproperty.time;
    return XGetSelectionOwner(display_, clipboard_) == window_;
  }

  // Serves until the clipboard is taken or the X server ends.
  void serve() {
    for (;;) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == SelectionClear && event.xselectionclear.selection == clipboard_) return;
      if (event.type == SelectionRequest) answer(event.xselectionrequest);
      if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) nextPiece(event.xproperty);
    }
  }

 private:
  struct Transfer {
    Window requestor;
    Atom property;
    Atom type;
    long sent;
  };

  void answer(const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = request.property != None ? request.property : request.target;  // obsolete clients
    const bool textTarget = std::find(textTargets_.begin(), textTargets_.end(), request.target) != textTargets_.end();
    if (request.selection != clipboard_ || (request.time != CurrentTime && request.time < since_)) {
      reply.property = None;
    } else if (request.target == targets_) {
      std::vector<Atom> offered{targets_};
      offered.insert(offered.end(), textTargets_.begin(), textTargets_.end());
      XChangeProperty(display_, request.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered.data()), static_cast<int>(offered.size()));
    } else if (textTarget && text_.size() <= piece_) {
      XChangeProperty(display_, request.requestor, reply.property, request.target == XA_STRING ? XA_STRING : utf8_,
                      8, PropModeReplace, reinterpret_cast<const unsigned char*>(text_.constData()),
                      static_cast<int>(text_.size()));
    } else if (textTarget) {
      // Too large for one property: announced as INCR, then sent a piece
      // each time the requestor deletes the property it has read.
      XSelectInput(display_, request.requestor, PropertyChangeMask);
      const long size = static_cast<long>(text_.size());
      XChangeProperty(display_, request.requestor, reply.property, incr_, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&size), 1);
      transfers_.push_back({request.requestor, reply.property, request.target == XA_STRING ? XA_STRING : utf8_, 0});
    } else {
      reply.property = None;
    }
    XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(display_);
  }

  void nextPiece(const XPropertyEvent& deleted) {
    for (auto it = transfers_.begin(); it != transfers_.end(); ++it) {
      if (it->requestor != deleted.window || it->property != deleted.atom) continue;
      const long size = std::min<long>(piece_, static_cast<long>(text_.size()) - it->sent);
      XChangeProperty(display_, it->requestor, it->property, it->type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(text_.constData() + it->sent), static_cast<int>(size));
      it->sent += size;
      if (size == 0) transfers_.erase(it);  // the empty piece ends the transfer
      XFlush(display_);
      return;
    }
  }

  Display* display_;
  const QByteArray& text_;
  Window window_;
  Atom clipboard_, targets_, incr_, utf8_;
  std::vector<Atom> textTargets_;
  long piece_;
  Time since_ = CurrentTime;
  std::vector<Transfer> transfers_;
};

// An X server error (a requestor that went away) is not the keeper's end.
int ignoreError(Display*, XErrorEvent*) { return 0; }

// The X server has gone (the session ended): so does the keeper, at once.
// Xlib's own handler would call exit(), which runs the handlers the program
// registered with atexit before the fork (Qt's among them), and those wait
// for threads that the forked copy does not have: it would hang for ever,
// holding the text.
int serverGone(Display*) { ::_exit(0); }

[[noreturn]] void runKeeper(const QByteArray& text, int ready) {
  ::setsid();
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
  // Nothing of the program's but the text and the ready pipe: no file or
  // connection stays open because the keeper runs on.
  for (int fd = 3; fd < 1024; ++fd)
    if (fd != ready) ::close(fd);
  XSetErrorHandler(ignoreError);
  XSetIOErrorHandler(serverGone);
  Display* display = XOpenDisplay(nullptr);
  if (!display) ::_exit(1);
  Keeper keeper(display, text);
  const bool owned = keeper.own();
  const char answer = owned ? '1' : '0';
  (void)!::write(ready, &answer, 1);
  ::close(ready);
  if (owned) keeper.serve();
  ::_exit(0);
}

bool clipboardManagerRuns() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const bool runs = XGetSelectionOwner(display, XInternAtom(display, "CLIPBOARD_MANAGER", False)) != None;
  XCloseDisplay(display);
  return runs;
}

}  // namespace

void keepClipboardAfterExit() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (QGuiApplication::platformName() != QLatin1String("xcb") || !clipboard->ownsClipboard()) return;
  if (clipboardManagerRuns()) return;  // Qt hands the text to it as the application ends
  const QMimeData* mime = clipboard->mimeData();
  if (!mime || !mime->hasFormat(QStringLiteral("text/plain"))) return;
  const QByteArray text = mime->data(QStringLiteral("text/plain"));
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
  // Forked twice, so that the keeper belongs to no one once the program
  // has ended.
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    if (::fork() == 0) runKeeper(text, pipeFds[1]);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  if (child > 0) {
    ::waitpid(child, nullptr, 0);
    pollfd ready{pipeFds[0], POLLIN, 0};
    char answer = 0;
    if (::poll(&ready, 1, kHandOverTimeoutMs) == 1) (void)!::read(pipeFds[0], &answer, 1);
  }
  ::close(pipeFds[0]);
}
