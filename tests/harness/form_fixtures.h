// What the settings dialog's offscreen tests share: finding a control by
// name, showing the form as the program does, and a mnemonic pressed as a
// user presses it.
#pragma once

#include <QAbstractButton>
#include <QTest>
#include <QWidget>
#include <algorithm>

namespace tovrin {

// The child control called `name`; a missing one ends the test program (a
// renamed control would otherwise read as a failure of the check using it).
template <typename T>
T* Child(const QWidget& form, const char* name) {
  T* child = form.findChild<T*>(QString::fromLatin1(name));
  if (!child) qFatal("no control %s", name);
  return child;
}

// Shows the form and waits until it is exposed, as the program does.
inline void Open(QWidget& form) {
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
}

// Presses Alt+`key` and waits until the button it reaches has finished its
// animated click (it stays down until the click is delivered).
inline void Mnemonic(QWidget& form, Qt::Key key) {
  QTest::keyClick(&form, key, Qt::AltModifier);
  const auto buttons = form.findChildren<QAbstractButton*>();
  QVERIFY(QTest::qWaitFor([&] {
    return std::none_of(buttons.begin(), buttons.end(),
                        [](QAbstractButton* button) { return button->isDown(); });
  }));
}

}  // namespace tovrin
