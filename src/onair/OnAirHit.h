#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// A member heard on the air: decoded by a digital-mode program or spotted
// on a cluster. The member's fields are copied, so a hit outlives the
// roster it was found in.
struct OnAirHit
{
    qint64 utcMs = 0; // when heard
    QString call; // as heard, K1ABC/P
    qint64 zelmar = 0;
    QString name;
    QString status; // decimal, "2" for a silent key
    QString band; // "20m"; empty when unknown
    QString mode;
    double khz = 0; // 0 when unknown
    bool hasSnr = false;
    int snr = 0;
    QString source; // the decoding program's id, or "SPOTTER via CLUSTER"
    // The same member, band and mode was shown less than the repeat time
    // ago: the hit updates that row instead of making one.
    bool repeat = false;

    bool silentKey() const { return status == QLatin1String("2"); }
};

Q_DECLARE_METATYPE(OnAirHit)
