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
        // A closing's history on the check report: who did what and when; never the client
        // address of a sign-on nor the before-images.
        {QStringLiteral("AUDITORIA"),
         {QStringLiteral("NRSEQ"), QStringLiteral("DTEVENTO"), QStringLiteral("CDOPERADOR"), QStringLiteral("DSACAO"),
          QStringLiteral("CDFILIAL"), QStringLiteral("CDCAIXA"), QStringLiteral("DTREDUCAOZ"),
          QStringLiteral("NRECFREDZ"), QStringLiteral("TXDEPOIS")}},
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
