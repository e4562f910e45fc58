/*
 * Holds a fixed table of named colour sets and turns each one into a full QPalette for the Fusion
 * style, next to the platform look the application started with. SetStyle resolves a name without
 * regard to case to its canonical spelling, then switches QApplication's style and palette,
 * flushes the palette-change events and records the name as active. The first lookup of the
 * platform look caches the style key and palette in effect at that moment, so that lookup has to
 * happen before any switch. The luminance and contrast helpers drive the derived palette roles and
 * the choices of readable text colour and silent-key red.
 */
#include "platform/ThemeManager.h"

#include "platform/Error.h"

#include <QApplication>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>

#include <cmath>
#include <iterator>

namespace {

// The colours a theme chooses; the other roles are derived from them.
struct Theme
{
    const char *name;
    // Each colour is written 0xRRGGBB, and a QColor built from a QRgb is opaque, so the table
    // needs no alpha byte.
    QRgb window;
    QRgb windowText;
    QRgb base;
    QRgb text;
    QRgb button;
    QRgb buttonText;
    QRgb highlight;
    QRgb highlightedText;
};

// Every style but the platform's own look: Fusion with these colours.
const Theme kThemes[] = {
    // name                    window    windowText base      text      button    buttonText highlight hlText
    {"Amakrits",              0x3a3632, 0xe8e2da, 0x2a2724, 0xeee8e0, 0x4a4540, 0xf0eae2, 0xd9822b, 0x1a1612},
    {"Amethyst Kamri",        0xe6dff0, 0x2d1f47, 0xf8f5fc, 0x241838, 0xd6cbe8, 0x2d1f47, 0x7b4fae, 0xffffff},
    {"Aqua Graphite",         0x2e3236, 0xe0e6ea, 0x1f2225, 0xe6ecef, 0x3c4247, 0xe6ecef, 0x1fa7c4, 0x0b1014},
    {"Aqua Light Slate",      0xdfe6ea, 0x1d2b33, 0xffffff, 0x1d2b33, 0xcdd8de, 0x1d2b33, 0x137a95, 0xffffff},
    {"Auric",                 0x2b2620, 0xf2e3b8, 0x1d1a16, 0xf5e9c8, 0x3d352a, 0xf2d98a, 0xc9a227, 0x1d1a16},
    {"Carbon",                0x1e1e1e, 0xdcdcdc, 0x141414, 0xe0e0e0, 0x2d2d2d, 0xe0e0e0, 0x6b6b6b, 0xffffff},
    {"Charcoal Dark Slate",   0x2f353b, 0xd8dee4, 0x23282d, 0xdde3e9, 0x3b4249, 0xdde3e9, 0x8393a3, 0x0d1014},
    {"Cobalt XEMedia",        0x1b2a4a, 0xd6e2ff, 0x111d36, 0xe3ebff, 0x24375f, 0xe3ebff, 0x2a62c9, 0xffffff},
    {"Cyan Dusk",             0x27393f, 0xd5eef2, 0x1c2b30, 0xe0f4f7, 0x31484f, 0xe0f4f7, 0x29b6c8, 0x0e1a1d},
    {"Cyan Night",            0x101a1f, 0x9fe8f2, 0x0a1216, 0xc5f3f9, 0x18262d, 0x9fe8f2, 0x00a3b8, 0x001014},
    {"Emerald Light Slate",   0xe1e8e4, 0x1b2e24, 0xffffff, 0x1b2e24, 0xcfdcd5, 0x1b2e24, 0x177447, 0xffffff},
    {"Glossy",                0x262a30, 0xf0f0f0, 0x15181c, 0xf2f2f2, 0x3a4048, 0xffffff, 0x4d8fd6, 0x0a0a0a},
    {"Glow",                  0x202326, 0xc8f7c5, 0x16181a, 0xd9fbd6, 0x2c3034, 0x9ef59a, 0x39d353, 0x0a140b},
    {"Golden Graphite",       0x33312d, 0xecdcb0, 0x252420, 0xf0e4c4, 0x43403a, 0xf0d890, 0xb8912f, 0x15130f},
    {"Iceberg Classico",      0xe8f1f8, 0x1c2e40, 0xffffff, 0x1c2e40, 0xd4e4f1, 0x1c2e40, 0x2d6da3, 0xffffff},
    {"Lavender Classico",     0xece8f4, 0x2e2842, 0xffffff, 0x2e2842, 0xddd6ec, 0x2e2842, 0x6a5acd, 0xffffff},
    {"Light",                 0xf5f5f5, 0x202020, 0xffffff, 0x202020, 0xe8e8e8, 0x202020, 0x3d6185, 0xffffff},
    {"Luna",                  0xece9d8, 0x000000, 0xffffff, 0x000000, 0xf4f3ee, 0x000000, 0x316ac5, 0xffffff},
    {"Obsidian",              0x17141d, 0xd8d2e6, 0x0e0c12, 0xe2dcef, 0x252030, 0xe2dcef, 0x6c4fa3, 0xffffff},
    {"Onyx Blue",             0x1c2230, 0xcfd9ee, 0x121722, 0xdce4f5, 0x283045, 0xdce4f5, 0x5b9cf0, 0x0b1020},
    {"Ruby Graphite",         0x302a2c, 0xeedfe2, 0x221e1f, 0xf2e6e8, 0x413739, 0xf2e6e8, 0xb0203a, 0xffffff},
    {"Sapphire Kamri",        0xd9e3f2, 0x0f2547, 0xf4f8fd, 0x0f2547, 0xc3d3ec, 0x0f2547, 0x0f52ba, 0xffffff},
    {"Silver",                0xd4d4d8, 0x1a1a1e, 0xf0f0f2, 0x1a1a1e, 0xc0c0c6, 0x1a1a1e, 0x5f6470, 0xffffff},
    {"Sky",                   0xdcefff, 0x0a2c4a, 0xffffff, 0x0a2c4a, 0xbfe0fb, 0x0a2c4a, 0x1e6fb8, 0xffffff},
    {"Slate Classico",        0xd3d9df, 0x1f262d, 0xf3f5f7, 0x1f262d, 0xbcc5ce, 0x1f262d, 0x4a5a6a, 0xffffff},
    {"Smokey Quartz Kamri",   0xcfc8c0, 0x2a231c, 0xeeeae5, 0x2a231c, 0xbdb4aa, 0x2a231c, 0x6e5a48, 0xffffff},
    {"Tablet Dark",           0x252526, 0xf1f1f1, 0x1b1b1c, 0xf1f1f1, 0x333337, 0xf1f1f1, 0x0e639c, 0xffffff},
    {"Tablet Light",          0xfafafa, 0x1b1b1b, 0xffffff, 0x1b1b1b, 0xeaeaea, 0x1b1b1b, 0x00796b, 0xffffff},
    {"Turquoise Gray",        0xd5dbdb, 0x1c2828, 0xf3f6f6, 0x1c2828, 0xbfcaca, 0x1c2828, 0x0e746d, 0xffffff},
    {"Windows10",             0xf0f0f0, 0x000000, 0xffffff, 0x000000, 0xe1e1e1, 0x000000, 0x0067c0, 0xffffff},
    {"Windows10 Blue",        0x16365c, 0xffffff, 0x0f2a4a, 0xffffff, 0x1f4a7a, 0xffffff, 0x4ea3f0, 0x061a30},
    {"Windows10 Dark",        0x202020, 0xffffff, 0x191919, 0xffffff, 0x333333, 0xffffff, 0x005a9e, 0xffffff},
    {"Windows10 Green",       0x1e4d2b, 0xffffff, 0x153a20, 0xf0fff4, 0x24603a, 0xffffff, 0x5fd38d, 0x06210f},
    {"Windows10 Purple",      0x3b2356, 0xffffff, 0x2c1942, 0xf7f0ff, 0x4a2d6b, 0xffffff, 0xb58be8, 0x1a0c2a},
    {"Windows10 SlateGray",   0x3e4a56, 0xffffff, 0x2f3841, 0xf1f4f7, 0x4b5966, 0xffffff, 0x9fb3c8, 0x141a20},
};

bool sameName(const QString &a, const QString &b)
{
    // Case-insensitive, so "luna" and "LUNA" both find the "Luna" entry; the name lookups in this
    // file all go through it.
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

const Theme *findTheme(const QString &name)
{
    // A linear scan in table order that returns the first match. The result is a pointer into the
    // static table and stays valid for the life of the program, or it is nullptr when nothing
    // matches.
    for (const Theme &theme : kThemes) {
        if (sameName(QLatin1String(theme.name), name))
            return &theme;
    }
    return nullptr;
}

QColor blend(const QColor &a, const QColor &b, double weightOfA)
{
    // Mixes each channel linearly in RGB floats: w = 0.6 gives 60% of a and 40% of b. Alpha is not
    // carried over, so the result is always opaque.
    const double w = weightOfA;
    return QColor::fromRgbF(float(a.redF() * w + b.redF() * (1 - w)), float(a.greenF() * w + b.greenF() * (1 - w)),
                            float(a.blueF() * w + b.blueF() * (1 - w)));
}

QPalette buildPalette(const Theme &theme)
{
    const QColor window(theme.window);
    const QColor windowText(theme.windowText);
    const QColor base(theme.base);
    const QColor text(theme.text);
    const QColor button(theme.button);
    const QColor buttonText(theme.buttonText);
    const QColor highlight(theme.highlight);
    const QColor highlightedText(theme.highlightedText);
    // A window luminance below 0.2 marks the theme as dark. That flag picks the lighter or darker
    // variant for derived roles such as bright text, bevels, shadow and links.
    const bool dark = ThemeManager::RelativeLuminance(window) < 0.2;

    QPalette p;
    // Sets the colour in every colour group at once. The Disabled overrides further down must come
    // after these calls, or these calls would overwrite them.
    const auto set = [&p](QPalette::ColorRole role, const QColor &color) { p.setColor(QPalette::All, role, color); };
    set(QPalette::Window, window);
    set(QPalette::WindowText, windowText);
    set(QPalette::Base, base);
    set(QPalette::AlternateBase, blend(base, window, 0.6));
    set(QPalette::Text, text);
    set(QPalette::Button, button);
    set(QPalette::ButtonText, buttonText);
    set(QPalette::BrightText, dark ? QColor(0xff, 0x80, 0x80) : QColor(0xc0, 0x00, 0x00));
    set(QPalette::Highlight, highlight);
    set(QPalette::HighlightedText, highlightedText);
    set(QPalette::ToolTipBase, base);
    set(QPalette::ToolTipText, text);
    set(QPalette::PlaceholderText, blend(text, base, 0.55));
    set(QPalette::Light, dark ? button.lighter(140) : button.lighter(130));
    set(QPalette::Midlight, dark ? button.lighter(120) : button.lighter(110));
    set(QPalette::Mid, button.darker(130));
    set(QPalette::Dark, button.darker(170));
    set(QPalette::Shadow, dark ? QColor(0, 0, 0) : button.darker(300));

    // Links in the highlight's hue, made lighter or darker until they read on the base.
    QColor link = highlight;
    // Steps the highlight by 15% per pass, for at most 12 passes, until it reaches 4.5:1 against
    // base. A highlight that already reads is used unchanged, and one that never gets there keeps
    // its last step.
    for (int i = 0; i < 12 && ThemeManager::ContrastRatio(link, base) < 4.5; ++i)
        link = dark ? link.lighter(115) : link.darker(115);
    set(QPalette::Link, link);
    set(QPalette::LinkVisited, link);

    // Disabled text: half way to its background.
    p.setColor(QPalette::Disabled, QPalette::WindowText, blend(windowText, window, 0.5));
    p.setColor(QPalette::Disabled, QPalette::Text, blend(text, base, 0.5));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, blend(buttonText, button, 0.5));
    // Disabled fields drop their base colour and sit on the window colour, so they do not look
    // editable.
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    p.setColor(QPalette::Disabled, QPalette::Highlight, blend(highlight, window, 0.5));
    return p;
}

// What the application started with: the platform's own look.
struct PlatformLook
{
    QString styleKey;
    QPalette palette;
};

const PlatformLook &platformLook()
{
    // Built once, on the first call, from the application's style and palette at that moment.
    // Later calls return the same copy, so it holds the start look only when it is first reached
    // before any switch.
    static const PlatformLook look{QApplication::style()->name(), QApplication::palette()};
    return look;
}

QString &activeName()
{
    // Starts as the platform name, so calling SetStyle("Windows") before any other switch returns
    // early and changes nothing.
    static QString name = QString::fromLatin1(ThemeManager::kPlatformStyle);
    return name;
}

double channel(double c)
{
    // Turns one sRGB channel in 0..1 into linear light. It uses a straight division near black and
    // the 2.4 power curve above 0.03928, so 0.0 maps to 0.0 and 1.0 maps to 1.0.
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

namespace ThemeManager {

QStringList StyleNames()
{
    QStringList names;
    // The platform name comes first, then the 35 themes in table order, hence the one extra slot.
    names.reserve(int(std::size(kThemes)) + 1);
    names << QString::fromLatin1(kPlatformStyle);
    for (const Theme &theme : kThemes)
        names << QString::fromLatin1(theme.name);
    return names;
}

bool IsStyle(const QString &name)
{
    // Goes through CanonicalName, so the platform name counts as a style too.
    return !CanonicalName(name).isEmpty();
}

QString CanonicalName(const QString &name)
{
    // The platform name is checked before the table, so it always comes back spelt exactly as
    // kPlatformStyle.
    if (sameName(name, QLatin1String(kPlatformStyle)))
        return QString::fromLatin1(kPlatformStyle);
    if (const Theme *theme = findTheme(name))
        return QString::fromLatin1(theme->name);
    return QString();
}

QPalette StylePalette(const QString &name)
{
    // Returns the cached start palette, not the application's current one, so the result is the
    // same whichever style is active.
    if (sameName(name, QLatin1String(kPlatformStyle)))
        return platformLook().palette;
    if (const Theme *theme = findTheme(name))
        return buildPalette(*theme);
    // An unknown name gives a default-constructed palette, not an error.
    return QPalette();
}

void SetStyle(const QString &name)
{
    // The name is checked first, so an unknown name throws before anything is cached or changed.
    const QString canonical = CanonicalName(name);
    if (canonical.isEmpty())
        throw ZelmarError(QStringLiteral("Style '%1' not found").arg(name));
    const PlatformLook &look = platformLook(); // taken before the first switch
    // Compares canonical spellings, so the active style's name in a different case also returns
    // here.
    if (canonical == activeName())
        return;
    const bool platform = canonical == QLatin1String(kPlatformStyle);
    // Every theme uses Fusion; the platform look goes back to the style key recorded at start.
    const QString key = platform ? look.styleKey : QStringLiteral("Fusion");
    // Recreates the style only when it differs. If the factory knows no such key, the current
    // style stays and only the palette changes.
    if (!sameName(QApplication::style()->name(), key)) {
        if (QStyle *style = QStyleFactory::create(key))
            QApplication::setStyle(style);
    }
    // findTheme cannot return null here: canonical is non-empty and is not the platform name, so
    // it came from the table.
    QApplication::setPalette(platform ? look.palette : buildPalette(*findTheme(canonical)));
    // Every window takes the new palette now, not at the next turn of the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
    activeName() = canonical;
}

QString ActiveStyle()
{
    return activeName();
}

double RelativeLuminance(const QColor &color)
{
    const QColor c = color.toRgb();
    // A weighted sum of the linearised channels, with green weighted most: white gives 1.0 and
    // black gives 0.0.
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double ContrastRatio(const QColor &a, const QColor &b)
{
    double la = RelativeLuminance(a);
    double lb = RelativeLuminance(b);
    // Puts the lighter colour in the numerator. White on black gives (1 + 0.05) / (0 + 0.05) = 21,
    // and two equal colours give 1.
    if (la < lb)
        std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

QColor ReadableTextColor(const QColor &background, const QColor &preferred)
{
    // The bar here is 4.5:1. Below it, the result is whichever of black and white contrasts more
    // with the background, with black winning a tie.
    if (ContrastRatio(preferred, background) >= 4.5)
        return preferred;
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    return ContrastRatio(black, background) >= ContrastRatio(white, background) ? black : white;
}

QColor SilentKeyRed(const QColor &face)
{
    // Plain red where it reads (3:1, as for bold captions); else a darker red
    // on a light face, a lighter one on a dark face.
    const bool darkFace = ContrastRatio(Qt::white, face) > ContrastRatio(Qt::black, face);
    QColor red(Qt::red);
    // Takes at most 16 steps of 12% each. darkFace was set by whether white or black contrasts
    // more with the face, so the red moves away from the face's own lightness.
    for (int i = 0; i < 16 && ContrastRatio(red, face) < 3.0; ++i)
        red = darkFace ? red.lighter(112) : red.darker(112);
    return red;
}

QPalette SilentKeyPalette(QPalette label, const QPalette &theme)
{
    // label is a copy taken by value. Only its Window and WindowText roles are replaced, and the
    // face colour comes from the theme's Button role; every other role stays as the caller passed
    // it.
    const QColor face = theme.color(QPalette::Button);
    label.setColor(QPalette::Window, face);
    label.setColor(QPalette::WindowText, SilentKeyRed(face));
    return label;
}

} // namespace ThemeManager
