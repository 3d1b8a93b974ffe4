// The help viewer: the file found whatever the case of its name, opened at
// its top or at a context, a clear message for a missing file, and F1 in any
// window at the focused control's context.

#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "settings/settings_location.h"
#include "tests/support/qt/box_answerer.h"
#include "tests/support/qt/queued_events.h"
#include "tests/support/qt/scratch_dir.h"
#include "ui/error_boundary.h"
#include "ui/help_viewer.h"

namespace ostrel::testing {

namespace {

// Where the element with `id` starts in the viewer's document, in pixels.
int AnchorTop(QTextBrowser* viewer, const QString& id) {
    QTextDocument* doc = viewer->document();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().anchorNames().contains(id)) {
                return qRound(doc->documentLayout()->blockBoundingRect(block).top());
            }
        }
    }
    return -1;
}

}  // namespace

class HelpViewerTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ScratchCurrentDir> m_dir;

    void InstallShippedHelp(const QString& name) {
        QVERIFY(QFile::copy(QStringLiteral(OSTREL_SOURCE_DIR "/resources/ostrel.hlp"),
                            QDir::current().filePath(name)));
    }

    // An HTML help file of exactly `size` bytes: paragraphs, then "the end".
    static void WriteLargeHelp(const QString& name, qint64 size) {
        QByteArray html = "<html><body>";
        const QByteArray end = "<p>the end</p></body></html>";
        while (html.size() + end.size() < size) {
            html += "<p>Line ";
            html += QByteArray::number(html.size());
            html += " of a long help page.</p>\n";
        }
        html.truncate(size - end.size());
        html.replace(html.lastIndexOf('<'), html.size(),
                     QByteArray(html.size() - html.lastIndexOf('<'), ' '));
        html += end;
        QFile file(QDir::current().filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(html), size);
    }

    static int ScrollOf(QTextBrowser* viewer) { return viewer->verticalScrollBar()->value(); }

    // The viewer of the current directory, with F1 in every window.
    ErrorBoundary m_boundary;
    std::unique_ptr<ostrel::HelpViewer> m_help;

    void ShowHelp(const QString& fileName, int context) { m_help->Show(fileName, context); }
    QTextBrowser* HelpViewer() const { return m_help->window(); }
    static QString FindHelpFile(const QString& fileName) {
        return QString::fromStdString(ostrel::FindHelpFile(fileName.toStdString(), "."));
    }

private slots:
    void init() {
        m_dir = std::make_unique<ScratchCurrentDir>();
        QVERIFY(m_dir->isValid());
        m_help = std::make_unique<ostrel::HelpViewer>(m_boundary);
    }

    void cleanup() {
        m_help.reset();
        WaitForQueuedEvents();
        m_dir.reset();
    }

    void findsTheFileWhateverTheCaseOfItsName() {
        InstallShippedHelp(QStringLiteral("ostrel.hlp"));
        const QString onDisk = QDir::current().absoluteFilePath(QStringLiteral("ostrel.hlp"));
        QCOMPARE(FindHelpFile(QString::fromLatin1(kF1HelpFileName)), onDisk);
        QCOMPARE(FindHelpFile(QString::fromLatin1(kHelpMenuFileName)), onDisk);
        QCOMPARE(FindHelpFile(QStringLiteral("other.hlp")), QString());
    }

    void opensAtTheContext_data() {
        QTest::addColumn<int>("context");
        QTest::newRow("3: port and captions") << 3;
        QTest::newRow("4: modes") << 4;
        QTest::newRow("5: display style") << 5;
    }

    void opensAtTheContext() {
        QFETCH(int, context);
        InstallShippedHelp(QStringLiteral("ostrel.hlp"));
        ShowHelp(QString::fromLatin1(kF1HelpFileName), context);
        QTRY_VERIFY(HelpViewer() != nullptr && HelpViewer()->isVisible());
        QTextBrowser* viewer = HelpViewer();
        QCOMPARE(viewer->source().fileName(), QStringLiteral("ostrel.hlp"));
        const int top = AnchorTop(viewer, QStringLiteral("context-%1").arg(context));
        QVERIFY2(top > 0, "the shipped help has the context");
        QTRY_COMPARE(ScrollOf(viewer), qMin(top, viewer->verticalScrollBar()->maximum()));
        QVERIFY(ScrollOf(viewer) > 0);

        // Context 0 is the top; the one viewer window is reused.
        ShowHelp(QString::fromLatin1(kHelpMenuFileName), 0);
        QCOMPARE(HelpViewer(), viewer);
        QTRY_COMPARE(ScrollOf(viewer), 0);
    }

    // A folder is named by the system's bytes, UTF-8 or not.
    void findsTheFileInAFolderWhoseNameIsNoUtf8() {
        const std::string folder = QFile::encodeName(QDir::currentPath()).toStdString() + "/\xff";
        QCOMPARE(::mkdir(folder.c_str(), 0700), 0);
        QVERIFY(QFile::copy(QStringLiteral(OSTREL_SOURCE_DIR "/resources/ostrel.hlp"),
                            QStringLiteral("ostrel.hlp")));
        QCOMPARE(::rename("ostrel.hlp", (folder + "/ostrel.hlp").c_str()), 0);
        QCOMPARE(ostrel::FindHelpFile(kF1HelpFileName, folder), folder + "/ostrel.hlp");

        m_help = std::make_unique<ostrel::HelpViewer>(m_boundary, std::vector<std::string>{folder});
        BoxAnswerer answerer;
        ShowHelp(QString::fromLatin1(kF1HelpFileName), 0);
        QVERIFY2(answerer.answered == 0, qPrintable(answerer.text));
        QTRY_VERIFY(HelpViewer() != nullptr && HelpViewer()->isVisible());
        QVERIFY(!HelpViewer()->document()->isEmpty());
    }

    void missingFileGivesAMessageAndGoesOn() {
        BoxAnswerer answerer;
        ShowHelp(QString::fromLatin1(kF1HelpFileName), 4);
        QCOMPARE(answerer.answered, 1);
        QCOMPARE(answerer.title, QStringLiteral("Ostrel"));
        QVERIFY2(answerer.text.contains(QStringLiteral("OSTREL.HLP")), qPrintable(answerer.text));
        QVERIFY(HelpViewer() == nullptr || !HelpViewer()->isVisible());
    }

    void helpFileThatIsNoRegularFileIsRefusedWithoutWaiting_data() {
        QTest::addColumn<bool>("viaLink");
        QTest::newRow("a FIFO") << false;
        QTest::newRow("a link to a FIFO") << true;
    }

    void helpFileThatIsNoRegularFileIsRefusedWithoutWaiting() {
        QFETCH(bool, viaLink);
        const QByteArray fifo = QFile::encodeName(QDir::current().filePath(
            viaLink ? QStringLiteral("pipe") : QStringLiteral("OSTREL.HLP")));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        if (viaLink)
            QVERIFY(QFile::link(QString::fromLocal8Bit(fifo), QStringLiteral("OSTREL.HLP")));
        // A writer that frees a reader blocked on the FIFO, so that a failure
        // shows as a failed check and not as a frozen test.
        std::atomic<bool> done{false};
        std::atomic<bool> hadToFree{false};
        std::thread writer([&] {
            for (int i = 0; i < 300 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (done)
                return;
            hadToFree = true;
            const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        });
        BoxAnswerer answerer;
        ShowHelp(QString::fromLatin1(kF1HelpFileName), 4);
        done = true;
        writer.join();
        QVERIFY(!hadToFree);
        QCOMPARE(answerer.answered, 1);
        QCOMPARE(answerer.title, QStringLiteral("Ostrel"));
        QVERIFY2(answerer.text.contains(QStringLiteral("OSTREL.HLP")) &&
                     answerer.text.contains(QStringLiteral("not a regular file")),
                 qPrintable(answerer.text));
        QVERIFY(HelpViewer() == nullptr || !HelpViewer()->isVisible());
    }

    void helpFileSizeLimit_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("shown");
        QTest::newRow("1 MiB: shown") << qint64{1024 * 1024} << true;
        QTest::newRow("a byte more: refused unread") << qint64{1024 * 1024 + 1} << false;
    }

    void helpFileSizeLimit() {
        QFETCH(qint64, size);
        QFETCH(bool, shown);
        WriteLargeHelp(QStringLiteral("OSTREL.HLP"), size);
        BoxAnswerer answerer;
        ShowHelp(QString::fromLatin1(kF1HelpFileName), 0);
        if (shown) {
            QTRY_VERIFY(HelpViewer() != nullptr && HelpViewer()->isVisible());
            QVERIFY(HelpViewer()->toPlainText().endsWith(QStringLiteral("the end")));
            QCOMPARE(answerer.answered, 0);
        } else {
            QCOMPARE(answerer.answered, 1);
            QVERIFY2(answerer.text.contains(QStringLiteral("OSTREL.HLP")),
                     qPrintable(answerer.text));
            QVERIFY(HelpViewer() == nullptr || !HelpViewer()->isVisible());
        }
    }

    void theEventLoopRunsWhileAPageIsParsed() {
        // A call queued before the help is asked for runs before the page
        // is shown: the page is parsed while the program's events go on.
        WriteLargeHelp(QStringLiteral("OSTREL.HLP"), 1024 * 1024);
        bool ran = false;
        bool pageShownBefore = false;
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                ran = true;
                pageShownBefore = HelpViewer() != nullptr && HelpViewer()->isVisible();
            },
            Qt::QueuedConnection);
        ShowHelp(QString::fromLatin1(kF1HelpFileName), 0);
        QTRY_VERIFY(ran);
        QVERIFY(!pageShownBefore);
        QTRY_VERIFY(HelpViewer() != nullptr && HelpViewer()->isVisible());
        QVERIFY(HelpViewer()->toPlainText().endsWith(QStringLiteral("the end")));
    }

    void theLatestRequestIsTheOneShown() {
        // A large page asked for first, the shipped one right after: the
        // shipped one is shown, whichever is parsed first.
        WriteLargeHelp(QStringLiteral("large.hlp"), 1024 * 1024);
        InstallShippedHelp(QStringLiteral("ostrel.hlp"));
        ShowHelp(QStringLiteral("large.hlp"), 0);
        ShowHelp(QString::fromLatin1(kHelpMenuFileName), 4);
        QTRY_VERIFY(HelpViewer() != nullptr && HelpViewer()->isVisible());
        QCOMPARE(HelpViewer()->source().fileName(), QStringLiteral("ostrel.hlp"));
        QTest::qWait(300);  // time for the large page to be parsed and dropped
        QCOMPARE(HelpViewer()->source().fileName(), QStringLiteral("ostrel.hlp"));
        QVERIFY(!HelpViewer()->toPlainText().contains(QStringLiteral("the end")));
        QVERIFY(AnchorTop(HelpViewer(), QStringLiteral("context-4")) > 0);
    }

    void f1OpensTheFocusedControlsContext_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("context");
        QTest::newRow("a control with context 5") << "edit5" << 5;
        QTest::newRow("an editable combo box with context 4") << "combo4" << 4;
        QTest::newRow("inside a panel with context 3") << "inner3" << 3;
        QTest::newRow("a control without context: the top") << "plain" << 0;
        QTest::newRow("a combo box with its list dropped down: the box's context")
            << "combo4-list" << 4;
    }

    void f1OpensTheFocusedControlsContext() {
        QFETCH(QString, control);
        QFETCH(int, context);
        InstallShippedHelp(QStringLiteral("OSTREL.HLP"));  // F1's own spelling on disk this time
        QWidget window;
        auto* edit = new QLineEdit(&window);
        edit->setProperty("helpContext", 5);
        auto* combo = new QComboBox(&window);
        combo->setEditable(true);
        combo->setProperty("helpContext", 4);
        combo->move(0, 40);
        auto* plain = new QLineEdit(&window);
        plain->move(0, 80);
        auto* panel = new QWidget(&window);
        panel->setProperty("helpContext", 3);
        panel->setGeometry(0, 120, 200, 40);
        auto* inner = new QLineEdit(panel);
        window.show();
        window.activateWindow();
        QTRY_VERIFY(QApplication::activeWindow() == &window);
        combo->addItems({QStringLiteral("one"), QStringLiteral("two")});
        QWidget* target = control == "edit5" ? static_cast<QWidget*>(edit)
                          : control == "combo4" || control == "combo4-list"
                              ? static_cast<QWidget*>(combo)
                          : control == "inner3" ? static_cast<QWidget*>(inner)
                                                : static_cast<QWidget*>(plain);
        target->setFocus();
        // Start away from the top, so that context 0 shows as a scroll to the top.
        ShowHelp(QString::fromLatin1(kF1HelpFileName), 5);
        window.activateWindow();
        target->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), target);

        if (control == "combo4-list") {
            combo->showPopup();
            QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
            QWidget* list = QApplication::activePopupWidget();
            // The open list takes the keys.
            QTest::keyClick(list->focusWidget() != nullptr ? list->focusWidget() : list,
                            Qt::Key_F1);
            QTRY_COMPARE(QApplication::activePopupWidget(), nullptr);  // the list has closed
        } else {
            // Into the window, as the platform delivers keys, to whichever widget has the focus.
            QTest::keyClick(window.windowHandle(), Qt::Key_F1);
        }
        QTRY_VERIFY(QApplication::activeWindow() == HelpViewer());
        QTextBrowser* viewer = HelpViewer();
        QVERIFY(viewer != nullptr && viewer->isVisible());
        const int expected =
            context == 0 ? 0 : AnchorTop(viewer, QStringLiteral("context-%1").arg(context));
        QTRY_COMPARE(ScrollOf(viewer), qMin(expected, viewer->verticalScrollBar()->maximum()));
    }
};

}  // namespace ostrel::testing

QTEST_MAIN(ostrel::testing::HelpViewerTest)
#include "help_viewer_test.moc"
