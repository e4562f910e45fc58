#include "roster/RosterStore.h"

#include "platform/Error.h"
#include "roster/MemberRoster.h"
#include "storage/DataFolder.h"
#include "storage/Database.h"
#include "storage/MemberDatabase.h"
#include "storage/Statements.h"
#include "update/MasterImport.h"
#include "update/UpdateSequence.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <sqlite3.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The file quib1.db stands for: a link is followed, so that the new roster
// takes the place of the file and the link stays.
QString realFile(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QFileInfo(path).absoluteFilePath() : canonical;
}

void removeFresh(const QString &fresh)
{
    for (const QString &file : {fresh, fresh + QStringLiteral("-journal")})
        if (QFileInfo(file).isFile())
            QFile::remove(file);
}

#ifdef Q_OS_WIN
// Windows refuses to rename over a file that any program holds open, and
// every running window keeps the roster open. The new roster is copied into
// the open file instead, in one transaction: readers in this process and in
// others see the old roster or the new one, never a mix, and a power cut
// leaves the journal to roll it back.
void copyInto(const QString &fresh, DbConnection &target)
{
    sqlite3 *source = nullptr;
    const QByteArray name = fresh.toUtf8();
    if (sqlite3_open_v2(name.constData(), &source, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        const QString message = QString::fromUtf8(source ? sqlite3_errmsg(source) : "out of memory");
        sqlite3_close(source);
        throw ZelmarError(QStringLiteral("Cannot read the new roster \"%1\" (%2)")
                              .arg(QDir::toNativeSeparators(fresh), message));
    }
    const auto closeSource = qScopeGuard([source] { sqlite3_close(source); });
    // Readers hold the file only for the moment of a read: waited for, for
    // a bounded while.
    for (int attempt = 0; attempt < 40; ++attempt) {
        sqlite3_backup *backup = sqlite3_backup_init(target.handle(), "main", source, "main");
        if (!backup)
            target.raise(sqlite3_errcode(target.handle()));
        const int stepped = sqlite3_backup_step(backup, -1);
        const int finished = sqlite3_backup_finish(backup);
        if (stepped == SQLITE_DONE && finished == SQLITE_OK)
            return;
        const int rc = stepped == SQLITE_DONE ? finished : stepped;
        if ((rc & 0xff) != SQLITE_BUSY && (rc & 0xff) != SQLITE_LOCKED)
            throw ZelmarError(QStringLiteral("Cannot write the new roster into \"%1\" (%2)")
                                  .arg(QDir::toNativeSeparators(target.DatabaseName()),
                                       QString::fromUtf8(sqlite3_errstr(rc))));
        Sleep(50);
    }
    throw ZelmarError(QStringLiteral("The member database is in use by another program (%1)")
                          .arg(QDir::toNativeSeparators(target.DatabaseName())));
}
#else
// Puts fresh in the place of target in one step; the folder's entry is on
// the disk when it returns.
void replaceFile(const QString &fresh, const QString &target)
{
    const QByteArray from = QFile::encodeName(fresh);
    const QByteArray to = QFile::encodeName(target);
    if (::rename(from.constData(), to.constData()) != 0)
        throw ZelmarError(QStringLiteral("Cannot replace file \"%1\". %2")
                              .arg(QDir::toNativeSeparators(target), QString::fromLocal8Bit(std::strerror(errno))));
    // The rename itself reaches the disk: after a power cut the folder
    // names the new roster or the old one, never neither.
    const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}
#endif

} // namespace

RosterStore::RosterStore(DbConnection &connection, DbQuery &query, QObject *parent)
    : QObject(parent), m_connection(connection), m_query(query)
{
    setObjectName(QStringLiteral("RosterStore"));
}

RosterStore::~RosterStore() = default;

bool RosterStore::open()
{
    const bool firstRun = MemberDatabase::open(m_connection, m_query);
    remember();
    announce();
    return firstRun;
}

void RosterStore::openExisting(const QString &path)
{
    m_connection.Open(path);
    remember();
    announce();
}

bool RosterStore::isOpen() const
{
    return m_connection.Connected();
}

QString RosterStore::path() const
{
    return m_connection.DatabaseName();
}

QString RosterStore::freshFileFor(const QString &database)
{
    return realFile(database) + QStringLiteral(".new");
}

RosterStore::Identity RosterStore::identityOf(const QString &path)
{
    Identity identity;
#ifdef Q_OS_WIN
    const HANDLE file = CreateFileW(QDir::toNativeSeparators(path).toStdWString().c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return identity;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(file, &info)) {
        identity.device = info.dwVolumeSerialNumber;
        identity.inode = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        identity.valid = true;
    }
    CloseHandle(file);
#else
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        identity.device = quint64(st.st_dev);
        identity.inode = quint64(st.st_ino);
        identity.valid = true;
    }
#endif
    return identity;
}

qint64 RosterStore::dataVersion()
{
    DbStatement statement(m_connection, QString::fromLatin1(Statements::kDataVersion));
    return statement.step() ? statement.columnText(0).toLongLong() : -1;
}

void RosterStore::remember()
{
    m_identity = identityOf(m_connection.DatabaseName());
    m_dataVersion = -1;
    try {
        m_dataVersion = dataVersion();
    } catch (const DatabaseError &) {
        // A file another program is writing now: looked at again next time.
    }
}

void RosterStore::reopen()
{
    const QString path = m_connection.DatabaseName();
    m_query.Close();
    m_connection.Open(path);
    remember();
    // A run killed between its rename and its date left the date waiting.
    try {
        DbQuery query(m_connection);
        MemberDatabase::settlePendingDate(query);
    } catch (const std::exception &) {
        // settled by the next open that can
    }
}

void RosterStore::announce()
{
    m_roster.reset();
    if (m_updating > 0) {
        m_replacedInUpdate = true;
        return;
    }
    emit replaced();
}

bool RosterStore::checkReplaced()
{
    if (!m_connection.Connected())
        return false;
    const Identity now = identityOf(m_connection.DatabaseName());
    if (!m_identity.valid) {
        // opened by hand (tests): taken as it is now
        remember();
        return false;
    }
    if (now.valid && !(now == m_identity)) {
        reopen();
        announce();
        return true;
    }
    try {
        const qint64 version = dataVersion();
        if (m_dataVersion >= 0 && version != m_dataVersion) {
            m_dataVersion = version;
            announce();
            return true;
        }
        m_dataVersion = version;
    } catch (const DatabaseError &) {
        // Written right now by an older copy in place: seen next time.
    }
    return false;
}

std::shared_ptr<const MemberRoster> RosterStore::roster()
{
    if (!m_connection.Connected())
        throw ZelmarError(QStringLiteral("The member database is not open"));
    if (!m_roster)
        m_roster = MemberRoster::load(m_connection);
    return m_roster;
}

int RosterStore::stamp()
{
    if (!m_connection.Connected())
        return 0;
    DbQuery query(m_connection); // the window's query may hold the search shown
    return MemberDatabase::rosterStamp(query);
}

void RosterStore::runUpdate(const std::function<void()> &body, const QString &keep)
{
    emit aboutToUpdate();
    ++m_updating;
    const auto done = qScopeGuard([this] {
        --m_updating;
        if (m_updating > 0)
            return;
        try {
            if (std::exchange(m_replacedInUpdate, false))
                emit replaced();
            emit updateEnded();
        } catch (const std::exception &) {
            // A subscriber's own failure is no failure of the update.
        }
    });
    // Nothing is fetched while another update runs, and nothing fetched
    // outlives this one.
    const auto lock = LockForUpdate(m_query);
    const TransientFiles transient(keep);
    // A roster half built by a killed run is of no use to anyone.
    removeFresh(freshFileFor(m_connection.DatabaseName()));
    body();
}

void RosterStore::importMaster(const QString &masterFile, const ImportProgress &progress,
                               const std::function<void(int)> &beforeCommit)
{
    if (!m_connection.Connected())
        throw ZelmarError(QStringLiteral("The member database is not open"));
    const QString target = realFile(m_connection.DatabaseName());
    const QString fresh = freshFileFor(target);
    removeFresh(fresh);
    auto cleanup = qScopeGuard([&fresh] { removeFresh(fresh); });
    const int oldStamp = stamp();
    {
        DbConnection building;
        DbQuery query(building);
        building.Open(fresh);
        query.ExecSQL(QString::fromLatin1(Statements::kFreshRosterPragmas));
        query.ExecSQL(QString::fromLatin1(Statements::kSchema));
        // The import gives the new roster the stamp after the old one's.
        query.ExecSQL(QString::fromLatin1(Statements::kWriteRosterStamp).arg(oldStamp));
        query.ExecSQL(QString::fromLatin1(Statements::kFreshRosterSync));
        int newStamp = 0;
        ImportMasterFile(building, query, masterFile, progress, [&newStamp](int stamp) { newStamp = stamp; });
        building.Close();
        // The date waits beside data.t until the new file is in place.
        if (beforeCommit)
            beforeCommit(newStamp);
    }
#ifdef Q_OS_WIN
    // The copy needs the connection free of its transaction and takes the
    // write lock itself; an update of another program that slips in between
    // makes this one fail as "in use", never mixes the two.
    try {
        m_query.ExecSQL(QString::fromLatin1(Statements::kReleaseWriteLock));
    } catch (const DatabaseError &) {
        // no lock held: an import outside an update
    }
    copyInto(fresh, m_connection);
#else
    const QFileDevice::Permissions permissions = QFile::permissions(target);
    if (permissions)
        QFile::setPermissions(fresh, permissions);
    replaceFile(fresh, target);
    cleanup.dismiss();
#endif
    reopen();
    announce();
}
