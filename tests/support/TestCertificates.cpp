/*
 * Builds a small certificate set by running the openssl command once per authority and twice per
 * server certificate. Both authorities are made first, because signing a server certificate reads
 * the authority's key and certificate from disk. All steps share one directory and derive their
 * file names from a base path, and a failing step throws, leaving the files already written.
 */
#include "TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <stdexcept>

namespace zeltest {

namespace {

// Waits up to 60 s; waitForFinished also returns false when the program cannot start. Merged
// channels put openssl's error text into the exception.
void openssl(const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error("openssl " + args.join(QLatin1Char(' ')).toStdString() + ": "
                                 + p.readAll().toStdString());
}

// A short write counts as failure. The file is closed on return, so openssl then reads the
// complete text.
void writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        throw std::runtime_error("não foi possível gravar " + path.toStdString());
}

// An EC key (fast to make) and a self-signed authority certificate.
void authority(const QString& base, const QString& name)
{
    // With -nodes the key has no passphrase, so nothing prompts. CA:TRUE and keyCertSign are what
    // let a verifier accept this certificate as an issuer.
    openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
             QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
             QStringLiteral("-keyout"), base + QStringLiteral(".key"), QStringLiteral("-out"), base + QStringLiteral(".pem"),
             QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=") + name,
             QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
             QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
}

// A base of "<dir>/server" yields server.ext, server.key, server.csr and server.pem.
void leaf(const QString& dir, const QString& base, const QString& ca, const QString& altNames)
{
    const QString ext = base + QStringLiteral(".ext");
    // Both server certificates get the same CN, so the alternative names alone tell them apart for
    // host checks.
    writeFile(ext, "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\nsubjectAltName="
                       + altNames.toUtf8() + "\n");
    openssl({QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
             QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
             base + QStringLiteral(".key"), QStringLiteral("-out"), base + QStringLiteral(".csr"), QStringLiteral("-subj"),
             QStringLiteral("/CN=appserver de teste")});
    // The extensions come in through -extfile because the request carries none of them. The first
    // signing creates ca.srl and the second continues from it, giving the two certificates
    // different serial numbers.
    openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), base + QStringLiteral(".csr"),
             QStringLiteral("-CA"), ca + QStringLiteral(".pem"), QStringLiteral("-CAkey"), ca + QStringLiteral(".key"),
             QStringLiteral("-CAcreateserial"), QStringLiteral("-CAserial"), QDir(dir).filePath(QStringLiteral("ca.srl")),
             QStringLiteral("-out"), base + QStringLiteral(".pem"), QStringLiteral("-days"), QStringLiteral("2"),
             QStringLiteral("-extfile"), ext});
}

} // namespace

TestCertificates makeTestCertificates(const QString& dir)
{
    // Must come first: neither openssl nor writeFile creates missing directories.
    QDir().mkpath(dir);
    const QDir d(dir);
    const QString ca = d.filePath(QStringLiteral("ca")), stranger = d.filePath(QStringLiteral("stranger"));
    const QString server = d.filePath(QStringLiteral("server")), other = d.filePath(QStringLiteral("other"));
    authority(ca, QStringLiteral("Autoridade de teste"));
    authority(stranger, QStringLiteral("Autoridade estranha"));
    leaf(dir, server, ca, QStringLiteral("IP:127.0.0.1,DNS:localhost"));
    leaf(dir, other, ca, QStringLiteral("DNS:outro.exemplo"));
    // Positional initialisation: the order must follow the fields of TestCertificates, and all of
    // them are QString, so a swap would still compile.
    return {ca + QStringLiteral(".pem"), server + QStringLiteral(".pem"), server + QStringLiteral(".key"),
            other + QStringLiteral(".pem"), other + QStringLiteral(".key"), stranger + QStringLiteral(".pem")};
}

} // namespace zeltest
