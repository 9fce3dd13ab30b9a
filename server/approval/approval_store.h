#pragma once
// Database side of the approval methods: every SQL statement they run, prepared once per
// call and reused for each closing (an approval of thousands of closings runs the same
// few statements thousands of times).

#include "approval_decisions.h"
#include "approval_rules.h"
#include "service/ServiceContext.h"
#include "service/SqlStatement.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariant>

#include <memory>
#include <unordered_map>
#include <optional>

namespace zel::server::approval {

struct ClosingKey {
    QString filial, caixa;
    QDate data;
    QString ecf;   // NRECFREDZ; "" when the closing has none
};

// Key order: the order in which every writer takes the closings' row locks, so two
// writers on the same closings queue instead of deadlocking.
bool operator<(const ClosingKey& a, const ClosingKey& b);
bool operator==(const ClosingKey& a, const ClosingKey& b);
size_t qHash(const ClosingKey& k, size_t seed = 0);

// The closing as stored now.
struct StoredClosing {
    ClosingKey key;
    std::vector<QVariant> values;      // every compared field, in closingFields() order
    qint64 version = 0;                // NRVERSAO
    std::optional<qint64> lot;         // NRLOTECTB

    QVariant value(const char* field) const;
    QString text(const char* field) const { return value(field).toString(); }
};

class ApprovalStore {
public:
    explicit ApprovalStore(ServiceContext& ctx);
    ~ApprovalStore();

    // ---- reads ----------------------------------------------------------------------------
    std::optional<StoredClosing> closing(const ClosingKey& key);
    // The facts the rules look at, from the closing and its detail rows.
    ClosingContext ruleContext(const StoredClosing& z);
    QString branchName(const QString& filial);                      // cached per call
    QString registerName(const QString& filial, const QString& caixa);
    struct Lot {
        qint64 number = 0;
        bool released = false;   // IDLIBERADO "S": handed to accounting
    };
    std::vector<Lot> lots(const ClosingKey& key);                   // accounting lots of the closing
    QString documentBlocker(const ClosingKey& key);                 // smallest "1".."8" or ""
    // The closing's last approval or cancellation (audit rows), if any.
    std::optional<StatusChange> lastStatusChange(const ClosingKey& key);

    // ---- writes (inside the caller's transaction) -------------------------------------------
    // The three closing updates are conditional on the version read (and the status they
    // start from): false when someone changed the row meanwhile.
    bool approve(const StoredClosing& z, const QString& approvedAt, bool late, qint64 lot);
    bool cancel(const StoredClosing& z);
    bool setRelease(const StoredClosing& z, const QString& liberado, const QString& operador);
    qint64 insertLot(const StoredClosing& z, const QString& createdAt, const QString& operador);
    void deleteLot(qint64 lot);
    void audit(const QString& action, const ClosingKey& key, const QByteArray& before, const QByteArray& after);
    QString newListNumber(int closings, int errors, int warnings);

private:
    SqlStatement& statement(const QString& sql);   // prepared once per call
    SqlStatement& keyed(const QString& sql, const ClosingKey& key);   // the key bound at 0..3
    ServiceContext& ctx_;
    std::unordered_map<QString, std::unique_ptr<SqlStatement>> prepared_;
    QHash<QString, QString> branchNames_;
    QHash<QString, QString> registerNames_;
};

// The key of a packet row, from its CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ values.
ClosingKey keyFrom(const QVariant& filial, const QVariant& caixa, const QVariant& data, const QVariant& ecf);

// A small JSON object of the given fields' values (audit before/after).
QByteArray auditJson(std::initializer_list<std::pair<const char*, QVariant>> values);

} // namespace zel::server::approval
