#pragma once
// The host's own configuration: its settings file, overridden by command-line options.
// The module reads none of this; it gets what it needs through the kit's session.

#include <QString>
#include <QStringList>

#include <optional>

namespace host {

struct HostSettings {
    QString serverHost = QStringLiteral("127.0.0.1");
    quint16 serverPort = 0;          // 0: not configured
    bool serverTls = false;          // https://host:port
    QString caFile;                  // --ca: PEM authorities for the server's certificate
    // server/allow_plain_http: the administrator lets plain HTTP reach a server other than
    // this machine (a TLS proxy on the way, a closed network); off by default.
    bool allowPlainHttp = false;
    QString operatorCode;            // proposed in the sign-on dialog
    QString hostDb;                  // SQLite file or postgresql:// URL of FILIAL/OPERADOR
    QString settingsFile;            // empty: the host's default settings location
    QString moduleFile = QStringLiteral("libzel971.so");
    bool openModule = false;         // open the module right after sign-on
    std::optional<QString> password; // from --password-file or ZEL_PASSWORD; never from argv
    QString companyName;             // [empresa] nome, cnpj, logotipo: the reports' header
    QString companyCnpj;
    QString companyLogo;

    QString serverText() const;      // "host:port", "https://host:port" with TLS
};

// Command line of hostshell. Throws std::runtime_error with a Portuguese text (usage
// errors, an unreadable password file, a password given on the command line).
// Order: defaults, then the settings file, then the options.
HostSettings loadHostSettings(const QStringList& arguments);

// "host:port", "http://host:port" or "https://host:port" -> parts; false when the text is not
// of that form (port 1..65535).
bool parseServer(const QString& text, QString& hostOut, quint16& portOut, bool* tlsOut = nullptr);

// Why a sign-on to host must not go over plain HTTP (the password would cross the network in
// the clear), or "" when it may: TLS, this machine itself, or the administrator allows it.
QString plainHttpRefusal(const QString& host, bool tls, bool allowPlainHttp);

// Remembers what the user chose at sign-on (server, operator) for the next start. Never the
// password.
void rememberSignOn(const HostSettings& s);

QString usageText();

} // namespace host
