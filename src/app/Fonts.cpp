#include "app/Fonts.h"

#include <QFile>
#include <QFontDatabase>

namespace {

const QString kTahoma = QStringLiteral("Tahoma");
const QString kBoldStandIn = QStringLiteral("DejaVu Sans Condensed");

// Set when the system has no Tahoma and Wine's stand-in was loaded. Its
// "bold" file draws the regular strokes, only spaced wider.
bool &usingStandIn()
{
    static bool standIn = false;
    return standIn;
}

} // namespace

void LoadDesignFonts()
{
    static bool loaded = false;
    if (loaded)
        return;
    loaded = true;
    if (QFontDatabase::families().contains(kTahoma, Qt::CaseInsensitive))
        return;
    const QString path = QStringLiteral("/usr/share/wine/fonts/tahoma.ttf");
    if (QFile::exists(path) && QFontDatabase::addApplicationFont(path) >= 0)
        usingStandIn() = true;
}

QFont DesignFont(int pixels, bool bold)
{
    LoadDesignFonts();
    static const bool boldStandIn = QFontDatabase::families().contains(kBoldStandIn, Qt::CaseInsensitive);
    QFont font(bold && usingStandIn() && boldStandIn ? kBoldStandIn : kTahoma);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}
