#pragma once

#include <QIcon>
#include <QImage>

// The program icon: a radio mast with waves on a blue badge.
QIcon ProgramIcon();
// The program icon drawn at any size (installed icons, the guide's first page).
QImage ProgramIconImage(int size);

// Menu images by index: 0 exit, 1 update, 2 colour, 3 about, 4 readme, 5 export.
QIcon MenuImage(int index);
inline constexpr int kMenuImageCount = 6;
