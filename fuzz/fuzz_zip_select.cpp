// The archive's entry selection over any bytes: it delivers the master file's
// contents within the bound, or refuses with a message; it never crashes,
// hangs or delivers more.
#include "FuzzSupport.h"

#include "platform/Error.h"
#include "platform/ZipExtract.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView archive(reinterpret_cast<const char *>(data), qsizetype(size));
    constexpr qint64 kBound = 1 << 20;
    qint64 delivered = 0;
    try {
        ReadZipEntry(archive, QStringLiteral("zelmarmaster.csv"),
                     [&](QByteArrayView piece) { delivered += piece.size(); }, kBound);
    } catch (const ZelmarError &e) {
        fuzz::check(!e.message().isEmpty(), "a refusal says why");
    }
    fuzz::check(delivered <= kBound, "never more than the bound");
    return 0;
}
