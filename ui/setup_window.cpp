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

constexpr std::size_t kFirstDisabledRow = 6;

// F1 help contexts (the help viewer's F1 filter reads "helpContext").
constexpr int kHelpPortAndCaptions = 3;
constexpr int kHelpModes = 4;
constexpr int kHelpStyles = 5;

const char* const kTitle = "Ostrel Set Up";
const char* const kComboToolTip = "Press F1 for Help";

// Where a control stands, in twips. A control of each bit's row stands in
// the bit's row (kEachRow) and has the bit's number appended to its name.
constexpr int kEachRow = -1;
struct Place {
    const char* name;
    int left;
    int top;  // or kEachRow
    int width;
    int height;  // 0: the control's own height

    QString Name(int row) const {
        return top == kEachRow ? QLatin1String(name) + QString::number(row) : QLatin1String(name);
    }
    QRect Rect(int row, int ownHeight) const {
        return QRect(Px(left), Px(top == kEachRow ? 480 + 480 * row : top), Px(width),
                     height == 0 ? ownHeight : Px(height));
    }
};

// The column headings, Label2_0 .. Label2_4, and the row numbers.
const struct {
    const char* text;
    Place place;
} kHeadings[] = {
    {"Bit", {"Label2_0", 120, 120, 495, 255}},      {"Mode", {"Label2_1", 840, 120, 1215, 255}},
    {"Label", {"Label2_2", 2160, 120, 1215, 255}},  {"Port", {"Label2_3", 4080, 120, 1215, 255}},
    {"Style", {"Label2_4", 4200, 1080, 1215, 255}},
};
constexpr Place kRowNumber{"Label1_", 240, kEachRow, 255, 375};

// The controls that take the focus, in tab order.
enum class Control { ModeList, SaveButton, CloseButton, PortList, Caption, StyleList };
const struct {
    Control control;
    Place place;
    const char* text;  // a button's
    int helpContext;   // the help page F1 opens; 0: none
} kControls[] = {
    {Control::ModeList, {"cmbSetMode", 720, kEachRow, 1335, 0}, nullptr, kHelpModes},
    {Control::SaveButton, {"cmdSave", 4080, 2520, 1575, 615}, "Confirm", 0},
    {Control::CloseButton, {"cmdClose", 4080, 3600, 1575, 615}, "Close", 0},
    {Control::PortList, {"cmbSetLPT", 4080, 480, 1335, 0}, nullptr, kHelpPortAndCaptions},
    {Control::Caption, {"txtMode", 2400, kEachRow, 735, 285}, nullptr, kHelpPortAndCaptions},
    {Control::StyleList, {"cmbVisMode", 4080, 1440, 1335, 0}, nullptr, kHelpStyles},
};

// Typed text matches no item, whatever it spells: the list is left with no
// selection (index -1) and the text stays as typed. Only picking from the
// list selects. (An editable QComboBox looks the text up among its items
// when editing finishes, on Enter or when the focus leaves, and selects the
// item it finds: MakeComboBox() takes that lookup away.)
void LeaveWithNoSelection(QComboBox* box, const QString& text) {
    if (box->currentIndex() < 0)
        return;
    QLineEdit* edit = box->lineEdit();
    const int cursor = edit->cursorPosition();
    box->setCurrentIndex(-1);  // clears an editable box's text
    edit->setText(text);
    edit->setCursorPosition(cursor);
}

// Names `widget` for `row` and places it.
template <class Widget>
Widget* Placed(Widget* widget, const Place& place, int row) {
    widget->setObjectName(place.Name(row));
    widget->setGeometry(place.Rect(row, widget->sizeHint().height()));
    return widget;
}

QComboBox* MakeComboBox(QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setCompleter(nullptr);  // no inline completion: the text is what was typed
    box->setToolTip(QString::fromLatin1(kComboToolTip));
    QObject::disconnect(box->lineEdit(), &QLineEdit::editingFinished, box, nullptr);
    QObject::connect(box->lineEdit(), &QLineEdit::textEdited, box,
                     [box](const QString& text) { LeaveWithNoSelection(box, text); });
    return box;
}

QLabel* MakeLabel(QWidget* parent, const QString& text, const QFont& font) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setFont(font);
    return label;
}

QPushButton* MakeButton(QWidget* parent, const char* text, const QFont& font) {
    auto* button = new QPushButton(QString::fromLatin1(text), parent);
    button->setFont(font);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

}  // namespace

SetUpWindow::SaveFunction SetUpWindow::SaveTo(std::string path, FileSystem& fileSystem) {
    return [path = std::move(path), &fileSystem](const SettingsRecord& record) {
        WriteSettings(path, record, fileSystem);
    };
}

SetUpWindow::SetUpWindow(const SettingsRecord& stored, SaveFunction save, ErrorBoundary& boundary,
                         const ProgramFonts& fonts, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      m_save(std::move(save)),
      m_boundary(boundary),
      m_showMessage(ExecOstrelMessageBox) {
    setObjectName(QStringLiteral("SetUp"));
    setWindowTitle(QString::fromLatin1(kTitle));
    setAttribute(Qt::WA_DeleteOnClose);
    SetBackground(this, kWindowColour);
    setFont(fonts.SansSerif(8.25, false));
    resize(Px(5910), Px(4440));

    const QFont headingFont = fonts.SansSerif(9.75, true);
    for (std::size_t k = 0; k < Label2.size(); ++k) {
        Label2[k] = Placed(MakeLabel(this, QString::fromLatin1(kHeadings[k].text), headingFont),
                           kHeadings[k].place, 0);
    }
    // The row numbers keep a label's own (button-face) background; only the
    // headings take the window's.
    const QFont rowFont = fonts.SansSerif(13.5, true);
    for (std::size_t row = 0; row < kBitCount; ++row) {
        const int i = static_cast<int>(row);
        Label1[row] = Placed(MakeLabel(this, QString::number(i), rowFont), kRowNumber, i);
        SetBackground(Label1[row], Label1[row]->palette().color(QPalette::Button));
    }
    BuildControls(fonts);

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

    cmbSetMode[0]->setFocus();

    connect(cmdSave, &QPushButton::clicked, this,
            [this] { m_boundary.Run([this] { Confirm(); }); });
    connect(cmdClose, &QPushButton::clicked, this, [this] { m_boundary.Run([this] { close(); }); });

    Show(stored);
}

void SetUpWindow::BuildControls(const ProgramFonts& fonts) {
    QWidget* previous = nullptr;
    for (const auto& entry : kControls) {
        const bool eachRow = entry.place.top == kEachRow;
        for (std::size_t row = 0; row < (eachRow ? kBitCount : 1); ++row) {
            const int i = static_cast<int>(row);
            QWidget* made = nullptr;
            switch (entry.control) {
                case Control::ModeList:
                    made = cmbSetMode[row] = Placed(MakeComboBox(this), entry.place, i);
                    break;
                case Control::SaveButton:
                    made = cmdSave = Placed(
                        MakeButton(this, entry.text, fonts.SansSerif(13.5, true)), entry.place, i);
                    break;
                case Control::CloseButton:
                    made = cmdClose = Placed(
                        MakeButton(this, entry.text, fonts.SansSerif(13.5, true)), entry.place, i);
                    break;
                case Control::PortList:
                    made = cmbSetLPT = Placed(MakeComboBox(this), entry.place, i);
                    break;
                case Control::Caption:
                    made = txtMode[row] = Placed(new QLineEdit(this), entry.place, i);
                    break;
                case Control::StyleList:
                    made = cmbVisMode = Placed(MakeComboBox(this), entry.place, i);
                    break;
            }
            if (entry.helpContext != 0)
                made->setProperty("helpContext", entry.helpContext);
            // Made in tab order.
            if (previous != nullptr)
                setTabOrder(previous, made);
            previous = made;
        }
    }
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
