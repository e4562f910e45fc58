#pragma once

// Makes the windows' design font available where the system lacks it (a
// metric-compatible Tahoma ships with Debian's fonts-wine). Safe to call often.
void LoadDesignFonts();
