/*
 * Provides two ways to make writes fail as on a full disk: a size-limited tmpfs mounted on a
 * folder, and a lowered RLIMIT_FSIZE soft limit. On Windows both are stubs that do nothing and
 * only report why they cannot work. On Linux each destructor undoes its setup: the mount is
 * detached, and the old soft limit and SIGXFSZ handler are put back.
 */
#include "FullDisk.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>

#ifdef Q_OS_WIN
// Neither a tmpfs nor a file-size limit exists on Windows: the tests that
// need them skip with this reason.

SmallFileSystem::SmallFileSystem(const QString &mountPoint, int) : m_mountPoint(mountPoint)
{
    // m_mounted stays false, so mounted() tells the test to skip with this text.
    m_whyNot = QStringLiteral("a small tmpfs is a Linux file system; Windows has none");
}

SmallFileSystem::~SmallFileSystem() = default;

void SmallFileSystem::fill() {}

bool SmallFileSystem::makeReadOnly()
{
    return false;
}

FileSizeLimit::FileSizeLimit(qint64) {}

FileSizeLimit::~FileSizeLimit() = default;

QString FileSizeLimit::whyNot()
{
    return QStringLiteral("a file-size limit (RLIMIT_FSIZE) exists on Linux only");
}

#else
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

SmallFileSystem::SmallFileSystem(const QString &mountPoint, int kilobytes) : m_mountPoint(mountPoint)
{
    QDir().mkpath(mountPoint);
    const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0777";
    // For example, 256 kilobytes gives the options "size=256k,mode=0777"; the mode lets a non-root
    // process write there once root has mounted it.
    if (::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, options.constData()) == 0)
        m_mounted = true;
    else
        m_whyNot = QStringLiteral("cannot mount a small tmpfs here (%1); needs root").arg(errnoText(errno));
}

SmallFileSystem::~SmallFileSystem()
{
    if (m_mounted)
        ::umount2(QFile::encodeName(m_mountPoint).constData(), MNT_DETACH);
}

void SmallFileSystem::fill()
{
    const QByteArray name = QFile::encodeName(m_mountPoint + QStringLiteral("/.filler"));
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0)
        return;
    char block[4096] = {};
    // Writes 4096-byte blocks until one write fails or comes up short, then 2048-byte blocks, and
    // so on down to 1, so the last free bytes are also taken.
    for (size_t size = sizeof block; size > 0; size /= 2) {
        while (::write(fd, block, size) == ssize_t(size)) {
        }
    }
    ::close(fd);
}

bool SmallFileSystem::makeReadOnly()
{
    return m_mounted
        && ::mount("tmpfs", QFile::encodeName(m_mountPoint).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

FileSizeLimit::FileSizeLimit(qint64 bytes)
{
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the
    // process.
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    m_oldSoft = qint64(limit.rlim_cur);
    // Only the soft limit is changed; the hard limit is read back and left as it was.
    limit.rlim_cur = rlim_t(bytes);
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = rlim_t(m_oldSoft);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, m_oldHandler);
}

QString FileSizeLimit::whyNot()
{
    return {};
}
#endif

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
