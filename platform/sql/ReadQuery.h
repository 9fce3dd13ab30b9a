#pragma once
// One read query, run the one way the host's direct connection and the application server
// both run it: the text checked as one read statement (SqlText.h), alone in its own
// read-only transaction that is always rolled back (SQLite query_only with the read guard of
// SqliteGuard.h; PostgreSQL BEGIN READ ONLY with a statement_timeout), its :NAMEs bound by
// name, at most maxRows rows, and every row read into a data packet (client-side cursor).
// Declared fields give types, widths, labels and visibility by column name; the others are
// typed from the driver, texts as wide as their widest value.

#include "dataset/Table.h"
#include "sql/ReadCancel.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <stdexcept>
#include <vector>

namespace zsql {

struct ReadLimits {
    int timeoutMs = 30000;   // 0: none
    int maxRows = 100000;   // 0: none
    std::function<bool()> cancelled;   // polled while the statement runs (SQLite)
    ReadCancel* cancel = nullptr;   // cancelled from another thread (both databases)
    bool keepAuthorizer = false;   // a connection that only reads (the host's) keeps it
};

class ReadQueryError : public std::runtime_error {
public:
    enum class Kind { Refused, Failed, TimeLimit, Cancelled, TooManyRows };
    ReadQueryError(Kind kind, const QString& text) : std::runtime_error(text.toStdString()), kind_(kind), text_(text) {}
    Kind kind() const { return kind_; }
    const QString& text() const { return text_; }

private:
    Kind kind_;
    QString text_;
};

struct ReadResult {
    std::vector<zds::FieldDef> fields;
    QByteArray packet;   // {"fields":[...],"rows":[...],"changes":[]}
    int rows = 0;
};

// `name` names the query in messages. Throws ReadQueryError with a Portuguese text.
ReadResult runReadQuery(QSqlDatabase& db, const QString& name, const QString& sql, const QVariantMap& params,
                        const std::vector<zds::FieldDef>& declared, const ReadLimits& limits);

}   // namespace zsql
