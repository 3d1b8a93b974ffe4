#pragma once
// The help viewer: shows the HTML help file in the program's own window, at
// its top (context 0, the contents) or at the element with id "context-N".
// The name is looked up in the current directory ignoring case, because the
// program names one file both "ostrel.HLP" and "OSTREL.HLP". A missing help
// file gives a message box and the program goes on.

#include <QString>

namespace ostrel {

inline constexpr const char* kHelpMenuFileName = "ostrel.HLP";
inline constexpr const char* kF1HelpFileName = "OSTREL.HLP";

void ShowHelp(const QString& fileName, int context);

}  // namespace ostrel
