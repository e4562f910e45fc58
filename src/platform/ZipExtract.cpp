/*
 * Reads one named file out of a zip archive, on disk or in memory, through libzip functions looked
 * up at run time rather than linked. The first call to Zip() loads the library once, and every
 * later call reuses that result or throws the same error. select checks every entry name and picks
 * the single matching file entry. readEntry then streams it in chunks under two limits: the
 * caller's byte cap and the size the archive states. ExtractZipEntry sends those chunks into a
 * ".part" file and renames it over the target. ReadZipEntry hands them to a sink. Every failure
 * becomes a ZelmarError worded for the user.
 */
#include "platform/ZipExtract.h"

#include "platform/Error.h"
#include "platform/SizeText.h"
#include "platform/TextLines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>

#include <zip.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

namespace {

// libzip brings OpenSSL's libcrypto and bzip2 with it, a good part of what the
// window spends loading libraries before it shows. Only an update reads
// archives, so the library is loaded when the first archive is opened.
#define ZELMAR_ZIP_FUNCTIONS(X) \
    X(zip_discard) \
    X(zip_fclose) \
    X(zip_error_init) \
    X(zip_error_init_with_code) \
    X(zip_error_strerror) \
    X(zip_error_fini) \
    X(zip_error_code_zip) \
    X(zip_file_get_external_attributes) \
    X(zip_get_num_entries) \
    X(zip_stat_init) \
    X(zip_stat_index) \
    X(zip_strerror) \
    X(zip_fopen_index) \
    X(zip_get_error) \
    X(zip_fread) \
    X(zip_file_get_error) \
    X(zip_open) \
    X(zip_source_buffer_create) \
    X(zip_open_from_source) \
    X(zip_source_free)

// One function pointer per name in ZELMAR_ZIP_FUNCTIONS, each typed from its declaration in zip.h,
// so calls through it are checked like direct calls.
struct LibZip
{
#define ZELMAR_ZIP_POINTER(name) decltype(&::name) name = nullptr;
    ZELMAR_ZIP_FUNCTIONS(ZELMAR_ZIP_POINTER)
#undef ZELMAR_ZIP_POINTER
    QString failure; // why the library could not be used
};

// The function-local static is built once, so a failed load is not retried; later calls get the
// same failure text. The library stays loaded after the QLibrary object goes out of scope, because
// QLibrary does not unload on destruction.
const LibZip &loadLibZip()
{
    static const LibZip loaded = [] {
        LibZip lib;
#ifdef Q_OS_WIN
        QLibrary library(QStringLiteral(ZELMAR_LIBZIP_DLL));
#else
        QLibrary library(QStringLiteral("zip"), ZELMAR_LIBZIP_SOVERSION);
#endif
        if (!library.load()) {
            lib.failure = library.errorString();
            return lib;
        }
// Only the first missing symbol's reason is kept. Any missing symbol leaves failure non-empty, so
// Zip() refuses the whole library rather than risk calling a null pointer.
#define ZELMAR_ZIP_RESOLVE(name) \
    lib.name = reinterpret_cast<decltype(lib.name)>(library.resolve(#name)); \
    if (!lib.name && lib.failure.isEmpty()) \
        lib.failure = library.errorString();
        ZELMAR_ZIP_FUNCTIONS(ZELMAR_ZIP_RESOLVE)
#undef ZELMAR_ZIP_RESOLVE
        return lib;
    }();
    return loaded;
}

// The library, or an error for the user when the system lacks it.
const LibZip &Zip()
{
    // Every libzip call in this file goes through here, so a failed load surfaces as the same user
    // message wherever the first archive use happens.
    const LibZip &lib = loadLibZip();
    if (!lib.failure.isEmpty())
        throw ZelmarError(QStringLiteral("Archives cannot be read: the zip library could not be loaded (%1)")
                              .arg(lib.failure));
    return lib;
}

// The deleters call through Zip(), so the unique_ptr types below can only be built from handles
// the dynamically loaded library returned.
struct ZipCloser
{
    void operator()(zip_t *archive) const { Zip().zip_discard(archive); }
};
struct ZipFileCloser
{
    void operator()(zip_file_t *file) const { Zip().zip_fclose(file); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;

// The entry chosen to be read.
struct Selected
{
    // Position of the entry in the archive's directory, as passed to zip_stat_index and
    // zip_fopen_index.
    zip_uint64_t index = 0;
    QString name;
    // Left empty when the stat lacks ZIP_STAT_SIZE; readEntry then skips its checks against the
    // stated size and enforces only maxBytes.
    std::optional<zip_uint64_t> size; // as the archive states it
    // Stays invalid when the archive records no time, and ExtractZipEntry then sets no file time.
    QDateTime modified;
};

// Passes the text through VisibleText before wrapping it in double quotes for a message.
QString quoted(const QString &text)
{
    return QLatin1Char('"') + VisibleText(text) + QLatin1Char('"');
}

// Turns the integer code that zip_open reports into text through a temporary zip_error_t, which is
// released before returning.
QString libzipReason(int code)
{
    zip_error_t error;
    Zip().zip_error_init_with_code(&error, code);
    const QString reason = QString::fromUtf8(Zip().zip_error_strerror(&error));
    Zip().zip_error_fini(&error);
    return reason;
}

// What went wrong reading an entry, in words: the library's own texts can end
// in a bare colon ("Decompression failed:").
QString readFailure(const zip_error_t *error)
{
    // Known codes get plain wording that completes "cannot be read: ...". Any other code falls
    // through to the library's own text below.
    switch (Zip().zip_error_code_zip(error)) {
    case ZIP_ER_CRC:
        return QStringLiteral("its data is damaged (CRC error)");
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
        return QStringLiteral("its compressed data is damaged and cannot be unpacked");
    case ZIP_ER_EOF:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_INCONS:
        return QStringLiteral("the archive is cut short or damaged");
    case ZIP_ER_COMPNOTSUPP:
        return QStringLiteral("it is packed with a method this program cannot unpack");
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
        return QStringLiteral("it is encrypted");
    case ZIP_ER_MEMORY:
        return QStringLiteral("there is not enough memory to unpack it");
    default:
        break;
    }
    // zip_error_strerror takes a non-const pointer, hence the cast. Trailing colons are stripped,
    // so "Decompression failed:" becomes "Decompression failed"; if nothing is left, a generic
    // phrase is used.
    QString reason = QString::fromUtf8(Zip().zip_error_strerror(const_cast<zip_error_t *>(error))).trimmed();
    while (reason.endsWith(QLatin1Char(':')))
        reason.chop(1);
    return reason.isEmpty() ? QStringLiteral("it cannot be unpacked") : reason;
}

// Used for the selected entry that cannot be unpacked; refuse below is for a bad entry that
// rejects the whole archive.
[[noreturn]] void cannotRead(const QString &archive, const QString &entry, const QString &why)
{
    throw ZelmarError(QStringLiteral("The entry %1 of the archive %2 cannot be read: %3")
                          .arg(quoted(entry), quoted(archive), why));
}

[[noreturn]] void refuse(const QString &archive, const QString &entry, const QString &why)
{
    throw ZelmarError(QStringLiteral("The archive %1 was not extracted: its entry %2 is refused because %3")
                          .arg(quoted(archive), quoted(entry), why));
}

// When the attributes cannot be read, the entry is treated as not a link.
bool isSymlink(zip_t *archive, zip_uint64_t index)
{
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (Zip().zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0)
        return false;
    // Unix-made archives keep the file mode in the high half of the attributes;
    // the mode's type bits are Unix's on every system that reads them.
    constexpr zip_uint32_t kUnixTypeMask = 0170000;
    // For example, a Unix mode of 0120777 stored in the high 16 bits masks to 0120000 and counts
    // as a link. Entries made on other systems are never treated as links.
    constexpr zip_uint32_t kUnixSymlink = 0120000;
    return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & kUnixTypeMask) == kUnixSymlink;
}

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// Why an entry name is refused, or nothing. Names use "/" or "\".
std::optional<QString> unsafeName(const QString &name)
{
    // The checks run in order, so the first reason found is reported. Backslashes are treated as
    // "/" so that "\\x" and "..\\x" are caught like "/x" and "../x".
    if (name.isEmpty())
        return QStringLiteral("its name is empty");
    QString relative = name;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (relative.startsWith(QLatin1Char('/')))
        return QStringLiteral("its name is absolute");
    // Matches "C:" alone or "C:/..." ("C:\\..." after the replacement). "C:x" fails this test but
    // is refused by the colon rule that follows.
    if (relative.size() >= 2 && isAsciiLetter(relative.at(0)) && relative.at(1) == QLatin1Char(':')
        && (relative.size() == 2 || relative.at(2) == QLatin1Char('/')))
        return QStringLiteral("its name carries a drive letter");
    if (relative.contains(QLatin1Char(':')))
        // a drive-relative path or a stream name on Windows; never a member file's
        return QStringLiteral("its name holds a colon");
    // Only a whole ".." part is refused: "a/../b" and "../x" are refused, while "a..b" and "x/..y"
    // pass.
    const QStringList parts = relative.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part == QLatin1String(".."))
            return QStringLiteral("its name climbs out of the folder with \"..\"");
    }
    return std::nullopt;
}

// On Windows "Data.TXT" matches "data.txt"; elsewhere the comparison is exact.
bool sameName(const QString &a, const QString &b)
{
#ifdef Q_OS_WIN
    return a.compare(b, Qt::CaseInsensitive) == 0;
#else
    return a == b;
#endif
}

// Checks every entry and picks the one to read.
Selected select(zip_t *archive, const QString &shown, const QString &entryName)
{
    // Every entry is checked before a result is returned, so an unsafe entry anywhere in the
    // archive refuses it, even after the wanted entry was found. A stat failure on any entry makes
    // the whole archive invalid.
    const zip_int64_t count = Zip().zip_get_num_entries(archive, 0);
    std::optional<Selected> chosen;
    bool folderOfThatName = false;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = zip_uint64_t(i);
        zip_stat_t st;
        Zip().zip_stat_init(&st);
        if (Zip().zip_stat_index(archive, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            throw ZelmarError(QStringLiteral("%1 is not a valid zip archive (%2)")
                                  .arg(quoted(shown), QString::fromUtf8(Zip().zip_strerror(archive))));
        const QString name = DecodeUtf8KeepingBom(st.name);
        if (const auto why = unsafeName(name))
            refuse(shown, name, *why);
        if (isSymlink(archive, index))
            refuse(shown, name, QStringLiteral("it is a symbolic link"));
        QString plain = name;
        plain.replace(QLatin1Char('\\'), QLatin1Char('/'));
        // A folder entry such as "data/" is compared as "data"; it is only remembered, so that a
        // missing file can be reported as "only a folder of that name".
        if (plain.endsWith(QLatin1Char('/'))) {
            plain.chop(1);
            folderOfThatName = folderOfThatName || sameName(plain, entryName);
            continue;
        }
        if (!sameName(plain, entryName))
            continue;
        // A second file entry with the same name, or on Windows one differing only in case, is an
        // error rather than a choice between them.
        if (chosen)
            throw ZelmarError(QStringLiteral("The archive %1 holds %2 more than once")
                                  .arg(quoted(shown), entryName));
        Selected s;
        s.index = index;
        s.name = name;
        if (st.valid & ZIP_STAT_SIZE)
            s.size = st.size;
        if (st.valid & ZIP_STAT_MTIME)
            s.modified = QDateTime::fromSecsSinceEpoch(qint64(st.mtime));
        // An encrypted match stops the scan at once, before the remaining entries are checked.
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            cannotRead(shown, name, QStringLiteral("it is encrypted"));
        chosen = s;
    }
    // An error is thrown only when no file entry matched. A folder with the wanted name changes
    // the wording of the message.
    if (!chosen) {
        if (folderOfThatName)
            throw ZelmarError(QStringLiteral("The archive %1 holds no %2 file, only a folder of that name")
                                  .arg(quoted(shown), entryName));
        throw ZelmarError(QStringLiteral("The archive %1 holds no %2").arg(quoted(shown), entryName));
    }
    return *chosen;
}

// SizeText formats maxBytes for the message.
[[noreturn]] void tooLarge(const QString &shown, const Selected &entry, qint64 maxBytes)
{
    throw ZelmarError(QStringLiteral("The entry %1 of the archive %2 is larger than %3: it is not extracted")
                          .arg(quoted(entry.name), quoted(shown), SizeText(maxBytes)));
}

// Streams the entry's contents to sink, never more than maxBytes and never
// more than the archive states.
void readEntry(zip_t *archive, const QString &shown, const Selected &entry, qint64 maxBytes,
               const std::function<void(QByteArrayView)> &sink)
{
    // A stated size over the limit is refused before anything is opened. The stream checks below
    // still guard against an archive that understates its size.
    if (entry.size && *entry.size > zip_uint64_t(maxBytes))
        tooLarge(shown, entry, maxBytes);
    ZipFilePtr source(Zip().zip_fopen_index(archive, entry.index, 0));
    if (!source)
        cannotRead(shown, entry.name, readFailure(Zip().zip_get_error(archive)));
    // Chunks of 256 KiB; zip_fread may return fewer bytes than asked.
    std::vector<char> buffer(256 * 1024);
    qint64 total = 0;
    for (;;) {
        const zip_int64_t n = Zip().zip_fread(source.get(), buffer.data(), buffer.size());
        if (n < 0)
            cannotRead(shown, entry.name, readFailure(Zip().zip_file_get_error(source.get())));
        if (n == 0)
            break;
        // Both limits are checked before the chunk reaches the sink, so bytes beyond the stated
        // size or beyond maxBytes are never handed on. For example, with a stated size of 100, a
        // stream delivering 120 bytes throws before those 120 reach the sink.
        total += n;
        if (entry.size && zip_uint64_t(total) > *entry.size)
            cannotRead(shown, entry.name, QStringLiteral("it holds more data than the archive states"));
        if (total > maxBytes)
            tooLarge(shown, entry, maxBytes);
        sink(QByteArrayView(buffer.data(), qsizetype(n)));
    }
    // A stream that ends early can carry a CRC of the short data: only the
    // stated size shows that the entry is not whole.
    if (entry.size && zip_uint64_t(total) != *entry.size)
        cannotRead(shown, entry.name, QStringLiteral("the archive is damaged: the entry ends after %1 of the %2 bytes it states")
                                          .arg(total)
                                          .arg(*entry.size));
}

// Display form only: "/" becomes "\\" on Windows. Opening and renaming use the paths as given.
QString nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

// For example, "master.dat" gives "master.dat.part" next to the target.
QString PartialFileName(const QString &target)
{
    return target + QStringLiteral(".part");
}

QDateTime ExtractZipEntry(const QString &archivePath, const QString &entryName, const QString &target,
                          qint64 maxBytes, const std::function<void(QByteArrayView piece)> &inspect)
{
    // The native form names the archive in every message; archivePath itself is what gets opened.
    const QString shown = nativePath(archivePath);
    int code = 0;
    // QFile::encodeName gives the 8-bit form of the path that the C call expects.
    ZipPtr archive(Zip().zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY, &code));
    if (!archive)
        throw ZelmarError(QStringLiteral("%1 is not a valid zip archive (%2)").arg(quoted(shown), libzipReason(code)));
    // Selection, with all its refusals, happens before anything is written, so a rejected archive
    // leaves the target and its folder untouched.
    const Selected entry = select(archive.get(), shown, entryName);

    // A folder at the target path would make the final rename fail only after the whole entry was
    // written, so this is caught first.
    if (QFileInfo(target).isDir())
        throw ZelmarError(QStringLiteral("Cannot write file \"%1\": a folder of that name is in the way. "
                                         "Remove the folder and update again")
                              .arg(nativePath(target)));
    const QString partial = PartialFileName(target);
    QFile out(partial);
    // errno is read first, before errorString or close can change it. The lambda closes and
    // deletes the partial file and returns the error for its caller to throw.
    const auto cannotWrite = [&out, &partial] {
        // The system's own reason (a full disk says so), never "Unknown error".
        const int error = errno;
        QString reason = out.errorString();
        if ((reason.isEmpty() || reason == QLatin1String("Unknown error")) && error != 0)
            reason = QString::fromLocal8Bit(std::strerror(error));
        out.close();
        QFile::remove(partial);
        return ZelmarError(QStringLiteral("Cannot write file \"%1\". %2").arg(nativePath(partial), reason));
    };
    // Unbuffered: each piece reaches the system here, where a failure and
    // its reason show.
    errno = 0;
    // Truncate discards any ".part" left by an earlier run.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw cannotWrite();
    // Any throw from readEntry, from inspect or from a failed write removes the partial file
    // before the exception continues, so nothing is left behind.
    try {
        readEntry(archive.get(), shown, entry, maxBytes, [&](QByteArrayView piece) {
            if (inspect)
                inspect(piece);
            // A short write is retried, so that a full disk answers with its reason.
            const char *data = piece.data();
            qint64 left = piece.size();
            while (left > 0) {
                errno = 0;
                // For example, a 256 KiB piece of which write takes 100 KiB is retried with the
                // other 156 KiB. A return of 0 or less ends the extraction with the system's
                // reason.
                const qint64 written = out.write(data, left);
                if (written <= 0)
                    throw cannotWrite();
                data += written;
                left -= written;
            }
        });
    } catch (...) {
        out.close();
        QFile::remove(partial);
        throw;
    }
    // A failing flush also goes through cannotWrite, so the partial file is removed.
    if (!out.flush())
        throw cannotWrite();
    // The times are set on the open handle, before close, and the rename keeps them.
    if (entry.modified.isValid()) {
        out.setFileTime(entry.modified, QFileDevice::FileModificationTime);
#ifdef Q_OS_WIN
        out.setFileTime(entry.modified, QFileDevice::FileBirthTime);
#endif
    }
    out.close();
    // Renaming keeps the time and replaces an older file in one step.
    std::error_code error;
    // std::filesystem::rename replaces an existing target file. The error_code overload reports
    // failure without throwing, so the partial file can be removed first.
    std::filesystem::rename(QFile::encodeName(partial).toStdString(), QFile::encodeName(target).toStdString(),
                            error);
    if (error) {
        QFile::remove(partial);
        throw ZelmarError(QStringLiteral("Cannot write file \"%1\". %2")
                              .arg(nativePath(target), QString::fromLocal8Bit(error.message())));
    }
    // Invalid when the archive stored no time for the entry.
    return entry.modified;
}

// zip_source_buffer_create is given freep 0, so libzip does not own or free the bytes. The bytes
// must stay valid until this call returns.
QDateTime ReadZipEntry(QByteArrayView bytes, const QString &entryName,
                       const std::function<void(QByteArrayView piece)> &sink, qint64 maxBytes,
                       const QString &shownName)
{
    zip_error_t error;
    Zip().zip_error_init(&error);
    zip_source_t *source = Zip().zip_source_buffer_create(bytes.data(), zip_uint64_t(bytes.size()), 0, &error);
    if (!source) {
        const QString reason = QString::fromUtf8(Zip().zip_error_strerror(&error));
        Zip().zip_error_fini(&error);
        throw ZelmarError(QStringLiteral("%1 is not a valid zip archive (%2)").arg(quoted(shownName), reason));
    }
    // Once zip_open_from_source succeeds, the archive owns the source and zip_discard releases it.
    // Only on failure is the source freed here.
    ZipPtr archive(Zip().zip_open_from_source(source, ZIP_RDONLY, &error));
    if (!archive) {
        Zip().zip_source_free(source);
        const QString reason = QString::fromUtf8(Zip().zip_error_strerror(&error));
        Zip().zip_error_fini(&error);
        throw ZelmarError(QStringLiteral("%1 is not a valid zip archive (%2)").arg(quoted(shownName), reason));
    }
    // The error struct is released before select, whose failures throw.
    Zip().zip_error_fini(&error);
    const Selected entry = select(archive.get(), shownName, entryName);
    readEntry(archive.get(), shownName, entry, maxBytes, sink);
    return entry.modified;
}
