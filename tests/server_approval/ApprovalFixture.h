#pragma once
// What the approval tests and the benchmark share: seeding closings straight into the
// server's SQLite file, the client's packets built from the stored rows (as GetReducZ
// would hand them out), and a JSON-RPC client for the service object.

#include "dataset/Table.h"

#include <QDate>
#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

// Readable QString values in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace zrpc { class Client; }

namespace approvaltest {

struct Tax { QString cd, sg; double aliq, base, imposto; };
struct Pay { QString tipo; double valor; };

// One closing as seeded; clean() gives one every rule accepts.
struct Closing {
    QString filial = "0001", caixa = "001", ecf = "000001";
    QDate day;
    QString status = "P", origem = "IMP", liberado = "S", operLib = "OP1";
    QString counter;                          // NRREDREDZ
    double gt = 0, bruta = 1000.0, canc = 10.0, desc = 5.0, acr = 2.0, liq = 987.0;
    double st = 100.0, isento = 50.0, nincid = 37.0;
    QString aprovadoEm;                       // DTFECHCUPOM text for approved closings
    std::vector<Tax> taxes{{"01", "ICMS", 18.0, 600.0, 108.0}, {"02", "ICMS", 7.0, 200.0, 14.0}};
    std::vector<Pay> pays{{"001", 500.0}, {"002", 487.0}};
};

// A clean closing of a printer whose previous closing ended with grand total gtBefore and
// counter counter - 1.
Closing clean(const QString& filial, const QString& caixa, const QString& ecf, const QDate& day,
              int counter, double gtBefore);

// A chain of n clean consecutive closings of one printer from firstDay; returns them.
std::vector<Closing> chain(const QString& filial, const QString& caixa, const QString& ecf,
                           const QDate& firstDay, int n, int firstCounter = 100, double gtBefore = 50000.0);

QString sqlDay(const QDate& d);   // the stored form of DTREDUCAOZ

// Direct access to the server's SQLite file (seeding before start, checking after calls).
class Db {
public:
    explicit Db(const QString& sqlitePath);
    // PostgreSQL: the URL "postgresql://user@host:port/db" and its password.
    Db(const QString& postgresUrl, const QString& password);
    ~Db();
    void exec(const QString& sql, const QVariantList& binds = {});
    QVariant scalar(const QString& sql, const QVariantList& binds = {});
    void begin();
    void commit();

    void branch(const QString& code, const QString& name);
    void registerOf(const QString& filial, const QString& caixa, const QString& name);
    void insert(const Closing& z);
    void insert(const std::vector<Closing>& zs);
    void pendingSale(const Closing& z, const QString& nr);
    qint64 lot(const Closing& z, bool released);   // also links it to the closing
    void document(const Closing& z, const QString& nr, const QString& blocker);

    QString status(const Closing& z);
    QVariant field(const Closing& z, const QString& column);
    int count(const QString& table, const Closing& z);

    // Client rows in the closings layout, as loaded by the client: every stored closing
    // (ordered by key), STMARCADO "N".
    std::vector<QHash<QString, QVariant>> clientRows(const QString& where = {}, const QVariantList& binds = {});

    bool postgres() const { return postgres_; }

private:
    void open();
    QString name_;
    QSqlDatabase db_;
    bool postgres_ = false;
};

using Row = QHash<QString, QVariant>;

// Marks "S" the rows of the given closings (by key).
void mark(std::vector<Row>& rows, const std::vector<Closing>& which);
Row* find(std::vector<Row>& rows, const Closing& z);

// The working copy's packet (cdsReducaoZAux layout) of the rows.
QByteArray packet(const std::vector<Row>& rows);
// A change packet of the closings layout: each pair is (before, after).
QByteArray changePacket(const std::vector<std::pair<Row, Row>>& changes, const char* kind = "modified");

// The answer of a service call: ok with its payload, or the error message.
struct Answer {
    bool ok = false;
    QByteArray data;
    QString message;
};
Answer parseAnswer(const QByteArray& answer);

// Rows of a packet as field name -> value.
std::vector<Row> rowsOf(const QByteArray& packetJson);

// The three elements of a PreValidAprov payload.
struct PreValid {
    std::vector<Row> items, findings;
    QString list;
};
PreValid parsePreValid(const QByteArray& payload);

// Runs both calls at once, each on its own thread (with its own connection).
void together(const std::function<void()>& a, const std::function<void()>& b);

// A client of ZEL97100.rdmAprvReducZ signed on with a token.
class Service {
public:
    Service(const QString& host, quint16 port, const QString& token);
    ~Service();
    Answer call(const QString& method, const std::vector<QByteArray>& variants, const std::vector<QString>& texts = {});
    Answer preValid(const QByteArray& packet);
    Answer approve(const QByteArray& packet, const QString& op);
    Answer cancel(const QByteArray& packet, const QString& op);
    Answer release(const QByteArray& changes);

private:
    std::unique_ptr<zrpc::Client> client_;
};

} // namespace approvaltest
