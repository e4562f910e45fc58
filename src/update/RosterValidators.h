#pragma once

#include <QByteArray>
#include <QString>

// The ETag and Last-Modified of the archive the roster was last imported
// from, kept in the data folder (validators.t) with the roster stamp of that
// import. They belong to that roster only: after any other import the stamp
// differs and they are no longer read, so a conditional request never claims
// a roster is the server's when it is not.
struct RosterValidators
{
    QByteArray etag;
    QByteArray lastModified;

    bool isEmpty() const { return etag.isEmpty() && lastModified.isEmpty(); }

    // From a response's header values. A value that could change what a
    // request says (line breaks, control or non-ASCII bytes) or is
    // implausibly long is dropped.
    static RosterValidators fromHeaders(const QByteArray &etag, const QByteArray &lastModified);

    // The stored values when they belong to the roster with this stamp;
    // empty when there are none, they cannot be read or belong to another.
    static RosterValidators read(int rosterStamp);
    // Replaces the stored values whole (temporary file, then rename); empty
    // values remove the file. Raises FileWriteError.
    static void write(const RosterValidators &validators, int rosterStamp);

    static QString path();
};
