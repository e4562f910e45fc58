/*
 * Reads and writes the on-air settings in one section of the data folder's settings file, and
 * checks them before they are used. read starts from a fresh OnAirSettings and passes each default
 * as the fallback, so a port, flag or colour that does not parse keeps its default. save writes
 * every key in one call. Colours are stored as "#RRGGBB" text and flags as 1 or 0. problem reports
 * the first setting that cannot work, along with the field it is in.
 */
#include "onair/OnAirSettings.h"

#include "roster/BaseCall.h"
#include "platform/IniFile.h"
#include "storage/DataFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>

namespace {

QString section()
{
    return QString::fromLatin1(OnAirSettings::kSection);
}

IniFile settingsFile()
{
    return IniFile(DataFolder::file(QString::fromLatin1(DataFolder::kSettings)));
}

quint16 readPort(const IniFile &ini, const char *key, quint16 fallback)
{
    bool ok = false;
    const uint value = ini.ReadString(section(), QString::fromLatin1(key), QString()).toUInt(&ok);
    // Text that is not a whole number, or is 0 or above 65535, keeps the fallback: "70000" gives
    // the fallback and "2237" gives 2237.
    return ok && value > 0 && value <= 65535 ? quint16(value) : fallback;
}

bool readBool(const IniFile &ini, const char *key, bool fallback)
{
    const QString text = ini.ReadString(section(), QString::fromLatin1(key), QString());
    bool ok = false;
    const int value = text.toInt(&ok);
    // Any integer other than 0 counts as true; text such as "yes" keeps the fallback.
    return ok ? value != 0 : fallback;
}

WsjtxColor readColor(const IniFile &ini, const char *key, const WsjtxColor &fallback)
{
    const WsjtxColor color = ColorFromName(ini.ReadString(section(), QString::fromLatin1(key), QString()));
    // An empty or badly formed name keeps the fallback.
    return color.valid ? color : fallback;
}

} // namespace

QString ColorName(const WsjtxColor &color)
{
    if (!color.valid)
        return {};
    // Each channel is shifted down by 8 bits and written as two hex digits, so a valid colour
    // gives seven characters and an invalid one gives empty text.
    return QStringLiteral("#%1%2%3")
        .arg(color.red >> 8, 2, 16, QLatin1Char('0'))
        .arg(color.green >> 8, 2, 16, QLatin1Char('0'))
        .arg(color.blue >> 8, 2, 16, QLatin1Char('0'))
        .toUpper();
}

WsjtxColor ColorFromName(const QString &name)
{
    // Only "#" followed by six more characters gets past this check. "#1A2B3C" then reads as
    // 0x1A2B3C and splits into 0x1A, 0x2B and 0x3C.
    if (name.size() != 7 || name.front() != u'#')
        return {};
    bool ok = false;
    const uint rgb = name.mid(1).toUInt(&ok, 16);
    if (!ok)
        return {};
    return WsjtxColor::rgb(int(rgb >> 16) & 0xFF, int(rgb >> 8) & 0xFF, int(rgb) & 0xFF);
}

OnAirSettings OnAirSettings::read()
{
    OnAirSettings s;
    const IniFile ini = settingsFile();
    s.udpAddress = ini.ReadString(section(), QStringLiteral("UdpAddress"), s.udpAddress);
    s.udpPort = readPort(ini, "UdpPort", s.udpPort);
    s.udpGroup = ini.ReadString(section(), QStringLiteral("UdpGroup"), s.udpGroup);
    s.clusterHost = ini.ReadString(section(), QStringLiteral("ClusterHost"), s.clusterHost);
    s.clusterPort = readPort(ini, "ClusterPort", s.clusterPort);
    s.clusterLogin = ini.ReadString(section(), QStringLiteral("ClusterLogin"), s.clusterLogin);
    s.highlight = readBool(ini, "Highlight", s.highlight);
    s.highlightBackground = readColor(ini, "HighlightBackground", s.highlightBackground);
    s.highlightForeground = readColor(ini, "HighlightForeground", s.highlightForeground);
    s.bandBackground = readColor(ini, "BandBackground", s.bandBackground);
    s.bandForeground = readColor(ini, "BandForeground", s.bandForeground);
    s.workedBackground = readColor(ini, "WorkedBackground", s.workedBackground);
    s.workedForeground = readColor(ini, "WorkedForeground", s.workedForeground);
    s.logPath = ini.ReadString(section(), QStringLiteral("Log"), s.logPath);
    s.neededMember = readBool(ini, "NeededMember", s.neededMember);
    s.neededBand = readBool(ini, "NeededBand", s.neededBand);
    s.neededYear = readBool(ini, "NeededYear", s.neededYear);
    s.neededOnly = readBool(ini, "NeededOnly", s.neededOnly);
    s.announceNeededOnly = readBool(ini, "AnnounceNeededOnly", s.announceNeededOnly);
    s.sound = readBool(ini, "Sound", s.sound);
    s.notify = readBool(ini, "Notify", s.notify);
    s.keepWatching = readBool(ini, "KeepWatching", s.keepWatching);
    const QString announce = ini.ReadString(section(), QStringLiteral("Announce"), QString());
    // There are three states: "1" is on, "0" is off, and any other text, empty included, leaves
    // the choice unset as -1.
    s.announce = announce == QLatin1String("1") ? 1 : announce == QLatin1String("0") ? 0 : -1;
    return s;
}

void OnAirSettings::save() const
{
    // One write of the file: a failure half-way never leaves old and new
    // values mixed.
    QList<std::pair<QString, QString>> values;
    const auto put = [&](const char *key, const QString &value) { values.append({QString::fromLatin1(key), value}); };
    const auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    put("UdpAddress", udpAddress);
    put("UdpPort", QString::number(udpPort));
    put("UdpGroup", udpGroup);
    put("ClusterHost", clusterHost);
    put("ClusterPort", QString::number(clusterPort));
    put("ClusterLogin", clusterLogin);
    put("Highlight", flag(highlight));
    put("HighlightBackground", ColorName(highlightBackground));
    put("HighlightForeground", ColorName(highlightForeground));
    put("BandBackground", ColorName(bandBackground));
    put("BandForeground", ColorName(bandForeground));
    put("WorkedBackground", ColorName(workedBackground));
    put("WorkedForeground", ColorName(workedForeground));
    put("Log", logPath);
    put("NeededMember", flag(neededMember));
    put("NeededBand", flag(neededBand));
    put("NeededYear", flag(neededYear));
    put("NeededOnly", flag(neededOnly));
    put("AnnounceNeededOnly", flag(announceNeededOnly));
    put("Sound", flag(sound));
    put("Notify", flag(notify));
    put("KeepWatching", flag(keepWatching));
    // An unset announce choice is written empty, which read turns back into -1. An invalid colour
    // is also written empty, and read replaces it with the default colour.
    put("Announce", announce < 0 ? QString() : flag(announce != 0));
    settingsFile().WriteStrings(section(), values);
}

QString OnAirSettings::problem(bool resolveHost, Field *field) const
{
    // Sets the field only when the caller gave somewhere to put it, then returns the text.
    const auto at = [field](Field f, const QString &text) {
        if (field)
            *field = f;
        return text;
    };
    QHostAddress address;
    // setAddress accepts only numeric addresses, so a host name fails here; the same object is
    // reused for the group and the cluster host.
    if (!address.setAddress(udpAddress))
        return at(UdpAddress, QStringLiteral("The UDP address must be a numeric address such as 127.0.0.1."));
    if (udpPort == 0)
        return at(UdpPort, QStringLiteral("The UDP port must be a number from 1 to 65535."));
    if (!udpGroup.isEmpty() && (!address.setAddress(udpGroup) || !address.isMulticast()))
        return at(UdpGroup,
                  QStringLiteral("The multicast group must be a multicast address such as 239.255.0.1, or empty."));
    // With no cluster host, the cluster port and login are not checked.
    if (!clusterHost.isEmpty()) {
        if (clusterPort == 0)
            return at(ClusterPort, QStringLiteral("The cluster port must be a number from 1 to 65535."));
        if (!IsCallsignShaped(BaseCall(clusterLogin)))
            return at(ClusterLogin, QStringLiteral("The cluster login must be your callsign, such as K1ABC."));
        // A numeric cluster host needs no lookup. A name is looked up only when asked, as
        // QHostInfo::fromName blocks until the lookup ends.
        if (resolveHost && !address.setAddress(clusterHost)) {
            const QHostInfo info = QHostInfo::fromName(clusterHost);
            if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
                return at(ClusterHost, QStringLiteral("The cluster host %1 cannot be found.").arg(clusterHost));
        }
    }
    // The six colours matter only while highlighting is on.
    if (highlight && (!highlightBackground.valid || !highlightForeground.valid || !bandBackground.valid
                      || !bandForeground.valid || !workedBackground.valid || !workedForeground.valid))
        return at(Colours, QStringLiteral("The highlight colours must be set."));
    // A log path that does not exist yet passes; only an existing path that is not a plain file,
    // such as a folder, is refused.
    if (!logPath.isEmpty() && QFileInfo(logPath).exists() && !QFileInfo(logPath).isFile())
        return at(Log, QStringLiteral("Your log %1 is not a file.").arg(QDir::toNativeSeparators(logPath)));
    // When nothing is wrong, the result is empty text and NoField.
    return at(NoField, QString());
}
