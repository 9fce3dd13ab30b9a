/*
 * Builds and upgrades the server's database by numbered steps. Each step is a list of SQL
 * statements, a function that makes them for one kind of database, or both; migrations() puts them
 * in order. migrate() reads the highest number recorded in SCHEMAVERSAO, runs the later steps and
 * records each one, all in a single transaction. schemaVersion() reads the same number without
 * changing anything. The lists are written once for SQLite and PostgreSQL, and spell() fills in
 * the one part that differs.
 */
#include "db/Schema.h"

#include "db/DateForms.h"

#include <QSqlError>
#include <QSqlQuery>

namespace zel::server {

namespace {

// Column lists follow the client's layouts, so a packet is a plain SELECT of the table.
// Dates and date-times are texts "YYYY-MM-DDTHH:MM:SS.zzz" (see ServiceContext.h).
const QStringList kVersion1 = {
    // Branches and their registers; read by the host's pick lists too.
    QStringLiteral("CREATE TABLE FILIAL ("
                   " CDFILIAL VARCHAR(4) NOT NULL PRIMARY KEY,"
                   " NMFILIAL VARCHAR(30) NOT NULL,"
                   " CDSEGMER VARCHAR(5),"
                   " CDEMPRESA VARCHAR(2))"),
    QStringLiteral("CREATE TABLE CAIXA ("
                   " CDFILIAL VARCHAR(4) NOT NULL REFERENCES FILIAL (CDFILIAL),"
                   " CDCAIXA VARCHAR(3) NOT NULL,"
                   " NMCAIXA VARCHAR(30) NOT NULL,"
                   " PRIMARY KEY (CDFILIAL, CDCAIXA))"),
    // Operators: the password only as an argon2id hash; IDVINCFILIAL 'S' binds to CDFILIAL.
    QStringLiteral("CREATE TABLE OPERADOR ("
                   " CDOPERADOR VARCHAR(12) NOT NULL PRIMARY KEY,"
                   " NMOPERADOR VARCHAR(50) NOT NULL,"
                   " CDFILIAL VARCHAR(4),"
                   " IDVINCFILIAL VARCHAR(1) NOT NULL DEFAULT 'N',"
                   " DSSENHAHASH VARCHAR(255),"
                   " IDATIVO VARCHAR(1) NOT NULL DEFAULT 'S')"),
    // Sessions: only a hash of the token is stored; NREXPIRA in seconds since the epoch (UTC).
    QStringLiteral("CREATE TABLE SESSAO ("
                   " CDTOKENHASH VARCHAR(64) NOT NULL PRIMARY KEY,"
                   " CDOPERADOR VARCHAR(12) NOT NULL REFERENCES OPERADOR (CDOPERADOR),"
                   " DTINICIO VARCHAR(23) NOT NULL,"
                   " NREXPIRA BIGINT NOT NULL)"),
    QStringLiteral("CREATE INDEX IXSESSAO_EXPIRA ON SESSAO (NREXPIRA)"),
    QStringLiteral("CREATE TABLE TIPORECE ("
                   " CDTIPORECE VARCHAR(3) NOT NULL PRIMARY KEY,"
                   " NMTIPORECE VARCHAR(40) NOT NULL,"
                   " IDTIPORECE VARCHAR(1))"),
    // Closings: every stored field of the closings layout but the client-only IDCHECK and
    // STMARCADO; NRVERSAO grows with every change (optimistic concurrency); NRLOTECTB is
    // the accounting lot of the approval.
    QStringLiteral("CREATE TABLE REDUCAOZ ("
                   " CDFILIAL VARCHAR(4) NOT NULL,"
                   " CDCAIXA VARCHAR(3) NOT NULL,"
                   " DTREDUCAOZ VARCHAR(23) NOT NULL,"
                   " NRECFREDZ VARCHAR(10) NOT NULL,"
                   " IDSTATUS VARCHAR(1) NOT NULL DEFAULT 'P',"
                   " NRREINIREDZ VARCHAR(10),"
                   " NRREDREDZ VARCHAR(10),"
                   " NRLEITREDZ VARCHAR(10),"
                   " NRGERCNFREDZ VARCHAR(10),"
                   " NRCANCFREDZ VARCHAR(10),"
                   " NRPRIMCFREDZ VARCHAR(10),"
                   " NRULTCFREDZ VARCHAR(10),"
                   " VRGTREDZ DOUBLE PRECISION,"
                   " VRVENBRUREDZ DOUBLE PRECISION,"
                   " VRISSREDZ DOUBLE PRECISION,"
                   " VRTOTCANREDZ DOUBLE PRECISION,"
                   " VRTOTDESREDZ DOUBLE PRECISION,"
                   " VRVENLIQREDZ DOUBLE PRECISION,"
                   " VRTOTACRREDZ DOUBLE PRECISION,"
                   " VRSTRIBREDZ DOUBLE PRECISION,"
                   " VRISENCREDZ DOUBLE PRECISION,"
                   " VRNINCIDREDZ DOUBLE PRECISION,"
                   " QTTEMLIGREDZ VARCHAR(6),"
                   " QTTEMPCFREDZ VARCHAR(6),"
                   " QTMEMRESREDZ DOUBLE PRECISION,"
                   " IDORIGEMREDZ VARCHAR(4) NOT NULL,"
                   " NRSERIEREDZ VARCHAR(30),"
                   " CDOPERADOR VARCHAR(12),"
                   " IDLIBERAPROV VARCHAR(1) NOT NULL DEFAULT 'N',"
                   " CDOPERLIBERCUPOM VARCHAR(12),"
                   " DTFECHCUPOM VARCHAR(23),"
                   " IDAPROVEXTEMP VARCHAR(1),"
                   " DTREFPERIODO VARCHAR(23),"
                   " NRVERSAO INTEGER NOT NULL DEFAULT 0,"
                   " NRLOTECTB BIGINT,"
                   " PRIMARY KEY (CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ))"),
    QStringLiteral("CREATE INDEX IXREDUCAOZ_DATA ON REDUCAOZ (DTREDUCAOZ, CDFILIAL, CDCAIXA)"),
    QStringLiteral("CREATE INDEX IXREDUCAOZ_ECF ON REDUCAOZ (CDFILIAL, NRECFREDZ, DTREDUCAOZ)"),
    QStringLiteral("CREATE TABLE REDZIMPOSTO ("
                   " CDFILIAL VARCHAR(4) NOT NULL,"
                   " CDCAIXA VARCHAR(3) NOT NULL,"
                   " DTREDUCAOZ VARCHAR(23) NOT NULL,"
                   " NRECFREDZ VARCHAR(10) NOT NULL,"
                   " CDIMPOSTO VARCHAR(2) NOT NULL,"
                   " SGIMPOSTO VARCHAR(10) NOT NULL,"
                   " VRALIQIMPRZ DOUBLE PRECISION,"
                   " VRBCALCIMPRZ DOUBLE PRECISION,"
                   " VRIMPOSTORZ DOUBLE PRECISION,"
                   " PRIMARY KEY (CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ, CDIMPOSTO))"),
    QStringLiteral("CREATE TABLE REDZFORMPAG ("
                   " CDFILIAL VARCHAR(4) NOT NULL,"
                   " CDCAIXA VARCHAR(3) NOT NULL,"
                   " DTREDUCAOZ VARCHAR(23) NOT NULL,"
                   " NRECFREDZ VARCHAR(10) NOT NULL,"
                   " CDTIPORECE VARCHAR(3) NOT NULL,"
                   " CDTPRECEORIG VARCHAR(3),"
                   " VRFORMPGTORZ DOUBLE PRECISION,"
                   " PRIMARY KEY (CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ, CDTIPORECE))"),
    QStringLiteral("CREATE TABLE PEDIDOVENDA ("
                   " CDFILIAL VARCHAR(4) NOT NULL,"
                   " NRSEQVENDA VARCHAR(10) NOT NULL,"
                   " CDEMPRESA VARCHAR(2),"
                   " DTVENDA VARCHAR(23) NOT NULL,"
                   " CDCLIENTE VARCHAR(21),"
                   " CDCONSUMIDOR VARCHAR(21),"
                   " CDVENDEDOR VARCHAR(4),"
                   " DTENTRVENDA VARCHAR(23),"
                   " IDSITUVENDA VARCHAR(1),"
                   " DSENDEVENDA VARCHAR(60),"
                   " DSREFECLIE VARCHAR(30),"
                   " NRINSJURCLIE VARCHAR(20),"
                   " NMRAZSOCCLIE VARCHAR(50),"
                   " IDTPIJURCLIE VARCHAR(1),"
                   " NMCONSUMIDOR VARCHAR(50),"
                   " NMRAZSOCVEN VARCHAR(50),"
                   " NRFONECLIE VARCHAR(25),"
                   " VRDESCVENDA DOUBLE PRECISION,"
                   " CDCAIXA VARCHAR(3) NOT NULL,"
                   " DTABERTUR VARCHAR(23),"
                   " CDFILIALTUR VARCHAR(4),"
                   " CDCAIXATUR VARCHAR(3),"
                   " CDSERVFILI VARCHAR(5),"
                   " NRVENDAEXT VARCHAR(10),"
                   " IDTIPOIMPV VARCHAR(1),"
                   " DTFECHAVENDA VARCHAR(23),"
                   " NRCUPOMFIS VARCHAR(10),"
                   " CDLOJA VARCHAR(10),"
                   " IDTIPOVENDA VARCHAR(1),"
                   " CDCCUSCLIE VARCHAR(10),"
                   " CDTIPOCONS VARCHAR(2),"
                   " CDOPERADOR VARCHAR(12),"
                   " HRVENDA VARCHAR(10),"
                   " NMSERVICO VARCHAR(40),"
                   " TXOBSVENDA VARCHAR(2000),"
                   " NRORDEMVND VARCHAR(20),"
                   " NRSERIEVND VARCHAR(20),"
                   " NRSUBSERIEVND VARCHAR(20),"
                   " NRINSCRCONS VARCHAR(20),"
                   " NRACESSONFCE VARCHAR(50),"
                   " PRIMARY KEY (CDFILIAL, NRSEQVENDA))"),
    QStringLiteral("CREATE INDEX IXPEDIDOVENDA_CAIXA ON PEDIDOVENDA (CDFILIAL, CDCAIXA, DTVENDA)"),
    // Cash movements of a register, by receipt type.
    QStringLiteral("CREATE TABLE MOVCAIXA ("
                   " NRSEQMOV {IDENTITY},"
                   " CDFILIAL VARCHAR(4) NOT NULL,"
                   " CDCAIXA VARCHAR(3) NOT NULL,"
                   " DTABERCAIX VARCHAR(23) NOT NULL,"
                   " DTMOVIMCAIXA VARCHAR(23) NOT NULL,"
                   " CDTIPORECE VARCHAR(3) NOT NULL,"
                   " VRMOVIVEND DOUBLE PRECISION,"
                   " VRMOVIVEOUT DOUBLE PRECISION,"
                   " VRCOTINDOUT DOUBLE PRECISION,"
                   " IDTIPORECE VARCHAR(1),"
                   " CDINDICE VARCHAR(4),"
                   " IDTIPOMOVIVE VARCHAR(1))"),
    QStringLiteral("CREATE INDEX IXMOVCAIXA_CAIXA ON MOVCAIXA (CDFILIAL, CDCAIXA, DTMOVIMCAIXA)"),
    // Accounting lot of an approved closing; IDLIBERADO 'S' = released to accounting.
    QStringLiteral("CREATE TABLE LOTECONTABIL ("
                   " NRLOTE {IDENTITY},"
                   " CDFILIAL VARCHAR(4) NOT NULL,"
                   " CDCAIXA VARCHAR(3) NOT NULL,"
                   " DTREDUCAOZ VARCHAR(23) NOT NULL,"
                   " NRECFREDZ VARCHAR(10) NOT NULL,"
                   " DTLOTE VARCHAR(23) NOT NULL,"
                   " VRLOTE DOUBLE PRECISION,"
                   " CDOPERADOR VARCHAR(12),"
                   " IDLIBERADO VARCHAR(1) NOT NULL DEFAULT 'N')"),
    QStringLiteral("CREATE INDEX IXLOTECONTABIL_REDZ ON LOTECONTABIL (CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ)"),
    // Financial documents of a closing; IDBLOQUEIO '1'..'8' names the bank-slip condition
    // that blocks cancelling the approval (null or '' = none).
    QStringLiteral("CREATE TABLE DOCFINREDZ ("
                   " CDFILIAL VARCHAR(4) NOT NULL,"
                   " NRDOCUMENTO VARCHAR(20) NOT NULL,"
                   " CDCAIXA VARCHAR(3) NOT NULL,"
                   " DTREDUCAOZ VARCHAR(23) NOT NULL,"
                   " NRECFREDZ VARCHAR(10) NOT NULL,"
                   " VRDOCUMENTO DOUBLE PRECISION,"
                   " IDBLOQUEIO VARCHAR(1),"
                   " PRIMARY KEY (CDFILIAL, NRDOCUMENTO))"),
    QStringLiteral("CREATE INDEX IXDOCFINREDZ_REDZ ON DOCFINREDZ (CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ)"),
    // Who did what to which closing, with the values before and after (small JSON objects).
    QStringLiteral("CREATE TABLE AUDITORIA ("
                   " NRSEQ {IDENTITY},"
                   " DTEVENTO VARCHAR(23) NOT NULL,"
                   " CDOPERADOR VARCHAR(12) NOT NULL,"
                   " DSACAO VARCHAR(20) NOT NULL,"
                   " CDFILIAL VARCHAR(4),"
                   " CDCAIXA VARCHAR(3),"
                   " DTREDUCAOZ VARCHAR(23),"
                   " NRECFREDZ VARCHAR(10),"
                   " TXANTES TEXT,"
                   " TXDEPOIS TEXT)"),
    QStringLiteral("CREATE INDEX IXAUDITORIA_REDZ ON AUDITORIA (CDFILIAL, CDCAIXA, DTREDUCAOZ)"),
    // One row per pre-validation run; its number is the list number answered to the client.
    QStringLiteral("CREATE TABLE PREVALIDACAO ("
                   " NRLISTA {IDENTITY},"
                   " DTVALID VARCHAR(23) NOT NULL,"
                   " CDOPERADOR VARCHAR(12) NOT NULL,"
                   " QTFECHAMENTOS INTEGER NOT NULL DEFAULT 0,"
                   " QTERROS INTEGER NOT NULL DEFAULT 0,"
                   " QTAVISOS INTEGER NOT NULL DEFAULT 0)"),
};

// Sign-ons in the audit trail: where each came from, and the indexes that count the recent
// failures of one operator code or one address.
const QStringList kVersion2 = {
    QStringLiteral("ALTER TABLE AUDITORIA ADD COLUMN DSENDERECO VARCHAR(64)"),
    QStringLiteral("CREATE INDEX IXAUDITORIA_ACAOOPER ON AUDITORIA (DSACAO, CDOPERADOR, DTEVENTO)"),
    QStringLiteral("CREATE INDEX IXAUDITORIA_ACAOEND ON AUDITORIA (DSACAO, DSENDERECO, DTEVENTO)"),
};

// What identifies a branch's and a register's fiscal documents: the company's CNPJ and
// state, the fiscal printer's serial, the SAT's serial, the NFC-e series. NULLs never collide
// in a unique index, so registers without one of them are fine.
const QStringList kVersion3 = {
    QStringLiteral("ALTER TABLE FILIAL ADD COLUMN NRCNPJ VARCHAR(14)"),
    QStringLiteral("ALTER TABLE FILIAL ADD COLUMN SGESTADO VARCHAR(2)"),
    QStringLiteral("CREATE UNIQUE INDEX IXFILIAL_CNPJ ON FILIAL (NRCNPJ)"),
    QStringLiteral("ALTER TABLE CAIXA ADD COLUMN NRSERIEECF VARCHAR(20)"),
    QStringLiteral("ALTER TABLE CAIXA ADD COLUMN NRSERIESAT VARCHAR(9)"),
    QStringLiteral("ALTER TABLE CAIXA ADD COLUMN NRSERIENFCE VARCHAR(3)"),
    QStringLiteral("CREATE UNIQUE INDEX IXCAIXA_SERIEECF ON CAIXA (NRSERIEECF)"),
    QStringLiteral("CREATE UNIQUE INDEX IXCAIXA_SERIESAT ON CAIXA (NRSERIESAT)"),
    QStringLiteral("CREATE UNIQUE INDEX IXCAIXA_SERIENFCE ON CAIXA (CDFILIAL, NRSERIENFCE)"),
};

// What accounting systems that read the database read: one row per accounting lot with its
// closing's origin, the branch's and register's names and the approver (server/README.md).
const QStringList kVersion5 = {
    QStringLiteral("CREATE VIEW VWLOTECONTABIL AS"
                   " SELECT L.NRLOTE, L.CDFILIAL, F.NMFILIAL, L.CDCAIXA, C.NMCAIXA, L.DTREDUCAOZ, L.NRECFREDZ,"
                   " Z.IDORIGEMREDZ, L.VRLOTE, L.CDOPERADOR, O.NMOPERADOR, L.DTLOTE, L.IDLIBERADO"
                   " FROM LOTECONTABIL L"
                   " LEFT JOIN FILIAL F ON F.CDFILIAL = L.CDFILIAL"
                   " LEFT JOIN CAIXA C ON C.CDFILIAL = L.CDFILIAL AND C.CDCAIXA = L.CDCAIXA"
                   " LEFT JOIN OPERADOR O ON O.CDOPERADOR = L.CDOPERADOR"
                   " LEFT JOIN REDUCAOZ Z ON Z.CDFILIAL = L.CDFILIAL AND Z.CDCAIXA = L.CDCAIXA"
                   " AND Z.DTREDUCAOZ = L.DTREDUCAOZ AND Z.NRECFREDZ = L.NRECFREDZ"),
};

// The fiscal documents an import has counted: one row per receipt (access key) or Z
// reduction, with the closing it counts in, the sale it made and its values, so a late
// document recomputes the closing from what is stored and a document counts only once.
const QStringList kVersion6 = {
    QStringLiteral("CREATE TABLE DOCFISCAL ("
                   " CDCHAVE VARCHAR(60) NOT NULL PRIMARY KEY,"
                   " IDTIPODOC VARCHAR(4) NOT NULL,"
                   " CDFILIAL VARCHAR(4) NOT NULL,"
                   " CDCAIXA VARCHAR(3) NOT NULL,"
                   " DTREDUCAOZ VARCHAR(23) NOT NULL,"
                   " NRECFREDZ VARCHAR(10) NOT NULL,"
                   " NRDOCUMENTO VARCHAR(20),"
                   " DTEMISSAO VARCHAR(23) NOT NULL,"
                   " NRSEQVENDA VARCHAR(10),"
                   " CDCHAVECANC VARCHAR(60),"
                   " DTCANCELAMENTO VARCHAR(23),"
                   " TXVALORES TEXT NOT NULL,"
                   " NMARQUIVO VARCHAR(255),"
                   " DTIMPORTACAO VARCHAR(23) NOT NULL)"),
    QStringLiteral("CREATE INDEX IXDOCFISCAL_REDZ ON DOCFISCAL (CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ)"),
    QStringLiteral("CREATE UNIQUE INDEX IXDOCFISCAL_VENDA ON DOCFISCAL (NRSEQVENDA)"),
};

// Turns a statement of the shared lists into the dialect of one database. The text is taken by
// value, so the constant lists stay as they are and can be spelled again for another kind. A
// statement without the marker comes back unchanged, which lets migrate() pass every listed
// statement through here.
QString spell(QString sql, DbKind kind)
{
    // The replacement brings its own PRIMARY KEY, so a table using the marker must not declare
    // another. For example "NRLOTE {IDENTITY}," becomes "NRLOTE INTEGER PRIMARY KEY
    // AUTOINCREMENT," on SQLite, which accepts AUTOINCREMENT only on a column typed exactly
    // INTEGER. On PostgreSQL, BY DEFAULT still lets an insert give its own number, but such a
    // number does not advance the sequence.
    sql.replace(QLatin1String("{IDENTITY}"), kind == DbKind::SQLite
                                                 ? QLatin1String("INTEGER PRIMARY KEY AUTOINCREMENT")
                                                 : QLatin1String("BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"));
    return sql;
}

// Runs one statement without bound values and turns a failure into a DbError. The exception leaves
// migrate() before its commit, so no later statement or step runs after a failed one.
void run(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    // The message carries the start of the statement, since the driver's text alone may not tell
    // which of many failed. Runs of spaces are collapsed and the text is cut at 120 characters,
    // enough to show the table or index name. Both values go into one arg() call, so a percent
    // sign followed by a digit in the driver's text is not taken for a placeholder.
    if (!q.exec(sql))
        throw DbError(QStringLiteral("migração: %1 [%2]").arg(q.lastError().text(), sql.simplified().left(120)));
}

} // namespace

// The steps in rising order of version, which migrate() relies on: it walks the list as it stands
// and compares each number with the highest one recorded. A new step goes at the end with a higher
// number. Editing a step has no effect on a database that has already recorded it, and a step
// added below the recorded maximum is skipped there.
const std::vector<Migration>& migrations()
{
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid. Step 4 has an empty list and a function instead, because its statements depend
    // on the kind of database.
    static const std::vector<Migration> all = {
        {1, QStringLiteral("filiais, caixas, operadores, sessões, fechamentos e movimento"), kVersion1},
        {2, QStringLiteral("endereço das entradas na auditoria"), kVersion2},
        {3, QStringLiteral("identificação fiscal de filiais e caixas"), kVersion3},
        {4, QStringLiteral("datas das tabelas de fechamento na forma única"), {}, dateFormStatements},
        {5, QStringLiteral("visão dos lotes contábeis para a contabilidade"), kVersion5},
        {6, QStringLiteral("documentos fiscais importados"), kVersion6},
    };
    return all;
}

// Returns the highest recorded step, or 0 when there is no version table, no row in it, or the
// query fails. databaseExists() takes 0 to mean that the tables have not been created, so the
// value has a meaning beyond this file.
int schemaVersion(QSqlDatabase& db)
{
    // PostgreSQL folds unquoted names to lower case and lists this table as schemaversao, while
    // SQLite keeps the capitals; hence the comparison without case. Looking at the table list
    // first also avoids a failing SELECT on a new database.
    if (!db.tables().contains(QStringLiteral("SCHEMAVERSAO"), Qt::CaseInsensitive))
        return 0;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT MAX(NRVERSAO) FROM SCHEMAVERSAO")) || !q.next())
        return 0;
    // MAX over an empty table still gives one row, holding NULL, and toInt() makes that 0.
    return q.value(0).toInt();
}

// Brings the database up to the last step and returns how many steps it applied. A database at
// version 3 skips steps 1 to 3, runs 4, 5 and 6 and returns 3; running it again returns 0. A new
// database returns 6.
int migrate(QSqlDatabase& db, DbKind kind)
{
    // One transaction covers all pending steps, their version rows and the version table itself.
    // Both databases can undo table changes, so when step 6 fails, steps 4 and 5 are not committed
    // either and the next run starts from the same version.
    Transaction tx(db, kind);
    // The version table cannot be a numbered step, because it must exist before the current number
    // can be read. IF NOT EXISTS makes this harmless on later runs. DTAPLICACAO is 23 characters
    // wide, the exact length of the stored date-time form.
    run(db, QStringLiteral("CREATE TABLE IF NOT EXISTS SCHEMAVERSAO ("
                           " NRVERSAO INTEGER NOT NULL PRIMARY KEY,"
                           " DSMIGRACAO VARCHAR(200) NOT NULL,"
                           " DTAPLICACAO VARCHAR(23) NOT NULL)"));
    int current = 0;
    {
        // The inner block ends the query before any step runs, as SQLite can refuse some table
        // changes while a SELECT is still open.
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT MAX(NRVERSAO) FROM SCHEMAVERSAO")) && q.next())
            current = q.value(0).toInt();
    }
    int applied = 0;
    for (const Migration& m : migrations()) {
        // Compares with the number read at the start, which does not move during the loop; the
        // rising order of the list makes that enough.
        if (m.version <= current)
            continue;
        // The order inside a step matters too: FILIAL comes before CAIXA, which references it, and
        // each table before its indexes.
        for (const QString& s : m.statements)
            run(db, spell(s, kind));
        // These statements are already made for this kind of database, so they skip spell(). In a
        // step that has both parts they run after the listed ones and can use the tables those
        // create.
        if (m.spelledPerDatabase)
            for (const QString& s : m.spelledPerDatabase(kind))
                run(db, s);
        // Written after the step's own statements and in the same transaction, so a recorded
        // number means the step was completed. NRVERSAO is the primary key, which makes a second
        // row for the same step fail instead of being stored. The description must fit in 200
        // characters, a limit PostgreSQL enforces and SQLite does not.
        sqlExec(db, QStringLiteral("INSERT INTO SCHEMAVERSAO (NRVERSAO, DSMIGRACAO, DTAPLICACAO) VALUES (?, ?, ?)"),
                {m.version, m.description, sqlNow()});
        ++applied;
    }
    // Nothing above is permanent until here; the count is returned only after the commit has gone
    // through.
    tx.commit();
    return applied;
}

} // namespace zel::server
