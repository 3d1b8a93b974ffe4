#include "ui/help_viewer.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBrowser>
#include <QUrl>

#include <string>
#include <utility>

#include "base/regular_file.h"
#include "base/runtime_error.h"
#include "ui/error_boundary.h"

namespace ostrel {

namespace {

// Far more than any help file needs; a larger one is refused unread.
constexpr std::size_t kHelpFileLimit = 16 * 1024 * 1024;

// The help file's bytes. Throws RuntimeError when it cannot be read or is not
// a regular file.
QByteArray ReadHelpFile(const QString& path) {
    return QByteArray::fromStdString(
        ReadRegularFile(QFile::encodeName(path).toStdString(), kHelpFileLimit));
}

// A text browser that reads local files only as regular files, so that a
// link to a FIFO shows nothing instead of freezing the program.
class HelpBrowser final : public QTextBrowser {
public:
    // The page for `url`, read already: the next load of it takes these bytes
    // instead of reading the file again.
    void SetReadPage(const QUrl& url, QByteArray bytes) {
        m_readUrl = url;
        m_readBytes = std::move(bytes);
    }

    QVariant loadResource(int type, const QUrl& name) override {
        const QUrl url = source().resolved(name);
        if (!url.isLocalFile())
            return QTextBrowser::loadResource(type, name);
        if (!m_readUrl.isEmpty() && url == m_readUrl) {
            m_readUrl.clear();
            return std::exchange(m_readBytes, {});
        }
        try {
            return ReadHelpFile(url.toLocalFile());
        } catch (const RuntimeError&) {
            return {};
        }
    }

private:
    QUrl m_readUrl;
    QByteArray m_readBytes;
};

// The widget whose help context F1 asks for: the focused one, or inside an
// open popup (a combo box's list) the popup's own focus.
QWidget* HelpTarget(QObject* watched) {
    if (QWidget* popup = QApplication::activePopupWidget())
        return popup->focusWidget() != nullptr ? popup->focusWidget() : popup;
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr && watched->isWidgetType())
        focus = static_cast<QWidget*>(watched);
    return focus;
}

// The control `widget` belongs to for help, walking out of popups to the
// control that opened them; a window ends the walk.
QWidget* ParentForHelp(QWidget* widget) {
    if (widget->isWindow() && widget->windowType() != Qt::Popup)
        return nullptr;
    return widget->parentWidget();
}

QTextBrowser* MakeViewer() {
    auto* viewer = new HelpBrowser;
    viewer->setObjectName(QStringLiteral("helpViewer"));
    viewer->setWindowTitle(QStringLiteral("Ostrel Help"));
    viewer->setOpenExternalLinks(true);
    viewer->resize(620, 520);
    // Another application in spirit: it must not keep the program running
    // after the program's own windows have closed.
    viewer->setAttribute(Qt::WA_QuitOnClose, false);
    return viewer;
}

}  // namespace

QString FindHelpFile(const QString& fileName, const QString& directory) {
    const QDir dir(directory);
    if (QFileInfo(dir.filePath(fileName)).isFile())
        return dir.absoluteFilePath(fileName);
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& entry : entries) {
        if (entry.compare(fileName, Qt::CaseInsensitive) == 0)
            return dir.absoluteFilePath(entry);
    }
    return {};
}

HelpViewer::HelpViewer(ErrorBoundary& boundary, QStringList directories, QObject* parent)
    : QObject(parent), m_boundary(boundary), m_directories(std::move(directories)) {
    if (m_directories.isEmpty())
        m_directories << QStringLiteral(".");
    qApp->installEventFilter(this);
}

HelpViewer::~HelpViewer() {
    delete m_viewer.data();
}

QString HelpViewer::Find(const QString& fileName) const {
    for (const QString& directory : m_directories) {
        const QString path = FindHelpFile(fileName, directory);
        if (!path.isEmpty())
            return path;
    }
    return {};
}

void HelpViewer::Show(const QString& fileName, int context) {
    const QString path = Find(fileName);
    if (path.isEmpty()) {
        QStringList places;
        for (const QString& directory : m_directories)
            places << QDir::toNativeSeparators(QDir(directory).absolutePath());
        ExecOstrelMessageBox(QApplication::activeWindow(), QMessageBox::Warning,
                             QStringLiteral("The help file %1 was not found in %2.")
                                 .arg(fileName, places.join(QStringLiteral(", "))));
        return;
    }
    QByteArray page;
    try {
        page = ReadHelpFile(path);
    } catch (const RuntimeError& error) {
        ExecOstrelMessageBox(QApplication::activeWindow(), QMessageBox::Warning,
                             QStringLiteral("The help file %1 cannot be shown.\n\n%2")
                                 .arg(QDir::toNativeSeparators(path), RuntimeErrorText(error)));
        return;
    }
    if (!m_viewer)
        m_viewer = MakeViewer();

    const QUrl url = QUrl::fromLocalFile(path);
    static_cast<HelpBrowser*>(m_viewer.data())->SetReadPage(url, std::move(page));
    m_viewer->setSource(QUrl());
    m_viewer->clearHistory();
    m_viewer->setSource(url, QTextDocument::HtmlResource);
    m_viewer->show();
    m_viewer->raise();
    m_viewer->activateWindow();
    if (context == 0) {
        m_viewer->verticalScrollBar()->setValue(0);
    } else {
        m_viewer->scrollToAnchor(QStringLiteral("context-%1").arg(context));
    }
}

bool HelpViewer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier) {
        return QObject::eventFilter(watched, event);
    }
    QWidget* focus = HelpTarget(watched);
    if (focus != nullptr && m_viewer && focus->window() == m_viewer.data()) {
        return QObject::eventFilter(watched, event);
    }
    if (!key->isAutoRepeat()) {
        int context = 0;
        QComboBox* listOwner = nullptr;
        for (QWidget* w = focus; w != nullptr; w = ParentForHelp(w)) {
            if (listOwner == nullptr && w->window()->windowType() == Qt::Popup)
                listOwner = qobject_cast<QComboBox*>(w->window()->parentWidget());
            const QVariant value = w->property("helpContext");
            if (value.isValid()) {
                context = value.toInt();
                break;
            }
        }
        if (listOwner != nullptr)
            listOwner->hidePopup();  // the list closes as the help opens
        m_boundary.Run([&] { Show(QString::fromLatin1(kF1HelpFileName), context); });
    }
    return true;
}

}  // namespace ostrel
