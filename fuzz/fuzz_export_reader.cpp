// The export reader over any file, and the viewer's grid against a plain
// row-by-row grid under any sequence of resizes and fills.
#include "FuzzSupport.h"

#include "export/ExportReader.h"
#include "export/ViewerGridModel.h"
#include "platform/Error.h"

#include <optional>
#include <vector>

namespace {

// The grid as a string grid keeps it: every cell on its own.
struct PlainGrid
{
    struct Row
    {
        std::optional<qint64> number;
        std::optional<QByteArray> record;
    };
    std::vector<Row> rows = std::vector<Row>(ViewerGridModel::kInitialRows);

    void setRowCount(int n) { rows.resize(size_t(std::max(n, 1))); }
    void fill(qint64 first, int numbered, const QByteArray &records)
    {
        for (int r = 0; r < numbered && r < int(rows.size()); ++r)
            rows[size_t(r)].number = first + r;
        for (int r = 0; r < records.size() / 6 && r < int(rows.size()); ++r)
            rows[size_t(r)].record = records.mid(r * 6, 6);
    }
    QString cell(int column, int row) const
    {
        const Row &r = rows[size_t(row)];
        if (column == 0)
            return r.number ? QString::number(*r.number) : QString();
        return r.record ? ExportReader::decode(*r.record) : QString();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    // The file: everything after the first byte, which says how much of it
    // the in-memory records take.
    const QByteArray fileBytes = bytes.mid(1);
    try {
        const auto file = ExportReader::open(fuzz::scratchFile(fileBytes, "zelmar.txt"));
        fuzz::check(fileBytes.size() % 6 == 0, "only whole records open");
        fuzz::check(file->count() == fileBytes.size() / 6, "the count is the size over 6");
        if (file->count() > 0) {
            fuzz::check(file->bytes(1, file->count()) == fileBytes, "the records are the file");
            file->record(file->count());
        }
    } catch (const ZelmarError &e) {
        fuzz::check(fileBytes.size() % 6 != 0 && e.message() == QLatin1String("Stream read error"),
                    "a file of whole records opens");
    }
    try {
        RecordNumberFromText(QString::fromLatin1(bytes.left(12)));
    } catch (const ZelmarError &) {
        // not a number: the message the viewer shows
    }

    const qsizetype recordBytes = std::min<qsizetype>(qsizetype(quint8(bytes[0])) * 6, fileBytes.size() / 6 * 6);
    const auto records = ExportReader::fromBytes(fileBytes.left(recordBytes));
    const QByteArray ops = fileBytes.mid(recordBytes);

    ViewerGridModel grid;
    PlainGrid plain;
    for (qsizetype at = 0; at + 3 <= ops.size(); at += 3) {
        const quint8 kind = quint8(ops[at]);
        const quint8 a = quint8(ops[at + 1]);
        const quint8 b = quint8(ops[at + 2]);
        if (kind % 2 == 0) {
            grid.setRowCount(a % 48 - 2);
            plain.setRowCount(a % 48 - 2);
        } else {
            // A fill as Execute makes it: numbers from first, the records
            // that exist from there on.
            const qint64 first = qint8(a);
            const int numbered = b % 48;
            QByteArray taken;
            if (first >= 1 && first <= records->count())
                taken = records->bytes(first, std::min<qint64>(kind / 2 % 48, records->count() - first + 1));
            grid.fill(first, numbered, taken);
            plain.fill(first, numbered, taken);
        }
        fuzz::check(grid.rowCount() == int(plain.rows.size()), "the row counts agree");
        for (int row = 0; row < grid.rowCount(); ++row) {
            for (int column = 0; column < 2; ++column)
                fuzz::check(grid.cell(column, row) == plain.cell(column, row), "the cells agree");
        }
    }
    return 0;
}
