/*
 * Streams the result of one SELECT to a device as CSV. The byte order mark goes out first, then
 * the titles and rows gather in a text buffer that is encoded and written whenever it grows past a
 * limit, and once more at the end. Stored date texts are parsed and then formatted again for the
 * CSV locale. A failed write throws midway, so the device may already hold part of the output and
 * the caller has to discard it.
 */
#include "masterdata/LotExport.h"

#include "dataset/CsvText.h"
#include "dataset/Display.h"
#include "service/ServiceContext.h"

#include <stdexcept>

namespace zel::server {

namespace {

QDateTime stored(const QVariant& v)
{
    // Only this exact shape is parsed, such as 2024-03-05T00:00:00.000; a null or other text gives
    // an invalid date-time.
    return QDateTime::fromString(v.toString(), QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

}   // namespace

int writeLotsCsv(QSqlDatabase& db, const QDate& from, const QDate& to, QIODevice& out)
{
    const auto write = [&out](const QString& text) {
        const QByteArray bytes = text.toUtf8();
        // A short write counts as a failure too, so a truncated file is never taken for a complete
        // one.
        if (out.write(bytes) != bytes.size())
            throw std::runtime_error(
                QStringLiteral("não foi possível gravar o arquivo: %1").arg(out.errorString()).toStdString());
    };
    // The order has to match the fields appended for each row below, since nothing else ties a
    // title to its value.
    static const char* const titles[] = {"Lote",
                                         "Filial",
                                         "Nome da filial",
                                         "Caixa",
                                         "Nome do caixa",
                                         "Data",
                                         "ECF",
                                         "Origem",
                                         "Valor",
                                         "Aprovado por",
                                         "Nome do operador",
                                         "Aprovado em",
                                         "Liberado para contabilidade"};
    if (out.write(zds::kCsvBom) != qint64(sizeof zds::kCsvBom - 1))
        throw std::runtime_error(
            QStringLiteral("não foi possível gravar o arquivo: %1").arg(out.errorString()).toStdString());
    QString chunk;
    for (const char* t : titles) {
        if (t != titles[0])
            chunk += zds::kCsvSeparator;
        zds::appendCsvField(chunk, QString::fromUtf8(t), false);
    }
    chunk += QStringView(zds::kCsvLineEnd);

    // The end is exclusive and one day later: a period of 01/03 to 31/03 asks for days before
    // 01/04, so a closing at any hour of the 31st is included.
    QSqlQuery q = sqlExec(db,
                          QStringLiteral("SELECT NRLOTE, CDFILIAL, NMFILIAL, CDCAIXA, NMCAIXA, DTREDUCAOZ, NRECFREDZ,"
                                         " IDORIGEMREDZ, VRLOTE, CDOPERADOR, NMOPERADOR, DTLOTE, IDLIBERADO"
                                         " FROM VWLOTECONTABIL WHERE DTREDUCAOZ >= ? AND DTREDUCAOZ < ?"
                                         " ORDER BY DTREDUCAOZ, CDFILIAL, CDCAIXA, NRLOTE"),
                          {sqlDay(from), sqlDay(to.addDays(1))});
    int rows = 0;
    while (q.next()) {
        const auto field = [&](const QString& text, bool number = false) {
            zds::appendCsvField(chunk, text, number);
            chunk += zds::kCsvSeparator;
        };
        field(q.value(0).toString(), true);
        field(q.value(1).toString());
        field(q.value(2).toString());
        field(q.value(3).toString());
        field(q.value(4).toString());
        field(zds::dateText(stored(q.value(5)).date(), zds::csvLocale()));
        field(q.value(6).toString());
        field(q.value(7).toString());
        field(q.value(8).isNull()
                  ? QString()
                  : zds::formatFloat(q.value(8).toDouble(), QStringLiteral("#,##0.00"), zds::csvLocale()),
              true);
        field(q.value(9).toString());
        field(q.value(10).toString());
        field(zds::dateTimeText(stored(q.value(11)), zds::csvLocale()));
        // Written without the field helper, which would leave a separator after the last column.
        // Anything but S, null included, reads as Não.
        zds::appendCsvField(
            chunk, q.value(12).toString() == QLatin1String("S") ? QStringLiteral("Sim") : QStringLiteral("Não"), false);
        chunk += QStringView(zds::kCsvLineEnd);
        ++rows;
        // Checked after a whole row, this keeps memory bounded at about a million characters
        // however long the period is.
        if (chunk.size() > (1 << 20)) {
            write(chunk);
            chunk.clear();
        }
    }
    // Writes what remains, which is just the titles when the period has no lots.
    write(chunk);
    return rows;
}

}   // namespace zel::server
