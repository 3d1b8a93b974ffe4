#pragma once
// Finds a window's control by its objectName in a Qt Test case.

#include <QString>
#include <QWidget>
#include <QtGlobal>

namespace ostrel::testing {

// The child `name` of `parent`; ends the test run when there is none, so a
// caller need not check the result again.
template <typename T>
T* Child(QWidget* parent, const QString& name) {
    T* child = parent->findChild<T*>(name);
    if (child == nullptr)
        qFatal("no control %s", qPrintable(name));
    return child;
}

}  // namespace ostrel::testing
