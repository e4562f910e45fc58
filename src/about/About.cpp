#include "about/About.h"

#include "shared/Dialogs.h"
#include "shared/Placement.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFrame>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>

#include <algorithm>

namespace {

// Of the icon's own sizes, the smallest that fills 60 x 60, else the largest.
QSize iconDrawSize(const QIcon &icon, const QSize &target)
{
    QList<QSize> sizes = icon.availableSizes();
    if (sizes.isEmpty())
        return target; // scalable: draw at the size it is shown
    std::sort(sizes.begin(), sizes.end(),
              [](const QSize &a, const QSize &b) { return a.width() * a.height() < b.width() * b.height(); });
    for (const QSize &size : sizes)
        if (size.width() >= target.width() && size.height() >= target.height())
            return size;
    return sizes.back();
}

} // namespace

TAboutBox::TAboutBox(QWidget *parent, const QString &exePath) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About"));
    // A fixed dialog border: a title and a close box, nothing to resize with.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setFixedSize(kClientWidth, kClientHeight);
    setSizeGripEnabled(false);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(13);
    font.setBold(true);
    setFont(font);
    // The window's colour is the palette's window colour (the button face of
    // the platform's look); the panel and the labels paint nothing of their
    // own, so they show whatever colour the window is given.
    setAutoFillBackground(true);

    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setGeometry(8, 8, 301, 161);
    // Lowered outer bevel, raised inner bevel: an etched frame.
    Panel2->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Panel2->setLineWidth(1);
    Panel2->setMidLineWidth(0);

    ProgramIcon = new QLabel(Panel2);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setGeometry(8, 8, 60, 60);
    ProgramIcon->setScaledContents(true);
    ProgramIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(60, 60));

    ProductName = makeLabel(QStringLiteral("Product Name"), 88, 16);
    Version = makeLabel(QStringLiteral("Version"), 88, 40);
    Copyright = makeLabel(QStringLiteral("Copyright"), 8, 80);
    Comments = makeLabel(QStringLiteral("Comments"), 8, 99);
    LabelOS = makeLabel(QStringLiteral("LabelOS"), 8, 118);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(127, 180, 75, 25);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });

    // A missing block is reported like any failure at start-up; the window
    // still exists, with its designed captions.
    RunHandler(parent, [this, &exePath] { FormCreate(exePath); });
}

QLabel *TAboutBox::makeLabel(const QString &caption, int left, int top)
{
    auto *label = new QLabel(Panel2);
    label->move(left, top);
    setCaption(label, caption);
    return label;
}

void TAboutBox::setCaption(QLabel *label, const QString &text)
{
    label->setText(text);
    label->adjustSize();
}

void TAboutBox::FormCreate(const QString &exePath)
{
    const QIcon icon = QApplication::windowIcon();
    if (icon.isNull())
        return;

    // The icon as a 32-bit picture with alpha, stretched to the image's size.
    const QSize size = iconDrawSize(icon, ProgramIcon->size());
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        icon.paint(&painter, QRect(QPoint(0, 0), size));
    }
    ProgramIcon->setPixmap(QPixmap::fromImage(picture));

    VersioData = GetEXEVersionData(exePath.isEmpty() ? QCoreApplication::applicationFilePath() : exePath);
    setCaption(ProductName, VersioData.ProductName);
    setCaption(Version, QStringLiteral("Versiom: ") + VersioData.FileVersion);
    // Orca reads a dialog's loose lines only from three words on: "Versiom:
    // 1.2.0.0" would be left out.
    Version->setAccessibleName(QStringLiteral("Program version: ") + VersioData.FileVersion);
    setCaption(Comments, VersioData.Comments);
    setCaption(Copyright, VersioData.LegalCopyright);
    setCaption(LabelOS, QStringLiteral("Operating System: ") + GetOS());
    // Some system names are longer than the panel is wide; the last line has
    // room below it for a second one.
    const int room = Panel2->contentsRect().right() - LabelOS->x();
    if (LabelOS->width() > room) {
        LabelOS->setWordWrap(true);
        LabelOS->resize(room, LabelOS->heightForWidth(room));
    }
}

void TAboutBox::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        PlaceCentered(this, parentWidget());
}

void TAboutBox::OKButtonClick()
{
    accept();
}
