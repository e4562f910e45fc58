/*
 * Turns the bytes of one HTTP/1.x answer into a status, headers and body pieces as they arrive,
 * keeping only a bounded head and one chunk line in memory. feed drives the state machine: in Head
 * it gathers bytes up to a blank line. parseHead then reads the status and headers and, for a
 * final answer, startBody picks the framing. In Body, bytes go to the sink by stated length, by
 * chunks through feedChunked, or up to the close that closed() reports. Every protocol breach goes
 * through fail, which throws HttpResponseError.
 */
#include "update/HttpResponse.h"

#include <limits>

namespace {

// The longest chunk-size, chunk-end or trailer line kept; one byte more fails, so a line with no
// line feed cannot grow m_line without bound.
constexpr qsizetype kMaxChunkLine = 1024;

// Drops spaces and tabs from both ends and carriage returns from the end only, so a line read up
// to its line feed loses its CR: " 1a \r" becomes "1a".
QByteArrayView trimmedView(QByteArrayView text)
{
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t'))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.chop(1);
    return text;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A header value to quote in a message: short, and only what can be read.
QString quotedValue(QByteArrayView value)
{
    QString text;
    // Keeps at most 40 bytes, shows each byte outside printable ASCII as '?', and adds "..." when
    // the value was longer.
    for (const char c : value.first(qMin<qsizetype>(value.size(), 40)))
        text += (c >= 0x20 && c < 0x7f) ? QChar::fromLatin1(c) : QChar(u'?');
    if (value.size() > 40)
        text += QStringLiteral("...");
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

void HttpResponse::fail(const QString &message)
{
    throw HttpResponseError(message);
}

qsizetype HttpResponse::feed(QByteArrayView bytes, const BodySink &sink)
{
    qsizetype taken = 0;
    // Each pass either reads head bytes or hands on one framing step of body, so a head that ends
    // mid-buffer lets the same buffer go on into the body.
    while (taken < bytes.size() && m_state != State::Done) {
        if (m_state == State::Head) {
            while (taken < bytes.size()) {
                const char c = bytes[taken++];
                // m_headBytes is never reset, so interim heads and the blank lines skipped below
                // all count toward one bound.
                if (++m_headBytes > kMaxHeadBytes)
                    fail(QStringLiteral("the server's answer never finished its headers (more than %1 KB of them)")
                             .arg(kMaxHeadBytes / 1024));
                // Blank lines before the status line are tolerated.
                if (m_head.isEmpty() && (c == '\r' || c == '\n'))
                    continue;
                m_head.append(c);
                // A head ends at its first empty line, with CRLF or bare LF endings; the break
                // leaves the rest of the buffer for the body, or for the next head when parseHead
                // stayed in Head.
                if (c == '\n' && (m_head.endsWith("\r\n\r\n") || m_head.endsWith("\n\n"))) {
                    parseHead();
                    break;
                }
            }
            continue;
        }
        const QByteArrayView rest = bytes.sliced(taken);
        switch (m_framing) {
        case Framing::Length: {
            // The counts and Done are set before the sink runs, so a sink that reads bodyBytes()
            // or complete() already sees this piece. Bytes past the stated length stay untaken.
            const qsizetype n = qsizetype(qMin<qint64>(m_remaining, rest.size()));
            m_bodyBytes += n;
            m_remaining -= n;
            if (m_remaining == 0)
                m_state = State::Done;
            sink(rest.first(n));
            taken += n;
            break;
        }
        // Every byte goes to the sink; only closed() ends such a body.
        case Framing::ToClose:
            m_bodyBytes += rest.size();
            sink(rest);
            taken += rest.size();
            break;
        case Framing::Chunked:
            taken += feedChunked(rest, sink);
            break;
        case Framing::None:
            m_state = State::Done;
            break;
        }
    }
    return taken;
}

qsizetype HttpResponse::feedChunked(QByteArrayView bytes, const BodySink &sink)
{
    qsizetype taken = 0;
    while (taken < bytes.size() && m_state != State::Done) {
        if (m_chunk == Chunk::Data) {
            const qsizetype n = qsizetype(qMin<qint64>(m_remaining, bytes.size() - taken));
            m_bodyBytes += n;
            m_remaining -= n;
            if (m_remaining == 0)
                m_chunk = Chunk::DataEnd;
            sink(bytes.sliced(taken, n));
            taken += n;
            continue;
        }
        // A line: a chunk's size, the break after its data, or a trailer.
        const char c = bytes[taken++];
        if (m_chunk == Chunk::Trailer && ++m_headBytes > kMaxHeadBytes)
            fail(QStringLiteral("the server's answer never finished its trailing headers"));
        if (c != '\n') {
            if (m_line.size() >= kMaxChunkLine)
                fail(QStringLiteral("the server's answer has a damaged chunk"));
            m_line.append(c);
            continue;
        }
        const QByteArrayView line = trimmedView(m_line);
        switch (m_chunk) {
        case Chunk::Size: {
            QByteArrayView digits = line;
            // A chunk extension after ';' is ignored: "1a;name=x\r\n" gives the digits "1a" and a
            // chunk of 26 bytes.
            if (const qsizetype semicolon = digits.indexOf(';'); semicolon >= 0)
                digits = trimmedView(digits.first(semicolon));
            // 15 hexadecimal digits stay far inside 64 bits.
            if (digits.isEmpty() || digits.size() > 15)
                fail(QStringLiteral("the server's answer has a damaged chunk"));
            qint64 size = 0;
            for (const char d : digits) {
                const int v = hexValue(d);
                if (v < 0)
                    fail(QStringLiteral("the server's answer has a damaged chunk"));
                size = size * 16 + v;
            }
            m_remaining = size;
            // A zero-size chunk ends the data; trailer lines are then read and dropped until an
            // empty one completes the answer.
            m_chunk = size == 0 ? Chunk::Trailer : Chunk::Data;
            break;
        }
        case Chunk::DataEnd:
            // The data must be followed by an empty line, or the chunk was longer than its stated
            // size.
            if (!line.isEmpty())
                fail(QStringLiteral("the server's answer has a damaged chunk"));
            m_chunk = Chunk::Size;
            break;
        case Chunk::Trailer:
            if (line.isEmpty())
                m_state = State::Done;
            break;
        case Chunk::Data:
            break;
        }
        m_line.clear();
    }
    return taken;
}

void HttpResponse::parseHead()
{
    // Splits at line feeds, drops a trailing CR and skips empty lines, so the first kept line is
    // the status line.
    QList<QByteArrayView> lines;
    {
        QByteArrayView rest(m_head);
        while (!rest.isEmpty()) {
            const qsizetype lf = rest.indexOf('\n');
            QByteArrayView line = lf < 0 ? rest : rest.first(lf);
            if (line.endsWith('\r'))
                line.chop(1);
            if (!line.isEmpty())
                lines.append(line);
            rest = lf < 0 ? QByteArrayView() : rest.sliced(lf + 1);
        }
    }
    // HTTP/1.x 200 OK
    const QByteArrayView statusLine = lines.isEmpty() ? QByteArrayView() : lines.first();
    // Wants "HTTP/1.x", a space, three digits and then the end or a space. For "HTTP/1.1 404 Not
    // Found", bytes 9 to 11 give 404 and the reason starts at byte 13. A line shorter than 12
    // bytes fails before any index is read.
    if (!statusLine.startsWith("HTTP/1.") || statusLine.size() < 12 || !isDigit(statusLine[7])
        || statusLine[8] != ' ' || !isDigit(statusLine[9]) || !isDigit(statusLine[10]) || !isDigit(statusLine[11])
        || (statusLine.size() > 12 && statusLine[12] != ' '))
        fail(QStringLiteral("the server's answer is not an HTTP answer"));
    m_status = (statusLine[9] - '0') * 100 + (statusLine[10] - '0') * 10 + (statusLine[11] - '0');
    // A leading zero, as in "099", gives a status below 100, which is refused too.
    if (m_status < 100)
        fail(QStringLiteral("the server's answer is not an HTTP answer"));
    m_reason = statusLine.size() > 13 ? statusLine.sliced(13).toByteArray() : QByteArray();
    m_headers.clear();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines.at(i);
        // A line that starts with a space or tab continues the previous header. As the first
        // header line it is read as an ordinary line and fails for its whitespace.
        if ((line.front() == ' ' || line.front() == '\t') && !m_headers.isEmpty()) {
            m_headers.last().second += ' ' + trimmedView(line).toByteArray(); // a folded line
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || line.first(colon).contains(' ') || line.first(colon).contains('\t'))
            fail(QStringLiteral("the server's answer has a damaged header line"));
        m_headers.append({line.first(colon).toByteArray(), trimmedView(line.sliced(colon + 1)).toByteArray()});
    }
    m_head.clear();
    if (m_status == 101)
        fail(QStringLiteral("the server switched to another protocol"));
    // The state stays Head, so feed goes on to read the next head.
    if (m_status < 200)
        return; // an interim answer: the real one follows
    startBody();
}

void HttpResponse::startBody()
{
    m_state = State::Body;
    // 204 and 304 answers carry no body, whatever their headers say.
    if (m_status == 204 || m_status == 304) {
        m_framing = Framing::None;
        m_state = State::Done;
        return;
    }
    // Transfer-Encoding wins over Content-Length. Trimmed and lower-cased, it must be exactly
    // "chunked", so a list of codings fails.
    if (hasHeader("Transfer-Encoding")) {
        const QByteArray coding = header("Transfer-Encoding").trimmed().toLower();
        if (coding != "chunked")
            fail(QStringLiteral("the server's answer uses a transfer coding this program does not read (%1)")
                     .arg(quotedValue(coding)));
        m_framing = Framing::Chunked;
        return;
    }
    if (hasHeader("Content-Length")) {
        const QByteArray stated = header("Content-Length");
        qint64 length = -1;
        // Repeated values, in one header or joined from several by header(), must agree: "10, 10"
        // gives 10, while "10, 12" fails. At most 18 digits keeps n inside qint64.
        for (const QByteArray &part : stated.split(',')) {
            const QByteArrayView value = trimmedView(part);
            bool valid = !value.isEmpty() && value.size() <= 18;
            qint64 n = 0;
            for (const char c : value) {
                valid = valid && isDigit(c);
                n = n * 10 + (c - '0');
            }
            if (!valid || (length >= 0 && n != length))
                fail(QStringLiteral("the server's answer states an impossible length (%1)").arg(quotedValue(stated)));
            length = n;
        }
        m_contentLength = length;
        m_remaining = length;
        m_framing = Framing::Length;
        if (length == 0)
            m_state = State::Done;
        return;
    }
    m_framing = Framing::ToClose;
}

void HttpResponse::closed()
{
    // Only a body that runs to the close completes here; any other unfinished answer stays
    // incomplete for the caller to judge.
    if (m_state == State::Body && m_framing == Framing::ToClose)
        m_state = State::Done;
}

QString HttpResponse::reason() const
{
    return QString::fromUtf8(m_reason);
}

QByteArray HttpResponse::header(QByteArrayView name) const
{
    QByteArray value;
    // Every header of that name adds its value, in the order received. An absent header and an
    // empty one both give an empty value, which hasHeader tells apart.
    for (const auto &h : m_headers) {
        if (QByteArrayView(h.first).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (!value.isEmpty())
            value += ", ";
        value += h.second;
    }
    return value;
}

bool HttpResponse::hasHeader(QByteArrayView name) const
{
    for (const auto &h : m_headers) {
        if (QByteArrayView(h.first).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
