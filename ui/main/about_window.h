#pragma once
// The about window "About Ostrel": the program's name, whom the build is
// prepared for, its release, author and thanks, and a Close button. It is
// non-modal and one of the program's secondary windows: closing it hands the
// activation back to the main window, which then re-runs its start-up.
//
// Controls are found by objectName: "Label1".."Label6", "Label8", "cmdClose".

#include <QWidget>

namespace ostrel {

// Shows the about window, or brings the open one to the front.
void OpenAbout();

// The open about window, or nullptr.
QWidget* OpenAboutWindow();

class AboutWindow : public QWidget {
    Q_OBJECT

public:
    explicit AboutWindow(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace ostrel
