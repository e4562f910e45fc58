// The theme manager: its names, the readable palettes of its looks, the
// switch of the whole application and the platform's own look.
#include "platform/Error.h"
#include "platform/ThemeManager.h"

#include <QApplication>
#include <QSet>
#include <QStyle>
#include <QWidget>
#include <QtTest>

// initTestCase runs before every other slot, so the style and palette it stores predate any
// SetStyle call. The slots share the application's global style, so a theme set in one slot is
// still in force in the next.
class TestThemes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void names();
    void readable_data();
    void readable();
    void distinct();
    void darkAndLightByName_data();
    void darkAndLightByName();
    void switchWholeApplication();
    void unknownName();

private:
    // Name of the application style in use before any theme was applied.
    QString m_platformStyle;
    // Application palette from the same moment, which switchWholeApplication expects the "Windows"
    // theme to bring back.
    QPalette m_platformPalette;
};

void TestThemes::initTestCase()
{
    // Must be read before the first SetStyle, which replaces both the application style and its
    // palette.
    m_platformStyle = QApplication::style()->name();
    m_platformPalette = QApplication::palette();
}

void TestThemes::names()
{
    const QStringList names = ThemeManager::StyleNames();
    // Both counts must be 36: the list size, and the size of the set built from it on the next
    // line, so no name appears twice.
    QCOMPARE(names.size(), 36);
    QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 36);
    QVERIFY(names.contains(QStringLiteral("Windows")));
    QVERIFY(names.contains(QStringLiteral("Iceberg Classico")));
    // CanonicalName matches without regard to case and returns the listed spelling, so "WINDOWS10
    // slategray" becomes "Windows10 SlateGray".
    QCOMPARE(ThemeManager::CanonicalName(QStringLiteral("WINDOWS10 slategray")), QStringLiteral("Windows10 SlateGray"));
    // A name missing from the list is not a style, however close it comes to one.
    QVERIFY(!ThemeManager::IsStyle(QStringLiteral("Windows11")));
}

void TestThemes::readable_data()
{
    QTest::addColumn<QString>("name");
    for (const QString &name : ThemeManager::StyleNames()) {
        // "Windows" is left out because switchWholeApplication shows it brings back the palette
        // the program started with, so its colours come from the platform.
        if (name != QLatin1String("Windows"))
            QTest::newRow(qPrintable(name)) << name;
    }
}

void TestThemes::readable()
{
    QFETCH(QString, name);
    const QPalette p = ThemeManager::StylePalette(name);
    // Each entry pairs a foreground role with the background it is drawn on, so the loop below
    // checks each pair.
    const struct
    {
        QPalette::ColorRole text;
        QPalette::ColorRole background;
    } pairs[] = {
        {QPalette::WindowText, QPalette::Window},
        {QPalette::ButtonText, QPalette::Button},
        {QPalette::Text, QPalette::Base},
        {QPalette::Text, QPalette::AlternateBase},
        {QPalette::HighlightedText, QPalette::Highlight},
        {QPalette::ToolTipText, QPalette::ToolTipBase},
        {QPalette::Link, QPalette::Base},
    };
    for (const auto &pair : pairs) {
        const double ratio = ThemeManager::ContrastRatio(p.color(QPalette::Active, pair.text),
                                                         p.color(QPalette::Active, pair.background));
        // 4.5 is the WCAG AA minimum contrast for normal text. The message names both roles by
        // number and gives the measured ratio.
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("role %1 on %2: %3").arg(pair.text).arg(pair.background).arg(ratio)));
    }
    // Disabled text is fainter than enabled text yet still there.
    const double enabled = ThemeManager::ContrastRatio(p.color(QPalette::Active, QPalette::WindowText), p.color(QPalette::Window));
    // The background uses the palette's current group, which is Active for a palette that belongs
    // to no widget. Both ratios are therefore measured against the same window colour.
    const double disabled = ThemeManager::ContrastRatio(p.color(QPalette::Disabled, QPalette::WindowText), p.color(QPalette::Window));
    QVERIFY(disabled < enabled);
    // The 1.8 floor keeps disabled text visible while the line above keeps it fainter.
    QVERIFY(disabled >= 1.8);
}

void TestThemes::distinct()
{
    // No two looks alike: each differs from every other in its window,
    // button or highlight colour.
    QSet<QString> seen;
    for (const QString &name : ThemeManager::StyleNames()) {
        if (name == QLatin1String("Windows"))
            continue;
        const QPalette p = ThemeManager::StylePalette(name);
        // QColor::name() gives "#rrggbb", so the key is three such codes joined together. Two
        // themes collide only when all three colours match.
        const QString key = p.color(QPalette::Window).name() + p.color(QPalette::Button).name()
            + p.color(QPalette::Highlight).name();
        // On a collision the second theme of the pair is reported.
        QVERIFY2(!seen.contains(key), qPrintable(name));
        seen.insert(key);
    }
}

void TestThemes::darkAndLightByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("dark");
    for (const char *name : {"Carbon", "Obsidian", "Cyan Night", "Charcoal Dark Slate", "Onyx Blue", "Tablet Dark",
                             "Windows10 Dark", "Aqua Graphite", "Golden Graphite", "Ruby Graphite", "Glow"})
        QTest::newRow(name) << QString::fromLatin1(name) << true;
    for (const char *name : {"Light", "Tablet Light", "Iceberg Classico", "Lavender Classico", "Slate Classico",
                             "Aqua Light Slate", "Emerald Light Slate", "Silver", "Sky", "Windows10", "Luna"})
        QTest::newRow(name) << QString::fromLatin1(name) << false;
}

void TestThemes::darkAndLightByName()
{
    QFETCH(QString, name);
    QFETCH(bool, dark);
    const QPalette p = ThemeManager::StylePalette(name);
    const double window = ThemeManager::RelativeLuminance(p.color(QPalette::Window));
    const double base = ThemeManager::RelativeLuminance(p.color(QPalette::Base));
    // Dark themes need both Window and Base below 0.05, and light ones need both above 0.5. A
    // theme whose luminance falls in between fails whichever list it is in.
    if (dark) {
        // Only the window luminance is reported, even when Base is the one out of range.
        QVERIFY2(window < 0.05 && base < 0.05, qPrintable(QString::number(window)));
    } else {
        QVERIFY2(window > 0.5 && base > 0.5, qPrintable(QString::number(window)));
    }
}

void TestThemes::switchWholeApplication()
{
    QWidget first;
    QWidget second;
    first.show();
    // Both windows are shown before the switch, so the check covers windows that are already open,
    // not just new ones.
    second.show();
    // A lower-case name is accepted, and ActiveStyle then reports the canonical spelling.
    ThemeManager::SetStyle(QStringLiteral("cyan night"));
    QCOMPARE(ThemeManager::ActiveStyle(), QStringLiteral("Cyan Night"));
    // The name is compared in lower case, so the check does not depend on how the style
    // capitalises its own name.
    QCOMPARE(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    const QColor night = ThemeManager::StylePalette(QStringLiteral("Cyan Night")).color(QPalette::Window);
    QCOMPARE(first.palette().color(QPalette::Window), night);
    QCOMPARE(second.palette().color(QPalette::Window), night);
    QWidget later; // windows made afterwards get the look too
    QCOMPARE(later.palette().color(QPalette::Window), night);

    // The platform's own look is the style and palette the program started with.
    ThemeManager::SetStyle(QStringLiteral("Windows"));
    QCOMPARE(QApplication::style()->name(), m_platformStyle);
    QCOMPARE(first.palette().color(QPalette::Window), m_platformPalette.color(QPalette::Window));
    QCOMPARE(first.palette().color(QPalette::Highlight), m_platformPalette.color(QPalette::Highlight));
}

void TestThemes::unknownName()
{
    // Sky is set first so the failing call below has a known state to preserve.
    ThemeManager::SetStyle(QStringLiteral("Sky"));
    try {
        ThemeManager::SetStyle(QStringLiteral("Paisley"));
        QFAIL("no error");
    } catch (const ZelmarError &e) {
        QCOMPARE(e.message(), QStringLiteral("Style 'Paisley' not found"));
    }
    // A rejected name leaves both the active theme name and the application palette as they were.
    QCOMPARE(ThemeManager::ActiveStyle(), QStringLiteral("Sky"));
    QCOMPARE(QApplication::palette().color(QPalette::Window),
             ThemeManager::StylePalette(QStringLiteral("Sky")).color(QPalette::Window));
}

QTEST_MAIN(TestThemes)
#include "test_themes.moc"
