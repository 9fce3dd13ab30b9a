/*
 * Opens the database for one command-line listing, makes the session read-only, checks the schema
 * version, and prints the chosen query as a table. Rows travel as string lists from rowsOf,
 * through auditRows for the audit trails, into textTable. The table goes to standard output and
 * messages go to standard error, so redirected output holds only the table. Failures inside
 * runListing become a message and exit status 1, and the connection is closed on either path.
 */
#include "core/AdminListing.h"

#include "db/Schema.h"
#include "service/Operators.h"
#include "service/ServiceContext.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace zel::server {

namespace {

// Each character is replaced by exactly one space, so a cell keeps its length and a CR LF pair
// becomes two spaces.
QString oneLine(QString text)
{
    for (QChar& c : text)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    return text;
}

// Reads the first columns values of each row, so the count has to match the SELECT. NULL becomes
// an empty cell and cannot be told apart from an empty text.
std::vector<QStringList> rowsOf(QSqlQuery& q, int columns)
{
    std::vector<QStringList> rows;
    while (q.next()) {
        QStringList row;
        for (int i = 0; i < columns; ++i)
            row << (q.value(i).isNull() ? QString() : q.value(i).toString());
        rows.push_back(row);
    }
    return rows;
}

// Stored days and times "YYYY-MM-DDTHH:MM:SS.zzz" as a person reads them.
QString readableTime(const QString& stored)
{
    // T is replaced first because the midnight test looks for the space. A time of T14:30:05.250
    // is shown as 14:30:05 after the day, without milliseconds; exactly midnight shows the day
    // alone. An empty value stays empty.
    QString t = stored;
    t.replace(QLatin1Char('T'), QLatin1Char(' '));
    return t.endsWith(QLatin1String(" 00:00:00.000")) ? t.left(10) : t.left(19);
}

// Same order as the columns selected in auditRows, and its size tells rowsOf how many to read. A
// column added to one must be added to the other, and the positions 0 and 6 reformatted there
// checked again.
const QStringList kAuditTitles {QStringLiteral("Quando"),   QStringLiteral("Ação"),   QStringLiteral("Operador"),
                                QStringLiteral("Endereço"), QStringLiteral("Filial"), QStringLiteral("Caixa"),
                                QStringLiteral("Dia"),      QStringLiteral("ECF"),    QStringLiteral("Antes"),
                                QStringLiteral("Depois")};

// The where text is pasted into the SQL, so it must be fixed text with placeholders; values belong
// in binds. Rows come oldest first, by sequence number.
std::vector<QStringList> auditRows(QSqlDatabase& db, const QString& where, const QVariantList& binds)
{
    QSqlQuery q =
        sqlExec(db,
                QStringLiteral("SELECT DTEVENTO, DSACAO, CDOPERADOR, DSENDERECO, CDFILIAL, CDCAIXA, DTREDUCAOZ, "
                               "NRECFREDZ, TXANTES, TXDEPOIS FROM AUDITORIA WHERE ")
                    + where + QStringLiteral(" ORDER BY NRSEQ"),
                binds);
    std::vector<QStringList> rows = rowsOf(q, int(kAuditTitles.size()));
    for (QStringList& r : rows) {
        r[0] = readableTime(r[0]);
        r[6] = readableTime(r[6]);
    }
    return rows;
}

void out(const QString& text)
{
    const QByteArray b = text.toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
}

void say(const QString& text)
{
    const QByteArray b = QStringLiteral("appserver: %1\n").arg(text).toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
}

}   // namespace

QString textTable(const QStringList& titles, const std::vector<QStringList>& rows)
{
    std::vector<qsizetype> width(size_t(titles.size()), 0);
    // value(i) gives an empty string past the end of a row, so short rows are allowed, and cells
    // beyond the last title are ignored.
    const auto measure = [&](const QStringList& r) {
        for (qsizetype i = 0; i < titles.size(); ++i)
            width[size_t(i)] = std::max(width[size_t(i)], oneLine(r.value(i)).size());
    };
    measure(titles);
    for (const QStringList& r : rows)
        measure(r);
    QString text;
    const auto line = [&](const QStringList& r) {
        QString l;
        for (qsizetype i = 0; i < titles.size(); ++i) {
            const QString cell = oneLine(r.value(i));
            // Two spaces separate the columns: if the widest cell of a column has 6 characters, a
            // cell "12" is padded to 8.
            l += i + 1 < titles.size() ? cell.leftJustified(width[size_t(i)] + 2) : cell;
        }
        // When the last cells are empty, the padding of the columns before them would be left at
        // the end of the line.
        while (l.endsWith(QLatin1Char(' ')))
            l.chop(1);
        text += l + QLatin1Char('\n');
    };
    line(titles);
    for (const QStringList& r : rows)
        line(r);
    return text;
}

int runListing(const DbTarget& target, const Listing& l)
{
    const QString name = QStringLiteral("listing");
    int rc = 0;
    try {
        // db and the queries live inside the try block, so they are gone when closeDatabase(name)
        // runs, whether the listing finished or threw.
        QSqlDatabase db = openDatabase(target, name);
        // A listing must never change the database, not even by a migration.
        QSqlQuery readOnly(db);
        // Comes before the first query on the tables. exec() reports failure by its return value,
        // so it is turned into an exception here and no listing runs on a writable session.
        if (!readOnly.exec(target.kind == DbKind::SQLite
                               ? QStringLiteral("PRAGMA query_only = ON")
                               : QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY")))
            throw std::runtime_error(readOnly.lastError().text().toStdString());
        // Only an older schema is refused, since the queries may name columns it lacks. With 12 as
        // the last migration, version 11 stops here, while 12 or 13 goes on.
        if (schemaVersion(db) < migrations().back().version) {
            say(QStringLiteral("o esquema de %1 está desatualizado: atualize-o com --migrate-only (ou reinicie o "
                               "serviço) antes de listar.")
                    .arg(target.describe()));
            rc = 1;
        } else if (l.kind == Listing::Kind::Operators) {
            QSqlQuery q = sqlExec(db, QStringLiteral("SELECT CDOPERADOR, NMOPERADOR, CDFILIAL, IDVINCFILIAL, IDATIVO "
                                                     "FROM OPERADOR ORDER BY CDOPERADOR"));
            out(textTable({QStringLiteral("Código"), QStringLiteral("Nome"), QStringLiteral("Filial"),
                           QStringLiteral("Só a filial"), QStringLiteral("Ativo")},
                          rowsOf(q, 5)));
        } else if (l.kind == Listing::Kind::OperatorAudit) {
            // The audit is searched by the form operatorCodeForm returns; when that is null, the
            // code is searched as typed.
            const QString form = operatorCodeForm(l.code);
            out(textTable(kAuditTitles,
                          auditRows(db, QStringLiteral("CDOPERADOR = ?"), {form.isNull() ? l.code : form})));
        } else if (l.kind == Listing::Kind::ClosingAudit) {
            // The ECF is not part of the condition, so the trail covers all closings of that
            // register on that day.
            out(textTable(kAuditTitles, auditRows(db, QStringLiteral("CDFILIAL = ? AND CDCAIXA = ? AND DTREDUCAOZ = ?"),
                                                  {l.branch, l.register_, sqlDay(l.day)})));
        }
        db.close();
    } catch (const std::exception& e) {
        say(QStringLiteral("falha no banco de dados: %1").arg(QString::fromUtf8(e.what())));
        rc = 1;
    }
    closeDatabase(name);
    std::fflush(stdout);
    return rc;
}

}   // namespace zel::server
