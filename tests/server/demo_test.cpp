// `appserver --demo`: the chain it creates, its operators (password from the file, never a
// built-in one) and its refusals.
#include "ServerCase.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

using namespace zeltest;
using zrpc::Arg;

namespace {

class Demo : public ServerCase {
protected:
    struct Run {
        int code = -1;
        QString out, err;
    };
    Run demo(const QStringList& extra)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (server->backend().isPostgres())
            env.insert(QStringLiteral("PGPASSWORD"), server->backend().postgresPassword);
        p.setProcessEnvironment(env);
        p.start(AppServer::appserverPath(), QStringList{QStringLiteral("--demo"), server->dbPath()} + extra);
        p.waitForFinished(120000);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }
    QString passwordFile(const QString& password)
    {
        const QString path = dir.filePath(QStringLiteral("pw"));
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(password.toUtf8() + "\n");
        return path;
    }
    QTemporaryDir dir;
};

} // namespace

TEST_P(Demo, CreatesTheChainWithOperatorsOfTheGivenPassword)
{
    EXPECT_EQ(demo({}).code, 2);   // no password file
    EXPECT_EQ(demo({QStringLiteral("--demo-password-file"), passwordFile(QStringLiteral("curta"))}).code, 2);

    const QString password = QStringLiteral("senha-da-demo-%1").arg(QCoreApplication::applicationPid());
    const Run run = demo({QStringLiteral("--demo-password-file"), passwordFile(password)});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("operator ADMIN branch=0001 bound=no"))) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("operator LOJA0002 branch=0002 bound=yes")));
    EXPECT_FALSE(run.out.contains(password));
    EXPECT_EQ(demo({QStringLiteral("--demo-password-file"), passwordFile(password)}).code, 3);   // never over existing data

    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM FILIAL")), 12);
    EXPECT_EQ(scalar(QStringLiteral("SELECT MIN(N) FROM (SELECT COUNT(*) AS N FROM CAIXA GROUP BY CDFILIAL) X")), 3);
    EXPECT_EQ(scalar(QStringLiteral("SELECT MAX(N) FROM (SELECT COUNT(*) AS N FROM CAIXA GROUP BY CDFILIAL) X")), 8);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(DISTINCT DTREDUCAOZ) FROM REDUCAOZ")), 91);
    // Today: the shops that have closed already (0001, 0004, 0007, 0010), every closing pending.
    const QString today = QStringLiteral("SUBSTR(DTREDUCAOZ, 1, 10) = '%1'").arg(QDate::currentDate().toString(Qt::ISODate));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(DISTINCT CDFILIAL) FROM REDUCAOZ WHERE %1").arg(today)), 4);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM REDUCAOZ WHERE %1 AND CDFILIAL NOT IN ('0001', '0004', '0007', '0010')").arg(today)), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM REDUCAOZ WHERE %1 AND IDSTATUS <> 'P'").arg(today)), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM REDUCAOZ WHERE %1").arg(today)),
              scalar(QStringLiteral("SELECT COUNT(*) FROM CAIXA WHERE CDFILIAL IN ('0001', '0004', '0007', '0010')")));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(DISTINCT IDORIGEMREDZ) FROM REDUCAOZ")), 5);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(DISTINCT IDSTATUS) FROM REDUCAOZ")), 3);
    for (const char* table : {"REDZIMPOSTO", "REDZFORMPAG", "PEDIDOVENDA", "MOVCAIXA", "LOTECONTABIL", "DOCFINREDZ"})
        EXPECT_GT(scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))), 0) << table;
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(DISTINCT IDBLOQUEIO) FROM DOCFINREDZ WHERE IDBLOQUEIO <> ''")), 8);

    server->start();
    client.setEndpoint(server->host(), server->port());
    const QString bound = server->login(QStringLiteral("LOJA0002"), password);
    EXPECT_THROW(server->login(QStringLiteral("ADMIN"), QStringLiteral("senha-de-teste-1")), std::runtime_error);
    client.setToken(server->login(QStringLiteral("ADMIN"), password));
    const QDate last = QDate::currentDate().addDays(-1);
    const Answer a = service(QStringLiteral("GetReducZ"), criteria("T", "T", last.addDays(-89), last, "", "", "T", "T", "T", "T"));
    ASSERT_TRUE(a.ok) << a.message.toStdString();
    auto t = load(a.data, zel::data::layouts::cdsReducaoZ());
    QSet<QString> origins, statuses;
    for (t->first(); !t->eof(); t->next()) {
        origins << t->asString("IDORIGEMREDZ");
        statuses << t->asString("IDSTATUS");
    }
    EXPECT_EQ(origins.size(), 5);
    EXPECT_EQ(statuses.size(), 3);
    EXPECT_EQ(t->recordCount(), scalar(QStringLiteral("SELECT COUNT(*) FROM REDUCAOZ WHERE DTREDUCAOZ < '%1'")
                                           .arg(QDate::currentDate().toString(Qt::ISODate))));
}

// What a user filtering "last week" sees: every status, approval dates and late approvals,
// released and unreleased pending closings; and sales numbered in the order they happened.
TEST_P(Demo, RecentDaysMixStatusesAndSalesRunInTimeOrder)
{
    const Run run = demo({QStringLiteral("--demo-password-file"), passwordFile(QStringLiteral("senha-da-demo-recente"))});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    const QDate last = QDate::currentDate().addDays(-1);
    const QString week = QStringLiteral("DTREDUCAOZ >= '%1T00:00:00.000'").arg(last.addDays(-6).toString(Qt::ISODate));
    const auto count = [&](const QString& where) {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM REDUCAOZ WHERE %1 AND %2").arg(week, where));
    };
    const qint64 pending = count(QStringLiteral("IDSTATUS = 'P'"));
    EXPECT_GT(count(QStringLiteral("IDSTATUS = 'A'")), 0);
    EXPECT_GT(count(QStringLiteral("IDSTATUS = 'E'")), 0);
    EXPECT_GT(pending, count(QStringLiteral("IDSTATUS <> 'P'")));
    EXPECT_GT(count(QStringLiteral("IDSTATUS = 'P' AND IDLIBERAPROV = 'S'")), 0);
    EXPECT_GT(count(QStringLiteral("IDSTATUS = 'P' AND IDLIBERAPROV = 'N'")), 0);
    EXPECT_GT(count(QStringLiteral("IDSTATUS <> 'P' AND DTFECHCUPOM IS NOT NULL")), 0);
    EXPECT_GT(count(QStringLiteral("IDAPROVEXTEMP = 'S'")), 0);

    // Over all days: an approval has its date after the day, its flag and its lot (one
    // case has none on purpose); a release has its operator; a pending closing neither.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM REDUCAOZ WHERE IDSTATUS <> 'P' AND (DTFECHCUPOM IS NULL "
                                    "OR DTFECHCUPOM <= DTREDUCAOZ OR IDAPROVEXTEMP IS NULL)")),
              0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM REDUCAOZ WHERE IDSTATUS <> 'P' AND NRLOTECTB IS NULL")), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM REDUCAOZ Z JOIN LOTECONTABIL L ON L.NRLOTE = Z.NRLOTECTB "
                                    "WHERE L.CDFILIAL <> Z.CDFILIAL OR L.CDCAIXA <> Z.CDCAIXA OR L.DTREDUCAOZ <> Z.DTREDUCAOZ "
                                    "OR L.DTLOTE <> Z.DTFECHCUPOM")),
              0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM REDUCAOZ WHERE IDSTATUS = 'P' AND (NRLOTECTB IS NOT NULL "
                                    "OR DTFECHCUPOM IS NOT NULL OR IDAPROVEXTEMP IS NOT NULL)")),
              0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM REDUCAOZ WHERE IDLIBERAPROV = 'S' AND CDOPERLIBERCUPOM IS NULL")), 0);

    // Sale numbers grow with the time within a register and day; NFC-e / SAT receipts too,
    // from 1 on each register.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM (SELECT CAST(NRSEQVENDA AS INTEGER) AS N, LAG(CAST(NRSEQVENDA AS INTEGER)) "
                                    "OVER (PARTITION BY CDFILIAL, CDCAIXA, SUBSTR(DTVENDA, 1, 10) ORDER BY DTVENDA, "
                                    "CAST(NRSEQVENDA AS INTEGER)) AS P FROM PEDIDOVENDA) X WHERE P >= N")),
              0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM (SELECT CAST(NRCUPOMFIS AS INTEGER) AS N, LAG(CAST(NRCUPOMFIS AS INTEGER)) "
                                    "OVER (PARTITION BY CDFILIAL, CDCAIXA ORDER BY DTVENDA, CAST(NRSEQVENDA AS INTEGER)) AS P "
                                    "FROM PEDIDOVENDA WHERE IDTIPOIMPV = 'E') X WHERE P IS NULL AND N <> 1 OR P + 1 <> N")),
              0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM PEDIDOVENDA WHERE IDTIPOIMPV = 'E' AND LENGTH(NRACESSONFCE) <> 44")), 0);
}

// The two cases the screens exist for, as the report announces them: a printer register
// without its Z reduction of one day (the days around it there), and a printer whose ECF
// number begins with a blank, kept so by the server.
TEST_P(Demo, AnnouncesARegisterMissingADayAndAnEcfNumberBeginningWithABlank)
{
    const QString password = QStringLiteral("senha-da-demo-casos-das-telas");
    const Run run = demo({QStringLiteral("--demo-password-file"), passwordFile(password)});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();

    const QRegularExpression missing(
        QStringLiteral(
            R"(^case dia-sem-fechamento .* filial (\d{4}) caixa (\d{3}) (\d\d/\d\d/\d{4}) \((\w+), nenhum fechamento\)$)"),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = missing.match(run.out);
    ASSERT_TRUE(m.hasMatch()) << run.out.toStdString();
    const QString branch = m.captured(1), reg = m.captured(2);
    const QDate day = QDate::fromString(m.captured(3), QStringLiteral("dd/MM/yyyy"));
    ASSERT_TRUE(day.isValid());
    const auto closingsOn = [&](const QDate& d) {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM REDUCAOZ WHERE CDFILIAL = '%1' AND CDCAIXA = '%2' AND "
                                     "SUBSTR(DTREDUCAOZ, 1, 10) = '%3'")
                          .arg(branch, reg, d.toString(Qt::ISODate)));
    };
    EXPECT_EQ(closingsOn(day), 0) << "the day is missing";
    EXPECT_EQ(closingsOn(day.addDays(-1)), 1);
    EXPECT_EQ(closingsOn(day.addDays(1)), 1);
    EXPECT_EQ(scalar(QStringLiteral(
                         "SELECT COUNT(*) FROM REDUCAOZ WHERE CDFILIAL = '%1' AND CDCAIXA = '%2' AND IDSTATUS = 'P' "
                         "AND SUBSTR(DTREDUCAOZ, 1, 10) = '%3'")
                         .arg(branch, reg, day.addDays(1).toString(Qt::ISODate))),
              0)
        << "the day after is approved: no pending closing trips a rule for the gap";

    const QRegularExpression blank(
        QStringLiteral(
            R"re(^case ecf-com-espaco número do ECF "( \S+)" começa com um espaço filial (\d{4}) caixa (\d{3}) )re"),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch b = blank.match(run.out);
    ASSERT_TRUE(b.hasMatch()) << run.out.toStdString();
    const QString ecf = b.captured(1);
    EXPECT_TRUE(ecf.startsWith(QLatin1Char(' ')));
    const qint64 days = scalar(QStringLiteral("SELECT COUNT(*) FROM REDUCAOZ WHERE CDFILIAL = '%1' AND CDCAIXA = '%2'")
                                   .arg(b.captured(2), b.captured(3)));
    EXPECT_GE(days, 90);
    EXPECT_EQ(scalar(QStringLiteral(
                         "SELECT COUNT(*) FROM REDUCAOZ WHERE CDFILIAL = '%1' AND CDCAIXA = '%2' AND NRECFREDZ = '%3'")
                         .arg(b.captured(2), b.captured(3), ecf)),
              days)
        << "every closing of that printer";

    // The server hands the number back as stored, the blank first.
    server->start();
    client.setEndpoint(server->host(), server->port());
    client.setToken(server->login(QStringLiteral("ADMIN"), password));
    const QDate last = QDate::currentDate().addDays(-1);
    const Answer a = service(QStringLiteral("GetReducZ"), criteria(QStringLiteral("_%1_").arg(b.captured(2)), "T", last,
                                                                   last, "", "", "T", "T", "T", "T"));
    ASSERT_TRUE(a.ok) << a.message.toStdString();
    auto t = load(a.data, zel::data::layouts::cdsReducaoZ());
    bool seen = false;
    for (t->first(); !t->eof(); t->next())
        seen = seen || (t->asString("CDCAIXA") == b.captured(3) && t->asString("NRECFREDZ") == ecf);
    EXPECT_TRUE(seen);
}

ZEL_ON_BOTH_DATABASES(Demo);
