// The demo database trips each pre-validation rule and each cancellation blocker on the
// closings it announces ("case ..." lines of `appserver --demo`), and nothing else errs.

#include "ApprovalFixture.h"
#include "AppServer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <map>
#include <set>

using namespace approvaltest;

namespace {

// Generates a demo database with the server program, reads from its output which closing should
// trip which rule or blocker, then checks those claims through a server running on a copy of that
// file. The announced cases are kept by branch, register and day, and `keyOf` builds the same key
// from database rows and from answers, which lets the three be matched. Pending closings are
// pre-validated first; the announced ones that are not pending are then cancelled.
struct Case {
    QString what;      // "RZ01", "Lot_Liber", "bloqueio", "cancelamento"
    QString detail;    // the rest of the description
    QString status;
};

using Key = std::tuple<QString, QString, QDate>;   // branch, register, day

// Column names are parameters because the cancellation answer calls them FILIAL, CAIXA and DATA.
// The day may come as a date or a date with time; both are cut to the day so that keys compare
// equal.
Key keyOf(const Row& r, const char* filial, const char* caixa, const char* data)
{
    const QVariant d = r.value(data);
    const QDate day = d.typeId() == QMetaType::QDate ? d.toDate() : d.toDateTime().date();
    return {r.value(filial).toString(), r.value(caixa).toString(), day};
}

} // namespace

TEST(DemoData, TripsEachRuleAndBlockerItAnnounces)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString password = "senha-demo-teste";
    {
        // The inner block closes the file, which writes the password out before the process reads
        // it.
        QFile f(tmp.filePath("pw"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(password.toUtf8() + "\n");
    }
    QProcess demo;
    demo.start(zeltest::AppServer::appserverPath(),
               {"--demo", tmp.filePath("demo.db"), "--demo-password-file", tmp.filePath("pw")});
    ASSERT_TRUE(demo.waitForFinished(240000));
    ASSERT_EQ(demo.exitCode(), 0) << demo.readAllStandardError().toStdString();

    std::map<Key, Case> cases;
    // "case RZ03 some text filial 0001 caixa 002 05/03/2024 (x, P)" gives RZ03, "some text", the
    // key 0001/002/5 March and status P. The sixth group is not kept.
    const QRegularExpression line(R"(^case (\S+) (.*) filial (\d+) caixa (\d+) (\d\d/\d\d/\d{4}) \((\w+), (\w)\)$)");
    for (const QByteArray& l : demo.readAllStandardOutput().split('\n')) {
        const auto m = line.match(QString::fromUtf8(l).trimmed());
        if (m.hasMatch())
            cases[{m.captured(3), m.captured(4), QDate::fromString(m.captured(5), "dd/MM/yyyy")}] =
                Case{m.captured(1), m.captured(2), m.captured(7)};
    }
    // Nineteen is the eight rules plus the eleven cancellations checked below; fewer means lines
    // were missing or no longer match the pattern.
    ASSERT_GE(cases.size(), 19u);

    // The demo file becomes the fixture's database.
    zeltest::AppServer server;
    // QFile::copy does not overwrite, so the old file must go first. A leftover SQLite -wal or
    // -shm would belong to the old database. All this has to precede the server's start.
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(server.dbPath() + suffix);
    ASSERT_TRUE(QFile::copy(tmp.filePath("demo.db"), server.dbPath()));
    server.start();
    Service service(server.host(), server.port(), server.login("ADMIN", password));
    Db db(server.dbPath());

    // Pre-validate every pending closing.
    auto rows = db.clientRows();
    for (Row& r : rows)
        if (r.value("IDSTATUS").toString() == "P")
            r["STMARCADO"] = QString("S");
    const Answer pv = service.preValid(packet(rows));
    ASSERT_TRUE(pv.ok) << pv.message.toStdString();
    std::map<Key, std::set<QString>> found;   // "E:" / "A:" + text
    for (const Row& f : parsePreValid(pv.data).findings)
        found[keyOf(f, "CDFILIAL", "CDCAIXA", "DTREDUCAOZ")].insert(f.value("IDTPVALID").toString() + ":"
                                                                    + f.value("DSERRONFPRE").toString());
    // Each text is only the beginning of the expected finding, after its type.
    const std::map<QString, QString> expected{
        {"RZ01", "E:Venda líquida"}, {"RZ02", "E:Grande total inicial"}, {"RZ03", "E:Contador de Redução Z"},
        {"RZ04", "E:Soma das formas de pagamento"}, {"RZ05", "E:Soma das bases de cálculo"},
        {"RZ06", "A:Imposto"}, {"RZ07", "E:Exist"}, {"RZ08", "A:Fechamento não liberado"}};
    std::set<QString> rulesSeen;
    for (const auto& [key, texts] : found) {
        const auto c = cases.find(key);
        const QString where = std::get<0>(key) + "/" + std::get<1>(key) + "/" + std::get<2>(key).toString("dd/MM/yyyy");
        if (c == cases.end() || !expected.count(c->second.what)) {
            // Other pending closings may only lack the release.
            for (const QString& t : texts)
                EXPECT_EQ(t, "A:Fechamento não liberado para aprovação.") << where.toStdString();
            continue;
        }
        const QString want = expected.at(c->second.what);
        int errors = 0;
        bool hit = false;
        for (const QString& t : texts) {
            hit = hit || t.startsWith(want);
            errors += t.startsWith("E:");
        }
        EXPECT_TRUE(hit) << c->second.what.toStdString() << " at " << where.toStdString();
        // An error rule allows one error and an alert rule such as RZ06 allows none; extra alerts
        // are not limited.
        EXPECT_LE(errors, want.startsWith("E:") ? 1 : 0) << c->second.what.toStdString() << " at " << where.toStdString();
        rulesSeen.insert(c->second.what);
    }
    // A rule that produced no finding never enters the loop above, so only this count reveals it.
    EXPECT_EQ(rulesSeen.size(), expected.size());

    // Cancel every announced approved closing.
    rows = db.clientRows();
    std::map<Key, QString> wantedCode;
    for (Row& r : rows) {
        const auto c = cases.find(keyOf(r, "CDFILIAL", "CDCAIXA", "DTREDUCAOZ"));
        if (c == cases.end() || c->second.status == "P")
            continue;
        r["STMARCADO"] = QString("S");
        const Case& k = c->second;
        // A blocker's code is the first word of its detail: "ABC more text" expects "ABC". A plain
        // cancellation expects "S", or "0" when its line says so.
        wantedCode[c->first] = k.what == "Lot_Liber" ? QString("Lot_Liber")
                               : k.what == "bloqueio" ? k.detail.section(' ', 0, 0)
                               : k.detail.contains("(responde 0)") ? QString("0") : QString("S");
    }
    ASSERT_EQ(wantedCode.size(), 11u);
    const Answer cancel = service.cancel(packet(rows), "ADMIN");
    ASSERT_TRUE(cancel.ok) << cancel.message.toStdString();
    for (const Row& r : rowsOf(cancel.data)) {
        const Key k = keyOf(r, "FILIAL", "CAIXA", "DATA");
        // Checked before the lookup, since operator[] would add an empty code for an unexpected
        // closing.
        ASSERT_TRUE(wantedCode.count(k));
        EXPECT_EQ(r.value("Retorno").toString(), wantedCode[k]) << r.value("ERROS").toString().toStdString();
    }
}
