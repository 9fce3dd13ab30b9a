/*
 * Turns the command line and an optional settings file into one Options object, or into one
 * Portuguese text saying why not. One table of options feeds the help text, the check of the
 * file's keys and the first check of each argument. The file's lines are rewritten as ordinary
 * arguments and put before those of the command line, so a single loop validates both. When the
 * loop is done, rules that involve several options are checked, since they may come in any order.
 * The object is filled along the way, so after a refusal it may be half set and should not be
 * used.
 */
#include "core/Options.h"

#include <QFile>
#include <QHostAddress>
#include <QThread>

namespace zel::server {

namespace {

// Every option, once: the usage lists these, a --config file may name the settings, and the
// parser knows no other.
enum class OptionKind { Setting, Command, CommandPart };
// Names are stored without the leading dashes, as a settings file writes them; the parser strips
// the dashes before it looks one up.
struct OptionLine {
    const char* name;
    const char* value;   // nullptr: a switch
    const char* text;
    OptionKind kind;
};

// The order here is the order of the help text. An entry alone is not enough for a new option:
// parseOptions needs a branch for it too, or the argument passes the first check and is refused at
// the end of the chain.
constexpr OptionLine kOptions[] = {
    {"config", "ARQUIVO", "as configurações deste arquivo (nome = valor); a linha de comando prevalece",
     OptionKind::Setting},
    {"db", "ARQUIVO|URL", "banco: arquivo SQLite ou postgresql://usuario@maquina:porta/banco", OptionKind::Setting},
    {"db-password", "SENHA", "só no arquivo de --config: a senha do PostgreSQL (ou PGPASSWORD, ~/.pgpass)",
     OptionKind::Setting},
    {"db-group", "GRUPO", "arquivos SQLite 0640 para o grupo (0600 sem)", OptionKind::Setting},
    {"db-reconnect-ms", "N", "maior espera entre novas conexões ao banco (1000)", OptionKind::Setting},
    {"listen", "ENDERECO", "endereço em que escuta (127.0.0.1)", OptionKind::Setting},
    {"port", "N", "porta; 0 = uma livre, a primeira linha da saída diz qual (0)", OptionKind::Setting},
    {"workers", "N", "chamadas atendidas ao mesmo tempo (núcleos, ao menos 4)", OptionKind::Setting},
    {"token-ttl", "SEGUNDOS", "validade de uma sessão (28800)", OptionKind::Setting},
    {"late-days", "N", "dias após os quais a aprovação é extemporânea (5)", OptionKind::Setting},
    {"max-request-bytes", "N", "maior requisição aceita (268435456)", OptionKind::Setting},
    {"max-closings", "N", "GetReducZ recusa uma resposta maior (500000)", OptionKind::Setting},
    {"max-closings-per-call", "N", "fechamentos ou alterações por chamada de aprovação (100000)", OptionKind::Setting},
    {"max-calls-per-operator", "N", "chamadas de um operador ao mesmo tempo (metade dos workers)", OptionKind::Setting},
    {"reports", "PASTA", "os layouts instalados (reports/ ao lado do programa, ou ../reports)", OptionKind::Setting},
    {"query-timeout-ms", "N", "prazo de uma leitura de HostDb (30000)", OptionKind::Setting},
    {"query-max-rows", "N", "linhas que uma leitura de HostDb responde (100000)", OptionKind::Setting},
    {"signon-failures", "N", "falhas de entrada antes da espera (5)", OptionKind::Setting},
    {"signon-window", "SEGUNDOS", "janela em que as falhas contam (900)", OptionKind::Setting},
    {"signon-delay-ms", "N", "primeira espera, que dobra a cada falha (1000)", OptionKind::Setting},
    {"tls-cert", "ARQUIVO", "certificado (PEM) para HTTPS, com --tls-key", OptionKind::Setting},
    {"tls-key", "ARQUIVO", "chave (PEM, sem senha) do certificado", OptionKind::Setting},
    {"allow-plain-http", nullptr, "HTTP simples num endereço que outras máquinas alcançam (proxy com TLS)",
     OptionKind::Setting},
    {"trusted-proxy", "ENDERECO", "o proxy cujo campo de endereço do cliente é lido", OptionKind::Setting},
    {"client-address-header", "CAMPO", "o campo com o endereço do cliente (ex.: X-Forwarded-For)", OptionKind::Setting},
    {"head-timeout-ms", "N", "prazo do cabeçalho de uma requisição (10000)", OptionKind::Setting},
    {"idle-timeout-ms", "N", "conexão parada é fechada depois de (120000)", OptionKind::Setting},
    {"min-body-rate", "BYTES_POR_S", "menor ritmo de um corpo (102400)", OptionKind::Setting},
    {"max-connections", "N", "conexões abertas ao mesmo tempo (1024)", OptionKind::Setting},
    {"max-connections-per-address", "N", "conexões de um mesmo endereço (256)", OptionKind::Setting},
    {"handshake-timeout-ms", "N", "prazo de um handshake TLS (3000)", OptionKind::Setting},
    {"stop-grace-ms", "N", "prazo das chamadas em curso ao parar (30000)", OptionKind::Setting},
    {"answer-memory-bytes", "N", "respostas à espera na memória, todas juntas (268435456)", OptionKind::Setting},
    {"spool-dir", "PASTA", "as demais respostas grandes esperam aqui (TMPDIR ou /tmp)", OptionKind::Setting},
    {"request-budget-bytes", "N", "bytes de requisições à espera, todas juntas", OptionKind::Setting},
    {"metrics-token-file", "ARQUIVO", "/metrics de outras máquinas com este token", OptionKind::Setting},
    {"log-format", "text|journal", "journal: sem data própria, prioridade <N> por linha (systemd); text (padrão)",
     OptionKind::Setting},
    {"migrate-only", nullptr, "cria ou atualiza o esquema do banco e sai", OptionKind::Command},
    {"backup", "COPIA", "cópia consistente do banco SQLite em uso e sai", OptionKind::Command},
    {"import", "PASTA|ARQUIVO...", "fechamentos dos documentos NFC-e, CF-e SAT e ECF (pasta, zip, XML) e sai",
     OptionKind::Command},
    {"import-branches", "ARQUIVO.csv", "filiais e caixas de um CSV e sai", OptionKind::Command},
    {"export-lots", "ARQUIVO.csv", "grava os lotes contábeis do período, com --from e --to, e sai",
     OptionKind::Command},
    {"from", "AAAA-MM-DD", "primeiro dia do período de --export-lots", OptionKind::CommandPart},
    {"to", "AAAA-MM-DD", "último dia do período de --export-lots", OptionKind::CommandPart},
    {"create-reader-role", "NOME", "PostgreSQL: um papel que lê só o que as telas leem, e sai", OptionKind::Command},
    {"add-operator", "CODIGO", "inclui o operador, com --name e --password-file [--branch [--bound]]",
     OptionKind::Command},
    {"name", "\"NOME\"", "nome do operador incluído", OptionKind::CommandPart},
    {"branch", "FILIAL", "filial do operador incluído", OptionKind::CommandPart},
    {"bound", nullptr, "o operador vê e altera só a sua filial", OptionKind::CommandPart},
    {"set-password", "CODIGO", "nova senha do operador, com --password-file (encerra as sessões dele)",
     OptionKind::Command},
    {"password-file", "ARQUIVO|-", "a senha na primeira linha do arquivo, ou da entrada padrão",
     OptionKind::CommandPart},
    {"disable-operator", "CODIGO", "desativa o operador (encerra as sessões dele)", OptionKind::Command},
    {"enable-operator", "CODIGO", "ativa o operador", OptionKind::Command},
    {"list-operators", nullptr, "lista os operadores e sai", OptionKind::Command},
    {"audit-operator", "CODIGO", "lista a auditoria do que o operador fez e do que foi feito com ele, e sai",
     OptionKind::Command},
    {"audit-closing", "FILIAL:CAIXA:AAAA-MM-DD", "lista a auditoria de um fechamento e sai", OptionKind::Command},
    {"demo", "ARQUIVO|URL", "cria um banco de demonstração, com --demo-password-file, e sai", OptionKind::Command},
    {"demo-password-file", "ARQUIVO", "senha dos operadores de demonstração (primeira linha)", OptionKind::CommandPart},
    {"demo-documents", "PASTA", "grava um mês de documentos fiscais de exemplo e sai", OptionKind::Command},
    {"demo-receipts", "N", "NFC-e por caixa e dia de --demo-documents", OptionKind::CommandPart},
    {"version", nullptr, "mostra a versão e sai", OptionKind::Command},
    {"help", nullptr, "mostra este texto e sai", OptionKind::Command},
};

// An exact, case-sensitive match on the name without dashes; nullptr when there is none. A plain
// scan will do, as it runs once per option or settings line.
const OptionLine* findOption(QStringView name)
{
    for (const OptionLine& o : kOptions)
        if (name == QLatin1String(o.name))
            return &o;
    return nullptr;
}

QString usageLine(const OptionLine& o)
{
    QString left = QStringLiteral("  --") + QString::fromUtf8(o.name);
    if (o.value)
        left += QLatin1Char(' ') + QString::fromUtf8(o.value);
    constexpr int kColumn = 36;
    // The text starts at column 36 if at least two spaces fit before it. "  --port N" has 10
    // characters and gets 26 spaces; "  --audit-closing FILIAL:CAIXA:AAAA-MM-DD" has 41, so its
    // text follows after two spaces and runs out of the column.
    left += left.size() + 2 <= kColumn ? QString(kColumn - left.size(), QLatin1Char(' ')) : QStringLiteral("  ");
    return left + QString::fromUtf8(o.text) + QLatin1Char('\n');
}

}   // namespace

QString usage()
{
    QString out = QStringLiteral(
        "uso: appserver [--config ARQUIVO] --db ARQUIVO|URL [configurações]    serve o módulo\n"
        "     appserver [--config ARQUIVO] --db ARQUIVO|URL COMANDO [...]      uma administração, e sai\n");
    // Two sections for three kinds: a CommandPart is listed with the commands, in table order, so
    // it appears beside the command it belongs to.
    const std::pair<OptionKind, const char*> sections[] = {
        {OptionKind::Setting, "Configurações (também no arquivo de --config, sem \"--\"):\n"},
        {OptionKind::Command, "Comandos e o que os acompanha:\n"}};
    for (const auto& [kind, title] : sections) {
        out += QString::fromUtf8(title);
        for (const OptionLine& o : kOptions) {
            const bool inSection =
                kind == OptionKind::Setting ? o.kind == OptionKind::Setting : o.kind != OptionKind::Setting;
            if (inSection)
                out += usageLine(o);
        }
    }
    return out;
}

namespace {

// None doubles as "not an operator action", which is how parseOptions decides whether its branch
// for these options applies.
OperatorAdmin::Action operatorAction(const QString& option)
{
    using A = OperatorAdmin::Action;
    if (option == QLatin1String("--add-operator"))
        return A::Add;
    if (option == QLatin1String("--set-password"))
        return A::SetPassword;
    if (option == QLatin1String("--disable-operator"))
        return A::Disable;
    if (option == QLatin1String("--enable-operator"))
        return A::Enable;
    return A::None;
}

// The options that go with the operator action given (or with none).
bool operatorOptionsFit(const OperatorAdmin& a, QString* error)
{
    using A = OperatorAdmin::Action;
    // The caller may pass no error string, so the text is stored only if there is a place for it.
    // Returning false here lets each rule below be a single return.
    const auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    const bool adding = a.action == A::Add;
    // Null means the option was not given. An empty string that is not null still counts as given,
    // so it is refused here with other actions.
    if (!adding && (!a.name.isNull() || !a.branch.isNull() || a.bound))
        return fail(QStringLiteral("--name, --branch e --bound só servem com --add-operator."));
    // Exactly two actions take a password. For these the file is required, and for the rest, no
    // action included, it is refused, so a stray --password-file is not silently ignored.
    const bool needsPassword = adding || a.action == A::SetPassword;
    if (!needsPassword && !a.passwordFile.isNull())
        return fail(QStringLiteral("--password-file só serve com --add-operator ou --set-password."));
    if (needsPassword && a.passwordFile.isNull())
        return fail(QStringLiteral("Informe a senha com --password-file ARQUIVO ou --password-file - (entrada padrão)."));
    if (adding && a.name.isNull())
        return fail(QStringLiteral("--add-operator precisa do nome do operador (--name \"NOME\")."));
    // Reached with bound set only when adding, since the first rule refused it elsewhere. Without
    // a branch there would be nothing to bind the operator to.
    if (a.bound && a.branch.isNull())
        return fail(QStringLiteral("--bound precisa da filial do operador (--branch)."));
    return true;
}

// Appends the settings to args in the form the command line uses, without judging their values:
// ranges and formats are checked later by parseOptions. Unlike there, error is written without a
// null check, so the caller must pass a string. On a refusal args may already hold the lines
// before the bad one.
bool readConfigFile(const QString& path, QStringList& args, QString& dbPassword, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Não foi possível ler o arquivo de configuração %1: %2").arg(path, f.errorString());
        return false;
    }
    int lineNo = 0;
    while (!f.atEnd()) {
        ++lineNo;
        // Trimming also drops the line break, so files with either kind of line ending read the
        // same. Blank lines and comments are skipped but still counted, which keeps the line
        // number in a refusal right.
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const auto refuse = [&](const QString& why) {
            *error = QStringLiteral("%1, linha %2: %3").arg(path).arg(lineNo).arg(why);
            return false;
        };
        // The first equals sign splits the line, so a value may contain more of them: "db = a=b"
        // gives the key "db" and the value "a=b". Without one the whole line is the key, as a
        // switch is written.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString key = (eq < 0 ? line : line.left(eq)).trimmed();
        const OptionLine* option = findOption(key);
        // A file may hold settings, not commands, so a command has to be asked for on the command
        // line. "config" is a setting in the table but is refused here, so files cannot pull in
        // other files.
        if (!option || option->kind != OptionKind::Setting || key == QLatin1String("config"))
            return refuse(QStringLiteral("configuração desconhecida \"%1\" (use o nome de uma configuração de "
                                         "appserver --help, sem \"--\").")
                              .arg(key.left(60)));
        // The value runs to the end of the line as written: no quotes, escapes or $ of a shell.
        const QString value = eq < 0 ? QString() : line.mid(eq + 1).trimmed();
        // A switch is given by its name alone. "allow-plain-http = no" is refused rather than read
        // as a yes, and so is a bare "=" with nothing after it.
        if (!option->value) {
            if (eq >= 0)
                return refuse(QStringLiteral("%1 não leva valor: escreva só o nome na linha.").arg(key));
            args << QStringLiteral("--") + key;
            continue;
        }
        // Both "port" and "port =" end here, so the parser does not take the next setting's name
        // for the value.
        if (eq < 0 || value.isEmpty())
            return refuse(
                QStringLiteral("%1 precisa de um valor (%1 = %2).").arg(key, QString::fromUtf8(option->value)));
        // Kept out of args on purpose: parseOptions refuses --db-password as an argument. If the
        // file names it twice, the later line stays.
        if (key == QLatin1String("db-password")) {
            dbPassword = value;
            continue;
        }
        // Name and value go in as two items, so a value with spaces remains one argument.
        args << QStringLiteral("--") + key << value;
    }
    return true;
}

} // namespace

// Returns true when the options can be acted on, false with a text in error (which may be null)
// when not. Help, version and the demonstration commands return early, before the rules that the
// other uses must meet.
bool parseOptions(const QStringList& given, Options& o, QString* error)
{
    const auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    // A --config file's settings come first, so what the command line says wins over them.
    QStringList args {given.value(0)};
    QStringList commandLine;
    for (qsizetype i = 1; i < given.size(); ++i) {
        // The file is read in this first pass, wherever --config stands among the arguments, so
        // its position does not affect which setting wins.
        if (given[i] != QLatin1String("--config")) {
            commandLine << given[i];
            continue;
        }
        // A file name that is already set means a second --config, which is refused like one
        // without a file.
        if (i + 1 >= given.size() || !o.configFile.isEmpty())
            return fail(QStringLiteral("--config precisa de um arquivo de configuração (um só)."));
        o.configFile = given[++i];
        QString why;
        if (!readConfigFile(o.configFile, args, o.dbPassword, &why))
            return fail(why);
    }
    // A repeated setting runs its branch twice and the later value stays: port = 8000 in the file
    // and --port 9000 give 9000. A switch set in the file cannot be turned off this way, as its
    // branch can just set it.
    args << commandLine;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        // Returns at once, so what follows is not looked at and no database has to be named. A bad
        // argument before it is still refused first.
        if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            o.help = true;
            return true;
        }
        // --password is no option, but gets its own refusal (why it is not one).
        if (a != QLatin1String("--password")
            && (!a.startsWith(QLatin1String("--")) || !findOption(QStringView(a).mid(2))))
            return fail(QStringLiteral("Opção desconhecida: %1").arg(a));
        // Takes the next argument and moves i past it, so the loop does not read the value as an
        // option. It is taken whatever it looks like, even with leading dashes; false means the
        // arguments ended.
        const auto value = [&](QString& out) {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        // True only for a whole number within min and max, both included: for 1 to 256, "256"
        // passes while "257", "12x" and a missing value do not. out may be overwritten on a
        // failure too, so read it after a true result.
        const auto number = [&](qint64& out, qint64 min, qint64 max) {
            QString v;
            if (!value(v))
                return false;
            bool ok = false;
            out = v.toLongLong(&ok);
            return ok && out >= min && out <= max;
        };
        // A fresh n for each argument. The limits passed below for settings kept as int fit in an
        // int, so those casts lose nothing; larger settings are stored uncast.
        qint64 n = 0;
        if (a == QLatin1String("--db")) {
            if (!value(o.db))
                return fail(QStringLiteral("--db precisa de um arquivo ou endereço."));
        } else if (a == QLatin1String("--listen")) {
            if (!value(o.listen))
                return fail(QStringLiteral("--listen precisa de um endereço."));
        } else if (a == QLatin1String("--port")) {
            // Zero is a valid request here, for a free port chosen at start, so the lower limit is
            // 0 and not 1.
            if (!number(n, 0, 65535))
                return fail(QStringLiteral("--port precisa de um número de 0 a 65535."));
            o.port = int(n);
        } else if (a == QLatin1String("--workers")) {
            if (!number(n, 1, 256))
                return fail(QStringLiteral("--workers precisa de um número de 1 a 256."));
            o.workers = int(n);
        } else if (a == QLatin1String("--token-ttl")) {
            // 30 days of 24 hours make 2592000 seconds, the limit named in the text. Change the
            // two together.
            if (!number(n, 1, 30ll * 24 * 3600))
                return fail(QStringLiteral("--token-ttl precisa de segundos (1 a 2592000)."));
            o.config.tokenTtlSeconds = int(n);
        } else if (a == QLatin1String("--late-days")) {
            if (!number(n, 0, 3650))
                return fail(QStringLiteral("--late-days precisa de um número de dias (0 a 3650)."));
            o.config.lateDays = int(n);
        } else if (a == QLatin1String("--max-request-bytes")) {
            // The ll matters: 4 << 30 is 4294967296, beyond a 32-bit int. The value is stored
            // without a cast for the same reason.
            if (!number(n, 1024, 4ll << 30))
                return fail(QStringLiteral("--max-request-bytes precisa de um número de 1024 a 4294967296."));
            o.config.maxRequestBytes = n;
        } else if (a == QLatin1String("--db-group")) {
            // An empty name is refused like an absent one, so an empty dbGroup can go on meaning
            // that the option was not given.
            if (!value(o.dbGroup) || o.dbGroup.isEmpty())
                return fail(QStringLiteral("--db-group precisa do nome de um grupo."));
        } else if (a == QLatin1String("--db-reconnect-ms")) {
            if (!number(n, 50, 60000))
                return fail(QStringLiteral("--db-reconnect-ms precisa de milissegundos (50 a 60000)."));
            o.config.dbReconnectMaxMs = int(n);
        } else if (a == QLatin1String("--max-closings")) {
            if (!number(n, 1, 100000000))
                return fail(QStringLiteral("--max-closings precisa de um número de 1 a 100000000."));
            o.config.maxClosings = n;
        } else if (a == QLatin1String("--max-closings-per-call")) {
            if (!number(n, 1, 1000000))
                return fail(QStringLiteral("--max-closings-per-call precisa de um número de 1 a 1000000."));
            // Cast to int, unlike maxClosings above; the limit of 1000000 allows it.
            o.config.maxClosingsPerCall = int(n);
        } else if (a == QLatin1String("--max-calls-per-operator")) {
            if (!number(n, 1, 256))
                return fail(QStringLiteral("--max-calls-per-operator precisa de um número de 1 a 256."));
            o.config.maxCallsPerOperator = int(n);
        } else if (a == QLatin1String("--reports")) {
            if (!value(o.config.reportsDir) || o.config.reportsDir.isEmpty())
                return fail(QStringLiteral("--reports precisa da pasta dos layouts de relatório."));
        } else if (a == QLatin1String("--query-timeout-ms")) {
            if (!number(n, 100, 3600000))
                return fail(QStringLiteral("--query-timeout-ms precisa de milissegundos (100 a 3600000)."));
            o.config.hostQueryTimeoutMs = int(n);
        } else if (a == QLatin1String("--query-max-rows")) {
            if (!number(n, 1, 100000000))
                return fail(QStringLiteral("--query-max-rows precisa de um número de 1 a 100000000."));
            o.config.hostQueryMaxRows = int(n);
        } else if (a == QLatin1String("--create-reader-role")) {
            if (!value(o.readerRole) || o.readerRole.isEmpty())
                return fail(QStringLiteral("--create-reader-role precisa do nome do papel."));
        } else if (a == QLatin1String("--signon-failures")) {
            if (!number(n, 1, 1000))
                return fail(QStringLiteral("--signon-failures precisa de um número de 1 a 1000."));
            o.config.signOn.failures = int(n);
        } else if (a == QLatin1String("--signon-window")) {
            // Seven days are 604800 seconds, the figure in the text.
            if (!number(n, 1, 7 * 24 * 3600))
                return fail(QStringLiteral("--signon-window precisa de segundos (1 a 604800)."));
            o.config.signOn.windowSeconds = int(n);
        } else if (a == QLatin1String("--signon-delay-ms")) {
            // Zero is allowed, unlike for the other sign-on limits.
            if (!number(n, 0, 3600000))
                return fail(QStringLiteral("--signon-delay-ms precisa de milissegundos (0 a 3600000)."));
            o.config.signOn.delayMs = int(n);
        } else if (a == QLatin1String("--tls-cert")) {
            // Whether a key came with the certificate is checked after the loop, as the two may
            // stand in either order.
            if (!value(o.tls.certificate))
                return fail(QStringLiteral("--tls-cert precisa do arquivo do certificado (PEM)."));
        } else if (a == QLatin1String("--tls-key")) {
            if (!value(o.tls.key))
                return fail(QStringLiteral("--tls-key precisa do arquivo da chave (PEM)."));
        } else if (a == QLatin1String("--allow-plain-http")) {
            o.allowPlainHttp = true;
        } else if (a == QLatin1String("--head-timeout-ms")) {
            if (!number(n, 100, 600000))
                return fail(QStringLiteral("--head-timeout-ms precisa de um número de 100 a 600000."));
            o.http.headTimeoutMs = int(n);
        } else if (a == QLatin1String("--idle-timeout-ms")) {
            if (!number(n, 100, 3600000))
                return fail(QStringLiteral("--idle-timeout-ms precisa de um número de 100 a 3600000."));
            o.http.idleTimeoutMs = int(n);
        } else if (a == QLatin1String("--min-body-rate")) {
            if (!number(n, 1, 1ll << 30))
                return fail(QStringLiteral("--min-body-rate precisa de bytes por segundo (1 a 1073741824)."));
            o.http.minBodyBytesPerSecond = n;
        } else if (a == QLatin1String("--max-connections")) {
            if (!number(n, 1, 100000))
                return fail(QStringLiteral("--max-connections precisa de um número de 1 a 100000."));
            o.http.maxConnections = int(n);
        } else if (a == QLatin1String("--stop-grace-ms")) {
            // Zero is accepted, so calls under way can be given no time at all when stopping.
            if (!number(n, 0, 3600000))
                return fail(QStringLiteral("--stop-grace-ms precisa de um número de 0 a 3600000."));
            o.http.stopGraceMs = int(n);
        } else if (a == QLatin1String("--handshake-timeout-ms")) {
            if (!number(n, 100, 600000))
                return fail(QStringLiteral("--handshake-timeout-ms precisa de um número de 100 a 600000."));
            o.http.handshakeTimeoutMs = int(n);
        } else if (a == QLatin1String("--max-connections-per-address")) {
            if (!number(n, 1, 100000))
                return fail(QStringLiteral("--max-connections-per-address precisa de um número de 1 a 100000."));
            o.http.maxConnectionsPerAddress = int(n);
        } else if (a == QLatin1String("--answer-memory-bytes")) {
            // From 1 << 20 (1048576, one MiB) to 1ll << 40 (1099511627776, one TiB). The upper
            // limit needs the 64-bit literal, and the setting is stored uncast.
            if (!number(n, 1 << 20, 1ll << 40))
                return fail(QStringLiteral("--answer-memory-bytes precisa de um número de 1048576 a 1099511627776."));
            o.http.answerMemoryBytes = n;
        } else if (a == QLatin1String("--request-budget-bytes")) {
            // This range stands alone; how the budget relates to the largest request is checked
            // after the loop, when both values are final.
            if (!number(n, 1 << 20, 1ll << 40))
                return fail(QStringLiteral("--request-budget-bytes precisa de um número de 1048576 a 1099511627776."));
            o.http.requestBudgetBytes = n;
        } else if (a == QLatin1String("--spool-dir")) {
            if (!value(o.http.spoolDir) || o.http.spoolDir.isEmpty())
                return fail(QStringLiteral("--spool-dir precisa de uma pasta."));
        } else if (a == QLatin1String("--metrics-token-file")) {
            if (!value(o.metricsTokenFile) || o.metricsTokenFile.isEmpty())
                return fail(QStringLiteral("--metrics-token-file precisa de um arquivo."));
        } else if (a == QLatin1String("--trusted-proxy")) {
            QString v;
            // Only a literal IP address parses; a host name is not looked up and gives a null
            // address, as does an absent value.
            const QHostAddress proxy(value(v) ? v : QString());
            if (proxy.isNull())
                return fail(QStringLiteral("--trusted-proxy precisa do endereço IP do proxy."));
            bool v4 = false;
            // An IPv4 address written in its IPv6-mapped form also converts, so both spellings of
            // the same proxy are stored as the same dotted text. Other IPv6 addresses keep the
            // text Qt gives them.
            const quint32 ip = proxy.toIPv4Address(&v4);
            o.http.trustedProxy = v4 ? QHostAddress(ip).toString() : proxy.toString();
        } else if (a == QLatin1String("--client-address-header")) {
            // A colon or space cannot be part of a header field's name; refusing them catches a
            // whole header line pasted in place of its name.
            if (!value(o.http.clientAddressHeader) || o.http.clientAddressHeader.isEmpty()
                || o.http.clientAddressHeader.contains(QLatin1Char(':')) || o.http.clientAddressHeader.contains(QLatin1Char(' ')))
                return fail(QStringLiteral("--client-address-header precisa do nome de um campo (ex.: X-Forwarded-For)."));
        } else if (a == QLatin1String("--backup")) {
            if (!value(o.backup) || o.backup.isEmpty())
                return fail(QStringLiteral("--backup precisa do arquivo da cópia."));
        } else if (a == QLatin1String("--import")) {
            // Takes arguments up to the next one that starts with two dashes: "--import a.zip
            // b.xml --workers 8" gives two paths and leaves --workers to the loop. Given twice,
            // the paths add up. A path that itself starts with two dashes needs "./" before it.
            while (i + 1 < args.size() && !args[i + 1].startsWith(QLatin1String("--")))
                o.importPaths << args[++i];
            if (o.importPaths.isEmpty())
                return fail(QStringLiteral("--import precisa de uma pasta, um zip ou arquivos XML."));
        } else if (a == QLatin1String("--migrate-only")) {
            o.migrateOnly = true;
        } else if (a == QLatin1String("--demo")) {
            if (!value(o.demo))
                return fail(QStringLiteral("--demo precisa de um arquivo ou endereço."));
        } else if (a == QLatin1String("--demo-password-file")) {
            if (!value(o.demoPasswordFile))
                return fail(QStringLiteral("--demo-password-file precisa de um arquivo."));
        } else if (const auto action = operatorAction(a); action != OperatorAdmin::Action::None) {
            // A second action is refused even if it repeats the first, because there is room for
            // one code: "--disable-operator 1 --enable-operator 2" would otherwise lose the first
            // operator.
            if (o.admin.action != OperatorAdmin::Action::None)
                return fail(QStringLiteral("Informe uma só ação sobre operadores por vez."));
            o.admin.action = action;
            if (!value(o.admin.code))
                return fail(QStringLiteral("%1 precisa do código do operador.").arg(a));
        } else if (a == QLatin1String("--name")) {
            if (!value(o.admin.name))
                return fail(QStringLiteral("--name precisa do nome do operador."));
        } else if (a == QLatin1String("--branch")) {
            if (!value(o.admin.branch) || o.admin.branch.isEmpty())
                return fail(QStringLiteral("--branch precisa do código da filial."));
        } else if (a == QLatin1String("--bound")) {
            o.admin.bound = true;
        } else if (a == QLatin1String("--password-file")) {
            // A single "-" passes as an ordinary value here; it is left to the reader of the
            // password to treat it as standard input.
            if (!value(o.admin.passwordFile) || o.admin.passwordFile.isEmpty())
                return fail(QStringLiteral("--password-file precisa de um arquivo (ou - para a entrada padrão)."));
        } else if (a == QLatin1String("--password")) {
            // Has its own branch because the table has no such option; the check at the top of the
            // loop lets it through just to give this reason.
            return fail(QStringLiteral("A senha não é aceita na linha de comando (ficaria visível na lista de processos): "
                                       "use --password-file ARQUIVO ou --password-file - (entrada padrão)."));
        } else if (a == QLatin1String("--import-branches")) {
            if (!value(o.masterData.importBranches) || o.masterData.importBranches.isEmpty())
                return fail(QStringLiteral("--import-branches precisa do arquivo CSV de filiais e caixas."));
        } else if (a == QLatin1String("--export-lots")) {
            if (!value(o.masterData.exportLots) || o.masterData.exportLots.isEmpty())
                return fail(QStringLiteral("--export-lots precisa do arquivo CSV a gravar."));
        } else if (a == QLatin1String("--from") || a == QLatin1String("--to")) {
            QString v;
            // An absent value, another format and a day that does not exist, such as 2026-02-30,
            // all end as an invalid date and share one refusal.
            const QDate d = value(v) ? QDate::fromString(v, QStringLiteral("yyyy-MM-dd")) : QDate();
            if (!d.isValid())
                return fail(QStringLiteral("%1 precisa de uma data AAAA-MM-DD.").arg(a));
            (a == QLatin1String("--from") ? o.masterData.from : o.masterData.to) = d;
        } else if (a == QLatin1String("--demo-documents")) {
            if (!value(o.masterData.demoDocuments) || o.masterData.demoDocuments.isEmpty())
                return fail(QStringLiteral("--demo-documents precisa da pasta onde gravar os documentos."));
        } else if (a == QLatin1String("--demo-receipts")) {
            if (!number(n, 1, 100000))
                return fail(QStringLiteral("--demo-receipts precisa de um número de 1 a 100000."));
            o.masterData.demoReceipts = int(n);
        } else if (a == QLatin1String("--log-format")) {
            QString v;
            if (!value(v) || (v != QLatin1String("text") && v != QLatin1String("journal")))
                return fail(QStringLiteral("--log-format precisa de text ou journal."));
            // The value is one of the two by now, so "text" gives false. It also undoes a
            // "journal" from the settings file.
            o.journalLog = v == QLatin1String("journal");
        } else if (a == QLatin1String("--version")) {
            // Like help, it ends the parsing here and needs no database.
            o.version = true;
            return true;
        } else if (a == QLatin1String("--db-password")) {
            // The name is in the table so that a settings file may use it. readConfigFile keeps
            // that one out of args, so an argument reaching this branch was typed on the command
            // line.
            return fail(QStringLiteral("A senha do banco não é aceita na linha de comando (ficaria visível na lista de "
                                       "processos): use db-password no arquivo de --config, PGPASSWORD ou ~/.pgpass."));
        } else if (a == QLatin1String("--list-operators")) {
            // Listings are not counted as operator actions are: with several given, the kind of
            // the last one stands.
            o.listing.kind = Listing::Kind::Operators;
        } else if (a == QLatin1String("--audit-operator")) {
            o.listing.kind = Listing::Kind::OperatorAudit;
            if (!value(o.listing.code) || o.listing.code.isEmpty())
                return fail(QStringLiteral("--audit-operator precisa do código do operador."));
        } else if (a == QLatin1String("--audit-closing")) {
            QString v;
            const QStringList parts = value(v) ? v.split(QLatin1Char(':')) : QStringList();
            // The size is checked before parts[2] is read. With fewer or more than three parts the
            // day stays invalid, and the next test stops on that before it touches parts[0] or
            // parts[1]; keep its conditions in this order.
            const QDate day = parts.size() == 3 ? QDate::fromString(parts[2], QStringLiteral("yyyy-MM-dd")) : QDate();
            if (!day.isValid() || parts[0].isEmpty() || parts[1].isEmpty())
                return fail(
                    QStringLiteral("--audit-closing precisa de FILIAL:CAIXA:AAAA-MM-DD (ex.: 0001:001:2026-12-18)."));
            // Set after the parts have passed, so a refused argument leaves the listing as it was.
            // "0001:001:2026-12-18" gives branch 0001, register 001 and that day, with the leading
            // zeros kept because the codes stay text.
            o.listing.kind = Listing::Kind::ClosingAudit;
            o.listing.branch = parts[0];
            o.listing.register_ = parts[1];
            o.listing.day = day;
        } else {
            // The end of the chain, for a name that the table knows and no branch handles.
            return fail(QStringLiteral("Opção desconhecida: %1").arg(a));
        }
    }
    // A demonstration names its own database in --demo, so it returns before --db is asked for.
    // The rules further down are not applied to it.
    if (!o.demo.isEmpty()) {
        if (o.demoPasswordFile.isEmpty())
            return fail(QStringLiteral("--demo precisa de --demo-password-file com a senha dos operadores."));
        return true;
    }
    const MasterDataJob& job = o.masterData;
    // The parser accepts no count below 1, so a number above zero tells that the option was given.
    if (job.demoReceipts > 0 && job.demoDocuments.isEmpty())
        return fail(QStringLiteral("--demo-receipts só serve com --demo-documents."));
    // Writing sample documents needs no database either, so this return also has to stay above the
    // --db check.
    if (!job.demoDocuments.isEmpty())
        return true;
    // One date is enough to trigger this, so a period without an export is refused rather than
    // ignored.
    if ((job.from.isValid() || job.to.isValid()) && job.exportLots.isEmpty())
        return fail(QStringLiteral("--from e --to só servem com --export-lots."));
    if (!job.exportLots.isEmpty()) {
        if (!job.from.isValid() || !job.to.isValid())
            return fail(QStringLiteral("--export-lots precisa do período: --from AAAA-MM-DD --to AAAA-MM-DD."));
        // Equal dates pass: a period of one day is written with the same date twice.
        if (job.from > job.to)
            return fail(QStringLiteral("--from deve ser no máximo a data de --to."));
    }
    if (o.db.isEmpty())
        return fail(QStringLiteral("Informe o banco de dados com --db."));
    // Fills error itself and copes with a null one, so its result is passed on without another
    // text.
    if (!operatorOptionsFit(o.admin, error))
        return false;
    if (o.listing.kind != Listing::Kind::None && o.admin.action != OperatorAdmin::Action::None)
        return fail(QStringLiteral("Uma listagem e uma alteração de operador não vão juntas: uma por vez."));
    // Differing isEmpty results mean that exactly one of the two was given; both or neither pass.
    if (o.http.trustedProxy.isEmpty() != o.http.clientAddressHeader.isEmpty())
        return fail(QStringLiteral("--trusted-proxy e --client-address-header vão juntos: o campo só é lido nas "
                                   "conexões do proxy."));
    // The same one-without-the-other test. Neither means no TLS here, and an empty file name
    // counts as not given.
    if (o.tls.certificate.isEmpty() != o.tls.key.isEmpty())
        return fail(QStringLiteral("--tls-cert e --tls-key vão juntos: informe o certificado e a chave."));
    // Zero means no budget was set, and the rule is skipped. Otherwise two of the largest requests
    // must fit: with --max-request-bytes 1048576 the budget has to be at least 2097152. It stands
    // after the loop because either option may come later or from the settings file.
    if (o.http.requestBudgetBytes > 0 && o.http.requestBudgetBytes < 2 * o.config.maxRequestBytes)
        return fail(QStringLiteral("--request-budget-bytes precisa de ao menos o dobro de --max-request-bytes (%1).")
                        .arg(2 * o.config.maxRequestBytes));
    // The option accepts 1 or more, so zero means it was not given. A machine with 2 cores gets 4
    // workers, one with 16 gets 16. The early returns above skip this, so help, version and the
    // demonstration commands leave the number as it was.
    if (o.workers == 0)
        o.workers = std::max(4, QThread::idealThreadCount());
    return true;
}

} // namespace zel::server
