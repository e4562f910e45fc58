#pragma once

#include <QString>

#include <memory>

#include <openssl/evp.h>
#include <openssl/x509.h>

// A certificate authority made for one demo run and a server certificate for
// 127.0.0.1 signed by it. Only the authority's certificate leaves memory
// (authorityPem), so the window program trusts this mirror and nothing else.
class DemoCertificate
{
public:
    DemoCertificate();

    X509 *certificate() const { return m_leaf.get(); }
    EVP_PKEY *key() const { return m_leafKey.get(); }
    // The authority's certificate in PEM form.
    QByteArray authorityPem() const;

private:
    struct KeyFree
    {
        void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
    };
    struct CertFree
    {
        void operator()(X509 *x) const { X509_free(x); }
    };
    std::unique_ptr<EVP_PKEY, KeyFree> m_caKey;
    std::unique_ptr<X509, CertFree> m_ca;
    std::unique_ptr<EVP_PKEY, KeyFree> m_leafKey;
    std::unique_ptr<X509, CertFree> m_leaf;
};
