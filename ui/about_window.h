#pragma once
// The about window "About Ostrel": the program's name, whom the build is
// prepared for, its release, author and thanks, and a Close button. It is
// non-modal and one of the program's secondary windows: closing it hands the
// activation back to the main window, which then re-runs its start-up. It
// deletes itself when closed.
//
// Controls are found by objectName: "Label1".."Label6", "Label8", "cmdClose".

#include <QWidget>

namespace ostrel {

class ProgramFonts;

class AboutWindow : public QWidget {
    Q_OBJECT

public:
    // Draws its texts in `fonts`, which need not outlive the window.
    explicit AboutWindow(const ProgramFonts& fonts, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace ostrel
