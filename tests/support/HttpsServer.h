#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
}

// A real HTTP server on 127.0.0.1, on a port chosen at run time, running on a
// thread of its own. An Https server gets a certificate for 127.0.0.1 signed
// by an authority made for it alone at construction (OpenSSL): trust it by
// pointing ZELMAR_CA_FILE at caFile(); another server's authority is not
// trusted by it.
class HttpsServer
{
public:
    enum Kind { Https, PlainHttp };

    // altNames: the names the certificate is for, in OpenSSL's
    // subjectAltName syntax; another name than 127.0.0.1 makes a server whose
    // certificate does not match the address it is reached at.
    explicit HttpsServer(Kind kind = Https, const char *altNames = "IP:127.0.0.1,DNS:localhost");
    ~HttpsServer();
    HttpsServer(const HttpsServer &) = delete;
    HttpsServer &operator=(const HttpsServer &) = delete;

    // Add handlers before start().
    httplib::Server &routes();
    // Binds 127.0.0.1 on a free port and serves until destruction.
    void start();

    int port() const { return m_port; }
    // The scheme, 127.0.0.1, the port and path ("/x").
    QString url(const QString &path) const;
    // The authority's certificate (PEM); empty for a plain server.
    QString caFile() const { return m_caFile; }

    // The paths requested so far, in order of arrival.
    QStringList requests() const;
    void clearRequests();

private:
    Kind m_kind;
    QTemporaryDir m_dir;
    QString m_caFile;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    QStringList m_requests;
};

// A TLS server on 127.0.0.1 that answers with whatever bytes a handler
// writes, status line and headers included: for answers no well-behaved
// server library would send (headers that never end, impossible lengths).
// Its certificate is signed by an authority of its own (caFile()). It serves
// one connection at a time; a handler ends when write() returns false (the
// client has gone) or when it has written what it wants.
class RawTlsServer
{
public:
    using Write = std::function<bool(const std::string &bytes)>;
    using Handler = std::function<void(const Write &write)>;

    RawTlsServer();
    ~RawTlsServer();
    RawTlsServer(const RawTlsServer &) = delete;
    RawTlsServer &operator=(const RawTlsServer &) = delete;

    // Add handlers before start(); the path is matched exactly.
    void on(const std::string &path, Handler handler);
    void start();
    QString url(const QString &path) const;
    QString caFile() const { return m_caFile; }

private:
    struct Private;
    std::unique_ptr<Private> d;
    QTemporaryDir m_dir;
    QString m_caFile;
};

// A port on 127.0.0.1 where nothing listens (it was free a moment ago).
int closedPort();
