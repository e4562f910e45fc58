/*
 * Provides test servers on 127.0.0.1. HttpsServer wraps a cpp-httplib server, either plain or TLS.
 * For TLS, each instance makes a fresh certificate authority and a leaf certificate, and writes
 * the authority to a PEM file that clients can trust. It records every request path under a mutex
 * and serves from a background thread once start() is called. RawTlsServer speaks TLS through
 * OpenSSL directly and passes each connection's write function to a handler chosen by exact path,
 * so a test can send any bytes it likes. Both destructors stop and join their serving thread.
 */
#include "HttpsServer.h"

#include <httplib.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QTcpServer>
#include <QtTest>

#include <atomic>
#include <chrono>

namespace {

struct KeyFree
{
    // Deleters that let std::unique_ptr free OpenSSL keys and certificates.
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct CertFree
{
    void operator()(X509 *x) const { X509_free(x); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

[[noreturn]] void fail(const char *what)
{
    // qFatal aborts the whole test binary, so callers need no error path after fail().
    qFatal("HttpsServer: %s failed", what);
}

void addExtension(X509 *cert, X509V3_CTX *ctx, int nid, const char *value)
{
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
    if (!ext || !X509_add_ext(cert, ext, -1))
        fail("adding a certificate extension");
    // X509_add_ext stores its own copy, so the extension built here is freed.
    X509_EXTENSION_free(ext);
}

// A certificate for key, signed by issuerKey (itself when issuer is null).
Cert makeCertificate(EVP_PKEY *key, const QByteArray &commonName, X509 *issuer, EVP_PKEY *issuerKey,
                     const char *altNames = nullptr)
{
    // Atomic, so certificates made anywhere in the process get distinct serial numbers.
    static std::atomic<long> serial{1};
    Cert cert(X509_new());
    if (!cert)
        fail("X509_new");
    // The version field counts from zero, so 2 means an X.509 v3 certificate, which extensions
    // need.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    // Valid from an hour ago to two days ahead, so a clock that is slightly behind still accepts
    // it.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2 * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>(commonName.constData()), -1, -1, 0);
    // With no issuer, the certificate names itself as issuer, which makes it self-signed.
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);

    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
    // A leaf is a non-authority certificate for server authentication with the given alternative
    // names. The authority key identifier "keyid" is taken from the issuer's subject key
    // identifier, which the authority got when it was made.
    if (issuer) {
        addExtension(cert.get(), &ctx, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), &ctx, NID_key_usage, "critical,digitalSignature");
        addExtension(cert.get(), &ctx, NID_ext_key_usage, "serverAuth");
        addExtension(cert.get(), &ctx, NID_subject_alt_name, altNames);
        addExtension(cert.get(), &ctx, NID_authority_key_identifier, "keyid");
    } else {
        addExtension(cert.get(), &ctx, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    addExtension(cert.get(), &ctx, NID_subject_key_identifier, "hash");
    if (!X509_sign(cert.get(), issuerKey, EVP_sha256()))
        fail("X509_sign");
    return cert;
}

Key makeKey()
{
    // A P-256 elliptic-curve key, quick to generate.
    Key key(EVP_EC_gen("P-256"));
    if (!key)
        fail("EVP_EC_gen");
    return key;
}

} // namespace

HttpsServer::HttpsServer(Kind kind, const char *altNames) : m_kind(kind)
{
    if (kind == PlainHttp) {
        m_server = std::make_unique<httplib::Server>();
    } else {
        static std::atomic<int> count{0};
        // The counter gives each instance's authority a distinct name, for example "... authority
        // 3".
        const QByteArray id = QByteArray::number(++count);
        Key caKey = makeKey();
        Cert ca = makeCertificate(caKey.get(), "Zelmar test authority " + id, nullptr, caKey.get());
        Key leafKey = makeKey();
        // Clients match the common name too: it names 127.0.0.1 only when the alternative names do.
        const QByteArray commonName = QByteArray(altNames).contains("127.0.0.1") ? "127.0.0.1" : "elsewhere.invalid";
        Cert leaf = makeCertificate(leafKey.get(), commonName, ca.get(), caKey.get(), altNames);

        m_caFile = m_dir.filePath(QStringLiteral("authority.pem"));
        FILE *out = std::fopen(QFile::encodeName(m_caFile).constData(), "w");
        if (!out || !PEM_write_X509(out, ca.get()))
            fail("writing the authority's certificate");
        std::fclose(out);
        // The server takes its own references to certificate and key.
        m_server = std::make_unique<httplib::SSLServer>(leaf.get(), leafKey.get());
    }
    if (!m_server->is_valid())
        fail("creating the server");
    // Kept-alive connections that stay idle close after one second.
    m_server->set_keep_alive_timeout(1);
    // Runs for every request on the server's worker threads, hence the mutex. Returning Unhandled
    // lets normal routing go on after the path is recorded.
    m_server->set_pre_routing_handler([this](const httplib::Request &request, httplib::Response &) {
        std::lock_guard lock(m_mutex);
        m_requests << QString::fromStdString(request.path);
        return httplib::Server::HandlerResponse::Unhandled;
    });
}

HttpsServer::~HttpsServer()
{
    // The thread exists only after start(); stop() makes listen_after_bind return so that the join
    // can finish.
    if (m_thread.joinable()) {
        m_server->stop();
        m_thread.join();
    }
}

httplib::Server &HttpsServer::routes()
{
    return *m_server;
}

void HttpsServer::start()
{
    // bind_to_any_port lets the system pick a free port and returns it, or a non-positive value on
    // failure.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        fail("binding 127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // Waits at most 500 × 10 ms, five seconds, for the listener to come up.
    for (int i = 0; i < 500 && !m_server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!m_server->is_running())
        fail("starting to listen");
}

QString HttpsServer::url(const QString &path) const
{
    return QStringLiteral("%1://127.0.0.1:%2%3")
        .arg(m_kind == Https ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(m_port)
        .arg(path);
}

QStringList HttpsServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void HttpsServer::clearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

int closedPort()
{
    // Binds a free loopback port and closes it again, so nothing listens there. A connection to it
    // is refused unless another process takes the port in the meantime.
    QTcpServer probe;
    if (!probe.listen(QHostAddress(QHostAddress::LocalHost), 0))
        fail("finding a free port");
    const int port = probe.serverPort();
    probe.close();
    return port;
}

// ---- RawTlsServer ----

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

struct RawTlsServer::Private
{
    Key key;
    Cert cert;
    SSL_CTX *ctx = nullptr;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::thread thread;
    std::map<std::string, Handler> handlers;

    // Handles one connection at a time on the accept thread. It reads until the blank line that
    // ends the headers, or until 64 KiB. It takes the path between the first two spaces, so "GET
    // /a HTTP/1.1" gives "/a", and a request with fewer than two spaces gives an empty path. A
    // path with no handler gets an empty 404.
    void serve(int fd)
    {
        SSL *ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            std::string request;
            char buf[4096];
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
                const int n = SSL_read(ssl, buf, sizeof buf);
                if (n <= 0)
                    break;
                request.append(buf, size_t(n));
            }
            const size_t space = request.find(' ');
            const size_t end = space == std::string::npos ? space : request.find(' ', space + 1);
            const std::string path = end == std::string::npos ? std::string() : request.substr(space + 1, end - space - 1);
            const auto it = handlers.find(path);
            // Returns false once the server is stopping or a write fails, so a handler that
            // streams data can tell when to give up.
            const Write write = [this, ssl](const std::string &bytes) {
                if (stopping)
                    return false;
                size_t done = 0;
                while (done < bytes.size()) {
                    const int n = SSL_write(ssl, bytes.data() + done, int(bytes.size() - done));
                    if (n <= 0)
                        return false;
                    done += size_t(n);
                }
                return true;
            };
            if (it != handlers.end())
                it->second(write);
            else
                write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            // Sends the TLS close notification before the socket is closed.
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        ::close(fd);
    }
};

RawTlsServer::RawTlsServer() : d(new Private)
{
    Key caKey = makeKey();
    Cert ca = makeCertificate(caKey.get(), "Zelmar raw test authority", nullptr, caKey.get());
    d->key = makeKey();
    d->cert = makeCertificate(d->key.get(), "127.0.0.1", ca.get(), caKey.get(), "IP:127.0.0.1,DNS:localhost");
    m_caFile = m_dir.filePath(QStringLiteral("authority.pem"));
    FILE *out = std::fopen(QFile::encodeName(m_caFile).constData(), "w");
    if (!out || !PEM_write_X509(out, ca.get()))
        fail("writing the authority's certificate");
    std::fclose(out);
    d->ctx = SSL_CTX_new(TLS_server_method());
    if (!d->ctx || SSL_CTX_use_certificate(d->ctx, d->cert.get()) != 1
        || SSL_CTX_use_PrivateKey(d->ctx, d->key.get()) != 1)
        fail("setting up the raw TLS server");
}

RawTlsServer::~RawTlsServer()
{
    // The flag is set first. The accept loop checks it at least every 100 ms, and a handler's
    // writes start returning false.
    d->stopping = true;
    if (d->thread.joinable())
        d->thread.join();
    if (d->listener >= 0)
        ::close(d->listener);
    SSL_CTX_free(d->ctx);
}

void RawTlsServer::on(const std::string &path, Handler handler)
{
    // The handler map is read by the serving thread without a lock, so handlers are set before
    // start().
    d->handlers[path] = std::move(handler);
}

void RawTlsServer::start()
{
    // A client that goes away must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    d->listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a port; getsockname then reads it back into addr.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (d->listener < 0 || ::bind(d->listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0
        || ::listen(d->listener, 8) != 0 || ::getsockname(d->listener, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        fail("binding the raw TLS server to 127.0.0.1");
    d->port = ntohs(addr.sin_port);
    d->thread = std::thread([this] {
        while (!d->stopping) {
            pollfd p{d->listener, POLLIN, 0};
            // The 100 ms timeout brings the loop back to check the stopping flag even when no
            // client connects.
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const int fd = ::accept(d->listener, nullptr, nullptr);
            if (fd >= 0)
                d->serve(fd);
        }
    });
}

QString RawTlsServer::url(const QString &path) const
{
    return QStringLiteral("https://127.0.0.1:%1%2").arg(d->port).arg(path);
}
