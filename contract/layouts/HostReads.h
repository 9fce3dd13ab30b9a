#pragma once
// The reads the filter dialog makes of the host database, each with its text, its fields and
// the name under which the application server's HostDb service runs the same text for a
// desktop without a database of its own: one definition for the two sides.

#include "dataset/Table.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace zel::data::layouts {

struct HostRead {
    QString component;   // the screen's query ("qryFilial")
    QString method;   // the server's read ("PesqFilial")
    QStringList sql;   // lines of the SELECT
    std::vector<zds::FieldDef> fields;
};

const HostRead& qryFilial();   // branches: code, name, segment, company
const HostRead& adqPesqOper();   // operators: code and name, never the password hash
const std::vector<HostRead>& hostReads();

}   // namespace zel::data::layouts
