#pragma once

#include <QList>
#include <QMargins>
#include <QPoint>
#include <QRect>

class QWidget;

// Where the program's windows open. Every rectangle here is a window's outer
// frame in screen coordinates; screen areas are the screens' available areas
// (without panels and docks).

// The available areas of all screens.
QList<QRect> ScreenAreas();

// The area that holds most of `owner`; when it lies on none, the nearest one.
QRect OwnerScreenArea(const QRect &owner, const QList<QRect> &areas);

// The least move that puts `frame` wholly inside `area`. A frame larger than
// the area keeps its top-left corner inside, so its title bar can be grabbed.
QPoint FitInside(const QRect &frame, const QRect &area);

// A saved frame stays where it is when it lies wholly on some screen;
// otherwise it moves the least distance that puts it wholly on one.
QPoint KeepOnSomeScreen(const QRect &frame, const QList<QRect> &areas);

// The margins between a window's outer frame and its inside; none while they
// are not known (a frame the window manager has not sized yet).
QMargins MarginsBetween(const QRect &frame, const QRect &inner);

// The window's outer frame: its frameGeometry(), with margins not yet known
// taken as none.
QRect OuterFrame(const QWidget *window);

// The margins the window system puts around `window`: its own once it has
// been framed, otherwise those of `owner`'s window (the same window manager
// frames both), otherwise none.
QMargins FrameMargins(const QWidget *window, const QWidget *owner);

// Moves a window so that its outer frame's top-left lands on `frameTopLeft`,
// also before the window manager has framed it.
void MoveFrameTo(QWidget *window, const QPoint &frameTopLeft, const QMargins &margins);

// Centres `window`, at its present (final) size, over its owner's frame, then
// moves it the least distance that puts it wholly on the screen holding most
// of the owner. Call it when the window is shown, once its size is final
// (for instance in showEvent after the base class).
QRect PlaceCentered(QWidget *window, const QWidget *owner); // the frame it gets

// Leaves `window` where it is, only moved the least distance that puts it
// wholly on the screen holding most of its owner (or of itself without one).
void PlaceOnOwnerScreen(QWidget *window, const QWidget *owner);

// For windows whose size is final before their show event (Qt's own colour
// and file dialogs, plain windows): PlaceCentered at every showing.
void PlaceCenteredWhenShown(QWidget *window, const QWidget *owner);
