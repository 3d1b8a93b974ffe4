#include "ui/main/help_viewer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTextBrowser>
#include <QUrl>

#include "ui/main/error_boundary.h"

namespace ostrel {

namespace {

QPointer<QTextBrowser>& Viewer() {
    static QPointer<QTextBrowser> viewer;
    return viewer;
}

QTextBrowser* MakeViewer() {
    auto* viewer = new QTextBrowser;
    viewer->setObjectName(QStringLiteral("helpViewer"));
    viewer->setWindowTitle(QStringLiteral("Ostrel Help"));
    viewer->setOpenExternalLinks(true);
    viewer->resize(620, 520);
    // Another application in spirit: it must not keep the program running
    // after the program's own windows have closed.
    viewer->setAttribute(Qt::WA_QuitOnClose, false);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, viewer, &QObject::deleteLater);
    return viewer;
}

class HelpKeyFilter : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier) {
            return QObject::eventFilter(watched, event);
        }
        QWidget* focus = QApplication::focusWidget();
        if (focus == nullptr && watched->isWidgetType())
            focus = static_cast<QWidget*>(watched);
        if (focus != nullptr && Viewer() && focus->window() == Viewer().data()) {
            return QObject::eventFilter(watched, event);
        }
        if (!key->isAutoRepeat()) {
            int context = 0;
            for (QWidget* w = focus; w != nullptr;
                 w = w->isWindow() ? nullptr : w->parentWidget()) {
                const QVariant value = w->property("helpContext");
                if (value.isValid()) {
                    context = value.toInt();
                    break;
                }
            }
            RunGuarded([&] { ShowHelp(QString::fromLatin1(kF1HelpFileName), context); });
        }
        return true;
    }
};

}  // namespace

QString FindHelpFile(const QString& fileName) {
    const QDir dir = QDir::current();
    if (QFileInfo(dir.filePath(fileName)).isFile())
        return dir.absoluteFilePath(fileName);
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& entry : entries) {
        if (entry.compare(fileName, Qt::CaseInsensitive) == 0)
            return dir.absoluteFilePath(entry);
    }
    return {};
}

void ShowHelp(const QString& fileName, int context) {
    const QString path = FindHelpFile(fileName);
    if (path.isEmpty()) {
        MakeOstrelMessageBox(QApplication::activeWindow(), QMessageBox::Warning,
                             QStringLiteral("The help file %1 was not found in %2.")
                                 .arg(fileName, QDir::toNativeSeparators(QDir::currentPath())))
            ->exec();
        return;
    }
    QPointer<QTextBrowser>& viewer = Viewer();
    if (!viewer)
        viewer = MakeViewer();

    const QUrl url = QUrl::fromLocalFile(path);
    viewer->setSource(QUrl());
    viewer->clearHistory();
    viewer->setSource(url, QTextDocument::HtmlResource);
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
    if (context == 0) {
        viewer->verticalScrollBar()->setValue(0);
    } else {
        viewer->scrollToAnchor(QStringLiteral("context-%1").arg(context));
    }
}

void InstallHelpKey() {
    static HelpKeyFilter* filter = nullptr;
    if (filter != nullptr)
        return;
    filter = new HelpKeyFilter;
    qApp->installEventFilter(filter);
}

QTextBrowser* HelpViewer() {
    return Viewer().data();
}

}  // namespace ostrel
