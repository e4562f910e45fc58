#pragma once

#include <QString>
#include <QWidget>

// Says one line to screen readers without moving the focus: the result of a
// search while the search box keeps the focus. Qt from 6.8 sends it as an
// announcement; older Qt has no such event, so this invisible child carries
// the line as its name and, with the notification role, shows itself anew
// for each line, which screen readers speak.
class Announcer : public QWidget
{
    Q_OBJECT

public:
    explicit Announcer(QWidget *parent);

    void announce(const QString &text);

signals:
    void announced(const QString &text);
};

// Tells screen readers the focus is back in widget (which has it), after a
// list that never takes the focus had them follow its highlighted entry.
void SayFocusIsBack(QWidget *widget);

// What an unchecked checkable menu item gives as its accessible description.
QString NotCheckedDescription();

// Roles Qt cannot tell from the class alone: the announcer's, and "window"
// for our top-level windows built on a plain QWidget (otherwise a "filler");
// checkable menu items that say "not checked" when they are not.
// Call before their interfaces are first asked for; repeated calls do nothing.
void InstallAccessibleRoles();
