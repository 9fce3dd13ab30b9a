#pragma once
// What a report layout declares for its data: its parameters and its named queries, read in
// one place for the report engine (which reads the rest of the layout) and the application
// server (which runs the queries of its own installed copy for desktops without a database).
// Needs QtCore only.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <stdexcept>
#include <vector>

namespace zsql {

enum class ParamType { Text, Date, DateTime, Number };

struct Parameter {
    QString name;
    ParamType type = ParamType::Text;
    int line = 0;
};

struct Query {
    QString name;
    QString sql;   // comments taken out
    QStringList parameters;   // the :names the text uses, in order of first use
    int line = 0;
};

struct LayoutQueries {
    std::vector<Parameter> parameters;
    std::vector<Query> queries;

    const Query* query(const QString& name) const;
    const Parameter* parameter(const QString& name) const;   // case-insensitive
};

// A refused layout: "O layout de relatório "<file>" foi recusado (linha N, <element>): <why>".
class LayoutQueryError : public std::runtime_error {
public:
    explicit LayoutQueryError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& text() const { return text_; }

private:
    QString text_;
};

[[noreturn]] void refuseLayoutAt(const QString& file, int line, const QString& element, const QString& why);

// The <parameter>s and <query>s directly under <report>, in file order: a query must be one
// read statement (SqlText.h) and every :NAME it uses a parameter declared before it.
LayoutQueries readLayoutQueries(const QByteArray& xml, const QString& file);

// The version of a layout's content: SHA-256 of its bytes, in hex; and its short form for
// messages (the first 12 digits).
QString layoutHash(const QByteArray& xml);
QString layoutVersion(const QString& hash);

// A report code and a layout file name as they may name a file: letters, digits, "_", "-"
// and "." (the file ending in .xml, never starting with a dot).
bool validReportCode(const QString& code);
bool validLayoutFileName(const QString& name);

}   // namespace zsql
