#pragma once
// The setup window "Ostrel Set Up": the port, the main window's display
// style and each bit's mode and caption, checked for lone switch-group
// members and written back to the settings file on Confirm. It reads the file
// itself when it loads and shares nothing with the main window but the file.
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
#include "ui/main/error_boundary.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ostrel {

class SetUpWindow : public QWidget {
    Q_OBJECT

public:
    // Shows one message box and returns once it has been answered.
    using MessageBoxFunction =
        std::function<void(QWidget* parent, QMessageBox::Icon icon, const QString& text)>;

    // Builds the controls, empty. Confirm and Close run through `boundary`;
    // `settingsPath` is the file read and written; `fileSystem` is what the
    // writer uses on Confirm. `boundary` and `fileSystem` must outlive the
    // window.
    SetUpWindow(ErrorBoundary& boundary, std::string settingsPath,
                FileSystem& fileSystem = SystemFileSystem(), QWidget* parent = nullptr);

    // Fills the controls from the settings file, line by line. Throws RuntimeError as the reader
    // does (53, 62, 6), and 380 "Invalid property value" for a stored mode outside -1..7 or style
    // outside -1..3, naming the file and the line.
    void Load();

    // Replaces how message boxes are shown (by default ExecOstrelMessageBox).
    // Tests answer the boxes through it.
    void setMessageBoxFunction(MessageBoxFunction showMessage);

private:
    void Confirm();
    int CheckSwitchGroups();
    SettingsRecord RecordFromControls() const;
    void ShowMessage(QMessageBox::Icon icon, const QString& text);

    ErrorBoundary& m_boundary;
    std::string m_settingsPath;
    FileSystem& m_fileSystem;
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
