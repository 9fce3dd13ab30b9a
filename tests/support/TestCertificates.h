#pragma once
// Certificates for TLS tests, made by the openssl command in a directory of the test: an
// authority, a server certificate it signed for 127.0.0.1 and localhost, one it signed for
// another name, and a second authority that signed none of them. Keys are unencrypted PEM.

#include <QString>

namespace zeltest {

struct TestCertificates {
    QString caCert;          // the authority that signed the server certificates
    QString serverCert;      // for IP 127.0.0.1 and DNS localhost
    QString serverKey;
    QString otherNameCert;   // for "outro.exemplo" only
    QString otherNameKey;
    QString strangerCa;      // an authority that signed nothing here
};

// Throws std::runtime_error with openssl's output when a step fails.
TestCertificates makeTestCertificates(const QString& dir);

} // namespace zeltest
