#pragma once
// The host's database, read-only, for the screens' local pick lists.
//
// TdtmDBGeral holds the host's QtSql connection. The host opens it from its settings with a
// SQLite file path (the default) or a PostgreSQL URL
// "postgresql://user[:password]@host[:port]/database". The password is never logged.
//
// TADOIBQuery runs its SQL text (lines joined with line breaks) on that connection,
// read-only with a client-side cursor: open() reads every row into its table (objectName =
// the query's name), which a TDataSource can show. Declared fields (setFieldDefs) give types,
// widths, labels and visibility by column name; undeclared columns come as text. Only one
// SELECT (or WITH ... SELECT) statement is accepted; outside values go in as bound
// parameters (setParam), never into the text.

#include "kit/Export.h"

#include <QObject>
#include <QSqlDatabase>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

#include "dataset/Table.h"

namespace kit {

class ZKIT_EXPORT TdtmDBGeral : public QObject {
    Q_OBJECT
public:
    explicit TdtmDBGeral(QObject* parent = nullptr);
    ~TdtmDBGeral() override;

    // Opens (reopens) the connection. Throws std::runtime_error with a Portuguese text.
    void open(const QString& databaseSpec);
    void close();
    bool isOpen() const;
    QSqlDatabase database() const;          // invalid when not open
    QString driverName() const;             // "QSQLITE" / "QPSQL"

private:
    QString connectionName_;
};

// The host's data module.
ZKIT_EXPORT TdtmDBGeral& dtmDBGeral();

class ZKIT_EXPORT TADOIBQuery : public QObject {
    Q_OBJECT
public:
    explicit TADOIBQuery(const QString& objectName = {}, QObject* parent = nullptr);
    ~TADOIBQuery() override;

    QStringList& SQL() { return sql_; }
    const QStringList& SQL() const { return sql_; }
    void setSQL(const QStringList& lines) { sql_ = lines; }

    void setFieldDefs(std::vector<zds::FieldDef> defs) { declared_ = std::move(defs); }
    void setParam(const QString& name, const QVariant& value);   // ":name" in the text

    // Database to run on; default dtmDBGeral().database().
    void setDatabase(const QSqlDatabase& db);

    void open();       // throws std::runtime_error (Portuguese) on a bad statement or no connection
    void close();
    bool active() const;

    zds::Table& table() { return *table_; }
    const zds::Table& table() const { return *table_; }

private:
    QStringList sql_;
    std::vector<zds::FieldDef> declared_;
    QVariantMap params_;
    QString connection_;            // empty: the data module's
    std::unique_ptr<zds::Table> table_;
};

} // namespace kit
