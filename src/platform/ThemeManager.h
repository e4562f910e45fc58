#pragma once

#include <QColor>
#include <QPalette>
#include <QString>
#include <QStringList>

// The visual styles (themes) of the program. "Windows" is the platform's own
// look: the style and palette the application started with. Every other name
// is the Fusion style with a palette of its own. A switch applies the style
// and the palette to the whole application, so every window follows at once.
namespace ThemeManager {

// The name of the platform's own look.
inline constexpr const char *kPlatformStyle = "Windows";

// Every style name the manager knows.
QStringList StyleNames();

// True when a style of that name exists (names compare without regard to case).
bool IsStyle(const QString &name);

// The known name as it is spelt in StyleNames(), or empty.
QString CanonicalName(const QString &name);

// Switches the application to the named style; switching to the style that is
// already active does nothing. An unknown name raises ZelmarError
// "Style '<name>' not found" and changes nothing.
void SetStyle(const QString &name);

// The name of the active style.
QString ActiveStyle();

// The palette the named style brings (the platform's own for "Windows").
QPalette StylePalette(const QString &name);

// The contrast ratio of two colours (1 to 21), from their relative luminance.
double ContrastRatio(const QColor &a, const QColor &b);
double RelativeLuminance(const QColor &color);

// preferred when it reads well on the background, else black or white,
// whichever reads better.
QColor ReadableTextColor(const QColor &background, const QColor &preferred);

// The red of the silent-key mark on the given face: plain red where it reads,
// else the nearest darker or lighter red that does.
QColor SilentKeyRed(const QColor &face);

// A label's palette as the silent-key mark: red on the theme's button face.
QPalette SilentKeyPalette(QPalette label, const QPalette &theme);

} // namespace ThemeManager
