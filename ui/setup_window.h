#pragma once
// The setup window "Ostrel Set Up": the port, the main window's display
// style and each bit's mode and caption, checked for lone switch-group
// members and saved on Confirm. It is built from the settings record read
// from the file and shares nothing with the main window but the file.
//
// Controls are found by objectName: "cmbSetMode0".."cmbSetMode7",
// "txtMode0".."txtMode7", "cmbSetLPT", "cmbVisMode", "cmdSave", "cmdClose",
// the column headings "Label2_0".."Label2_4" and the row numbers
// "Label1_0".."Label1_7".

#include <QMessageBox>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "settings/file_system.h"
#include "settings/settings_record.h"
#include "ui/error_boundary.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ostrel {

class ProgramFonts;

class SetUpWindow : public QWidget {
    Q_OBJECT

public:
    // Shows one message box and returns once it has been answered.
    using MessageBoxFunction =
        std::function<void(QWidget* parent, QMessageBox::Icon icon, const QString& text)>;

    // Saves the edited record; throws RuntimeError when the save fails.
    using SaveFunction = std::function<void(const SettingsRecord& record)>;

    // The save that writes the settings file `path` through `fileSystem`,
    // which must outlive the function.
    static SaveFunction SaveTo(std::string path, FileSystem& fileSystem = SystemFileSystem());

    // Builds the controls showing `stored` (its style and modes within their
    // lists, as ReadSettingsForSetUp() gives them). Confirm hands the edited
    // record to `save` unless a switch group has a single member; Confirm and
    // Close run through `boundary`, which must outlive the window. The controls
    // are drawn in `fonts`.
    SetUpWindow(const SettingsRecord& stored, SaveFunction save, ErrorBoundary& boundary,
                const ProgramFonts& fonts, QWidget* parent = nullptr);

    // The record as the controls show it: the stored mode and style names,
    // and the port, style, modes and captions as edited.
    SettingsRecord EditedRecord() const;

    // Replaces how message boxes are shown (by default ExecOstrelMessageBox).
    // Tests answer the boxes through it.
    void setMessageBoxFunction(MessageBoxFunction showMessage);

private:
    // Makes the lists, buttons and caption boxes from their table, in tab order.
    void BuildControls(const ProgramFonts& fonts);
    void Show(const SettingsRecord& stored);
    void Confirm();
    // Shows one message per switch group with a single member; returns
    // whether there was none.
    bool CheckSwitchGroups();
    void ShowMessage(QMessageBox::Icon icon, const QString& text);

    SaveFunction m_save;
    ErrorBoundary& m_boundary;
    MessageBoxFunction m_showMessage;

    std::array<std::string, kModeCount> m_modeNames;
    std::array<std::string, kStyleCount> m_styleNames;

    std::array<QLabel*, 5> Label2{};
    std::array<QLabel*, kBitCount> Label1{};
    std::array<QComboBox*, kBitCount> cmbSetMode{};
    std::array<QLineEdit*, kBitCount> txtMode{};
    QComboBox* cmbSetLPT = nullptr;
    QComboBox* cmbVisMode = nullptr;
    QPushButton* cmdSave = nullptr;
    QPushButton* cmdClose = nullptr;
};

}  // namespace ostrel
