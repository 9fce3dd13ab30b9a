#include "db/DateForms.h"

#include <QDate>
#include <QTime>

namespace zel::server {

namespace {

bool digits(const QString& s, qsizetype from, qsizetype count)
{
    if (from + count > s.size())
        return false;
    for (qsizetype i = from; i < from + count; ++i)
        if (s[i] < u'0' || s[i] > u'9')
            return false;
    return true;
}

int number(const QString& s, qsizetype from, qsizetype count)
{
    return QStringView(s).mid(from, count).toInt();
}

// "YYYY-MM-DD" at the start of s.
bool dayAtStart(const QString& s, QDate* day)
{
    if (!digits(s, 0, 4) || s.size() < 10 || s[4] != u'-' || !digits(s, 5, 2) || s[7] != u'-' || !digits(s, 8, 2))
        return false;
    *day = QDate(number(s, 0, 4), number(s, 5, 2), number(s, 8, 2));
    return day->isValid();
}

struct Columns {
    QString table;
    QStringList dates;
    QStringList keyRest;   // the primary key's other columns when a date is part of it
};

const std::vector<Columns>& tables()
{
    static const std::vector<Columns> all = {
        {QStringLiteral("REDUCAOZ"),
         {QStringLiteral("DTREDUCAOZ"), QStringLiteral("DTFECHCUPOM"), QStringLiteral("DTREFPERIODO")},
         {QStringLiteral("CDFILIAL"), QStringLiteral("CDCAIXA"), QStringLiteral("NRECFREDZ")}},
        {QStringLiteral("REDZIMPOSTO"),
         {QStringLiteral("DTREDUCAOZ")},
         {QStringLiteral("CDFILIAL"), QStringLiteral("CDCAIXA"), QStringLiteral("NRECFREDZ"),
          QStringLiteral("CDIMPOSTO")}},
        {QStringLiteral("REDZFORMPAG"),
         {QStringLiteral("DTREDUCAOZ")},
         {QStringLiteral("CDFILIAL"), QStringLiteral("CDCAIXA"), QStringLiteral("NRECFREDZ"),
          QStringLiteral("CDTIPORECE")}},
        {QStringLiteral("PEDIDOVENDA"),
         {QStringLiteral("DTVENDA"), QStringLiteral("DTENTRVENDA"), QStringLiteral("DTABERTUR"),
          QStringLiteral("DTFECHAVENDA")},
         {}},
        {QStringLiteral("MOVCAIXA"), {QStringLiteral("DTABERCAIX"), QStringLiteral("DTMOVIMCAIXA")}, {}},
        {QStringLiteral("LOTECONTABIL"), {QStringLiteral("DTREDUCAOZ"), QStringLiteral("DTLOTE")}, {}},
        {QStringLiteral("DOCFINREDZ"), {QStringLiteral("DTREDUCAOZ")}, {}},
        {QStringLiteral("AUDITORIA"), {QStringLiteral("DTEVENTO"), QStringLiteral("DTREDUCAOZ")}, {}},
    };
    return all;
}

// ---- SQLite: no stored functions, so the forms are spelled out per column ----------------------
const QString kDay = QStringLiteral("[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]");
const QString kHm = QStringLiteral("[0-9][0-9]:[0-9][0-9]");

QString sqliteOk(const QString& c)
{
    return QStringLiteral("(%1 IS NULL OR %1 = '' OR %1 GLOB '%2T%3:[0-9][0-9].[0-9][0-9][0-9]')").arg(c, kDay, kHm);
}

QString sqliteNormal(const QString& c)
{
    return QStringLiteral(
               "(CASE WHEN %1 GLOB '%2' THEN %1 || 'T00:00:00.000'"
               " WHEN %1 GLOB '%2[ T]%3' THEN substr(%1, 1, 10) || 'T' || substr(%1, 12, 5) || ':00.000'"
               " WHEN %1 GLOB '%2[ T]%3:[0-9][0-9]' THEN substr(%1, 1, 10) || 'T' || substr(%1, 12, 8) || '.000'"
               " WHEN %1 GLOB '%2[ T]%3:[0-9][0-9].[0-9]*' AND substr(%1, 21) NOT GLOB '*[^0-9]*'"
               " THEN substr(%1, 1, 10) || 'T' || substr(%1, 12, 8) || '.' || substr(substr(%1, 21) || '00', 1, 3)"
               " ELSE %1 END)")
        .arg(c, kDay, kHm);
}

QString refusal(const QString& table, const QString& column)
{
    return QStringLiteral("Data fora do formato AAAA-MM-DDTHH:MM:SS.mmm em %1.%2").arg(table, column);
}

QStringList sqliteStatements()
{
    QStringList out;
    for (const Columns& t : tables()) {
        QStringList set, ok, okNew, setNew;
        for (const QString& c : t.dates) {
            set << QStringLiteral("%1 = %2").arg(c, sqliteNormal(c));
            ok << sqliteOk(c);
        }
        // A row whose normal form would take another row's key stays as it was.
        out << QStringLiteral("UPDATE OR IGNORE %1 SET %2 WHERE NOT (%3)")
                   .arg(t.table, set.join(u", "), ok.join(u" AND "));
        for (const char* op : {"INSERT", "UPDATE"}) {
            const bool insert = QLatin1String(op) == QLatin1String("INSERT");
            QStringList when, body;
            for (const QString& c : t.dates) {
                const QString n = QStringLiteral("NEW.") + c;
                // An update refuses only the dates it writes, so an old row is not stuck.
                const QString changed = insert ? QString() : QStringLiteral("NEW.%1 IS NOT OLD.%1 AND ").arg(c);
                when << QStringLiteral("(%1NOT %2)").arg(changed, sqliteOk(n));
                body << QStringLiteral("SELECT RAISE(ABORT, '%1') WHERE %2NOT %3;")
                            .arg(refusal(t.table, c), changed, sqliteOk(sqliteNormal(n)));
            }
            out << QStringLiteral("CREATE TRIGGER TRDATAS_%1_%2 AFTER %3%4 ON %1 WHEN %5 BEGIN %6 UPDATE %1 SET %7 "
                                  "WHERE rowid = NEW.rowid; END")
                       .arg(t.table, insert ? QStringLiteral("I") : QStringLiteral("U"), QLatin1String(op),
                            insert ? QString() : QStringLiteral(" OF ") + t.dates.join(u", "), when.join(u" OR "),
                            body.join(u' '), set.join(u", "));
        }
    }
    return out;
}

// ---- PostgreSQL: one function of the forms, one trigger function per table -----------------------
QStringList postgresStatements()
{
    QStringList out;
    out << QStringLiteral(
        "CREATE OR REPLACE FUNCTION ZEL_DATAHORA_NORMAL(v TEXT) RETURNS TEXT LANGUAGE plpgsql IMMUTABLE AS $f$"
        " BEGIN"
        "  IF v ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}$' THEN RETURN v || 'T00:00:00.000'; END IF;"
        "  IF v ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}[ T][0-9]{2}:[0-9]{2}$' THEN"
        "   RETURN substr(v, 1, 10) || 'T' || substr(v, 12, 5) || ':00.000'; END IF;"
        "  IF v ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}[ T][0-9]{2}:[0-9]{2}:[0-9]{2}$' THEN"
        "   RETURN substr(v, 1, 10) || 'T' || substr(v, 12, 8) || '.000'; END IF;"
        "  IF v ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}[ T][0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]+$' THEN"
        "   RETURN substr(v, 1, 10) || 'T' || substr(v, 12, 8) || '.' || rpad(substr(v, 21, 3), 3, '0'); END IF;"
        "  RETURN v;"
        " END $f$");
    out << QStringLiteral(
        "CREATE OR REPLACE FUNCTION ZEL_DATAHORA(v TEXT, coluna TEXT) RETURNS TEXT LANGUAGE plpgsql IMMUTABLE AS $f$"
        " DECLARE n TEXT := ZEL_DATAHORA_NORMAL(v);"
        " BEGIN"
        "  IF n IS NULL OR n = '' OR n ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}$' THEN"
        "   RETURN n; END IF;"
        "  RAISE EXCEPTION 'Data fora do formato AAAA-MM-DDTHH:MM:SS.mmm em %: \"%\"', coluna, v;"
        " END $f$");
    const QString okPattern = QStringLiteral("'^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}$'");
    for (const Columns& t : tables()) {
        QStringList set, ok, assign;
        for (const QString& c : t.dates) {
            set << QStringLiteral("%1 = ZEL_DATAHORA_NORMAL(%1)").arg(c);
            ok << QStringLiteral("(%1 IS NULL OR %1 = '' OR %1 ~ %2)").arg(c, okPattern);
            assign << QStringLiteral("IF TG_OP = 'INSERT' OR NEW.%1 IS DISTINCT FROM OLD.%1 THEN"
                                     " NEW.%1 := ZEL_DATAHORA(NEW.%1, '%2.%1'); END IF;")
                          .arg(c, t.table);
        }
        QString guard;
        if (!t.keyRest.isEmpty()) {
            // A row whose normal form would take another row's key stays as it was.
            QStringList same;
            for (const QString& k : t.keyRest)
                same << QStringLiteral("O.%1 = %2.%1").arg(k, t.table);
            guard = QStringLiteral(" AND NOT EXISTS (SELECT 1 FROM %1 O WHERE %2 AND O.DTREDUCAOZ = "
                                   "ZEL_DATAHORA_NORMAL(%1.DTREDUCAOZ))")
                        .arg(t.table, same.join(u" AND "));
        }
        out << QStringLiteral("UPDATE %1 SET %2 WHERE NOT (%3)%4")
                   .arg(t.table, set.join(u", "), ok.join(u" AND "), guard);
        out << QStringLiteral("CREATE OR REPLACE FUNCTION ZEL_DATAS_%1() RETURNS trigger LANGUAGE plpgsql AS $f$"
                              " BEGIN %2 RETURN NEW; END $f$")
                   .arg(t.table, assign.join(u' '));
        out << QStringLiteral("CREATE TRIGGER TRDATAS_%1 BEFORE INSERT OR UPDATE OF %2 ON %1"
                              " FOR EACH ROW EXECUTE FUNCTION ZEL_DATAS_%1()")
                   .arg(t.table, t.dates.join(u", "));
    }
    return out;
}

}   // namespace

bool isSqlDateTime(const QString& s)
{
    if (s.size() != 23 || s[10] != u'T' || s[13] != u':' || s[16] != u':' || s[19] != u'.')
        return false;
    QDate day;
    if (!dayAtStart(s, &day) || !digits(s, 11, 2) || !digits(s, 14, 2) || !digits(s, 17, 2) || !digits(s, 20, 3))
        return false;
    return QTime(number(s, 11, 2), number(s, 14, 2), number(s, 17, 2), number(s, 20, 3)).isValid();
}

QString canonicalSqlDateTime(const QString& text)
{
    QDate day;
    if (!dayAtStart(text, &day))
        return {};
    const QString date = text.left(10);
    if (text.size() == 10)
        return date + QStringLiteral("T00:00:00.000");
    if (text.size() < 16 || (text[10] != u' ' && text[10] != u'T') || !digits(text, 11, 2) || text[13] != u':'
        || !digits(text, 14, 2))
        return {};
    QString time;
    if (text.size() == 16)
        time = text.mid(11, 5) + QStringLiteral(":00.000");
    else if (text.size() == 19 && text[16] == u':' && digits(text, 17, 2))
        time = text.mid(11, 8) + QStringLiteral(".000");
    else if (text.size() > 20 && text[16] == u':' && digits(text, 17, 2) && text[19] == u'.'
             && digits(text, 20, text.size() - 20))
        time = text.mid(11, 9) + (text.mid(20, 3) + QStringLiteral("00")).left(3);
    else
        return {};
    const QString out = date + QLatin1Char('T') + time;
    return isSqlDateTime(out) ? out : QString();
}

const std::vector<DateColumns>& closingDateColumns()
{
    static const std::vector<DateColumns> all = [] {
        std::vector<DateColumns> v;
        for (const Columns& t : tables())
            v.push_back({t.table, t.dates});
        return v;
    }();
    return all;
}

QStringList dateFormStatements(DbKind kind)
{
    return kind == DbKind::SQLite ? sqliteStatements() : postgresStatements();
}

}   // namespace zel::server
