#include "export/ExportReader.h"

#include "export/ExportRecords.h"
#include "platform/AnsiCodePage.h"
#include "platform/Error.h"
#include "shared/MyFunc.h"

#include <QDir>
#include <QFile>

QStringList ReadExportRecords(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        throw ZelmarError(QStringLiteral("Cannot open file \"%1\". %2")
                              .arg(QDir::toNativeSeparators(fileName), file.errorString()));
    }
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw ZelmarError(QStringLiteral("Cannot read file \"%1\". %2")
                              .arg(QDir::toNativeSeparators(fileName), file.errorString()));
    }
    file.close();
    if (content.size() % ExportFile::kRecordLength != 0)
        throw ZelmarError(QStringLiteral("Stream read error"));

    QStringList records;
    records.reserve(content.size() / ExportFile::kRecordLength);
    for (qsizetype at = 0; at < content.size(); at += ExportFile::kRecordLength) {
        records << DecodeAnsi(
            QByteArray::fromRawData(content.constData() + at, ExportFile::kRecordLength));
    }
    return records;
}

const QString &ExportRecordAt(const QStringList &records, qint64 n)
{
    if (n >= 1 && n <= records.size())
        return records.at(qsizetype(n - 1));
    if (records.isEmpty())
        throw ZelmarError(QStringLiteral("Record %1 is out of range (there are no records)").arg(n));
    throw ZelmarError(
        QStringLiteral("Record %1 is out of range (1 to %2)").arg(n).arg(records.size()));
}

qint32 RecordNumberFromText(const QString &text)
{
    const std::optional<qint32> value = StrToIntValue(text);
    if (!value)
        throw ZelmarError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return *value;
}
