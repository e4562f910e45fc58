#include "DemoAir.h"

#include "DemoRoster.h"

#include "onair/LoggedContact.h"
#include "onair/OnAirSettings.h"
#include "onair/WsjtxMessages.h"
#include "platform/Error.h"
#include "platform/IniFile.h"
#include "roster/MemberRoster.h"
#include "storage/DataFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace {

// Stations that are not members, heard between the members.
const char *const kOthers[] = {"EA4XYZ", "OH2BH", "ZS6AAA", "PY2QQ", "LU1FAM", "JH1RDU", "VK3AX", "9A2AJ",
                               "S57DX", "UA3AB", "KP4EU", "CT1BOH", "HB9XYZ", "IK2ABC", "SM5AAA", "OK1ZZ"};
const int kOthersCount = int(std::size(kOthers));
const char *const kGrids[] = {"FN42", "IO91", "JO31", "FN03", "PM95", "QF56", "JN45", "KP20"};

QString latin1(const char *text)
{
    return QString::fromLatin1(text);
}

QByteArray adifField(const char *name, const QByteArray &value)
{
    return '<' + QByteArray(name) + ':' + QByteArray::number(value.size()) + '>' + value + ' ';
}

// One record as the decoding program writes it to its log.
QByteArray adifRecord(const char *call, const QDateTime &utc, quint64 hz)
{
    const QByteArray band = hz >= 14000000 ? "20m" : hz >= 7000000 ? "40m" : "15m";
    return adifField("call", call) + adifField("gridsquare", "FN42") + adifField("mode", "FT8")
           + adifField("qso_date", utc.toString(QStringLiteral("yyyyMMdd")).toLatin1())
           + adifField("time_on", utc.toString(QStringLiteral("HHmmss")).toLatin1()) + adifField("band", band)
           + adifField("freq", QByteArray::number(double(hz) / 1e6, 'f', 6)) + "<eor>\n";
}

} // namespace

DemoAir::DemoAir(int periodMs, QObject *parent) : QObject(parent), m_periodMs(periodMs)
{
}

QString DemoAir::programId()
{
    return QStringLiteral("WSJT-X - demo");
}

bool DemoAir::start(QString *error, quint16 udpPort, quint16 clusterPort)
{
    QUdpSocket probe;
    if (!probe.bind(QHostAddress::LocalHost, udpPort) && !probe.bind(QHostAddress::LocalHost, 0)) {
        *error = probe.errorString();
        return false;
    }
    m_udpPort = probe.localPort();
    probe.close();

    // The program sends from a port of its own, where the highlights come
    // back; the demo has no band activity list to show them in.
    m_program = new QUdpSocket(this);
    if (!m_program->bind(QHostAddress::LocalHost, 0)) {
        *error = m_program->errorString();
        return false;
    }
    connect(m_program, &QUdpSocket::readyRead, this, [this] {
        while (m_program->hasPendingDatagrams())
            m_program->receiveDatagram(0);
    });

    m_cluster = new QTcpServer(this);
    if (!m_cluster->listen(QHostAddress::LocalHost, clusterPort) && !m_cluster->listen(QHostAddress::LocalHost, 0)) {
        *error = m_cluster->errorString();
        return false;
    }
    connect(m_cluster, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *client = m_cluster->nextPendingConnection()) {
            connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            client->write("Welcome to the demo cluster\r\nPlease enter your call: ");
            connect(client, &QTcpSocket::readyRead, client, [this, client] {
                // Talk after the login is not answered; a call is at most a line.
                if (client->property("in").toBool() || !client->canReadLine()) {
                    if (client->property("in").toBool() || client->bytesAvailable() > 200)
                        client->readAll();
                    return;
                }
                const QByteArray call = client->readLine(200).trimmed().left(20);
                client->setProperty("in", true);
                client->write("Hello " + call + ", this is DEMO-CLUSTER\r\n" + call + " de DEMO-CLUSTER >\r\n");
                // The last round spotted, so that a new window has rows at once.
                client->write(spotLines());
            });
        }
    });

    m_decodeTimer = new QTimer(this);
    connect(m_decodeTimer, &QTimer::timeout, this, &DemoAir::sendPeriod);
    m_decodeTimer->start(m_periodMs);
    m_spotTimer = new QTimer(this);
    connect(m_spotTimer, &QTimer::timeout, this, &DemoAir::sendSpots);
    m_spotTimer->start(m_periodMs * 2);
    // The first period soon, so that a window opened at once has rows within seconds.
    QTimer::singleShot(std::min(m_periodMs, 3000), this, &DemoAir::sendPeriod);
    return true;
}

quint16 DemoAir::clusterPort() const
{
    return m_cluster ? m_cluster->serverPort() : 0;
}

bool DemoAir::writeSettings(const QString &dataFolder, QString *error)
{
    if (!QDir().mkpath(dataFolder)) {
        *error = QStringLiteral("cannot create %1").arg(dataFolder);
        return false;
    }
    // The made-up log: K1ABC worked on 40 m this year (new on 20 m), G4XYZ on
    // both bands last year (new this year), VE3KQ on both this year
    // (worked); DL1ZZ and JA1ABC never (new members) until the demo logs them.
    m_logPath = QDir(dataFolder).filePath(QStringLiteral("demo-log.adi"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime lastYear = now.addYears(-1);
    const QByteArray log = "Demo log\n<adif_ver:5>3.1.4 <programid:6>WSJT-X <eoh>\n"
                           + adifRecord("K1ABC", now.addSecs(-3600), 7075000) + adifRecord("G4XYZ", lastYear, 14075000)
                           + adifRecord("G4XYZ/P", lastYear, 7075000) + adifRecord("VE3KQ", now.addSecs(-7200), 14075000)
                           + adifRecord("VE3KQ", now.addSecs(-7000), 7075000) + adifRecord("EA4XYZ", lastYear, 14075000);
    QFile file(m_logPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(log) != log.size()) {
        *error = QStringLiteral("cannot write %1: %2").arg(m_logPath, file.errorString());
        return false;
    }
    file.close();
    IniFile ini(QDir(dataFolder).filePath(QString::fromLatin1(DataFolder::kSettings)));
    const QString section = QString::fromLatin1(OnAirSettings::kSection);
    try {
        ini.WriteString(section, QStringLiteral("UdpAddress"), QStringLiteral("127.0.0.1"));
        ini.WriteString(section, QStringLiteral("UdpPort"), QString::number(m_udpPort));
        ini.WriteString(section, QStringLiteral("UdpGroup"), QString());
        ini.WriteString(section, QStringLiteral("ClusterHost"), QStringLiteral("127.0.0.1"));
        ini.WriteString(section, QStringLiteral("ClusterPort"), QString::number(clusterPort()));
        ini.WriteString(section, QStringLiteral("ClusterLogin"), latin1(kLogin));
        ini.WriteString(section, QStringLiteral("Log"), m_logPath);
    } catch (const ZelmarError &e) {
        *error = e.message();
        return false;
    }
    return true;
}

void DemoAir::sendPeriod()
{
    const auto send = [this](const QByteArray &datagram) {
        m_program->writeDatagram(datagram, QHostAddress::LocalHost, m_udpPort);
    };
    const int p = m_period++;
    // The demo program moves between 20 m and 40 m every eight periods.
    const quint64 dial = (p / 8) % 2 ? 7074000 : 14074000;
    send(WsjtxHeartbeatDatagram(3, programId(), QStringLiteral("2.7.0")));
    send(WsjtxStatusDatagram(3, programId(), dial, QStringLiteral("FT8"), latin1(kLogin)));
    // The start of this period, in milliseconds since midnight UTC.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint32 time = qint32((now % 86400000) / m_periodMs * m_periodMs);
    const auto decode = [&](const QString &message, int snr, int hz) {
        send(WsjtxDecodeDatagram(3, programId(), true, time, snr, quint32(hz), QStringLiteral("~"), message));
    };
    for (int i = 0; i < 8; ++i) {
        const QString a = latin1(kOthers[(p * 3 + i) % kOthersCount]);
        const QString b = latin1(kOthers[(p * 5 + i * 7 + 1) % kOthersCount]);
        const int snr = -20 + (p * 7 + i * 5) % 30;
        if (i % 3 == 0)
            decode(QStringLiteral("CQ %1 %2").arg(a, latin1(kGrids[(p + i) % 8])), snr, 300 + i * 280);
        else
            decode(QStringLiteral("%1 %2 %3").arg(b, a, i % 2 ? QStringLiteral("-12") : QStringLiteral("RR73")), snr,
                   300 + i * 280);
    }
    // A member calls CQ and another answers a stranger (from a portable
    // station now and then); the showcase has silent keys among them.
    const DemoShowcase &caller = kDemoShowcase[p % kDemoShowcaseCount];
    const DemoShowcase &answer = kDemoShowcase[(p + 3) % kDemoShowcaseCount];
    decode(QStringLiteral("CQ %1 %2").arg(latin1(caller.callsign), latin1(kGrids[p % 8])), -7 + p % 10, 1450);
    decode(QStringLiteral("%1 %2 R-09")
               .arg(latin1(kOthers[p % kOthersCount]), latin1(answer.callsign) + (p % 4 == 1 ? "/P" : "")),
           -14 + p % 6, 2100);
    // Now and then the demo works the member calling CQ, which turns "worked".
    if (p % 5 == 4 && caller.status != 2)
        logContact(caller.callsign, dial + 1450);
}

void DemoAir::logContact(const char *call, quint64 hz)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QByteArray record = adifRecord(call, now, hz);
    // As the decoding program does: both messages, then its log file.
    m_program->writeDatagram(WsjtxQsoLoggedDatagram(3, programId(), now, latin1(call), hz, QStringLiteral("FT8")),
                             QHostAddress::LocalHost, m_udpPort);
    m_program->writeDatagram(WsjtxLoggedAdifDatagram(3, programId(), "<adif_ver:5>3.1.4 <eoh>\n" + record),
                             QHostAddress::LocalHost, m_udpPort);
    if (m_logPath.isEmpty())
        return;
    QFile file(m_logPath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(record);
}

QByteArray DemoAir::spotLines()
{
    static const char *const spotters[] = {"W3LPL", "DL1ABC", "KM3T-#", "VE6WZ-#"};
    // A skimmer hears CW; a spotter at the mic gives the mode it heard.
    static const double cw[] = {14025.0, 7012.5, 21030.2, 10115.0, 3530.0, 28020.1};
    static const struct
    {
        double khz;
        const char *comment;
    } voice[] = {{14205.0, "SSB 59 tnx"}, {7074.0, "FT8 -12dB"}, {21295.0, "SSB big sig"}, {18100.0, "FT8 -5dB"}};
    const QByteArray hhmm = QDateTime::currentDateTimeUtc().toString(QStringLiteral("HHmm")).toLatin1() + 'Z';
    const int r = m_spotRound;
    QByteArray lines;
    for (int i = 0; i < 3; ++i) {
        // One member in each round, between two strangers.
        const QByteArray call = i == 1 ? QByteArray(kDemoShowcase[(r + 5) % kDemoShowcaseCount].callsign)
                                       : QByteArray(kOthers[(r * 3 + i * 5) % kOthersCount]);
        const QByteArray spotter = spotters[(r + i) % 4];
        const bool skimmer = spotter.endsWith("-#");
        const double khz = skimmer ? cw[(r + i) % int(std::size(cw))] : voice[(r + i) % int(std::size(voice))].khz;
        const QByteArray comment = skimmer ? "CW    " + QByteArray::number(8 + (r * 3 + i) % 25) + " dB  24 WPM  CQ"
                                           : QByteArray(voice[(r + i) % int(std::size(voice))].comment);
        char line[200];
        std::snprintf(line, sizeof line, "DX de %-9s %9.1f  %-12s %-30s %s\r\n", (spotter + ':').constData(),
                      khz, call.constData(), comment.constData(), hhmm.constData());
        lines += line;
    }
    return lines;
}

void DemoAir::sendSpots()
{
    // A new round, not the one a client was given when it logged in.
    ++m_spotRound;
    const QByteArray lines = spotLines();
    for (QTcpSocket *client : m_cluster->findChildren<QTcpSocket *>())
        if (client->property("in").toBool())
            client->write(lines);
}

std::shared_ptr<const MemberRoster> DemoMemberRoster(int members)
{
    const QByteArray master = DemoMasterFile(members);
    std::vector<MemberRoster::Entry> entries;
    entries.reserve(std::size_t(members));
    // After the byte-order mark and the roster keeper's line: number|callsign|...|name...|status.
    const QList<QByteArray> lines = master.mid(3).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines.at(i).trimmed().split('|');
        if (f.size() < 19)
            continue;
        entries.push_back({f.at(0).toLongLong(), f.at(1).toStdString(), f.at(3).toStdString(), f.at(18).toStdString()});
    }
    return MemberRoster::fromMembers(std::move(entries));
}
