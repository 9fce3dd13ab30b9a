#include "core/Options.h"

#include <QHostAddress>
#include <QThread>

namespace zel::server {

QString usage()
{
    return QStringLiteral(
        "uso:\n"
        "  appserver --db ARQUIVO|postgresql://usuario@maquina:porta/banco\n"
        "            [--listen 127.0.0.1] [--port N] [--workers N] [--token-ttl SEGUNDOS]\n"
        "            [--late-days N] [--max-request-bytes N]\n"
        "            [--db-group GRUPO] [--db-reconnect-ms N] [--max-closings N]\n"
        "            [--max-closings-per-call N]\n"
        "            [--max-calls-per-operator N]\n"
        "            [--reports PASTA] [--query-timeout-ms N] [--query-max-rows N]\n"
        "            [--signon-failures N] [--signon-window SEGUNDOS] [--signon-delay-ms N]\n"
        "            [--tls-cert ARQUIVO --tls-key ARQUIVO] [--allow-plain-http]\n"
        "            [--head-timeout-ms N] [--idle-timeout-ms N] [--min-body-rate BYTES_POR_S]\n"
        "            [--max-connections N] [--stop-grace-ms N]\n"
        "            [--handshake-timeout-ms N]          # um handshake TLS termina nisto (3000)\n"
        "            [--max-connections-per-address N]   # conexões de um mesmo endereço (256)\n"
        "            [--answer-memory-bytes N]           # respostas à espera na memória (268435456)\n"
        "            [--spool-dir PASTA]                 # as demais respostas grandes esperam aqui\n"
        "            [--request-budget-bytes N]          # requisições à espera, todas juntas\n"
        "            [--metrics-token-file ARQUIVO]      # /metrics de outras máquinas com este token\n"
        "            [--trusted-proxy ENDERECO --client-address-header CAMPO]\n"
        "  appserver --db ARQUIVO|URL --migrate-only\n"
        "  appserver --db ARQUIVO --backup COPIA\n"
        "  appserver --db ARQUIVO|URL --import PASTA|ARQUIVO.zip|ARQUIVO.xml...\n"
        "  appserver --db postgresql://... --create-reader-role NOME\n"
        "  appserver --demo ARQUIVO|URL --demo-password-file ARQUIVO\n"
        "  appserver --db ARQUIVO|URL --add-operator CODIGO --name \"NOME\" [--branch FILIAL [--bound]]\n"
        "            --password-file ARQUIVO|-\n"
        "  appserver --db ARQUIVO|URL --set-password CODIGO --password-file ARQUIVO|-\n"
        "  appserver --db ARQUIVO|URL --disable-operator CODIGO | --enable-operator CODIGO\n"
        "  appserver --db ARQUIVO|URL --import-branches ARQUIVO.csv\n"
        "  appserver --db ARQUIVO|URL --export-lots ARQUIVO.csv --from AAAA-MM-DD --to AAAA-MM-DD\n"
        "  appserver --demo-documents PASTA [--demo-receipts N]\n");
}

namespace {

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
    const auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    const bool adding = a.action == A::Add;
    if (!adding && (!a.name.isNull() || !a.branch.isNull() || a.bound))
        return fail(QStringLiteral("--name, --branch e --bound só servem com --add-operator."));
    const bool needsPassword = adding || a.action == A::SetPassword;
    if (!needsPassword && !a.passwordFile.isNull())
        return fail(QStringLiteral("--password-file só serve com --add-operator ou --set-password."));
    if (needsPassword && a.passwordFile.isNull())
        return fail(QStringLiteral("Informe a senha com --password-file ARQUIVO ou --password-file - (entrada padrão)."));
    if (adding && a.name.isNull())
        return fail(QStringLiteral("--add-operator precisa do nome do operador (--name \"NOME\")."));
    if (a.bound && a.branch.isNull())
        return fail(QStringLiteral("--bound precisa da filial do operador (--branch)."));
    return true;
}

} // namespace

bool parseOptions(const QStringList& args, Options& o, QString* error)
{
    const auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const auto value = [&](QString& out) {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        const auto number = [&](qint64& out, qint64 min, qint64 max) {
            QString v;
            if (!value(v))
                return false;
            bool ok = false;
            out = v.toLongLong(&ok);
            return ok && out >= min && out <= max;
        };
        qint64 n = 0;
        if (a == QLatin1String("--db")) {
            if (!value(o.db))
                return fail(QStringLiteral("--db precisa de um arquivo ou endereço."));
        } else if (a == QLatin1String("--listen")) {
            if (!value(o.listen))
                return fail(QStringLiteral("--listen precisa de um endereço."));
        } else if (a == QLatin1String("--port")) {
            if (!number(n, 0, 65535))
                return fail(QStringLiteral("--port precisa de um número de 0 a 65535."));
            o.port = int(n);
        } else if (a == QLatin1String("--workers")) {
            if (!number(n, 1, 256))
                return fail(QStringLiteral("--workers precisa de um número de 1 a 256."));
            o.workers = int(n);
        } else if (a == QLatin1String("--token-ttl")) {
            if (!number(n, 1, 30ll * 24 * 3600))
                return fail(QStringLiteral("--token-ttl precisa de segundos (1 a 2592000)."));
            o.config.tokenTtlSeconds = int(n);
        } else if (a == QLatin1String("--late-days")) {
            if (!number(n, 0, 3650))
                return fail(QStringLiteral("--late-days precisa de um número de dias (0 a 3650)."));
            o.config.lateDays = int(n);
        } else if (a == QLatin1String("--max-request-bytes")) {
            if (!number(n, 1024, 4ll << 30))
                return fail(QStringLiteral("--max-request-bytes precisa de um número de 1024 a 4294967296."));
            o.config.maxRequestBytes = n;
        } else if (a == QLatin1String("--db-group")) {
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
            if (!number(n, 1, 7 * 24 * 3600))
                return fail(QStringLiteral("--signon-window precisa de segundos (1 a 604800)."));
            o.config.signOn.windowSeconds = int(n);
        } else if (a == QLatin1String("--signon-delay-ms")) {
            if (!number(n, 0, 3600000))
                return fail(QStringLiteral("--signon-delay-ms precisa de milissegundos (0 a 3600000)."));
            o.config.signOn.delayMs = int(n);
        } else if (a == QLatin1String("--tls-cert")) {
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
            if (!number(n, 1 << 20, 1ll << 40))
                return fail(QStringLiteral("--answer-memory-bytes precisa de um número de 1048576 a 1099511627776."));
            o.http.answerMemoryBytes = n;
        } else if (a == QLatin1String("--request-budget-bytes")) {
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
            const QHostAddress proxy(value(v) ? v : QString());
            if (proxy.isNull())
                return fail(QStringLiteral("--trusted-proxy precisa do endereço IP do proxy."));
            bool v4 = false;
            const quint32 ip = proxy.toIPv4Address(&v4);
            o.http.trustedProxy = v4 ? QHostAddress(ip).toString() : proxy.toString();
        } else if (a == QLatin1String("--client-address-header")) {
            if (!value(o.http.clientAddressHeader) || o.http.clientAddressHeader.isEmpty()
                || o.http.clientAddressHeader.contains(QLatin1Char(':')) || o.http.clientAddressHeader.contains(QLatin1Char(' ')))
                return fail(QStringLiteral("--client-address-header precisa do nome de um campo (ex.: X-Forwarded-For)."));
        } else if (a == QLatin1String("--backup")) {
            if (!value(o.backup) || o.backup.isEmpty())
                return fail(QStringLiteral("--backup precisa do arquivo da cópia."));
        } else if (a == QLatin1String("--import")) {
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
            if (!value(o.admin.passwordFile) || o.admin.passwordFile.isEmpty())
                return fail(QStringLiteral("--password-file precisa de um arquivo (ou - para a entrada padrão)."));
        } else if (a == QLatin1String("--password")) {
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
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            return fail(QString());
        } else {
            return fail(QStringLiteral("Opção desconhecida: %1").arg(a));
        }
    }
    if (!o.demo.isEmpty()) {
        if (o.demoPasswordFile.isEmpty())
            return fail(QStringLiteral("--demo precisa de --demo-password-file com a senha dos operadores."));
        return true;
    }
    const MasterDataJob& job = o.masterData;
    if (job.demoReceipts > 0 && job.demoDocuments.isEmpty())
        return fail(QStringLiteral("--demo-receipts só serve com --demo-documents."));
    if (!job.demoDocuments.isEmpty())
        return true;
    if ((job.from.isValid() || job.to.isValid()) && job.exportLots.isEmpty())
        return fail(QStringLiteral("--from e --to só servem com --export-lots."));
    if (!job.exportLots.isEmpty()) {
        if (!job.from.isValid() || !job.to.isValid())
            return fail(QStringLiteral("--export-lots precisa do período: --from AAAA-MM-DD --to AAAA-MM-DD."));
        if (job.from > job.to)
            return fail(QStringLiteral("--from deve ser no máximo a data de --to."));
    }
    if (o.db.isEmpty())
        return fail(QStringLiteral("Informe o banco de dados com --db."));
    if (!operatorOptionsFit(o.admin, error))
        return false;
    if (o.http.trustedProxy.isEmpty() != o.http.clientAddressHeader.isEmpty())
        return fail(QStringLiteral("--trusted-proxy e --client-address-header vão juntos: o campo só é lido nas "
                                   "conexões do proxy."));
    if (o.tls.certificate.isEmpty() != o.tls.key.isEmpty())
        return fail(QStringLiteral("--tls-cert e --tls-key vão juntos: informe o certificado e a chave."));
    if (o.http.requestBudgetBytes > 0 && o.http.requestBudgetBytes < 2 * o.config.maxRequestBytes)
        return fail(QStringLiteral("--request-budget-bytes precisa de ao menos o dobro de --max-request-bytes (%1).")
                        .arg(2 * o.config.maxRequestBytes));
    if (o.workers == 0)
        o.workers = std::max(4, QThread::idealThreadCount());
    return true;
}

} // namespace zel::server
