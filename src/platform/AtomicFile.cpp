#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

constexpr qsizetype kBufferSize = 64 * 1024;

QString writeMessage(const QString &path, const QString &reason)
{
    return QStringLiteral("Cannot write file \"%1\". %2").arg(QDir::toNativeSeparators(path), reason);
}

} // namespace

AtomicFile::AtomicFile(const QString &path) : m_path(path)
{
    const QFileInfo info(path);
    m_direct = info.exists() && !info.isFile() && !info.isDir();
    if (m_direct) {
        m_file = std::make_unique<QFile>(path);
#ifdef Q_OS_UNIX
        // A named pipe without a reader would block the open for ever (on
        // the window's thread too): opened without waiting, it is refused
        // at once instead; then written as any file.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            const QString reason = error == ENXIO
                ? QStringLiteral("No program is reading from it")
                : QString::fromLocal8Bit(std::strerror(error));
            m_done = true;
            throw FileWriteError(
                QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(path), reason), path, reason);
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        if (!static_cast<QFile *>(m_file.get())->open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                                                       QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            const QString reason = m_file->errorString();
            m_done = true;
            throw FileWriteError(
                QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(path), reason), path, reason);
        }
        m_buffer.reserve(kBufferSize);
        return;
#endif
    } else {
        auto file = std::make_unique<QSaveFile>(path);
        // Never fall back to writing the target in place: that is what
        // loses the old content.
        file->setDirectWriteFallback(false);
        m_file = std::move(file);
    }
    // Unbuffered, with a buffer of our own: every write reaches the system
    // here, where its failure and the system's reason can be seen.
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        const QString reason = m_file->errorString();
        m_done = true;
        throw FileWriteError(QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(path), reason),
                             path, reason);
    }
    m_buffer.reserve(kBufferSize);
}

AtomicFile::~AtomicFile()
{
    // QSaveFile drops its temporary file when destroyed uncommitted.
    if (!m_done && !m_direct)
        static_cast<QSaveFile *>(m_file.get())->cancelWriting();
}

void AtomicFile::fail(const QString &reason)
{
    if (!m_done) {
        m_done = true;
        if (m_direct)
            m_file->close();
        else
            static_cast<QSaveFile *>(m_file.get())->cancelWriting();
    }
    throw FileWriteError(writeMessage(m_path, reason), m_path, reason);
}

void AtomicFile::writeOut(const char *data, qint64 size)
{
    // A short write is retried, so that a full disk answers with its reason.
    while (size > 0) {
        const qint64 written = m_file->write(data, size);
        if (written <= 0)
            fail(m_file->errorString());
        data += written;
        size -= written;
    }
}

void AtomicFile::write(QByteArrayView bytes)
{
    if (m_done)
        fail(QStringLiteral("The file is already closed"));
    if (m_buffer.size() + bytes.size() > kBufferSize) {
        writeOut(m_buffer.constData(), m_buffer.size());
        m_buffer.clear();
    }
    if (bytes.size() >= kBufferSize)
        writeOut(bytes.data(), bytes.size());
    else
        m_buffer.append(bytes);
}

void AtomicFile::commit()
{
    if (m_done)
        fail(QStringLiteral("The file is already closed"));
    writeOut(m_buffer.constData(), m_buffer.size());
    m_buffer.clear();
    if (m_file->error() != QFileDevice::NoError)
        fail(m_file->errorString());
#ifdef Q_OS_UNIX
    if (!m_direct && ::fsync(m_file->handle()) != 0)
        fail(QString::fromLocal8Bit(std::strerror(errno)));
#endif
    m_done = true;
    bool closed = true;
    if (m_direct) {
        m_file->close();
        closed = m_file->error() == QFileDevice::NoError;
    } else {
        closed = static_cast<QSaveFile *>(m_file.get())->commit();
    }
    if (!closed)
        throw FileWriteError(writeMessage(m_path, m_file->errorString()), m_path, m_file->errorString());
}

void WriteFileAtomically(const QString &path, QByteArrayView bytes)
{
    AtomicFile file(path);
    file.write(bytes);
    file.commit();
}

bool WriteFileIfChanged(const QString &path, QByteArrayView bytes)
{
    const QFileInfo info(path);
    if (info.isFile() && info.size() == bytes.size()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.readAll() == bytes)
            return false;
    }
    WriteFileAtomically(path, bytes);
    return true;
}
