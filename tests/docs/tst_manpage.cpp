// zelmar --help and the manual page name the same commands and options, with
// the same arguments. A new command is one line in the tool's command table
// and one item in the manual page; this test needs no change for it.
#include "CliRunner.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {

// The usage column of one section of zelmar --help: the lines after the
// section's heading up to the next blank line, each "  USAGE  description".
QStringList helpUsages(const QString &help, const QString &heading)
{
    QStringList usages;
    const QStringList lines = help.split(QLatin1Char('\n'));
    const qsizetype start = lines.indexOf(heading);
    if (start < 0)
        return {QStringLiteral("(no section %1)").arg(heading)};
    for (qsizetype i = start + 1; i < lines.size() && !lines.at(i).trimmed().isEmpty(); ++i) {
        const QString line = lines.at(i);
        if (!line.startsWith(QLatin1String("  ")) || line.startsWith(QLatin1String("   ")))
            continue; // a description carried on to another line
        usages << line.trimmed().split(QRegularExpression(QStringLiteral("\\s{2,}"))).first();
    }
    return usages;
}

// roff text as a reader sees it: no font changes, plain hyphens.
QString plainRoff(QString line)
{
    line.remove(QRegularExpression(QStringLiteral("\\\\f(\\[[A-Z]*\\]|\\([A-Z]{2}|[BIRP])")));
    line.replace(QLatin1String("\\-"), QLatin1String("-"));
    line.replace(QLatin1String("\\e"), QLatin1String("\\"));
    return line.simplified();
}

// The first lines of the .TP items in one .SH section of the manual page.
QStringList manUsages(const QString &page, const QString &section)
{
    QStringList usages;
    const QStringList lines = page.split(QLatin1Char('\n'));
    bool inside = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i);
        if (line.startsWith(QLatin1String(".SH "))) {
            inside = plainRoff(line.mid(4)).remove(QLatin1Char('"')) == section;
            continue;
        }
        if (inside && line.trimmed() == QLatin1String(".TP") && i + 1 < lines.size())
            usages << plainRoff(lines.at(i + 1));
    }
    if (usages.isEmpty())
        return {QStringLiteral("(no items in section %1)").arg(section)};
    return usages;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

class TestManPage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void sameEntries_data();
    void sameEntries();
    void sectionsAndVersion();

private:
    QString m_help;
    QString m_page;
};

void TestManPage::initTestCase()
{
    const CliRun run = runCli(QStringLiteral(ZELMAR_CLI), {QStringLiteral("--help")});
    QCOMPARE(run.exitCode, 0);
    m_help = run.out;
    QFile page(QStringLiteral(ZELMAR_MAN_PAGE));
    QVERIFY(page.open(QIODevice::ReadOnly));
    m_page = QString::fromUtf8(page.readAll());
}

void TestManPage::sameEntries_data()
{
    QTest::addColumn<QString>("helpHeading");
    QTest::addColumn<QString>("manSection");
    QTest::newRow("commands") << "commands:" << "COMMANDS";
    QTest::newRow("options") << "options:" << "OPTIONS";
}

void TestManPage::sameEntries()
{
    QFETCH(QString, helpHeading);
    QFETCH(QString, manSection);
    const QStringList help = helpUsages(m_help, helpHeading);
    QVERIFY2(help.size() >= 3, qPrintable(m_help));
    QCOMPARE(sorted(manUsages(m_page, manSection)), sorted(help));
}

void TestManPage::sectionsAndVersion()
{
    for (const char *section : {"NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "OPTIONS", "EXIT STATUS",
                                "ENVIRONMENT", "FILES"})
        QVERIFY2(m_page.contains(QRegularExpression(QStringLiteral("^\\.SH \"?%1\"?$").arg(QLatin1String(section)),
                                                    QRegularExpression::MultilineOption)),
                 section);
    const CliRun version = runCli(QStringLiteral(ZELMAR_CLI), {QStringLiteral("--version")});
    QCOMPARE(version.exitCode, 0);
    // "Zelmar Member Lookup 2.1.5.35": the page's header names the same version.
    const QString number = version.out.trimmed().section(QLatin1Char(' '), -1);
    QVERIFY(m_page.contains(QStringLiteral("\"Zelmar Member Lookup %1\"").arg(number)));
    // Every override the program reads is explained.
    for (const char *variable : {"ZELMAR_DATA_DIR", "ZELMAR_MASTER_URL", "ZELMAR_PING_HOST", "ZELMAR_CA_FILE"})
        QVERIFY2(m_page.contains(QStringLiteral(".B %1\n").arg(QLatin1String(variable))), variable);
}

QTEST_MAIN(TestManPage)
#include "tst_manpage.moc"
