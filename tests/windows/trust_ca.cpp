// zelmar-trust-ca FILE.pem: adds the certificate authorities of a PEM file to
// the machine's ROOT store. For the Wine prefix the Windows tests run in: its
// Schannel trusts a private authority only from there.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Decodes each PEM certificate block in the one named file and adds it to the local machine ROOT
// store; returns 0 if at least one was added, 1 if the store cannot be opened or none was added, 2
// on wrong usage.
int wmain(int argc, wchar_t **argv)
{
    if (argc != 2) {
        std::fputs("usage: zelmar-trust-ca FILE.pem\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string pem = text.str();
    HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT");
    if (!root) {
        std::fprintf(stderr, "zelmar-trust-ca: cannot open the ROOT store (%lu)\n", GetLastError());
        return 1;
    }
    int added = 0;
    for (size_t at = 0; (at = pem.find("-----BEGIN CERTIFICATE-----", at)) != std::string::npos;) {
        const size_t end = pem.find("-----END CERTIFICATE-----", at);
        if (end == std::string::npos)
            break;
        // 25 is the length of the END marker, so the block spans from BEGIN through the end of the
        // END marker.
        const std::string block = pem.substr(at, end + 25 - at);
        // The next search starts at this END marker, so it finds the following block's BEGIN.
        at = end;
        DWORD size = 0;
        // This first call passes no buffer and only learns the decoded size; the second fills the
        // buffer. A block that fails either call is skipped.
        if (!CryptStringToBinaryA(block.c_str(), DWORD(block.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                                  nullptr, nullptr))
            continue;
        std::vector<BYTE> der(size);
        if (!CryptStringToBinaryA(block.c_str(), DWORD(block.size()), CRYPT_STRING_BASE64HEADER, der.data(), &size,
                                  nullptr, nullptr))
            continue;
        // Because an existing copy is replaced, running again with the same file still counts each
        // certificate as added.
        if (CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, der.data(), size,
                                             CERT_STORE_ADD_REPLACE_EXISTING, nullptr))
            ++added;
    }
    CertCloseStore(root, 0);
    if (added == 0) {
        std::fputs("zelmar-trust-ca: no certificate added\n", stderr);
        return 1;
    }
    std::printf("%d certificate(s) added to ROOT\n", added);
    return 0;
}
