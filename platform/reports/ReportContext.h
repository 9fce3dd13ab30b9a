#pragma once
// What the printing side gives a report: the data sources of the screen by component name,
// its catalogue, the values of the layout's parameters, the host database, and the texts of
// the page header. The screen runner fills it from a report screen; tests and the command
// line fill it by hand.

#include <QDateTime>
#include <QImage>
#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace zds {
class Table;
}

namespace zrep {

// A parameter the engine fills itself when a layout declares it and the caller does not:
// the local date of the emission (ReportContext::emitted), for "from today on" in queries.
inline constexpr char kTodayParameter[] = "P_DTHOJE";

struct SourceLookup {
    enum class State { Missing, Closed, Open };
    State state = State::Missing;
    const zds::Table* table = nullptr;
};

struct ReportContext {
    QString screenCode;        // "ZEL97103"
    QString reportCode;        // "ZEL971"
    QString layoutName;        // shown beside the report code ("01")
    QString operatorText;      // "ADMIN - Administrador"
    QDateTime emitted;   // emission date and time, local (now when invalid)
    QString companyText; // "Empresa · CNPJ 12.345.678/0001-90" ({company}; the standard header)
    QImage logo;         // the company's logo, at the header's right; null: none

    // The screen's data sources by component name.
    std::function<SourceLookup(const QString& name)> source;
    // The screen's catalogue: text of a key, empty when it has no row.
    std::function<QString(const QString& key)> catalog;
    // Parameter values by name (the screen's answer to the parameter request).
    QVariantMap parameters;
    // The host database the layout's queries run on; the engine refuses to write through it.
    QSqlDatabase database;
};

} // namespace zrep
