#pragma once
// A scratch current directory for a Qt Test case.

#include <QDir>
#include <QString>
#include <QTemporaryDir>

namespace ostrel::testing {

// A fresh temporary directory, the current directory for as long as this
// lives; the one before comes back when it goes.
class ScratchCurrentDir {
public:
    ScratchCurrentDir() : m_old(QDir::currentPath()) {
        m_valid = m_dir.isValid() && QDir::setCurrent(m_dir.path());
    }
    ~ScratchCurrentDir() { QDir::setCurrent(m_old); }
    ScratchCurrentDir(const ScratchCurrentDir&) = delete;
    ScratchCurrentDir& operator=(const ScratchCurrentDir&) = delete;

    bool isValid() const { return m_valid; }
    QString path() const { return m_dir.path(); }

private:
    QString m_old;
    QTemporaryDir m_dir;  // removed after the old directory is current again
    bool m_valid = false;
};

}  // namespace ostrel::testing
