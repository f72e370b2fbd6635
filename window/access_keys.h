// The window has no access keys: Alt with a letter, which would choose one,
// does nothing in its fields instead of typing the letter.
#pragma once

#include <QKeyEvent>

// Whether `event` is Alt with a printable character. AltGr is not Alt here
// (X11 reports it as a group switch; elsewhere it is Ctrl+Alt), so the
// characters it types still arrive.
inline bool isAccessKey(const QKeyEvent* event) {
  const Qt::KeyboardModifiers modifiers = event->modifiers();
  return (modifiers & Qt::AltModifier) && !(modifiers & Qt::ControlModifier) && !event->text().isEmpty() &&
         event->text().front().isPrint();
}
