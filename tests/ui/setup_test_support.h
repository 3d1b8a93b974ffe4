#pragma once
// What the setup window tests share besides the window tests' own support:
// the settings file in the current directory, read and written as bytes, and
// the setup windows on screen.

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QTest>

#include "tests/ui/test_support.h"
#include "ui/setup_window.h"

namespace ostrel::testing {

inline const QString kSettingsFile = QStringLiteral("ostrel.cfg");

inline void WriteFile(const QByteArray& bytes) {
    QFile file(kSettingsFile);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

inline QByteArray ReadFile() {
    QFile file(kSettingsFile);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The setup windows that are not hidden, in the order of the top-level list.
inline QList<SetUpWindow*> OpenSetUpWindows() {
    QList<SetUpWindow*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<SetUpWindow*>(widget);
        if (window != nullptr && !window->isHidden()) {
            windows << window;
        }
    }
    return windows;
}

}  // namespace ostrel::testing
