/*
 * Builds the host's start configuration from built-in defaults, the settings file and the command
 * line, and writes part of it back after sign-on. The command line is parsed first because it
 * names the settings file, but its values are applied last so that they win. Server addresses from
 * both sources pass through the same parser, and the text saved at sign-on has the form that
 * parser accepts. Input that is refused ends in a std::runtime_error carrying the text for the
 * user.
 */
#include "HostSettings.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSettings>
#include <QUrl>

#include <memory>
#include <stdexcept>

namespace host {

namespace {

// Loading and remembering both open the settings here with the same path, so what one run saves
// the next one reads. An empty path selects the per-user INI file.
std::unique_ptr<QSettings> openSettings(const QString& file)
{
    if (!file.isEmpty())
        return std::make_unique<QSettings>(file, QSettings::IniFormat);
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("ZEL971"), QStringLiteral("hostshell"));
}

[[noreturn]] void usageError(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

QString readPasswordFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        usageError(QStringLiteral("Não foi possível ler o arquivo de senha \"%1\": %2")
                       .arg(path, f.errorString()));
    // The first line is the password; the line break is not part of it.
    QByteArray line = f.readLine();
    // The loop removes both characters of a CRLF ending, while spaces stay part of the password.
    // An empty file gives an empty password, which still counts as given.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

} // namespace

QString HostSettings::serverText() const
{
    // An IPv6 address needs brackets to keep its own colons apart from the port's: "::1" with port
    // 8080 becomes "[::1]:8080".
    const QString host = serverHost.contains(QLatin1Char(':')) ? QLatin1Char('[') + serverHost + QLatin1Char(']') : serverHost;
    const QString text = serverPort ? QStringLiteral("%1:%2").arg(host).arg(serverPort) : host;
    return serverTls ? QStringLiteral("https://") + text : text;
}

// The outputs are written only after every check has passed, so on false the caller's values are
// untouched.
bool parseServer(const QString& text, QString& hostOut, quint16& portOut, bool* tlsOut)
{
    QString t = text.trimmed();
    bool tls = false;
    if (t.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        tls = true;
        t = t.mid(8);
    } else if (t.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)) {
        t = t.mid(7);
    } else if (t.contains(QLatin1String("://"))) {
        return false;
    }
    if (t.endsWith(QLatin1Char('/')))
        t.chop(1);
    // The last colon separates the port, so "[::1]:8080" splits into "[::1]" and "8080". The test
    // below rejects a text with no colon, with nothing before it or with nothing after it.
    const qsizetype colon = t.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0 || colon == t.size() - 1)
        return false;
    bool ok = false;
    const uint port = t.mid(colon + 1).toUInt(&ok);
    // The range is checked before the cast to quint16, which would otherwise turn 70000 into 4464.
    if (!ok || port == 0 || port > 65535)
        return false;
    QString h = t.left(colon);
    if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']')))
        h = h.mid(1, h.size() - 2);
    // Catches "[]:80", whose host is empty only once the brackets are gone.
    if (h.isEmpty())
        return false;
    hostOut = h;
    portOut = quint16(port);
    if (tlsOut)
        *tlsOut = tls;
    return true;
}

QString plainHttpRefusal(const QString& host, bool tls, bool allowPlainHttp)
{
    // The host is compared as text and never resolved: a name other than localhost makes a null
    // QHostAddress, which is not loopback, so it needs TLS or the administrator's permission.
    if (tls || allowPlainHttp || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
        || QHostAddress(host).isLoopback())
        return QString();
    return QStringLiteral("Conexão sem criptografia recusada: a senha passaria aberta pela rede até %1. Use "
                          "https://%1:porta (o servidor com certificado). Só o administrador pode permitir HTTP "
                          "simples, nas configurações do host (server/allow_plain_http).")
        .arg(host);
}

QString usageText()
{
    return QStringLiteral(
        "Uso: hostshell [opções]\n"
        "  --settings ARQ        arquivo de configuração do host (INI)\n"
        "  --server [https://]HOST:PORTA  servidor de aplicação (https: conexão segura, certificado verificado)\n"
        "  --ca ARQ              autoridade certificadora (PEM) do certificado do servidor, em vez das do sistema\n"
        "  --operator CÓDIGO     operador proposto no acesso\n"
        "  --password-file ARQ   senha na primeira linha do arquivo (ou a variável ZEL_PASSWORD)\n"
        "  --hostdb CAMINHO|URL  banco do host (arquivo SQLite ou postgresql://...)\n"
        "  --module ARQ          biblioteca do módulo (padrão: libzel971.so ao lado do executável)\n"
        "  --open-module         abre o módulo logo após o acesso\n"
        "  --version             mostra a versão e sai\n"
        "  --help                mostra este texto e sai\n");
}

HostSettings loadHostSettings(const QStringList& arguments)
{
    QCommandLineParser p;
    // Makes "-server" mean the same as "--server" instead of a cluster of one-letter options.
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption optSettings(QStringLiteral("settings"), QString(), QStringLiteral("file"));
    const QCommandLineOption optServer(QStringLiteral("server"), QString(), QStringLiteral("host:port"));
    const QCommandLineOption optOperator(QStringLiteral("operator"), QString(), QStringLiteral("code"));
    const QCommandLineOption optPwFile(QStringLiteral("password-file"), QString(), QStringLiteral("file"));
    // Declared only to be refused further down with advice on what to use; undeclared, it would
    // end as an unknown option.
    const QCommandLineOption optPassword(QStringLiteral("password"), QString(), QStringLiteral("text"));
    const QCommandLineOption optHostDb(QStringLiteral("hostdb"), QString(), QStringLiteral("path"));
    const QCommandLineOption optModule(QStringLiteral("module"), QString(), QStringLiteral("file"));
    const QCommandLineOption optOpen(QStringLiteral("open-module"));
    const QCommandLineOption optCa(QStringLiteral("ca"), QString(), QStringLiteral("file"));
    p.addOptions({optSettings, optServer, optOperator, optPwFile, optPassword, optHostDb, optModule, optOpen, optCa});
    // parse() only reports failure, whereas process() would print the message and end the program
    // itself, so the error can reach the caller as an exception.
    if (!p.parse(arguments))
        usageError(p.errorText() + QLatin1Char('\n') + usageText());
    if (!p.positionalArguments().isEmpty())
        usageError(QStringLiteral("Argumento desconhecido: %1\n").arg(p.positionalArguments().first()) +
                   usageText());
    if (p.isSet(optPassword))
        // Any user of the machine could read it from the process list.
        usageError(QStringLiteral("A senha não é aceita na linha de comando; use --password-file ou a "
                                  "variável de ambiente ZEL_PASSWORD."));

    HostSettings s;
    s.settingsFile = p.value(optSettings);
    {
        auto ini = openSettings(s.settingsFile);
        QString h;
        quint16 port = 0;
        bool tls = false;
        // A missing or malformed address is passed over without an error: the default host stays,
        // with port 0 meaning not configured.
        if (parseServer(ini->value(QStringLiteral("server/address")).toString(), h, port, &tls)) {
            s.serverHost = h;
            s.serverPort = port;
            s.serverTls = tls;
        }
        s.caFile = ini->value(QStringLiteral("server/ca")).toString();
        s.allowPlainHttp = ini->value(QStringLiteral("server/allow_plain_http"), false).toBool();
        s.operatorCode = ini->value(QStringLiteral("session/operator")).toString();
        s.hostDb = ini->value(QStringLiteral("database/hostdb")).toString();
        s.companyName = ini->value(QStringLiteral("empresa/nome")).toString().trimmed();
        s.companyCnpj = ini->value(QStringLiteral("empresa/cnpj")).toString().trimmed();
        s.companyLogo = ini->value(QStringLiteral("empresa/logotipo")).toString().trimmed();
        const QString module = ini->value(QStringLiteral("module/file")).toString();
        // The module file has a non-empty default, so an absent key must not overwrite it.
        if (!module.isEmpty())
            s.moduleFile = module;
    }

    if (p.isSet(optServer)) {
        QString h;
        quint16 port = 0;
        bool tls = false;
        if (!parseServer(p.value(optServer), h, port, &tls))
            usageError(QStringLiteral("Servidor inválido \"%1\": use HOST:PORTA ou https://HOST:PORTA.")
                           .arg(p.value(optServer)));
        // Host, port and TLS are replaced together, so nothing of the file's address mixes with
        // the option's.
        s.serverHost = h;
        s.serverPort = port;
        s.serverTls = tls;
    }
    if (p.isSet(optCa)) {
        s.caFile = p.value(optCa);
        if (!QFileInfo(s.caFile).isReadable())
            usageError(QStringLiteral("Arquivo de autoridade certificadora não encontrado ou sem permissão de "
                                      "leitura: %1").arg(s.caFile));
    }
    if (p.isSet(optOperator))
        s.operatorCode = p.value(optOperator);
    if (p.isSet(optHostDb)) {
        s.hostDb = p.value(optHostDb);
        const QUrl url(s.hostDb);
        if (url.scheme().startsWith(QLatin1String("postgres")) && !url.password().isEmpty())
            usageError(QStringLiteral("A senha do banco do host não é aceita na linha de comando; use a "
                                      "variável PGPASSWORD ou o arquivo ~/.pgpass."));
    }
    if (p.isSet(optModule))
        s.moduleFile = p.value(optModule);
    s.openModule = p.isSet(optOpen);

    // The file wins over the environment variable. With neither, the optional stays unset, which
    // differs from a variable that is set but empty.
    if (p.isSet(optPwFile))
        s.password = readPasswordFile(p.value(optPwFile));
    else if (qEnvironmentVariableIsSet("ZEL_PASSWORD"))
        s.password = qEnvironmentVariable("ZEL_PASSWORD");
    return s;
}

void rememberSignOn(const HostSettings& s)
{
    auto ini = openSettings(s.settingsFile);
    // Without a port the saved text would be a bare host, which parseServer rejects at the next
    // start, so the stored address is left alone.
    if (s.serverPort)
        ini->setValue(QStringLiteral("server/address"), s.serverText());
    if (!s.caFile.isEmpty())
        ini->setValue(QStringLiteral("server/ca"), s.caFile);
    // Written even when empty, unlike the two values above. The QSettings destructor then flushes
    // the changes to the file.
    ini->setValue(QStringLiteral("session/operator"), s.operatorCode);
}

} // namespace host
