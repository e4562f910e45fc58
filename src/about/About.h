#pragma once

#include "about/VersionData.h"

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

// Help > About: the program's icon, product name, version, comments,
// copyright and operating system. Filled once, when created.
class TAboutBox : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kClientWidth = 318;
    static constexpr int kClientHeight = 213;

    // exePath names the executable whose version block fills the window;
    // empty means the running program.
    explicit TAboutBox(QWidget *parent = nullptr, const QString &exePath = QString());

    // Fills the window from the executable's version block, only when the
    // application has an icon. Throws when the block is missing or has no
    // translation; the labels then keep their designed captions.
    void FormCreate(const QString &exePath = QString());
    void OKButtonClick();

    static TEXEVersionData GetEXEVersionData(const QString &path) { return ::GetEXEVersionData(path); }
    static QString GetOS() { return ::GetOS(); }

    TEXEVersionData VersioData;

    QFrame *Panel2 = nullptr;
    QLabel *ProgramIcon = nullptr;
    QLabel *ProductName = nullptr;
    QLabel *Version = nullptr;
    QLabel *Copyright = nullptr;
    QLabel *Comments = nullptr;
    QLabel *LabelOS = nullptr;
    QPushButton *OKButton = nullptr;

protected:
    // Centred over the main window, wholly on its screen.
    void showEvent(QShowEvent *event) override;

private:
    QLabel *makeLabel(const QString &caption, int left, int top);
    void setCaption(QLabel *label, const QString &text);
};
