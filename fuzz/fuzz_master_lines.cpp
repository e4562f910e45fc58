// The master file's lines: the streaming line reader against the whole-file
// reader (the same lines, whatever the encoding and line ends), and every line
// through the member-line parser.
#include "FuzzSupport.h"

#include "platform/Error.h"
#include "platform/TextLines.h"
#include "update/MasterImport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString path = fuzz::scratchFile(bytes, "zelmarmaster.csv");

    const QStringList whole = ReadTextLines(path);
    TextLineReader reader(path);
    fuzz::check(reader.lineCount() == whole.size(), "both readers count the same lines");

    QByteArray buffer;
    QByteArrayView line;
    qsizetype n = 0;
    while (reader.next(line)) {
        fuzz::check(n < whole.size(), "no more lines than counted");
        fuzz::check(reader.lineNumber() == n + 1, "lines are numbered from 1");
        const QString &expected = whole.at(n);
        if (!reader.lineTooLong() && expected.isValidUtf16())
            fuzz::check(QString::fromUtf8(line) == expected, "both readers give the same line");
        try {
            const MasterLine parsed = ParseMasterLine(line, buffer);
            if (parsed.kind == MasterLine::Kind::Member)
                fuzz::check(!parsed.name.contains('"'), "a stored name holds no double quote");
        } catch (const ZelmarError &) {
            // a line error, reported with its line number by the import
        }
        ++n;
    }
    fuzz::check(n == whole.size(), "every counted line comes");
    return 0;
}
