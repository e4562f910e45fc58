#pragma once

#include "onair/OnAirHit.h"

#include <QObject>

#include <functional>
#include <memory>

class MemberRoster;

// Reads spot lines from a regular file or standard input ("-") on a thread
// of its own and hands the members found to its owner in batches. The reader
// waits while too many batches are unread, so a fast file never piles up.
class SpotFileReader : public QObject
{
    Q_OBJECT

public:
    explicit SpotFileReader(QObject *parent = nullptr);
    // Stops handing over; a reader blocked on standard input is left to
    // end with the process.
    ~SpotFileReader() override;

    // False with the reason when the file cannot be opened.
    bool start(const QString &path, std::shared_ptr<const MemberRoster> roster, QString *error);
    void stop();

    // The clock that dates spots, read for every batch; tests set their own.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

    qint64 spots() const { return m_spots; }
    QString name() const { return m_name; }

signals:
    void hits(const QList<OnAirHit> &hits);
    // Every line has been read; error is empty unless reading failed.
    void finished(const QString &error);

private:
    struct Shared;
    void takeBatch(Shared *from, const QList<OnAirHit> &batch, qint64 spots);
    void takeEnd(Shared *from, const QString &error, qint64 spots);

    std::shared_ptr<Shared> m_shared;
    qint64 m_spots = 0;
    QString m_name;
    std::function<qint64()> m_clock;
};
