#pragma once
// The appserver command line.

#include "core/HttpLimits.h"
#include "service/ServiceContext.h"

#include <QDate>
#include <QString>
#include <QStringList>

namespace zel::server {

// --add-operator, --set-password, --disable-operator, --enable-operator: one change, then exit.
struct OperatorAdmin {
    enum class Action { None, Add, SetPassword, Disable, Enable };
    Action action = Action::None;
    QString code;
    QString name;           // --name (add)
    QString branch;         // --branch (add)
    bool bound = false;     // --bound (add): sees and changes only that branch
    QString passwordFile;   // --password-file FILE, "-" for standard input
};

// --import-branches, --export-lots, --demo-documents: one job, then exit.
struct MasterDataJob {
    QString importBranches;   // --import-branches FILE
    QString exportLots;   // --export-lots FILE.csv, with --from and --to
    QDate from;   // --from YYYY-MM-DD (closing days, inclusive)
    QDate to;   // --to YYYY-MM-DD
    QString demoDocuments;    // --demo-documents DIR
    int demoReceipts = 0;     // --demo-receipts N: NFC-e per register and day (0: the default)
};

// --list-operators, --audit-operator, --audit-closing: a table on standard output, then exit.
struct Listing {
    enum class Kind { None, Operators, OperatorAudit, ClosingAudit };
    Kind kind = Kind::None;
    QString code;   // --audit-operator
    QString branch, register_;   // --audit-closing FILIAL:CAIXA:DAY
    QDate day;
};

struct Options {
    bool help = false;   // --help: the usage on standard output
    bool version = false;   // --version
    QString configFile;   // --config FILE
    QString dbPassword;   // db-password, from the --config file only
    Listing listing;
    bool journalLog = false;   // --log-format journal
    QString db;                    // --db PATH | postgresql://...
    QString dbGroup;               // --db-group: the SQLite files 0640 for this group
    QString listen = QStringLiteral("127.0.0.1");
    int port = 0;                  // 0: a free port
    int workers = 0;               // 0: one per core, at least 4
    bool migrateOnly = false;
    QString backup;                // --backup FILE: copy the SQLite database there, exit
    QString readerRole;   // --create-reader-role NAME: a PostgreSQL login that reads what the screens read, exit
    QString demo;                  // --demo PATH: create a demo database there
    QString demoPasswordFile;
    OperatorAdmin admin;
    MasterDataJob masterData;
    QStringList importPaths;   // --import DIR|FILE.zip|FILE.xml...: closings from fiscal documents, exit
    TlsFiles tls;                  // --tls-cert, --tls-key
    bool allowPlainHttp = false;   // --allow-plain-http: plain HTTP on an address other machines reach
    QString metricsTokenFile;      // --metrics-token-file: /metrics for other machines with this token
    HttpLimits http;
    Config config;
};

// Parses argv, a --config file's settings before the command line's; on a bad command line
// returns false with the message (Portuguese) in error. --help and --version return true at once.
bool parseOptions(const QStringList& args, Options& out, QString* error);
QString usage();

} // namespace zel::server
