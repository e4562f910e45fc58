/*
 * Turns a text file in UTF-8, in UTF-16 with a byte-order mark, or in the ANSI code page into
 * lines of UTF-8, either as one whole text or line by line. detectBom settles the encoding from
 * the first bytes, and without a mark IsValidUtf8 chooses between UTF-8 and DecodeAnsi.
 * Utf8TextFile maps or reads the whole file, and SplitTextLines cuts that text at CR, LF and CR
 * LF. TextLineReader reads the file in 256 KB pieces, twice. A first pass counts the lines and
 * judges the encoding, then rewind starts the pass whose lines next hands out, each held to a
 * maximum length. VisibleText and VisibleUtf8 show invisible characters as escapes.
 */
#include "platform/TextLines.h"

#include "platform/AnsiCodePage.h"
#include "platform/ByteScan.h"
#include "platform/Error.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cstring>
#include <limits>
#include <optional>

namespace {

enum class Bom { None, Utf8, Utf16Le, Utf16Be };

// The marks are tested from the longest down. length receives the mark's size in bytes, or 0 when
// there is none, so a caller can slice it off in either case.
Bom detectBom(QByteArrayView bytes, qsizetype &length)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.data());
    if (bytes.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        length = 3;
        return Bom::Utf8;
    }
    if (bytes.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        length = 2;
        return Bom::Utf16Le;
    }
    if (bytes.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        length = 2;
        return Bom::Utf16Be;
    }
    length = 0;
    return Bom::None;
}

// Stateless because the whole input goes through in one call, so there is no half code unit to
// keep for a later call.
QString decodeUtf16(QByteArrayView bytes, QStringConverter::Encoding encoding)
{
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    return decoder.decode(bytes);
}

} // namespace

// A strict check. It rejects a lone continuation byte, the leads C0, C1 and F5 to FF, overlong E0
// and F0 forms, encoded surrogates (ED A0 to ED BF), code points above U+10FFFF, and any sequence
// cut off by the end. For example, a final E2 82 gives end - p = 2, which is not more than extra =
// 2, so the result is false.
bool IsValidUtf8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const unsigned char *end = p + bytes.size();
    while (p < end) {
        // ASCII runs are the common case: test 32 bytes, then eight, at a time.
        while (end - p >= 32) {
            quint64 chunk[4];
            std::memcpy(chunk, p, 32);
            // A high bit anywhere in the 32 bytes falls through to the eight-byte loop and then to
            // the byte-by-byte test, which finds the exact byte.
            if ((chunk[0] | chunk[1] | chunk[2] | chunk[3]) & 0x8080808080808080ull)
                break;
            p += 32;
        }
        while (end - p >= 8) {
            quint64 chunk;
            std::memcpy(&chunk, p, 8);
            if (chunk & 0x8080808080808080ull)
                break;
            p += 8;
        }
        if (p >= end)
            break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra;
        // Only the second byte has a narrowed range. The third and fourth bytes only need to be
        // continuation bytes, 80 to BF.
        unsigned char low = 0x80, high = 0xBF; // range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0)
                low = 0xA0; // overlong
            else if (c == 0xED)
                high = 0x9F; // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0)
                low = 0x90; // overlong
            else if (c == 0xF4)
                high = 0x8F; // above U+10FFFF
        } else {
            return false;
        }
        if (end - p <= extra)
            return false;
        if (p[1] < low || p[1] > high)
            return false;
        for (int i = 2; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
        }
        p += extra + 1;
    }
    return true;
}

namespace {

// The bytes as UTF-8 without a byte-order mark: a view into bytes when they
// already are UTF-8, otherwise into storage.
QByteArrayView utf8Text(QByteArrayView bytes, QByteArray &storage)
{
    qsizetype bomLength = 0;
    switch (detectBom(bytes, bomLength)) {
    case Bom::Utf8:
        // A UTF-8 mark is only sliced off, so the result still points into bytes and nothing is
        // copied.
        return bytes.sliced(bomLength);
    case Bom::Utf16Le:
        storage = decodeUtf16(bytes.sliced(bomLength), QStringConverter::Utf16LE).toUtf8();
        return storage;
    case Bom::Utf16Be:
        storage = decodeUtf16(bytes.sliced(bomLength), QStringConverter::Utf16BE).toUtf8();
        return storage;
    case Bom::None:
        break;
    }
    // Without a mark, text that is not strictly valid UTF-8 is taken as the ANSI code page. A
    // single stray byte is enough to send the whole file to DecodeAnsi.
    if (IsValidUtf8(bytes))
        return bytes;
    storage = DecodeAnsi(bytes.toByteArray()).toUtf8();
    return storage;
}

} // namespace

// Leaves m_text as UTF-8 without a mark. It points into the mapping, into m_storage, or into
// converted text held in m_storage. A failure to open or read throws ZelmarError with the system's
// reason.
Utf8TextFile::Utf8TextFile(const QString &path) : m_file(path)
{
    if (!m_file.open(QIODevice::ReadOnly))
        throw ZelmarError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, m_file.errorString()));
    // Mapped rather than copied: a fresh 9 MB buffer costs more in page
    // faults than reading the file itself.
    QByteArrayView bytes;
    const qint64 size = m_file.size();
    // An empty file and a failed mapping both leave bytes null, and both take the readAll path
    // below.
    if (size > 0) {
        if (const uchar *mapped = m_file.map(0, size))
            bytes = QByteArrayView(mapped, size);
    }
    if (bytes.isNull()) {
        m_storage = m_file.readAll();
        if (m_file.error() != QFileDevice::NoError)
            throw ZelmarError(QStringLiteral("Cannot read file \"%1\". %2").arg(path, m_file.errorString()));
        bytes = m_storage;
    }
    if (bytes.data() == m_storage.constData()) {
        // A conversion replaces the storage its input lives in.
        QByteArray converted;
        m_text = utf8Text(bytes, converted);
        // converted stays null when utf8Text only returned a view, and in that case m_text already
        // points into m_storage.
        if (!converted.isNull()) {
            m_storage = std::move(converted);
            m_text = m_storage;
        }
    } else {
        // A mapped file: m_storage is free to hold converted text, and it stays empty when the
        // mapped bytes are already UTF-8.
        m_text = utf8Text(bytes, m_storage);
    }
}

// Cuts text into views at LF, CR and CR LF, with no empty line after a final break. "a\r\nb" gives
// "a" and "b", and "a\rb\n" gives the same. Two bare LFs give two empty lines, and empty text
// gives none.
QList<QByteArrayView> SplitTextLines(QByteArrayView text)
{
    QList<QByteArrayView> lines;
    const char *p = text.data();
    const char *const end = p + text.size();
    // Whole lines between line feeds, found with memchr; carriage returns
    // inside such a stretch end lines of their own (CR only, or CR LF).
    while (p < end) {
        // The CR search stops at this LF, so a CR after it is found in a later round.
        const char *lf = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        const char *stop = lf ? lf : end;
        while (const char *cr = static_cast<const char *>(std::memchr(p, '\r', size_t(stop - p)))) {
            lines.append(QByteArrayView(p, cr - p));
            p = cr + 1;
            if (p == lf) { // CR LF is one break
                ++p;
                break;
            }
        }
        if (p > stop) // the CR LF above
            continue;
        if (lf) {
            lines.append(QByteArrayView(p, lf - p));
            p = lf + 1;
        } else {
            if (p < end) // the last line has no break of its own
                lines.append(QByteArrayView(p, end - p));
            break;
        }
    }
    return lines;
}

// The reader's first pass has already counted the lines, so the list is sized once. The line bound
// is half the largest qsizetype, and each line is decoded from UTF-8 into a QString.
QStringList ReadTextLines(const QString &path)
{
    TextLineReader reader(path, std::numeric_limits<qsizetype>::max() / 2);
    QStringList lines;
    lines.reserve(qsizetype(reader.lineCount()));
    QByteArrayView line;
    while (reader.next(line))
        lines.append(QString::fromUtf8(line));
    return lines;
}

namespace {

// The bytes read per fill. A line longer than one piece is gathered across pieces in pending.
constexpr qsizetype kChunkBytes = 256 * 1024;

// How many bytes at the end of bytes start a UTF-8 sequence that continues in
// the next piece.
qsizetype incompleteTail(QByteArrayView bytes)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype n = bytes.size();
    // Looks back at most three bytes, since a four-byte sequence cut short leaves at most three.
    // For a piece ending in E2 82: i = 1 skips 82, then i = 2 finds E2, which needs 3 > 2 bytes,
    // so it returns 2. A complete E2 82 AC returns 0.
    for (qsizetype i = 1; i <= 3 && i <= n; ++i) {
        const unsigned char c = b[n - i];
        if ((c & 0xC0) == 0x80)
            continue; // a continuation byte: look further back
        // A byte below 0x80 ends the piece with no character left open.
        if (c < 0xC0)
            return 0;
        const qsizetype needed = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        return needed > i ? i : 0;
    }
    return 0;
}

} // namespace

// The reader's state, shared by fill, checkUtf8, appendPartial and next. rewind puts it back to
// the start of the file for the second pass.
struct TextLineReader::Private
{
    // Undecided means there is no mark, so whether the text is UTF-8 is known only after the
    // counting pass. It then becomes Utf8 or Ansi.
    enum class Source { Undecided, Utf8, Utf16Le, Utf16Be, Ansi };

    QString path;
    QFile file;
    qsizetype maxLine = 0;
    Source source = Source::Undecided;
    qsizetype bomLength = 0;
    // Set only for UTF-16 sources. fill passes their bytes through it and hands on UTF-8.
    std::optional<QStringDecoder> decoder;
    // True during the first pass, when lines are counted but not stored and inspect sees each raw
    // piece.
    bool counting = false;

    // raw holds the bytes read and converted holds the UTF-8 of decoded UTF-16. chunk views
    // whichever of the two next scans, from pos onward.
    QByteArray raw;
    QByteArray converted;
    QByteArrayView chunk;
    qsizetype pos = 0;
    bool endOfFile = false;
    // Set when a piece ended on a CR, so an LF at the start of the next piece belongs to that
    // break.
    bool skipLf = false;
    // A line spread over pieces is gathered here, held to maxLine. pendingTaken means the last
    // line handed out was this array.
    QByteArray pending;
    bool pendingTaken = false;
    // hasPartial means pending holds the start of a line whose break has not come yet.
    // partialTooLong means some of that line was dropped.
    bool hasPartial = false;
    bool partialTooLong = false;
    // The UTF-8 form of the last ANSI line handed out, which the returned view points into.
    QByteArray ansiLine;
    std::function<void(QByteArrayView)> inspect;

    // The UTF-8 check of a file without a byte-order mark, across pieces.
    bool utf8Valid = true;
    // The start of a UTF-8 sequence cut by the end of the last piece, at most three bytes.
    QByteArray utf8Carry;

    [[noreturn]] void fail(const char *what)
    {
        throw ZelmarError(QStringLiteral("Cannot %1 file \"%2\". %3")
                              .arg(QLatin1String(what), path, file.errorString()));
    }

    // Clears every per-pass field. A fresh UTF-16 decoder keeps the first pass's state out of the
    // second. utf8Valid and utf8Carry are not reset, because by the second pass source is no
    // longer Undecided and checkUtf8 does not run.
    void rewind()
    {
        if (!file.seek(0))
            fail("read");
        raw.clear();
        converted.clear();
        chunk = {};
        pos = 0;
        endOfFile = false;
        skipLf = false;
        pending.clear();
        pendingTaken = false;
        hasPartial = false;
        partialTooLong = false;
        // the byte-order mark is skipped by the first fill
        bomSkip = bomLength;
        if (source == Source::Utf16Le)
            decoder.emplace(QStringConverter::Utf16LE);
        else if (source == Source::Utf16Be)
            decoder.emplace(QStringConverter::Utf16BE);
        else
            decoder.reset();
    }
    // The bytes of the mark still to skip. A read shorter than the mark leaves the rest for the
    // next fill.
    qsizetype bomSkip = 0;

    // Reads the next piece; false at the end of the file.
    bool fill()
    {
        // Reuses raw, so any view into the previous piece is no longer good after this call.
        raw.resize(kChunkBytes);
        const qint64 n = file.read(raw.data(), kChunkBytes);
        if (n < 0)
            fail("read");
        raw.resize(n);
        pos = 0;
        // inspect sees each piece before the mark is skipped, and only in the counting pass, so
        // every byte reaches it exactly once.
        if (counting && inspect && n > 0)
            inspect(raw);
        QByteArrayView bytes(raw);
        if (bomSkip > 0) {
            const qsizetype skip = qMin(bomSkip, bytes.size());
            bytes = bytes.sliced(skip);
            bomSkip -= skip;
        }
        // At the end of the file, a sequence still waiting in utf8Carry was cut off by that end,
        // so the text is not valid UTF-8.
        if (n == 0) {
            if (source == Source::Undecided && !utf8Carry.isEmpty())
                utf8Valid = false; // cut off in the middle of a character
            chunk = {};
            return false;
        }
        // The UTF-16 decoder keeps state between calls, so a character split between pieces comes
        // out whole in the next piece's UTF-8.
        if (decoder) {
            converted = QString(decoder->decode(bytes)).toUtf8();
            chunk = converted;
            return true;
        }
        // Once a piece fails the check, later pieces are not checked.
        if (source == Source::Undecided && utf8Valid)
            checkUtf8(bytes);
        chunk = bytes;
        return true;
    }

    // Checks the next piece of a file without a byte-order mark; a character
    // cut by the end of the piece is completed from the next one.
    void checkUtf8(QByteArrayView bytes)
    {
        if (!utf8Carry.isEmpty()) {
            const auto lead = static_cast<unsigned char>(utf8Carry.at(0));
            // The lead byte gives the full length: F0 and above is 4, E0 and above is 3, anything
            // else is 2. For example, a carried F0 9F takes two bytes from this piece.
            const qsizetype length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
            const qsizetype needed = qMin(length - utf8Carry.size(), bytes.size());
            utf8Carry.append(bytes.first(needed));
            bytes = bytes.sliced(needed);
            if (utf8Carry.size() < length && bytes.isEmpty())
                return; // a piece of a few bytes: wait for more
            utf8Valid = IsValidUtf8(utf8Carry);
            utf8Carry.clear();
            if (!utf8Valid)
                return;
        }
        // Bytes at the end that start an unfinished sequence wait in utf8Carry, and the rest of
        // the piece is checked now.
        const qsizetype tail = incompleteTail(bytes);
        utf8Valid = IsValidUtf8(bytes.chopped(tail));
        utf8Carry = bytes.last(tail).toByteArray();
    }

    void appendPartial(QByteArrayView piece)
    {
        // The counting pass needs only the line ends, not the text.
        if (counting)
            return;
        if (pendingTaken) { // the last line handed out lived here
            pending.resize(0);
            pendingTaken = false;
        }
        // pending never grows past maxLine, so room does not go below 0. A piece longer than room
        // is cut and partialTooLong is set. For example, with maxLine 10, pending at 8 bytes and a
        // 5-byte piece, room is 2 and pending ends at 10 bytes.
        const qsizetype room = maxLine - pending.size();
        if (piece.size() > room) {
            partialTooLong = true;
            piece = piece.first(qMax<qsizetype>(room, 0));
        }
        pending.append(piece);
    }
};

// Runs the counting pass so that lineCount is known before the first call to next. Every failure
// throws ZelmarError after deleting d, since no destructor runs for an object whose constructor
// threw.
TextLineReader::TextLineReader(const QString &path, qsizetype maxLineBytes,
                               const std::function<void(QByteArrayView raw)> &inspect)
    : d(new Private)
{
    d->path = path;
    d->maxLine = maxLineBytes;
    d->inspect = inspect;
    d->file.setFileName(path);
    if (QFileInfo(path).isDir() || !d->file.open(QIODevice::ReadOnly)) {
        const QString reason = QFileInfo(path).isDir() ? QStringLiteral("It is a folder.") : d->file.errorString();
        delete d;
        throw ZelmarError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, reason));
    }
    try {
        char head[3] = {};
        // Three bytes cover the longest mark detectBom knows. A shorter file gives a shorter view.
        const qint64 n = d->file.read(head, 3);
        if (n < 0)
            d->fail("read");
        switch (detectBom(QByteArrayView(head, n), d->bomLength)) {
        case Bom::Utf8:
            d->source = Private::Source::Utf8;
            break;
        case Bom::Utf16Le:
            d->source = Private::Source::Utf16Le;
            break;
        case Bom::Utf16Be:
            d->source = Private::Source::Utf16Be;
            break;
        case Bom::None:
            d->source = Private::Source::Undecided;
            break;
        }
        // First pass: count the lines (and learn whether the text is UTF-8).
        d->counting = true;
        d->rewind();
        // UTF-16 lines are counted by next itself on the decoded text. Other sources are counted
        // on their stored bytes by LineCounter, which ends lines at CR, LF and CR LF as next does.
        if (d->decoder) {
            QByteArrayView line;
            while (next(line)) {
            }
            m_lineCount = m_lineNumber;
        } else {
            // Bytes as stored: their breaks are counted without cutting lines.
            ByteScan::LineCounter counter;
            // Each fill here also runs the UTF-8 check and inspect on its piece, so this one pass
            // does all three jobs.
            while (d->fill())
                counter.feed(d->chunk.data(), d->chunk.data() + d->chunk.size());
            m_lineCount = counter.lines();
        }
        // Only after the last piece is it known whether the unmarked text was valid UTF-8
        // throughout.
        if (d->source == Private::Source::Undecided)
            d->source = d->utf8Valid ? Private::Source::Utf8 : Private::Source::Ansi;
        d->counting = false;
        d->rewind();
        m_lineNumber = 0;
        m_tooLong = false;
    } catch (...) {
        delete d;
        throw;
    }
}

TextLineReader::~TextLineReader()
{
    delete d;
}

// Gives the next line as UTF-8, cut to maxLine bytes with m_tooLong set when it was longer, and
// returns false after the last line. The view lives in the reader's buffers (chunk, pending or
// ansiLine), so it may change with the next call.
bool TextLineReader::next(QByteArrayView &line)
{
    Private &p = *d;
    for (;;) {
        if (p.pos >= p.chunk.size()) {
            // endOfFile prevents further reads once fill has returned false.
            if (p.endOfFile || !p.fill()) {
                p.endOfFile = true;
                // A file that ends in a break has no partial line here, so no empty last line is
                // made.
                if (!p.hasPartial)
                    return false;
                // the last line has no break of its own
                p.hasPartial = false;
                line = p.pending;
                m_tooLong = p.partialTooLong;
                break;
            }
            continue;
        }
        const char *begin = p.chunk.data() + p.pos;
        const char *end = p.chunk.data() + p.chunk.size();
        // An LF right after a CR that ended the previous piece was part of that break.
        if (p.skipLf) {
            p.skipLf = false;
            if (*begin == '\n') {
                ++p.pos;
                continue;
            }
        }
        // The first break of either kind ends the line. The CR search stops at the LF, so a CR
        // after it waits for a later call.
        const char *lf = static_cast<const char *>(std::memchr(begin, '\n', size_t(end - begin)));
        const char *stop = lf ? lf : end;
        const char *cr = static_cast<const char *>(std::memchr(begin, '\r', size_t(stop - begin)));
        const char *brk = cr ? cr : lf;
        // No break is left in this piece, so its rest starts or extends the partial line and the
        // next piece is read.
        if (!brk) {
            p.appendPartial(QByteArrayView(begin, end - begin));
            p.hasPartial = true;
            p.pos = p.chunk.size();
            continue;
        }
        QByteArrayView piece(begin, brk - begin);
        p.pos = brk - p.chunk.data() + 1;
        if (*brk == '\r') {
            if (brk + 1 < end) {
                if (brk[1] == '\n')
                    ++p.pos;
            } else {
                p.skipLf = true; // CR LF may be split between pieces
            }
        }
        // The line's start came from earlier pieces, so its end joins pending, which is returned.
        // A line that fits in one piece is handed out below as a view of the chunk, with no copy.
        if (p.hasPartial) {
            p.appendPartial(piece);
            p.hasPartial = false;
            line = p.pending;
            m_tooLong = p.partialTooLong;
            p.pendingTaken = true;
            p.partialTooLong = false;
        } else {
            m_tooLong = piece.size() > p.maxLine;
            line = m_tooLong ? piece.first(p.maxLine) : piece;
        }
        break;
    }
    // Counted for every line in both passes. In the counting pass, this count is all that is
    // needed.
    ++m_lineNumber;
    if (p.counting)
        return true;
    // An ANSI line is converted after being cut, so the earlier bound applied to its code-page
    // bytes.
    if (p.source == Private::Source::Ansi) {
        p.ansiLine = DecodeAnsi(line.toByteArray()).toUtf8();
        line = p.ansiLine;
        // The bound is on the UTF-8 form: a character of the code page can
        // take two or three bytes there.
        if (line.size() > p.maxLine) {
            qsizetype cut = p.maxLine;
            // Backs off to the start of a character. For example, with maxLine 4 and "abc"
            // followed by é as C3 A9, line[4] is A9, so cut drops to 3 and "abc" is kept whole.
            while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
                --cut;
            line = line.first(cut);
            m_tooLong = true;
        }
    }
    return true;
}

QString VisibleText(QStringView text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        qsizetype width = 1;
        // A high surrogate with no low one after it stays a single unit and is escaped as a
        // surrogate.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            width = 2;
        }
        const QChar::Category category = QChar::category(c);
        const bool invisible = category == QChar::Other_Control || category == QChar::Other_Format
            || category == QChar::Other_Surrogate || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph;
        if (!invisible) {
            shown.append(text.sliced(i, width));
        } else {
            const int digits = c <= 0xFFFF ? 4 : 8;
            shown.append(QLatin1String(c <= 0xFFFF ? "\\u" : "\\U")
                         + QString::number(uint(c), 16).toUpper().rightJustified(digits, QLatin1Char('0')));
        }
        // Skips the low half of a pair.
        i += width - 1;
    }
    return shown;
}

// ConvertInitialBom keeps a leading mark as U+FEFF instead of dropping it.
QString DecodeUtf8KeepingBom(QByteArrayView utf8)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(utf8);
}

QString VisibleUtf8(QByteArrayView utf8)
{
    return VisibleText(DecodeUtf8KeepingBom(utf8));
}
