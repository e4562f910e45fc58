#pragma once

#include <QFont>

// Makes the windows' design font available where the system lacks it (a
// metric-compatible Tahoma ships with Debian's fonts-wine). Safe to call often.
void LoadDesignFonts();

// Tahoma at a pixel size. Bold asks for a face that is really bold: Wine's
// Tahoma stand-in has none (its bold file draws regular strokes), so with it
// DejaVu Sans Condensed Bold (Debian's fonts-dejavu-extra), whose widths
// match Tahoma Bold's to a pixel or two, takes the bold captions.
QFont DesignFont(int pixels, bool bold = false);

