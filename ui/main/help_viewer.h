#pragma once
// The help viewer: shows the HTML help file in the program's own window, at
// its top (context 0, the contents) or at the element with id "context-N".
// The name is looked up in the current directory ignoring case, because the
// program names one file both "ostrel.HLP" and "OSTREL.HLP". A missing help
// file gives a message box and the program goes on.
//
// The viewer stands for the platform's help viewer: it is not one of the
// program's secondary windows (coming back from it is no return to Main) and
// it does not keep the program running once the program's windows are closed.

#include <QString>

class QTextBrowser;

namespace ostrel {

inline constexpr const char* kHelpMenuFileName = "ostrel.HLP";
inline constexpr const char* kF1HelpFileName = "OSTREL.HLP";

void ShowHelp(const QString& fileName, int context);

// The path of `fileName` in the current directory, matched exactly or else
// ignoring case; empty when there is none.
QString FindHelpFile(const QString& fileName);

// Makes F1 open kF1HelpFileName in every window of the program, at the
// context of the focused control: its dynamic property "helpContext" (an int;
// the nearest enclosing widget that has one, 0 when none has).
void InstallHelpKey();

// The viewer window once it has been opened, else nullptr.
QTextBrowser* HelpViewer();

}  // namespace ostrel
