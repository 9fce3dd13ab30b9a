/*
 * Builds the server side TLS configuration from a PEM certificate file and a PEM key file.
 * loadTlsConfiguration opens both, judges the key file's mode, parses certificate and key, then
 * narrows the protocol and the cipher list through acceptedCipher. *out is assigned as the last
 * step, so a failure leaves the caller's configuration as it was. A key readable by a foreign
 * group yields a warning and loading goes on.
 */
#include "core/TlsConfig.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslCipher>
#include <QSslKey>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel::server {

namespace {

bool inGroup(gid_t gid)
{
    // Asked separately because POSIX lets getgroups() leave out the effective group. If
    // getgroups() fails, n is -1 and the loop does not run.
    if (gid == ::getegid())
        return true;
    gid_t groups[256];
    const int n = ::getgroups(256, groups);
    for (int i = 0; i < n; ++i)
        if (groups[i] == gid)
            return true;
    return false;
}

} // namespace

bool acceptedCipher(const QString& name)
{
    if (name.startsWith(QLatin1String("TLS_")))
        return true;   // TLS 1.3: every suite has forward secrecy and an AEAD
    // "ECDHE-RSA-AES128-GCM-SHA256" passes; "ECDHE-RSA-AES128-SHA256" lacks an AEAD and
    // "AES128-GCM-SHA256" lacks the ephemeral key exchange, so both are left out.
    return name.startsWith(QLatin1String("ECDHE-"))
           && (name.contains(QLatin1String("-GCM-")) || name.contains(QLatin1String("CHACHA20")));
}

bool loadTlsConfiguration(const TlsFiles& tls, QSslConfiguration* out, QString* error, QString* warning)
{
    const auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    QFile certFile(tls.certificate), keyFile(tls.key);
    if (!certFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("não foi possível ler o certificado %1.").arg(tls.certificate));
    if (!keyFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("não foi possível ler a chave %1.").arg(tls.key));
    struct stat st {};
    // Looks at the open handle, not the path, so the mode belongs to the very file whose contents
    // are read below.
    if (::fstat(keyFile.handle(), &st) == 0) {
        // Any permission for others is enough, not just reading: 0644 and 0641 are refused, 0640
        // goes on to the group check.
        if (st.st_mode & S_IRWXO)
            return fail(QStringLiteral("a chave %1 pode ser lida por qualquer usuário (modo %2); deixe-a só para o "
                                       "dono e o grupo do serviço (chmod 0640, dono root, grupo do serviço).")
                            .arg(tls.key)
                            .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')));
        if ((st.st_mode & (S_IRGRP | S_IWGRP)) && !inGroup(st.st_gid) && warning) {
            const group* g = ::getgrgid(st.st_gid);
            *warning = QStringLiteral("a chave %1 pode ser lida pelo grupo %2, ao qual o servidor não pertence.")
                           .arg(tls.key, g ? QString::fromLocal8Bit(g->gr_name) : QString::number(st.st_gid));
        }
    }
    // Order in the file matters: the first certificate is presented as the server's own, and any
    // intermediates follow it.
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certFile.readAll(), QSsl::Pem);
    if (chain.isEmpty())
        return fail(QStringLiteral("o arquivo %1 não contém um certificado PEM.").arg(tls.certificate));
    const QByteArray keyPem = keyFile.readAll();
    // QSslKey must be told the algorithm, so RSA is tried first and EC when that gives a null key.
    // No passphrase is passed, which is why an encrypted key ends in the error below.
    QSslKey key(keyPem, QSsl::Rsa, QSsl::Pem);
    if (key.isNull())
        key = QSslKey(keyPem, QSsl::Ec, QSsl::Pem);
    if (key.isNull())
        return fail(QStringLiteral("o arquivo %1 não contém uma chave PEM (RSA ou EC) sem senha.").arg(tls.key));
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setLocalCertificate(chain.first());
    if (chain.size() > 1)
        conf.setLocalCertificateChain(chain);
    conf.setPrivateKey(key);
    conf.setProtocol(QSsl::TlsV1_2OrLater);
    conf.setPeerVerifyMode(QSslSocket::VerifyNone);   // clients sign on with a password, not a certificate
    QList<QSslCipher> ciphers;
    for (const QSslCipher& c : QSslConfiguration::supportedCiphers())
        if (acceptedCipher(c.name()))
            ciphers.append(c);
    // Reported here at startup configuration, before *out changes, rather than as handshakes that
    // find no common cipher.
    if (ciphers.isEmpty())
        return fail(QStringLiteral("a biblioteca TLS desta máquina não oferece suítes ECDHE com AES-GCM ou ChaCha20."));
    conf.setCiphers(ciphers);
    *out = conf;
    return true;
}

} // namespace zel::server
