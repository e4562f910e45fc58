#pragma once

#include <QFontMetrics>
#include <QStyleOptionViewItem>

#include <algorithm>

// Accents over capitals (Ö, Á, Å) and tails under letters (Ç, ş) stand
// outside some fonts' ascent and descent, which is all the height a list row
// gets: the row clips them, and "Öberg" reads "Oberg". The room they need
// beyond those metrics, measured on the font's own glyphs.
inline int AccentOverhang(const QFont &font)
{
    const QFontMetrics metrics(font);
    const QRect over = metrics.tightBoundingRect(QStringLiteral("ÅÖÁÉÎÑŚŻǺ"));
    const QRect under = metrics.tightBoundingRect(QStringLiteral("ÇŞȚĘgjpqyş"));
    // The rows centre their text: what one side needs, both get. One pixel
    // more for the rounding of a scaled screen.
    const int needed = std::max(-over.top() - metrics.ascent(), under.bottom() + 1 - metrics.descent());
    return needed > 0 ? needed + 1 : 0;
}

// A list delegate (Base: QItemDelegate or QStyledItemDelegate) whose rows
// are tall enough for accented capitals in the row's font.
template <class Base>
class AccentRows : public Base
{
public:
    using Base::Base;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = Base::sizeHint(option, index);
        size.rheight() += 2 * AccentOverhang(option.font);
        return size;
    }
};
