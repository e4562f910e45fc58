#include "shared/Placement.h"

#include "shared/Dialogs.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <limits>

namespace {

qint64 squaredDistance(const QRect &a, const QRect &b)
{
    const qint64 dx = std::max({0, b.left() - a.right(), a.left() - b.right()});
    const qint64 dy = std::max({0, b.top() - a.bottom(), a.top() - b.bottom()});
    return dx * dx + dy * dy;
}

qint64 squaredLength(const QPoint &p)
{
    return qint64(p.x()) * p.x() + qint64(p.y()) * p.y();
}

QMargins marginsOf(const QWidget *window)
{
    return MarginsBetween(window->frameGeometry(), window->geometry());
}

// The frame a window has, or will have once the window manager frames it.
QRect outerFrame(const QWidget *window, const QMargins &margins)
{
    return window->geometry().marginsAdded(margins);
}

class PlaceOnShow : public QObject
{
public:
    PlaceOnShow(QWidget *window, const QWidget *owner) : QObject(window), m_owner(owner) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && !event->spontaneous() && watched == parent())
            PlaceCentered(static_cast<QWidget *>(watched), m_owner.data());
        return false;
    }

private:
    QPointer<const QWidget> m_owner;
};

QRect placeCentered(QWidget *window, const QWidget *owner);

// The window system tells where it really put a window a moment after it is
// shown: on a first start the main window is framed and moved just after the
// download window, shown at once over it, was placed. For a short while after
// each placement the window follows its owner's moves, and it is placed again
// once its own frame is known when it was placed without it: the window
// manager frames it around where it stands, which puts the frame a title bar
// higher than meant. Framing moves nothing inside the window, so no event
// tells of it; the window looks at its frame until it knows it.
class FollowOwner : public QObject
{
public:
    static constexpr const char *kName = "followOwner";
    static constexpr int kSettleMs = 1500;
    static constexpr int kFrameCheckMs = 50;

    FollowOwner(QWidget *window, const QWidget *owner)
        : QObject(window), m_window(window), m_owner(owner), m_ownerWindow(owner->window())
    {
        setObjectName(QLatin1String(kName));
        const_cast<QWidget *>(m_ownerWindow.data())->installEventFilter(this);
        m_frameCheck.setInterval(kFrameCheckMs);
        connect(&m_frameCheck, &QTimer::timeout, this, &FollowOwner::checkFrame);
    }

    static void follow(QWidget *window, const QWidget *owner)
    {
        auto *follower = static_cast<FollowOwner *>(
            window->findChild<QObject *>(QLatin1String(kName), Qt::FindDirectChildrenOnly));
        if (!follower || follower->m_owner != owner)
        {
            delete follower;
            follower = new FollowOwner(window, owner);
        }
        follower->m_placed.start();
        if (marginsOf(window).isNull())
            follower->m_frameCheck.start();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Move && watched == m_ownerWindow && settling())
            placeCentered(m_window, m_owner);
        return false;
    }

private:
    bool settling() const
    {
        return m_window && m_owner && m_window->isVisible() && m_placed.isValid() && !m_placed.hasExpired(kSettleMs);
    }

    void checkFrame()
    {
        if (!settling()) {
            m_frameCheck.stop();
            return;
        }
        if (marginsOf(m_window).isNull())
            return;
        m_frameCheck.stop();
        placeCentered(m_window, m_owner);
    }

    QPointer<QWidget> m_window;
    QPointer<const QWidget> m_owner;
    QPointer<const QWidget> m_ownerWindow;
    QElapsedTimer m_placed;
    QTimer m_frameCheck;
};

QRect placeCentered(QWidget *window, const QWidget *owner)
{
    const QMargins margins = FrameMargins(window, owner);
    const QRect frame = outerFrame(window, margins);
    const QRect ownerFrame = owner ? OuterFrame(owner->window()) : frame;
    const QPoint centred = owner ? CenteredOrigin(ownerFrame, frame.size()) : frame.topLeft();
    const QRect area = OwnerScreenArea(ownerFrame, ScreenAreas());
    const QRect placed(FitInside(QRect(centred, frame.size()), area), frame.size());
    MoveFrameTo(window, placed.topLeft(), margins);
    return placed;
}

} // namespace

QList<QRect> ScreenAreas()
{
    QList<QRect> areas;
    for (const QScreen *screen : QGuiApplication::screens()) {
        QRect area = screen->availableGeometry();
        // At a fractional scale (1.5) the window system rounds every position,
        // size and frame margin to whole device pixels on its own, so a frame
        // that ends on the area's last pixel can end up to 3 device pixels
        // past the screen: keep 2 pixels of room there.
        const qreal ratio = screen->devicePixelRatio();
        if (!qFuzzyCompare(ratio, qreal(qRound(ratio))))
            area.adjust(0, 0, -2, -2);
        areas << area;
    }
    return areas;
}

QRect OwnerScreenArea(const QRect &owner, const QList<QRect> &areas)
{
    const QRect *best = nullptr;
    qint64 bestShare = 0;
    for (const QRect &area : areas) {
        const QRect common = area.intersected(owner);
        const qint64 share = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        if (share > bestShare) {
            bestShare = share;
            best = &area;
        }
    }
    if (best)
        return *best;
    qint64 nearest = std::numeric_limits<qint64>::max();
    for (const QRect &area : areas) {
        const qint64 d = squaredDistance(owner, area);
        if (d < nearest) {
            nearest = d;
            best = &area;
        }
    }
    return best ? *best : QRect();
}

QPoint FitInside(const QRect &frame, const QRect &area)
{
    if (area.isEmpty())
        return frame.topLeft();
    const int left = std::max(area.left(), std::min(frame.left(), area.right() - frame.width() + 1));
    const int top = std::max(area.top(), std::min(frame.top(), area.bottom() - frame.height() + 1));
    return {left, top};
}

QPoint KeepOnSomeScreen(const QRect &frame, const QList<QRect> &areas)
{
    QPoint best = frame.topLeft();
    qint64 shortest = std::numeric_limits<qint64>::max();
    for (const QRect &area : areas) {
        if (area.contains(frame))
            return frame.topLeft();
        const QPoint to = FitInside(frame, area);
        const qint64 d = squaredLength(to - frame.topLeft());
        if (d < shortest) {
            shortest = d;
            best = to;
        }
    }
    return best;
}

QMargins MarginsBetween(const QRect &frame, const QRect &inner)
{
    const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                           frame.bottom() - inner.bottom());
    // Qt measures the margins against the window manager's frame window. Just
    // after the window has been put into it, that window may not have its
    // size yet (a 1x1 frame around a 645x158 window): such margins are not
    // known yet, and a window centred by them would be centred as a dot.
    if (margins.left() < 0 || margins.top() < 0 || margins.right() < 0 || margins.bottom() < 0)
        return {};
    return margins;
}

QRect OuterFrame(const QWidget *window)
{
    return outerFrame(window, marginsOf(window));
}

QMargins FrameMargins(const QWidget *window, const QWidget *owner)
{
    const QMargins own = marginsOf(window);
    if (!own.isNull() || !owner)
        return own;
    return marginsOf(owner->window());
}

void MoveFrameTo(QWidget *window, const QPoint &frameTopLeft, const QMargins &margins)
{
    if (!window->testAttribute(Qt::WA_WState_Created)) {
        // The window system puts the frame itself at this point.
        window->move(frameTopLeft);
        return;
    }
    // move() places the frame by the margins the window has now, which are
    // none until the window manager has framed it.
    const QPoint known = window->geometry().topLeft() - window->pos();
    window->move(frameTopLeft + QPoint(margins.left(), margins.top()) - known);
}

QRect PlaceCentered(QWidget *window, const QWidget *owner)
{
    const QRect placed = placeCentered(window, owner);
    if (owner)
        FollowOwner::follow(window, owner);
    return placed;
}

void PlaceOnOwnerScreen(QWidget *window, const QWidget *owner)
{
    const QMargins margins = FrameMargins(window, owner);
    const QRect frame = outerFrame(window, margins);
    const QRect area = OwnerScreenArea(owner ? OuterFrame(owner->window()) : frame, ScreenAreas());
    const QPoint to = FitInside(frame, area);
    if (to != frame.topLeft())
        MoveFrameTo(window, to, margins);
}

void PlaceCenteredWhenShown(QWidget *window, const QWidget *owner)
{
    window->installEventFilter(new PlaceOnShow(window, owner));
}
