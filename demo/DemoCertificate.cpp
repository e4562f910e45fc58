#include "DemoCertificate.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <stdexcept>
#include <string>

namespace {

[[noreturn]] void fail(const char *what)
{
    // The message names the failing step, e.g. fail("X509_sign") gives "making the demo
    // certificate: X509_sign failed".
    throw std::runtime_error(std::string("making the demo certificate: ") + what + " failed");
}

void addExtension(X509 *cert, X509V3_CTX *ctx, int nid, const char *value)
{
    // Passing ctx lets values such as "keyid" and "hash" resolve against the subject and issuer
    // set in it; -1 in X509_add_ext appends the extension at the end.
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
    if (!ext || !X509_add_ext(cert, ext, -1))
        fail("adding an extension");
    X509_EXTENSION_free(ext);
}

EVP_PKEY *makeKey()
{
    EVP_PKEY *key = EVP_EC_gen("P-256");
    if (!key)
        fail("EVP_EC_gen");
    return key;
}

// A certificate for key signed by issuerKey; a self-signed authority when
// issuer is null. Valid from an hour ago for two days.
X509 *makeCertificate(EVP_PKEY *key, const char *commonName, X509 *issuer, EVP_PKEY *issuerKey, long serial)
{
    X509 *cert = X509_new();
    if (!cert)
        fail("X509_new");
    // Version value 2 means X.509 v3, which the extensions below require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 2 * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME *name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName), -1,
                               -1, 0);
    // A self-signed authority names itself as issuer.
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // With no issuer the certificate is its own issuer, so "keyid" in a leaf copies the
    // authority's subject key identifier.
    X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
    if (issuer) {
        addExtension(cert, &ctx, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert, &ctx, NID_key_usage, "critical,digitalSignature");
        addExtension(cert, &ctx, NID_ext_key_usage, "serverAuth");
        addExtension(cert, &ctx, NID_subject_alt_name, "IP:127.0.0.1");
        addExtension(cert, &ctx, NID_authority_key_identifier, "keyid");
    } else {
        addExtension(cert, &ctx, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert, &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    addExtension(cert, &ctx, NID_subject_key_identifier, "hash");
    // For the authority, issuerKey is its own key, which makes it self-signed.
    if (!X509_sign(cert, issuerKey, EVP_sha256()))
        fail("X509_sign");
    return cert;
}

} // namespace

DemoCertificate::DemoCertificate()
{
    // Serials 1 and 2 keep the two certificates distinct under the one issuer.
    m_caKey.reset(makeKey());
    m_ca.reset(makeCertificate(m_caKey.get(), "Zelmar demo mirror authority", nullptr, m_caKey.get(), 1));
    m_leafKey.reset(makeKey());
    m_leaf.reset(makeCertificate(m_leafKey.get(), "127.0.0.1", m_ca.get(), m_caKey.get(), 2));
}

QByteArray DemoCertificate::authorityPem() const
{
    BIO *bio = BIO_new(BIO_s_mem());
    if (!bio || !PEM_write_bio_X509(bio, m_ca.get()))
        fail("PEM_write_bio_X509");
    char *data = nullptr;
    // The returned pointer points into the BIO's buffer, so the bytes are copied into pem before
    // BIO_free.
    const long size = BIO_get_mem_data(bio, &data);
    QByteArray pem(data, int(size));
    BIO_free(bio);
    return pem;
}
