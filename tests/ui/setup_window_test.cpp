// The setup window on the offscreen platform: load, the switch-group check,
// what Confirm writes, Close, a failing write, and how it is opened.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <memory>
#include <vector>

#include "base/runtime_error.h"
#include "settings/file_system.h"
#include "tests/ui/setup_test_support.h"
#include "ui/error_boundary.h"
#include "ui/setup_window.h"

namespace ostrel::testing {

namespace {

// One entry per file line, without its CR LF; index = line number - 1.
using Lines = QList<QByteArray>;

constexpr int kPortLine = 1;
constexpr int kStyleLine = 14;
constexpr int ModeLine(int bit) {
    return 15 + 2 * bit;
}
constexpr int CaptionLine(int bit) {
    return 16 + 2 * bit;
}

const QStringList kModeNames = {"Nessuna",  "Toggle",   "Momentary", "Latched\nhold",
                                "Switch 1", "Switch 2", "Switch 3",  "Switch 4"};
const QStringList kStyleNames = {"Plain", QString::fromUtf8("Modalit\u00e0"), "Pictures",
                                 "Colours"};

QByteArray NumberLine(int value) {
    return value < 0 ? QByteArray::number(value) + ' ' : ' ' + QByteArray::number(value) + ' ';
}

// A file as the program writes it: port 888, style 2, modes 0 1 2 3 0 1 0 1.
Lines SampleLines() {
    Lines lines = {"888"};
    lines << "Nessuna"
          << "Toggle"
          << "Momentary"
          << "Latched\nhold"
          << "Switch 1"
          << "Switch 2"
          << "Switch 3"
          << "Switch 4";
    lines << "Plain"
          << "Modalit\xe0"
          << "Pictures"
          << "Colours";  // Western code page
    lines << NumberLine(2);
    const int modes[] = {0, 1, 2, 3, 0, 1, 0, 1};
    const char* captions[] = {"Lamp", "Fan", "Horn", "Door", "Pump", "Valve", "Six", "Seven"};
    for (int bit = 0; bit < 8; ++bit) {
        lines << NumberLine(modes[bit]) << captions[bit];
    }
    return lines;
}

Lines WithLine(Lines lines, int lineNumber, const QByteArray& text) {
    lines[lineNumber - 1] = text;
    return lines;
}

QByteArray Join(const Lines& lines) {
    QByteArray bytes;
    for (const QByteArray& line : lines) {
        bytes += line + "\r\n";
    }
    return bytes;
}

void FlushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QComboBox* Combo(QWidget* window, const QString& name) {
    return Child<QComboBox>(window, name);
}
QComboBox* ModeBox(QWidget* window, int bit) {
    return Combo(window, QStringLiteral("cmbSetMode%1").arg(bit));
}
QLineEdit* CaptionBox(QWidget* window, int bit) {
    return Child<QLineEdit>(window, QStringLiteral("txtMode%1").arg(bit));
}

void TypeInto(QComboBox* box, const QString& text, int backspaces = 0) {
    box->lineEdit()->selectAll();
    QTest::keyClicks(box, text);
    for (int k = 0; k < backspaces; ++k) {
        QTest::keyClick(box, Qt::Key_Backspace);
    }
}

void TypeInto(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

void ClickConfirm(QWidget* window) {
    QTest::mouseClick(Child<QPushButton>(window, "cmdSave"), Qt::LeftButton);
}

QString LoneGroupMessage(int group) {
    return QStringLiteral("Il commutatore %1 e' associato ad un solo tasto").arg(group);
}

// The real file system, except that one step fails with a chosen errno.
class FaultyFileSystem : public FileSystem {
public:
    enum class Step { None, Write, Rename };

    Step failing = Step::None;
    int error = 0;

    ssize_t Write(int fd, const void* data, std::size_t size) override {
        if (failing == Step::Write) {
            errno = error;
            return -1;
        }
        return FileSystem::Write(fd, data, size);
    }
    int Rename(const char* from, const char* to) override {
        if (failing == Step::Rename) {
            errno = error;
            return -1;
        }
        return FileSystem::Rename(from, to);
    }
};

}  // namespace

}  // namespace ostrel::testing

Q_DECLARE_METATYPE(ostrel::testing::FaultyFileSystem::Step)

namespace ostrel::testing {

class SetUpWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void windowLayout();
    void keyboardFocusAndHelp();
    void loadShowsTheFile();
    void loadErrorsEndThroughTheBoundary_data();
    void loadErrorsEndThroughTheBoundary();
    void switchGroupCheck_data();
    void switchGroupCheck();
    void confirmWritesTheEdits();
    void confirmRewritesTheFile_data();
    void confirmRewritesTheFile();
    void minusOneLoadsAsNoSelectionAndSavesAsMinusOne();
    void shippedSettingsComeBackUnchanged();
    void typedTextSelectsNoItem_data();
    void typedTextSelectsNoItem();
    void typedTextStaysUnselectedWhenEditingFinishes_data();
    void typedTextStaysUnselectedWhenEditingFinishes();
    void closeWritesNothing_data();
    void closeWritesNothing();
    void enterAndEscapeDoNothing();
    void failedWriteKeepsWindowEditsAndFile_data();
    void failedWriteKeepsWindowEditsAndFile();
    void openSetUpBringsTheOpenWindowForward();
    void messageBoxIsTitledOstrelWithOkOnly();

private:
    SetUpWindow* OpenWith(const Lines& lines);
    void RecordMessages(SetUpWindow* window);
    void OpenSetUp() { m_s->program->OpenSetUp(); }

    std::unique_ptr<ProgramInScratchDir> m_s;
    QStringList m_messages;
    QList<QMessageBox::Icon> m_icons;
    std::vector<RuntimeError> m_errors;
};

void SetUpWindowTest::init() {
    m_s = std::make_unique<ProgramInScratchDir>();
    QVERIFY(m_s->dir.isValid());
    m_messages.clear();
    m_icons.clear();
    m_errors.clear();
    m_s->program->errorBoundary().setHandler(
        [this](const RuntimeError& error) { m_errors.push_back(error); });
}

void SetUpWindowTest::cleanup() {
    QList<QPointer<SetUpWindow>> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<SetUpWindow*>(widget)) {
            windows << window;
        }
    }
    qDeleteAll(windows);
    m_s.reset();
    FlushDeletes();
    QVERIFY2(m_errors.empty(), m_errors.empty() ? "" : m_errors.front().detail().c_str());
}

void SetUpWindowTest::RecordMessages(SetUpWindow* window) {
    window->setMessageBoxFunction([this](QWidget*, QMessageBox::Icon icon, const QString& text) {
        m_icons << icon;
        m_messages << text;
    });
}

SetUpWindow* SetUpWindowTest::OpenWith(const Lines& lines) {
    WriteFile(Join(lines));
    OpenSetUp();
    const QList<SetUpWindow*> windows = OpenSetUpWindows();
    if (windows.size() != 1) {
        return nullptr;
    }
    RecordMessages(windows.front());
    return windows.front();
}

void SetUpWindowTest::windowLayout() {
    SetUpWindow* window = OpenWith(SampleLines());
    QVERIFY(window != nullptr);

    QCOMPARE(window->objectName(), QStringLiteral("SetUp"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Ostrel Set Up"));
    QVERIFY(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(window->size(), QSize(394, 296));
    QCOMPARE(window->palette().color(QPalette::Window), QColor(0, 192, 192));
    // "MS Sans Serif", or the installed family it is drawn in.
    QCOMPARE(QFontInfo(window->font()).family(),
             QFontInfo(QFont(QStringLiteral("MS Sans Serif"))).family());
    QCOMPARE(window->font().pointSizeF(), 8.25);

    // Twips / 15; combo boxes keep the height their font gives them.
    const struct {
        const char* name;
        QRect rect;
    } places[] = {
        {"Label2_0", {8, 8, 33, 17}},       {"Label2_1", {56, 8, 81, 17}},
        {"Label2_2", {144, 8, 81, 17}},     {"Label2_3", {272, 8, 81, 17}},
        {"Label2_4", {280, 72, 81, 17}},    {"Label1_0", {16, 32, 17, 25}},
        {"Label1_7", {16, 256, 17, 25}},    {"txtMode0", {160, 32, 49, 19}},
        {"txtMode7", {160, 256, 49, 19}},   {"cmdSave", {272, 168, 105, 41}},
        {"cmdClose", {272, 240, 105, 41}},  {"cmbSetMode0", {48, 32, 89, -1}},
        {"cmbSetMode7", {48, 256, 89, -1}}, {"cmbSetLPT", {272, 32, 89, -1}},
        {"cmbVisMode", {272, 96, 89, -1}},
    };
    auto placesHold = [&] {
        for (const auto& place : places) {
            const QWidget* control = Child<QWidget>(window, place.name);
            if (control == nullptr) {
                return false;
            }
            QRect expected = place.rect;
            if (expected.height() < 0) {
                expected.setHeight(control->height());
            }
            if (control->geometry() != expected) {
                qWarning() << place.name << control->geometry() << "expected" << expected;
                return false;
            }
        }
        return true;
    };
    QVERIFY(placesHold());
    window->resize(700, 500);
    QVERIFY(placesHold());

    const char* headings[] = {"Bit", "Mode", "Label", "Port", "Style"};
    for (int k = 0; k < 5; ++k) {
        auto* label = Child<QLabel>(window, QStringLiteral("Label2_%1").arg(k));
        QCOMPARE(label->text(), QString::fromLatin1(headings[k]));
        QCOMPARE(label->font().pointSizeF(), 9.75);
        QVERIFY(label->font().bold());
        QVERIFY(label->alignment().testFlag(Qt::AlignHCenter));
    }
    for (int i = 0; i < 8; ++i) {
        auto* label = Child<QLabel>(window, QStringLiteral("Label1_%1").arg(i));
        QCOMPARE(label->text(), QString::number(i));
        QCOMPARE(label->font().pointSizeF(), 13.5);
        QVERIFY(label->font().bold());
    }
    for (const char* name : {"cmdSave", "cmdClose"}) {
        auto* button = Child<QPushButton>(window, name);
        QCOMPARE(button->font().pointSizeF(), 13.5);
        QVERIFY(button->font().bold());
    }
    QCOMPARE(Child<QPushButton>(window, "cmdSave")->text(), QStringLiteral("Confirm"));
    QCOMPARE(Child<QPushButton>(window, "cmdClose")->text(), QStringLiteral("Close"));
}

void SetUpWindowTest::keyboardFocusAndHelp() {
    SetUpWindow* window = OpenWith(SampleLines());
    QVERIFY(window != nullptr);

    QStringList tabOrder;
    QStringList helpControls;
    QList<int> contexts;
    for (int i = 0; i < 8; ++i) {
        tabOrder << QStringLiteral("cmbSetMode%1").arg(i);
    }
    tabOrder << "cmdSave"
             << "cmdClose"
             << "cmbSetLPT";
    for (int i = 0; i < 8; ++i) {
        tabOrder << QStringLiteral("txtMode%1").arg(i);
    }
    tabOrder << "cmbVisMode";

    QCOMPARE(window->focusWidget(), ModeBox(window, 0));

    QStringList chain;
    QWidget* widget = ModeBox(window, 0);
    do {
        if (tabOrder.contains(widget->objectName()) && !chain.contains(widget->objectName())) {
            chain << widget->objectName();
        }
        widget = widget->nextInFocusChain();
    } while (widget != ModeBox(window, 0));
    QCOMPARE(chain, tabOrder);

    for (const QString& name : tabOrder) {
        QWidget* control = Child<QWidget>(window, name);
        int expected = 0;
        if (name == "cmbSetLPT" || name.startsWith("txtMode")) {
            expected = 3;
        } else if (name.startsWith("cmbSetMode")) {
            expected = 4;
        } else if (name == "cmbVisMode") {
            expected = 5;
        }
        QCOMPARE(control->property("helpContext").toInt(), expected);
        if (auto* box = qobject_cast<QComboBox*>(control)) {
            QCOMPARE(box->toolTip(), QStringLiteral("Press F1 for Help"));
            QVERIFY(box->isEditable());
            QCOMPARE(box->insertPolicy(), QComboBox::NoInsert);
        }
    }
    for (const char* name : {"cmdSave", "cmdClose"}) {
        auto* button = Child<QPushButton>(window, name);
        QVERIFY(!button->isDefault());
        QVERIFY(!button->autoDefault());
    }
}

void SetUpWindowTest::loadShowsTheFile() {
    Lines lines = WithLine(SampleLines(), kPortLine, "632");
    lines = WithLine(lines, CaptionLine(2), "Sirena7");  // 7 characters, read whole
    SetUpWindow* window = OpenWith(lines);
    QVERIFY(window != nullptr);

    QComboBox* port = Combo(window, "cmbSetLPT");
    QCOMPARE(port->count(), 2);
    QCOMPARE(port->itemText(0), QStringLiteral("LPT 1"));
    QCOMPARE(port->itemText(1), QStringLiteral("LPT 2"));
    QCOMPARE(port->currentIndex(), 1);

    QComboBox* style = Combo(window, "cmbVisMode");
    QCOMPARE(style->count(), 4);
    for (int k = 0; k < 4; ++k) {
        QCOMPARE(style->itemText(k), kStyleNames[k]);
    }
    QCOMPARE(style->currentIndex(), 2);
    QCOMPARE(style->currentText(), QStringLiteral("Pictures"));

    const int modes[] = {0, 1, 2, 3, 0, 1, 0, 1};
    const QStringList captions = {"Lamp", "Fan",   "Sirena7", "Door",
                                  "Pump", "Valve", "Six",     "Seven"};
    for (int bit = 0; bit < 8; ++bit) {
        QComboBox* mode = ModeBox(window, bit);
        QCOMPARE(mode->count(), 8);
        for (int k = 0; k < 8; ++k) {
            QCOMPARE(mode->itemText(k), kModeNames[k]);
        }
        QCOMPARE(mode->currentIndex(), modes[bit]);
        QCOMPARE(CaptionBox(window, bit)->text(), captions[bit]);
        const bool editable = bit < 6;
        QCOMPARE(mode->isEnabled(), editable);
        QCOMPARE(CaptionBox(window, bit)->isEnabled(), editable);
    }
}

void SetUpWindowTest::loadErrorsEndThroughTheBoundary_data() {
    QTest::addColumn<QByteArray>("file");  // empty: no file at all
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("where");

    const Lines sample = SampleLines();
    QTest::newRow("style 4 is past the style list")
        << Join(WithLine(sample, kStyleLine, " 4 ")) << 380
        << "line 14: display style 4 is not in its list (-1 to 3)";
    QTest::newRow("style -2 is before the style list")
        << Join(WithLine(sample, kStyleLine, "-2 ")) << 380
        << "line 14: display style -2 is not in its list (-1 to 3)";
    QTest::newRow("mode 8 on bit 0 names its mode line, not the caption after it")
        << Join(WithLine(sample, ModeLine(0), " 8 ")) << 380
        << "line 15: mode 8 of bit 0 is not in its list (-1 to 7)";
    QTest::newRow("mode -2 on disabled bit 7")
        << Join(WithLine(sample, ModeLine(7), "-2 ")) << 380
        << "line 29: mode -2 of bit 7 is not in its list (-1 to 7)";
    QTest::newRow("mode too large for its field")
        << Join(WithLine(sample, ModeLine(3), "40000")) << 6 << "line 21";
    QTest::newRow("file ending after bit 3's mode")
        << Join(sample.mid(0, ModeLine(3))) << 62 << "line 22";
    QTest::newRow("no file") << QByteArray() << 53 << "";
}

void SetUpWindowTest::loadErrorsEndThroughTheBoundary() {
    QFETCH(QByteArray, file);
    QFETCH(int, number);
    QFETCH(QString, where);
    if (!file.isEmpty()) {
        WriteFile(file);
    }

    OpenSetUp();

    QCOMPARE(m_errors.size(), std::size_t{1});
    const RuntimeError error = m_errors.front();
    m_errors.clear();
    QCOMPARE(error.number(), number);
    const QString detail = QString::fromStdString(error.detail());
    QVERIFY2(detail.contains("ostrel.cfg"), qPrintable(detail));
    QVERIFY2(detail.contains(where), qPrintable(detail));
    QVERIFY(OpenSetUpWindows().isEmpty());
    QVERIFY(m_messages.isEmpty());
}

void SetUpWindowTest::switchGroupCheck_data() {
    QTest::addColumn<QList<int>>("modes");  // as stored, bits 0..7
    QTest::addColumn<int>("editBit");       // -1: no edit in the window
    QTest::addColumn<int>("editMode");
    QTest::addColumn<QList<int>>("loneGroups");

    QTest::newRow("no switch groups: written")
        << QList<int>{0, 1, 2, 3, 0, 1, 2, 3} << -1 << 0 << QList<int>{};
    QTest::newRow("every group with two members: written")
        << QList<int>{4, 4, 5, 5, 6, 6, 7, 7} << -1 << 0 << QList<int>{};
    QTest::newRow("three members pass")
        << QList<int>{5, 5, 5, 0, 0, 0, 0, 0} << -1 << 0 << QList<int>{};
    QTest::newRow("groups 1 and 3 alone: two boxes in group order")
        << QList<int>{6, 0, 4, 0, 0, 0, 0, 0} << -1 << 0 << QList<int>{1, 3};
    QTest::newRow("three lone groups in ascending order")
        << QList<int>{7, 5, 0, 4, 4, 6, 0, 0} << -1 << 0 << QList<int>{2, 3, 4};
    QTest::newRow("all four groups alone")
        << QList<int>{7, 6, 5, 4, 0, 0, 0, 0} << -1 << 0 << QList<int>{1, 2, 3, 4};
    QTest::newRow("lone mode 4 on disabled row 6")
        << QList<int>{0, 0, 0, 0, 0, 0, 4, 0} << -1 << 0 << QList<int>{1};
    QTest::newRow("disabled row 7 completes group 4: written")
        << QList<int>{0, 0, 0, 0, 0, 7, 0, 7} << -1 << 0 << QList<int>{};
    QTest::newRow("an edit leaves group 1 with one member")
        << QList<int>{4, 4, 0, 0, 0, 0, 0, 0} << 1 << 0 << QList<int>{1};
    QTest::newRow("an edit completes the lone group on row 6: written")
        << QList<int>{0, 0, 0, 0, 0, 0, 4, 0} << 0 << 4 << QList<int>{};
}

void SetUpWindowTest::switchGroupCheck() {
    QFETCH(QList<int>, modes);
    QFETCH(int, editBit);
    QFETCH(int, editMode);
    QFETCH(QList<int>, loneGroups);

    // Mode lines stored without blanks, so that a rewrite shows in the bytes.
    Lines stored = SampleLines();
    Lines canonical = stored;
    for (int bit = 0; bit < 8; ++bit) {
        const int mode = bit == editBit ? editMode : modes[bit];
        stored[ModeLine(bit) - 1] = QByteArray::number(modes[bit]);
        canonical[ModeLine(bit) - 1] = NumberLine(mode);
    }
    SetUpWindow* window = OpenWith(stored);
    QVERIFY(window != nullptr);
    QPointer<SetUpWindow> alive(window);
    if (editBit >= 0) {
        ModeBox(window, editBit)->setCurrentIndex(editMode);
    }

    ClickConfirm(window);
    FlushDeletes();

    QStringList expected;
    for (int group : loneGroups) {
        expected << LoneGroupMessage(group);
    }
    QCOMPARE(m_messages, expected);
    for (QMessageBox::Icon icon : m_icons) {
        QCOMPARE(icon, QMessageBox::NoIcon);
    }
    if (loneGroups.isEmpty()) {
        QCOMPARE(ReadFile(), Join(canonical));
        QVERIFY(alive.isNull());
    } else {
        QCOMPARE(ReadFile(), Join(stored));
        QVERIFY(!alive.isNull());
        QVERIFY(!alive->isHidden());
    }
}

void SetUpWindowTest::confirmWritesTheEdits() {
    SetUpWindow* window = OpenWith(SampleLines());
    QVERIFY(window != nullptr);
    QPointer<SetUpWindow> alive(window);

    Combo(window, "cmbSetLPT")->setCurrentIndex(1);
    Combo(window, "cmbVisMode")->setCurrentIndex(3);
    ModeBox(window, 1)->setCurrentIndex(5);
    ModeBox(window, 4)->setCurrentIndex(5);
    TypeInto(CaptionBox(window, 0), "Sirena7");  // 7 characters: cut to 5
    TypeInto(CaptionBox(window, 1), "Relay");    // exactly 5: whole
    TypeInto(CaptionBox(window, 3), "");         // empty: an empty line

    ClickConfirm(window);
    FlushDeletes();

    QVERIFY(m_messages.isEmpty());
    QVERIFY(alive.isNull());
    Lines expected = SampleLines();
    expected = WithLine(expected, kPortLine, "632");
    expected = WithLine(expected, kStyleLine, " 3 ");
    expected = WithLine(expected, ModeLine(1), " 5 ");
    expected = WithLine(expected, ModeLine(4), " 5 ");
    expected = WithLine(expected, CaptionLine(0), "Siren");
    expected = WithLine(expected, CaptionLine(1), "Relay");
    expected = WithLine(expected, CaptionLine(3), "");
    QCOMPARE(ReadFile(), Join(expected));
}

void SetUpWindowTest::confirmRewritesTheFile_data() {
    QTest::addColumn<Lines>("stored");
    QTest::addColumn<Lines>("written");

    const Lines sample = SampleLines();
    QTest::newRow("a file as written comes back byte for byte") << sample << sample;
    QTest::newRow("port 632 stays LPT 2")
        << WithLine(sample, kPortLine, "632") << WithLine(sample, kPortLine, "632");
    QTest::newRow("any port but 888 is LPT 2, saved as 632")
        << WithLine(sample, kPortLine, "700") << WithLine(sample, kPortLine, "632");
    QTest::newRow("&H378 is 888") << WithLine(sample, kPortLine, "&H378") << sample;
    QTest::newRow("number lines come back in written form")
        << WithLine(WithLine(sample, kStyleLine, "2.5"), ModeLine(2), "2 volts") << sample;
}

void SetUpWindowTest::confirmRewritesTheFile() {
    QFETCH(Lines, stored);
    QFETCH(Lines, written);
    SetUpWindow* window = OpenWith(stored);
    QVERIFY(window != nullptr);

    ClickConfirm(window);

    QVERIFY(m_messages.isEmpty());
    QCOMPARE(ReadFile(), Join(written));
}

void SetUpWindowTest::minusOneLoadsAsNoSelectionAndSavesAsMinusOne() {
    const Lines stored = WithLine(WithLine(SampleLines(), kStyleLine, "-1 "), ModeLine(3), "-1 ");
    SetUpWindow* window = OpenWith(stored);
    QVERIFY(window != nullptr);

    QCOMPARE(Combo(window, "cmbVisMode")->currentIndex(), -1);
    QCOMPARE(Combo(window, "cmbVisMode")->currentText(), QString());
    QCOMPARE(ModeBox(window, 3)->currentIndex(), -1);
    QCOMPARE(ModeBox(window, 3)->currentText(), QString());

    ClickConfirm(window);

    QVERIFY(m_messages.isEmpty());
    QCOMPARE(ReadFile(), Join(stored));
}

void SetUpWindowTest::shippedSettingsComeBackUnchanged() {
    QFile shipped(QStringLiteral(OSTREL_SHIPPED_SETTINGS));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    const QByteArray bytes = shipped.readAll();
    WriteFile(bytes);
    OpenSetUp();
    QCOMPARE(OpenSetUpWindows().size(), 1);
    SetUpWindow* window = OpenSetUpWindows().front();
    RecordMessages(window);

    ClickConfirm(window);

    QVERIFY(m_messages.isEmpty());
    QCOMPARE(ReadFile(), bytes);
}

void SetUpWindowTest::typedTextSelectsNoItem_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("backspaces");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("line");
    QTest::addColumn<QByteArray>("saved");

    QTest::newRow("port text matching no item saves 632")
        << "cmbSetLPT"
        << "LPT 3" << 0 << -1 << kPortLine << QByteArray("632");
    QTest::newRow("port in another case matches no item")
        << "cmbSetLPT"
        << "lpt 1" << 0 << -1 << kPortLine << QByteArray("632");
    QTest::newRow("port typed exactly as LPT 1 still matches no item: 632")
        << "cmbSetLPT"
        << "LPT 1" << 0 << -1 << kPortLine << QByteArray("632");
    QTest::newRow("style text matching no item saves -1")
        << "cmbVisMode"
        << "Fancy" << 0 << -1 << kStyleLine << QByteArray("-1 ");
    QTest::newRow("mode typed as a mode's name still matches no item: -1")
        << "cmbSetMode0"
        << "Momentary" << 0 << -1 << ModeLine(0) << QByteArray("-1 ");
    QTest::newRow("style typed as its own current name: -1")
        << "cmbVisMode"
        << "Pictures" << 0 << -1 << kStyleLine << QByteArray("-1 ");
    QTest::newRow("the start of a mode's name matches no item")
        << "cmbSetMode0"
        << "Tog" << 0 << -1 << ModeLine(0) << QByteArray("-1 ");
    QTest::newRow("mode typed past a name and back to it: -1")
        << "cmbSetMode2"
        << "Toggles" << 1 << -1 << ModeLine(2) << QByteArray("-1 ");
}

void SetUpWindowTest::typedTextSelectsNoItem() {
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(int, backspaces);
    QFETCH(int, index);
    QFETCH(int, line);
    QFETCH(QByteArray, saved);
    SetUpWindow* window = OpenWith(SampleLines());
    QVERIFY(window != nullptr);
    QComboBox* combo = Combo(window, box);

    TypeInto(combo, typed, backspaces);

    QCOMPARE(combo->currentIndex(), index);
    QCOMPARE(combo->currentText(), typed.left(typed.size() - backspaces));
    ClickConfirm(window);
    QVERIFY(m_messages.isEmpty());
    QCOMPARE(ReadFile(), Join(WithLine(SampleLines(), line, saved)));
}

// The box's editing finishes before Confirm (the focus leaves it, or Enter):
// an item's exact name typed into it still selects nothing.
void SetUpWindowTest::typedTextStaysUnselectedWhenEditingFinishes_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("finish");  // "Tab", "Enter" or "focus": Confirm takes the focus
    QTest::addColumn<int>("line");
    QTest::addColumn<QByteArray>("saved");

    QTest::newRow("port typed as LPT 1, left with Tab: 632")
        << "cmbSetLPT"
        << "LPT 1"
        << "Tab" << kPortLine << QByteArray("632");
    QTest::newRow("port typed as LPT 1, ended with Enter: 632")
        << "cmbSetLPT"
        << "LPT 1"
        << "Enter" << kPortLine << QByteArray("632");
    QTest::newRow("port typed as LPT 1, Confirm takes the focus: 632")
        << "cmbSetLPT"
        << "LPT 1"
        << "focus" << kPortLine << QByteArray("632");
    QTest::newRow("mode typed as another mode's name, left with Tab: -1")
        << "cmbSetMode0"
        << "Momentary"
        << "Tab" << ModeLine(0) << QByteArray("-1 ");
    QTest::newRow("mode typed as its own name, ended with Enter: -1")
        << "cmbSetMode1"
        << "Toggle"
        << "Enter" << ModeLine(1) << QByteArray("-1 ");
    QTest::newRow("style typed as a style's name, Confirm takes the focus: -1")
        << "cmbVisMode"
        << "Colours"
        << "focus" << kStyleLine << QByteArray("-1 ");
}

void SetUpWindowTest::typedTextStaysUnselectedWhenEditingFinishes() {
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(QString, finish);
    QFETCH(int, line);
    QFETCH(QByteArray, saved);
    SetUpWindow* window = OpenWith(SampleLines());
    QVERIFY(window != nullptr);
    QVERIFY(QTest::qWaitForWindowActive(window));
    QComboBox* combo = Combo(window, box);
    combo->setFocus();
    QTRY_VERIFY(combo->lineEdit()->hasFocus());

    TypeInto(combo, typed);
    if (finish == QStringLiteral("Tab")) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    } else if (finish == QStringLiteral("Enter")) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    } else {
        Child<QPushButton>(window, "cmdSave")->setFocus(Qt::MouseFocusReason);
    }
    QVERIFY(finish == QStringLiteral("Enter") || !combo->lineEdit()->hasFocus());

    QCOMPARE(combo->currentIndex(), -1);
    QCOMPARE(combo->currentText(), typed);
    ClickConfirm(window);
    QVERIFY(m_messages.isEmpty());
    QCOMPARE(ReadFile(), Join(WithLine(SampleLines(), line, saved)));
}

void SetUpWindowTest::closeWritesNothing_data() {
    QTest::addColumn<bool>("closeButton");
    QTest::newRow("Close button") << true;
    QTest::newRow("the window's own close") << false;
}

void SetUpWindowTest::closeWritesNothing() {
    QFETCH(bool, closeButton);
    const Lines lines = WithLine(SampleLines(), kPortLine, " 888 ");
    const QByteArray stored = Join(lines);
    QPointer<SetUpWindow> window(OpenWith(lines));
    QVERIFY(window != nullptr);

    Combo(window, "cmbSetLPT")->setCurrentIndex(1);
    ModeBox(window, 0)->setCurrentIndex(4);  // a lone group, were it checked
    TypeInto(CaptionBox(window, 2), "Other");
    if (closeButton) {
        QTest::mouseClick(Child<QPushButton>(window, "cmdClose"), Qt::LeftButton);
    } else {
        window->close();
    }
    FlushDeletes();

    QVERIFY(window.isNull());
    QVERIFY(m_messages.isEmpty());
    QCOMPARE(ReadFile(), stored);
}

void SetUpWindowTest::enterAndEscapeDoNothing() {
    const Lines lines = WithLine(SampleLines(), kPortLine, " 888 ");
    const QByteArray stored = Join(lines);
    QPointer<SetUpWindow> window(OpenWith(lines));
    QVERIFY(window != nullptr);
    TypeInto(CaptionBox(window, 0), "Edit");

    for (const char* name : {"cmdSave", "cmdClose"}) {
        auto* button = Child<QPushButton>(window, name);
        QTest::keyClick(button, Qt::Key_Return);
        QTest::keyClick(button, Qt::Key_Enter);
        QTest::keyClick(button, Qt::Key_Escape);
    }
    QTest::keyClick(ModeBox(window, 0), Qt::Key_Return);
    QTest::keyClick(ModeBox(window, 0), Qt::Key_Escape);
    QTest::keyClick(CaptionBox(window, 0), Qt::Key_Return);
    QTest::keyClick(CaptionBox(window, 0), Qt::Key_Escape);
    QTest::keyClick(window, Qt::Key_Escape);
    FlushDeletes();

    QVERIFY(!window.isNull());
    QVERIFY(!window->isHidden());
    QVERIFY(m_messages.isEmpty());
    QCOMPARE(ReadFile(), stored);
    QCOMPARE(CaptionBox(window, 0)->text(), QStringLiteral("Edit"));
}

void SetUpWindowTest::failedWriteKeepsWindowEditsAndFile_data() {
    QTest::addColumn<FaultyFileSystem::Step>("step");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("description");

    QTest::newRow("rename refused")
        << FaultyFileSystem::Step::Rename << EACCES << 70 << "Permission denied";
    QTest::newRow("disk full") << FaultyFileSystem::Step::Write << ENOSPC << 61 << "Disk full";
}

void SetUpWindowTest::failedWriteKeepsWindowEditsAndFile() {
    QFETCH(FaultyFileSystem::Step, step);
    QFETCH(int, error);
    QFETCH(int, number);
    QFETCH(QString, description);
    const QByteArray stored = Join(SampleLines());
    WriteFile(stored);
    FaultyFileSystem fileSystem;
    fileSystem.failing = step;
    fileSystem.error = error;
    QPointer<SetUpWindow> window(new SetUpWindow(ReadSettingsForSetUp(kSettingsFileName),
                                                 SetUpWindow::SaveTo(kSettingsFileName, fileSystem),
                                                 m_s->program->errorBoundary(), ProgramFonts()));
    RecordMessages(window);
    window->show();
    TypeInto(CaptionBox(window, 0), "Edited");

    ClickConfirm(window);
    FlushDeletes();

    QVERIFY(m_errors.empty());  // the program goes on
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_icons.front(), QMessageBox::Critical);
    const QString text = m_messages.front();
    QVERIFY2(text.startsWith(QStringLiteral("Run-time error '%1':").arg(number)), qPrintable(text));
    QVERIFY2(text.contains(description), qPrintable(text));
    QVERIFY2(text.contains("ostrel.cfg"), qPrintable(text));
    QCOMPARE(ReadFile(), stored);
    QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{kSettingsFile});
    QVERIFY(!window.isNull());
    QVERIFY(!window->isHidden());
    QCOMPARE(CaptionBox(window, 0)->text(), QStringLiteral("Edited"));

    // Once the cause is gone, Confirm again saves the same edits.
    fileSystem.failing = FaultyFileSystem::Step::None;
    ClickConfirm(window);
    FlushDeletes();
    QVERIFY(window.isNull());
    QCOMPARE(ReadFile(), Join(WithLine(SampleLines(), CaptionLine(0), "Edite")));
}

void SetUpWindowTest::openSetUpBringsTheOpenWindowForward() {
    SetUpWindow* first = OpenWith(SampleLines());
    QVERIFY(first != nullptr);
    QCOMPARE(first->focusWidget(), ModeBox(first, 0));
    TypeInto(CaptionBox(first, 0), "Kept");
    WriteFile(Join(WithLine(SampleLines(), CaptionLine(0), "Disk")));

    OpenSetUp();

    QCOMPARE(OpenSetUpWindows().size(), 1);
    QCOMPARE(OpenSetUpWindows().front(), first);
    QCOMPARE(CaptionBox(first, 0)->text(), QStringLiteral("Kept"));

    // Once closed, the next one loads the file afresh.
    first->close();
    FlushDeletes();
    OpenSetUp();
    const QList<SetUpWindow*> windows = OpenSetUpWindows();
    QCOMPARE(windows.size(), 1);
    QCOMPARE(CaptionBox(windows.front(), 0)->text(), QStringLiteral("Disk"));
}

void SetUpWindowTest::messageBoxIsTitledOstrelWithOkOnly() {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::Critical;
    QMessageBox::StandardButtons buttons;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box != nullptr);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = box->standardButtons();
        box->button(QMessageBox::Ok)->click();
    });
    ExecOstrelMessageBox(nullptr, QMessageBox::NoIcon, LoneGroupMessage(2));
    QCOMPARE(title, QStringLiteral("Ostrel"));
    QCOMPARE(text, LoneGroupMessage(2));
    QCOMPARE(icon, QMessageBox::NoIcon);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

}  // namespace ostrel::testing

QTEST_MAIN(ostrel::testing::SetUpWindowTest)
#include "setup_window_test.moc"
