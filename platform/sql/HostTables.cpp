#include "sql/HostTables.h"

namespace zsql {

const std::vector<ReadableTable>& hostReadableTables()
{
    static const std::vector<ReadableTable> tables = {
        {QStringLiteral("FILIAL"), {}},
        {QStringLiteral("CAIXA"), {}},
        {QStringLiteral("OPERADOR"), {QStringLiteral("CDOPERADOR"), QStringLiteral("NMOPERADOR")}},
        {QStringLiteral("TIPORECE"), {}},
        {QStringLiteral("REDUCAOZ"), {}},
        {QStringLiteral("REDZIMPOSTO"), {}},
        {QStringLiteral("REDZFORMPAG"), {}},
    };
    return tables;
}

bool hostColumnReadable(const QString& table, const QString& column)
{
    for (const ReadableTable& t : hostReadableTables())
        if (t.table.compare(table, Qt::CaseInsensitive) == 0)
            return t.columns.isEmpty() || t.columns.contains(column, Qt::CaseInsensitive);
    return false;
}

}   // namespace zsql
