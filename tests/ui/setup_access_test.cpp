// The setup window for people who do not use a mouse or a light theme, and
// for text typed as combining marks: focus and activation when it opens, the
// boxes' labels as buddies and their accessible names, text that reads on
// the fixed colours under a dark palette, and captions saved composed (NFC).

#include <QAccessible>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "tests/support/config_file.h"
#include "tests/ui/setup_test_support.h"
#include "ui/look.h"

namespace ostrel::testing {

namespace {

QByteArray SampleFile() {
    return QByteArray::fromStdString(ConfigFile().Bytes());
}

// Whether the accessibility tree says `label` labels `box` (its buddy).
bool LabelledBy(QWidget* box, QLabel* label) {
    QAccessibleInterface* boxFace = QAccessible::queryAccessibleInterface(box);
    QAccessibleInterface* labelFace = QAccessible::queryAccessibleInterface(label);
    for (const auto& relation : boxFace->relations(QAccessible::Label)) {
        if (relation.first == labelFace)
            return true;
    }
    return false;
}

QColor BackgroundOf(const QWidget* w) {
    while (!w->autoFillBackground() && !w->isWindow())
        w = w->parentWidget();
    return w->palette().color(w->backgroundRole());
}

}  // namespace

class SetUpAccessTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ProgramInScratchDir> m_s;

    SetUpWindow* OpenTheWindow() {
        WriteFile(SampleFile());
        m_s->program->OpenSetUp();
        const QList<SetUpWindow*> windows = OpenSetUpWindows();
        return windows.size() == 1 ? windows.front() : nullptr;
    }

private slots:
    void init() {
        m_s = std::make_unique<ProgramInScratchDir>();
        QVERIFY(m_s->dir.isValid());
    }
    void cleanup() { m_s.reset(); }

    void opensActiveWithTheFocusOnTheFirstMode() {
        WriteFile(SampleFile());
        QVERIFY(m_s->program->Start());  // the main window, active before
        QTRY_VERIFY(QApplication::activeWindow() == &m_s->program->mainWindow());
        SetUpWindow* window = OpenTheWindow();
        QVERIFY(window != nullptr);
        QTRY_COMPARE(QApplication::activeWindow(), window);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("cmbSetMode0"));
    }

    void boxesHaveTheirLabelsAsBuddiesAndSayWhatTheyAre() {
        SetUpWindow* window = OpenTheWindow();
        QVERIFY(window != nullptr);
        auto label = [&](const QString& name) { return window->findChild<QLabel*>(name); };
        auto widget = [&](const QString& name) { return window->findChild<QWidget*>(name); };
        for (int i = 0; i < 8; ++i) {
            QWidget* mode = widget(QStringLiteral("cmbSetMode%1").arg(i));
            QCOMPARE(label(QStringLiteral("Label1_%1").arg(i))->buddy(), mode);
            QVERIFY(LabelledBy(mode, label(QStringLiteral("Label1_%1").arg(i))));
            QWidget* caption = widget(QStringLiteral("txtMode%1").arg(i));
            QCOMPARE(QAccessible::queryAccessibleInterface(caption)->text(QAccessible::Name),
                     QStringLiteral("Label of bit %1").arg(i));
        }
        const struct {
            const char* heading;
            const char* box;
        } columns[] = {{"Label2_1", "cmbSetMode0"},
                       {"Label2_2", "txtMode0"},
                       {"Label2_3", "cmbSetLPT"},
                       {"Label2_4", "cmbVisMode"}};
        for (const auto& column : columns) {
            QLabel* heading = label(QString::fromLatin1(column.heading));
            QCOMPARE(heading->buddy(), widget(QString::fromLatin1(column.box)));
            QVERIFY2(LabelledBy(heading->buddy(), heading), column.box);
        }
    }

    void labelsReadUnderADarkPalette() {
        const QPalette system = QApplication::palette();
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(45, 45, 45));
        dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
        dark.setColor(QPalette::Button, QColor(200, 200, 200));  // a light face, light text
        dark.setColor(QPalette::ButtonText, QColor(240, 240, 240));
        QApplication::setPalette(dark);
        SetUpWindow* window = OpenTheWindow();
        QApplication::setPalette(system);
        QVERIFY(window != nullptr);
        const QList<QLabel*> labels = window->findChildren<QLabel*>();
        QCOMPARE(labels.size(), 13);
        for (const QLabel* label : labels) {
            const QColor text = label->palette().color(QPalette::WindowText);
            const QColor back = BackgroundOf(label);
            QVERIFY2(ContrastRatio(text, back) >= 4.5,
                     qPrintable(label->objectName() + ": " + text.name() + " on " + back.name()));
        }
    }

    void captionTypedWithACombiningMarkIsSavedComposed() {
        SetUpWindow* window = OpenTheWindow();
        QVERIFY(window != nullptr);
        auto* caption = window->findChild<QLineEdit*>(QStringLiteral("txtMode0"));
        caption->setFocus();
        caption->selectAll();
        QTest::keyClick(caption, Qt::Key_Delete);
        // "Café" as an input method may type it: e, then U+0301 on its own.
        QTest::keyClicks(caption, QStringLiteral("Cafe"));
        QInputMethodEvent mark;
        mark.setCommitString(QStringLiteral("\u0301"));
        QApplication::sendEvent(caption, &mark);
        QCOMPARE(caption->text().size(), 5);
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("cmdSave")),
                          Qt::LeftButton);
        QTRY_VERIFY(OpenSetUpWindows().isEmpty());  // written and closed
        const QList<QByteArray> lines = ReadFile().split('\n');
        QCOMPARE(lines.value(15), QByteArray("Caf\xe9\r"));  // line 16: bit 0's caption
    }
};

}  // namespace ostrel::testing

QTEST_MAIN(ostrel::testing::SetUpAccessTest)
#include "setup_access_test.moc"
