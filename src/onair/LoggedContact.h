#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <vector>

// A contact the decoding program has just logged, as its QSO Logged (type
// 5) or Logged ADIF (type 12) message gives it.
struct LoggedContact
{
    QString call;
    QString band; // "20m"; empty when unknown
    std::uint32_t date = 0; // YYYYMMDD, 0 when unknown
};

// The contacts a datagram logs: one for a well-formed QSO Logged message,
// those of the ADIF text of a Logged ADIF message, none for anything else
// (other types, other magic, malformed or cut short).
std::vector<LoggedContact> ReadLoggedContacts(QByteArrayView datagram);

// The two messages as the decoding program sends them, for the demo and the tests.
QByteArray WsjtxQsoLoggedDatagram(quint32 schema, const QString &id, const QDateTime &timeOffUtc, const QString &dxCall,
                                  quint64 txHz, const QString &mode);
QByteArray WsjtxLoggedAdifDatagram(quint32 schema, const QString &id, const QByteArray &adif);
