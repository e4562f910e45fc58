#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <stdexcept>

// Reads one HTTP/1.1 answer from the bytes a server sends, piece by piece, in
// memory that does not grow with what the server sends: the status line and
// headers are kept up to kMaxHeadBytes, the body is handed on as it arrives.
// Interim answers (1xx) are skipped; their heads count toward the same bound.
// An answer that breaks the protocol raises HttpResponseError with a message
// for the user (starting in lower case, to follow "The download stopped: ").
class HttpResponseError : public std::runtime_error
{
public:
    explicit HttpResponseError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const noexcept { return m_message; }

private:
    QString m_message;
};

class HttpResponse
{
public:
    static constexpr qsizetype kMaxHeadBytes = 64 * 1024;

    using BodySink = std::function<void(QByteArrayView piece)>;

    // Takes the next bytes; body bytes go to sink (never more than the
    // answer's framing allows). Returns how many bytes were taken: fewer than
    // given only once the body is complete.
    qsizetype feed(QByteArrayView bytes, const BodySink &sink);
    // The server closed the connection: an answer whose body runs to the
    // close is then complete; any other answer not yet complete was cut short.
    void closed();

    bool headComplete() const { return m_state != State::Head; }
    bool complete() const { return m_state == State::Done; }
    // Every byte of the heads (interim ones included) read so far.
    qint64 headBytes() const { return m_headBytes; }

    int status() const { return m_status; }
    // The reason phrase as sent (outside text: show it with VisibleText).
    QString reason() const;
    // The value of a header (names without case); several are joined by ", ".
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
    // The stated length of the body; -1 when none is stated (chunked or to the close).
    qint64 contentLength() const { return m_contentLength; }
    bool chunked() const { return m_framing == Framing::Chunked; }
    // Body bytes handed on so far.
    qint64 bodyBytes() const { return m_bodyBytes; }

private:
    enum class State { Head, Body, Done };
    enum class Framing { None, Length, Chunked, ToClose };
    enum class Chunk { Size, Data, DataEnd, Trailer };

    void parseHead();
    void startBody();
    qsizetype feedChunked(QByteArrayView bytes, const BodySink &sink);
    [[noreturn]] static void fail(const QString &message);

    State m_state = State::Head;
    Framing m_framing = Framing::None;
    Chunk m_chunk = Chunk::Size;
    QByteArray m_head;  // the head being read
    QByteArray m_line;  // a chunk-size or trailer line being read
    qint64 m_headBytes = 0;
    int m_status = 0;
    QByteArray m_reason;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    qint64 m_contentLength = -1;
    qint64 m_remaining = 0; // of the body (length) or of the chunk
    qint64 m_bodyBytes = 0;
};
