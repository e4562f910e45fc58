#pragma once

#include <QIcon>

// The program icon: a radio mast with waves on a blue badge.
QIcon ProgramIcon();

// Menu images by index: 0 exit, 1 update, 2 colour, 3 about, 4 readme, 5 export.
QIcon MenuImage(int index);
inline constexpr int kMenuImageCount = 6;
