/*
 * Defines two fixed SELECT reads as constant HostRead records and a list holding both. Each record
 * pairs the SQL lines with field definitions built by the local helper, so a column added to one
 * must be added to the other. The records are built on first call and live until the program ends,
 * so callers may keep the returned references.
 */
#include "layouts/HostReads.h"

namespace zel::data::layouts {

namespace {

zds::FieldDef text(const char* name, int size, const QString& label, int width, bool visible)
{
    zds::FieldDef f;
    f.name = QLatin1String(name);
    f.type = zds::FieldType::String;
    f.size = size;
    f.displayLabel = label;
    f.displayWidth = width;
    f.visible = visible;
    return f;
}

}   // namespace

const HostRead& qryFilial()
{
    // The fields follow the order of the SELECT list. The last two are carried for the program and
    // not shown, so they need no label or width.
    static const HostRead read {
        QStringLiteral("qryFilial"),
        QStringLiteral("PesqFilial"),
        {QStringLiteral("SELECT"), QStringLiteral("   CDFILIAL, NMFILIAL, CDSEGMER, CDEMPRESA"), QStringLiteral("FROM"),
         QStringLiteral("   FILIAL"), QStringLiteral(" ORDER BY"), QStringLiteral("CDFILIAL")},
        {text("CDFILIAL", 4, QStringLiteral("Código"), 5, true), text("NMFILIAL", 30, QStringLiteral("Nome"), 35, true),
         text("CDSEGMER", 5, QString(), 0, false), text("CDEMPRESA", 4, QString(), 0, false)}};
    return read;
}

const HostRead& adqPesqOper()
{
    static const HostRead read {QStringLiteral("adqPesqOper"),
                                QStringLiteral("PesqOperador"),
                                {QStringLiteral("SELECT CDOPERADOR, NMOPERADOR "),
                                 QStringLiteral("    FROM OPERADOR   "), QStringLiteral(" ORDER BY CDOPERADOR ")},
                                {text("CDOPERADOR", 12, QStringLiteral("Código"), 0, true),
                                 text("NMOPERADOR", 40, QStringLiteral("Nome"), 0, true)}};
    return read;
}

const std::vector<HostRead>& hostReads()
{
    // The vector holds copies of the two records, so compare entries by their names and not by
    // address. A new read has to be added here to be found through the list.
    static const std::vector<HostRead> all = {qryFilial(), adqPesqOper()};
    return all;
}

}   // namespace zel::data::layouts
