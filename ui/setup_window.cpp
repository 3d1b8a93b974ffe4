#include "ui/setup_window.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>

#include <cstdint>
#include <utility>
#include <vector>

#include "base/runtime_error.h"
#include "settings/settings_reader.h"
#include "settings/settings_writer.h"
#include "settings/switch_groups.h"
#include "ui/error_boundary.h"
#include "ui/fonts.h"
#include "ui/look.h"

namespace ostrel {
namespace {

constexpr int RowTop(int row) {
    return Px(480 + 480 * row);
}

constexpr int kComboWidth = Px(1335);
constexpr std::size_t kFirstDisabledRow = 6;

// F1 help contexts (the help viewer's F1 filter reads "helpContext").
constexpr int kHelpPortAndCaptions = 3;
constexpr int kHelpModes = 4;
constexpr int kHelpStyles = 5;

const char* const kTitle = "Ostrel Set Up";
const char* const kComboToolTip = "Press F1 for Help";

// A typed text selects the item it spells exactly (case included), and
// anything else leaves the list with no selection; the text stays as typed.
void SelectTypedText(QComboBox* box, const QString& text) {
    const int current = box->currentIndex();
    if (current >= 0 && box->itemText(current) == text) {
        return;
    }
    const int index = box->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (index == current) {
        return;
    }
    QLineEdit* edit = box->lineEdit();
    const int cursor = edit->cursorPosition();
    box->setCurrentIndex(index);  // -1 clears an editable box's text
    if (edit->text() != text) {
        edit->setText(text);
        edit->setCursorPosition(cursor);
    }
}

QComboBox* MakeComboBox(QWidget* parent, const QString& name, int left, int top, int helpContext) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setCompleter(nullptr);  // no inline completion: the text is what was typed
    box->setToolTip(QString::fromLatin1(kComboToolTip));
    box->setProperty("helpContext", helpContext);
    box->setGeometry(left, top, kComboWidth, box->sizeHint().height());
    QObject::connect(box->lineEdit(), &QLineEdit::textEdited, box,
                     [box](const QString& text) { SelectTypedText(box, text); });
    return box;
}

QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& text, const QRect& rect,
                  const QFont& font) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setFont(font);
    label->setGeometry(rect);
    return label;
}

QPushButton* MakeButton(QWidget* parent, const QString& name, const QString& text, int top) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFont(SansSerifFont(13.5, true));
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setGeometry(Px(4080), Px(top), Px(1575), Px(615));
    return button;
}

// A stored list index the list of `count` items cannot take is error 380,
// as it would be when selecting it.
void CheckStoredIndex(int index, int count, const std::string& where, const std::string& what) {
    if (index < -1 || index >= count) {
        throw RuntimeError(ErrorCode::InvalidPropertyValue,
                           where + ": " + what + " " + std::to_string(index) +
                               " is not in its list (-1 to " + std::to_string(count - 1) + ")");
    }
}

}  // namespace

SettingsRecord ReadSettingsForSetUp(const std::string& path) {
    SettingsReader reader(path);
    SettingsRecord stored;
    reader.ReadHeader(stored);
    CheckStoredIndex(static_cast<int>(stored.displayStyle), kStyleCount, reader.Where(),
                     "the display style");
    for (std::size_t bit = 0; bit < kBitCount; ++bit) {
        const int modeLine = reader.ReadBit(stored, bit);
        CheckStoredIndex(static_cast<int>(stored.bitMode[bit]), kModeCount, reader.Where(modeLine),
                         "the mode of bit " + std::to_string(bit));
    }
    return stored;
}

SetUpWindow::SaveFunction SetUpWindow::SaveTo(std::string path, FileSystem& fileSystem) {
    return [path = std::move(path), &fileSystem](const SettingsRecord& record) {
        WriteSettings(path, record, fileSystem);
    };
}

SetUpWindow::SetUpWindow(const SettingsRecord& stored, SaveFunction save, ErrorBoundary& boundary,
                         QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      m_save(std::move(save)),
      m_boundary(boundary),
      m_showMessage(ExecOstrelMessageBox) {
    setObjectName(QStringLiteral("SetUp"));
    setWindowTitle(QString::fromLatin1(kTitle));
    setAttribute(Qt::WA_DeleteOnClose);
    SetBackground(this, kWindowColour);
    setFont(SansSerifFont(8.25, false));
    resize(Px(5910), Px(4440));

    const QFont headingFont = SansSerifFont(9.75, true);
    const struct {
        const char* text;
        QRect rect;
    } headings[] = {
        {"Bit", QRect(Px(120), Px(120), Px(495), Px(255))},
        {"Mode", QRect(Px(840), Px(120), Px(1215), Px(255))},
        {"Label", QRect(Px(2160), Px(120), Px(1215), Px(255))},
        {"Port", QRect(Px(4080), Px(120), Px(1215), Px(255))},
        {"Style", QRect(Px(4200), Px(1080), Px(1215), Px(255))},
    };
    for (std::size_t k = 0; k < Label2.size(); ++k) {
        Label2[k] = MakeLabel(this, QStringLiteral("Label2_%1").arg(k),
                              QString::fromLatin1(headings[k].text), headings[k].rect, headingFont);
    }

    // The row numbers keep a label's own (button-face) background; only the
    // headings take the window's.
    const QFont rowFont = SansSerifFont(13.5, true);
    for (int i = 0; i < int{kBitCount}; ++i) {
        QLabel* label = MakeLabel(this, QStringLiteral("Label1_%1").arg(i), QString::number(i),
                                  QRect(Px(240), RowTop(i), Px(255), Px(375)), rowFont);
        SetBackground(label, label->palette().color(QPalette::Button));
        Label1[static_cast<std::size_t>(i)] = label;
    }

    // Created in tab order.
    for (int i = 0; i < int{kBitCount}; ++i) {
        cmbSetMode[static_cast<std::size_t>(i)] = MakeComboBox(
            this, QStringLiteral("cmbSetMode%1").arg(i), Px(720), RowTop(i), kHelpModes);
    }
    cmdSave = MakeButton(this, QStringLiteral("cmdSave"), QStringLiteral("Confirm"), 2520);
    cmdClose = MakeButton(this, QStringLiteral("cmdClose"), QStringLiteral("Close"), 3600);
    cmbSetLPT =
        MakeComboBox(this, QStringLiteral("cmbSetLPT"), Px(4080), Px(480), kHelpPortAndCaptions);
    for (int i = 0; i < int{kBitCount}; ++i) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("txtMode%1").arg(i));
        edit->setProperty("helpContext", kHelpPortAndCaptions);
        edit->setGeometry(Px(2400), RowTop(i), Px(735), Px(285));
        txtMode[static_cast<std::size_t>(i)] = edit;
    }
    cmbVisMode = MakeComboBox(this, QStringLiteral("cmbVisMode"), Px(4080), Px(1440), kHelpStyles);

    // What a screen reader says for each box: the label it belongs to (its
    // row's number, or its column's heading), and a name for the captions.
    for (std::size_t bit = 0; bit < kBitCount; ++bit) {
        Label1[bit]->setBuddy(cmbSetMode[bit]);
        txtMode[bit]->setAccessibleName(QStringLiteral("Label of bit %1").arg(bit));
    }
    Label2[1]->setBuddy(cmbSetMode[0]);
    Label2[2]->setBuddy(txtMode[0]);
    Label2[3]->setBuddy(cmbSetLPT);
    Label2[4]->setBuddy(cmbVisMode);

    QWidget* previous = nullptr;
    auto chain = [&previous](QWidget* next) {
        if (previous != nullptr) {
            setTabOrder(previous, next);
        }
        previous = next;
    };
    for (QComboBox* box : cmbSetMode) {
        chain(box);
    }
    chain(cmdSave);
    chain(cmdClose);
    chain(cmbSetLPT);
    for (QLineEdit* edit : txtMode) {
        chain(edit);
    }
    chain(cmbVisMode);
    cmbSetMode[0]->setFocus();

    connect(cmdSave, &QPushButton::clicked, this,
            [this] { m_boundary.Run([this] { Confirm(); }); });
    connect(cmdClose, &QPushButton::clicked, this, [this] { m_boundary.Run([this] { close(); }); });

    Show(stored);
}

void SetUpWindow::setMessageBoxFunction(MessageBoxFunction showMessage) {
    m_showMessage = showMessage ? std::move(showMessage) : MessageBoxFunction(ExecOstrelMessageBox);
}

void SetUpWindow::Show(const SettingsRecord& stored) {
    cmbSetLPT->addItem(QStringLiteral("LPT 1"));
    cmbSetLPT->addItem(QStringLiteral("LPT 2"));
    cmbSetLPT->setCurrentIndex(stored.portAddress == kFirstPortAddress ? 0 : 1);

    m_modeNames = stored.modeNames;
    m_styleNames = stored.styleNames;
    for (const std::string& name : m_styleNames) {
        cmbVisMode->addItem(QString::fromStdString(name));
    }
    cmbVisMode->setCurrentIndex(static_cast<int>(stored.displayStyle));

    for (std::size_t bit = 0; bit < kBitCount; ++bit) {
        txtMode[bit]->setText(QString::fromStdString(stored.captions[bit]));
        for (const std::string& name : m_modeNames) {
            cmbSetMode[bit]->addItem(QString::fromStdString(name));
        }
        cmbSetMode[bit]->setCurrentIndex(static_cast<int>(stored.bitMode[bit]));
    }

    for (std::size_t i = kFirstDisabledRow; i < kBitCount; ++i) {
        cmbSetMode[i]->setEnabled(false);
        txtMode[i]->setEnabled(false);
    }
}

void SetUpWindow::Confirm() {
    if (!CheckSwitchGroups()) {
        return;
    }
    // A failed save leaves the old file as it was; the window stays open
    // with the user's edits so that the cause can be fixed and Confirm
    // pressed again.
    try {
        m_save(EditedRecord());
    } catch (const RuntimeError& error) {
        ShowMessage(QMessageBox::Critical, RuntimeErrorText(error));
        return;
    }
    close();
}

bool SetUpWindow::CheckSwitchGroups() {
    const std::vector<int> lone = LoneSwitchGroups(EditedRecord().bitMode);
    for (const int group : lone) {
        ShowMessage(QMessageBox::NoIcon,
                    QStringLiteral("Il commutatore %1 e' associato ad un solo tasto").arg(group));
    }
    return lone.empty();
}

SettingsRecord SetUpWindow::EditedRecord() const {
    SettingsRecord record;
    record.portAddress = cmbSetLPT->currentIndex() == 0 ? kFirstPortAddress : kSecondPortAddress;
    record.modeNames = m_modeNames;
    record.styleNames = m_styleNames;
    record.displayStyle =
        static_cast<DisplayStyle>(static_cast<std::int16_t>(cmbVisMode->currentIndex()));
    for (std::size_t bit = 0; bit < kBitCount; ++bit) {
        record.bitMode[bit] =
            static_cast<BitMode>(static_cast<std::int16_t>(cmbSetMode[bit]->currentIndex()));
        // Composed (NFC), so that an accent typed as a combining mark is
        // saved as the accented letter the code page has.
        record.captions[bit] =
            txtMode[bit]->text().normalized(QString::NormalizationForm_C).toStdString();
    }
    return record;
}

void SetUpWindow::ShowMessage(QMessageBox::Icon icon, const QString& text) {
    m_showMessage(this, icon, text);
}

}  // namespace ostrel
