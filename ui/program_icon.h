#pragma once
// The program's icon: the theme's, where the theme has one, else the
// pictures built in at every size (16 to 256 pixels), each decoded only
// when a size is first asked for. On a platform that never shows the
// window's icon nothing is decoded at all.

#include <QIcon>

namespace ostrel {

QIcon ProgramIcon();

}  // namespace ostrel
