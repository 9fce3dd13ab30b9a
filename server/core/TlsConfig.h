#pragma once
// The server's TLS settings from its certificate and key files: TLS 1.2 or later, and for
// 1.2 only suites with forward secrecy and an AEAD cipher (ECDHE with AES-GCM or
// ChaCha20-Poly1305); TLS 1.3's suites as OpenSSL has them. Read at start and again on
// SIGHUP (new connections take the new certificate; open ones keep theirs).

#include "core/HttpLimits.h"

#include <QSslConfiguration>
#include <QString>

namespace zel::server {

// false with the reason (Portuguese) in error. A key file that other users may read is
// refused; warning gets a text when the key is readable by a group the server is not in.
bool loadTlsConfiguration(const TlsFiles& files, QSslConfiguration* out, QString* error, QString* warning = nullptr);

// Whether a cipher suite is one the server offers (TLS 1.3, or ECDHE with AES-GCM/ChaCha20).
bool acceptedCipher(const QString& name);

} // namespace zel::server
