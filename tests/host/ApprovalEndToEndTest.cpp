// A day's work through the host with the demo data: sign on, open the module, load
// yesterday's closings, pre-validate them, approve the clean ones, be stopped by one that
// trips an error rule, then load a month and cancel approvals (one blocked by a released
// accounting lot), reading the server's data after each step.

#include "HostServices.h"
#include "MainWindow.h"
#include "ModuleLoader.h"
#include "SignOn.h"

#include "ApprovalFixture.h"
#include "AppServer.h"

#include "dataset/Table.h"
#include "kit/Busy.h"
#include "kit/DateEdit.h"
#include "kit/Dialogs.h"
#include "kit/HostDb.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "BinDir.h"

namespace {

// Runs one long scenario against a real server process and the real host window, then compares
// what the screen, the message boxes and the database say. makeDemo creates the database and
// learns which closing trips which rule; the test copies that file under the server before
// starting it. Screen marks rows and clicks buttons by object name, while Driver answers the modal
// dialogs those clicks open. A Key of filial, caixa and day identifies the same closing in the
// demo output, the client tables and the SQL queries. Each step builds on the statuses left by the
// one before, so their order matters.
struct Key {
    QString filial, caixa;
    QDate day;
    bool operator<(const Key& o) const { return std::tie(filial, caixa, day) < std::tie(o.filial, o.caixa, o.day); }
};

// The cases `appserver --demo` announces: what each closing is made to trip.
std::map<QString, Key> makeDemo(const QString& file, const QString& passwordFile)
{
    QProcess demo;
    demo.start(zeltest::AppServer::appserverPath(), {"--demo", file, "--demo-password-file", passwordFile});
    // Building the demo data may take up to four minutes; a timeout or a non-zero exit code ends
    // the test with the process's error text.
    if (!demo.waitForFinished(240000) || demo.exitCode() != 0)
        throw std::runtime_error("appserver --demo: " + demo.readAllStandardError().toStdString());
    std::map<QString, Key> cases;
    // Takes lines such as "case bloqueio 3 ... filial 1 caixa 2 05/03/2026 (" and captures 1, 2
    // and the date; other output lines are skipped.
    const QRegularExpression line(R"(^case .* filial (\d+) caixa (\d+) (\d\d/\d\d/\d{4}) \()");
    for (const QByteArray& l : demo.readAllStandardOutput().split('\n')) {
        const QString text = QString::fromUtf8(l).trimmed();
        const auto m = line.match(text);
        if (!m.hasMatch())
            continue;
        // "RZ01", "Lot_Liber", "bloqueio 3", "cancelamento sem" ...
        QString what = text.mid(5).section(' ', 0, 0);
        // These labels need their second word to be told apart: "case bloqueio 3 ..." first gives
        // "bloqueio" and then "bloqueio 3". Without it the numbered cases would overwrite one
        // another in the map.
        if (what == "bloqueio" || what == "cancelamento")
            what += " " + text.mid(5).section(' ', 1, 1);
        cases[what] = Key{m.captured(1), m.captured(2), QDate::fromString(m.captured(3), "dd/MM/yyyy")};
    }
    return cases;
}

// Confirms the filter dialog with a period, and notes and closes every other modal screen.
class Driver {
public:
    // Read at the moment the filter dialog is handled, so set them before the action that opens
    // it.
    QDate from, to;
    // Object names in the order the dialogs were seen; the test clears the list before an action
    // to see just what that action opened.
    std::vector<QString> opened;

    Driver()
    {
        // A modal dialog keeps the click that opened it from returning, but its own event loop
        // still fires this timer, so step can fill in and close the dialog from inside that
        // blocked call.
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { step(); });
        timer_.start();
    }

private:
    void step()
    {
        // Confirming may close and even delete the dialog, so a guarded pointer is held and tested
        // again after the click.
        QPointer<QDialog> d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!d || !d->isVisible())
            return;
        opened.push_back(d->objectName());
        if (d->objectName() == QLatin1String("frmFiltAprRedcZ")) {
            auto* de = d->findChild<kit::TDateEditPlus*>(QStringLiteral("DepPeriodDe"));
            auto* ate = d->findChild<kit::TDateEditPlus*>(QStringLiteral("depPeriodAte"));
            auto* ok = d->findChild<QToolButton*>(QStringLiteral("sbtConfirma"));
            if (de && ate && ok) {
                de->setDate(from);
                ate->setDate(to);
                ok->click();
            }
        }
        // Also reached by a filter dialog that lacks one of the expected controls or stays open
        // after confirming, so that the test does not hang on it.
        if (d && d->isVisible())
            d->reject();
    }
    QTimer timer_;
};

class Screen {
public:
    explicit Screen(QWidget* w) : w_(w) {}
    // The name must belong to a table below the widget, as the result is dereferenced at once;
    // button returns null for an unknown name instead.
    zds::Table& table(const char* name) const { return *w_->findChild<zds::Table*>(QString::fromLatin1(name)); }
    QToolButton* button(const char* name) const { return w_->findChild<QToolButton*>(QString::fromLatin1(name)); }

    int rowOf(const Key& k) const
    {
        // Compares just the date part of DTREDUCAOZ, since a Key has no time of day. Gives -1 when
        // the closing is not in the loaded period. A row number holds only until the next reload,
        // so callers look it up again.
        const zds::Table& t = table("cdsReducaoZ");
        for (int r = 0; r < t.recordCount(); ++r)
            if (t.stringAt(r, t.indexOf("CDFILIAL")) == k.filial && t.stringAt(r, t.indexOf("CDCAIXA")) == k.caixa
                && t.valueAt(r, t.indexOf("DTREDUCAOZ")).toDateTime().date() == k.day)
                return r;
        return -1;
    }
    Key keyAt(int r) const
    {
        const zds::Table& t = table("cdsReducaoZ");
        return {t.stringAt(r, t.indexOf("CDFILIAL")), t.stringAt(r, t.indexOf("CDCAIXA")),
                t.valueAt(r, t.indexOf("DTREDUCAOZ")).toDateTime().date()};
    }
    void setMark(int r, bool on)
    {
        zds::Table& t = table("cdsReducaoZ");
        t.moveTo(r);
        t.edit();
        t.setValue("STMARCADO", on ? "S" : "N");
        t.post();
    }
    void markOnly(const std::vector<Key>& keys)
    {
        // Writes "S" or "N" to every row, which clears marks left by an earlier step. A key that
        // is not loaded adds -1 to the set and so marks nothing, without an error. The last row is
        // left current, which is why click moves to its own row afterwards.
        zds::Table& t = table("cdsReducaoZ");
        std::set<int> rows;
        for (const Key& k : keys)
            rows.insert(rowOf(k));
        for (int r = 0; r < t.recordCount(); ++r)
            setMark(r, rows.count(r) > 0);
    }
    // Clicks the command's button with the closing made current (enabled state as the user sees it).
    void click(const char* name, const Key& current)
    {
        table("cdsReducaoZ").moveTo(rowOf(current));
        QToolButton* b = button(name);
        // A failed assertion here leaves click alone; the test itself carries on with its next
        // line.
        ASSERT_TRUE(b && b->isEnabled()) << name;
        b->click();
    }

private:
    QWidget* w_;
};

TEST(ApprovalEndToEnd, PreValidateApproveAndCancelWithTheDemoData)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString password = QStringLiteral("senha-demo-e2e");
    {
        // The inner block closes the file, so the password is on disk before the other process
        // reads it.
        QFile f(tmp.filePath("pw"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(password.toUtf8() + "\n");
    }
    const auto cases = makeDemo(tmp.filePath("demo.db"), tmp.filePath("pw"));
    ASSERT_TRUE(cases.count("RZ01") && cases.count("Lot_Liber") && cases.count("cancelamento sem"))
        << "demo cases not announced";
    const QDate yesterday = cases.at("RZ01").day;

    zeltest::AppServer server;
    // QFile::copy refuses to overwrite, so the old database goes first. The -wal and -shm files go
    // too, as SQLite could otherwise apply a leftover log to the copied database. All of this has
    // to happen before the server opens the file.
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(server.dbPath() + suffix);
    ASSERT_TRUE(QFile::copy(tmp.filePath("demo.db"), server.dbPath()));
    server.start();
    approvaltest::Db db(server.dbPath());
    // Asks the database directly, so a status shown on screen can be checked against what was
    // really stored.
    auto status = [&](const Key& k) {
        return db.scalar("SELECT IDSTATUS FROM REDUCAOZ WHERE CDFILIAL = ? AND CDCAIXA = ? AND DTREDUCAOZ = ?",
                         {k.filial, k.caixa, approvaltest::sqlDay(k.day)}).toString();
    };

    auto audits = [&](const char* action) {
        return db.scalar("SELECT COUNT(*) FROM AUDITORIA WHERE DSACAO = ?", {QString::fromLatin1(action)}).toInt();
    };
    // The demo data may bring audit rows of its own, so the end of the test compares differences
    // and not totals.
    const int approvalsBefore = audits("APROVACAO"), cancellationsBefore = audits("CANCELAMENTO");

    host::applyToSession(host::login(server.host(), server.port(), "ADMIN", password), server.host(), server.port());
    kit::dtmDBGeral().open(server.dbPath());
    host::installErrorDisplay();
    kit::ScopedScriptedDialogs boxes;
    Driver driver;
    // A period of one day, set before the module opens and its first filter dialog can appear.
    driver.from = driver.to = yesterday;

    host::ModuleLoader loader(QDir(zeltest::binDir()).filePath(QStringLiteral("libzel971.so")));
    host::MainWindow window(loader);
    host::WindowServices services(window);
    window.resize(1280, 800);
    window.show();
    window.openModuleAction()->trigger();
    ASSERT_EQ(window.childArea()->subWindowList().size(), 1);
    Screen s(window.childArea()->subWindowList().first()->widget());
    // This reference is used until the end, so it also shows what later reloads put in the table.
    zds::Table& closings = s.table("cdsReducaoZ");
    ASSERT_GT(closings.recordCount(), 20);

    // Pre-validate every closing of yesterday: the viewer opens with the findings.
    std::vector<Key> all;
    for (int r = 0; r < closings.recordCount(); ++r)
        all.push_back(s.keyAt(r));
    s.markOnly(all);
    boxes->clear();
    driver.opened.clear();
    s.click("sbtPreAprovar", all.front());
    EXPECT_EQ(driver.opened, std::vector<QString>{"frmPreValidacao"});
    EXPECT_TRUE(boxes->boxes().empty());
    // A set, because one closing can have several findings; the next step picks its closings from
    // those not in it.
    std::set<Key> withFindings;
    const zds::Table& itens = s.table("cdsItensPreValid");
    for (int r = 0; r < itens.recordCount(); ++r)
        withFindings.insert({itens.stringAt(r, itens.indexOf("CDFILIAL")), itens.stringAt(r, itens.indexOf("CDCAIXA")),
                             itens.valueAt(r, itens.indexOf("DTREDUCAOZ")).toDateTime().date()});
    EXPECT_TRUE(withFindings.count(cases.at("RZ01")));

    // Approve three clean ones: "Operação realizada com sucesso." and the list reloaded.
    std::vector<Key> clean;
    for (const Key& k : all)
        if (!withFindings.count(k) && clean.size() < 3)
            clean.push_back(k);
    ASSERT_EQ(clean.size(), 3u);
    s.markOnly(clean);
    boxes->clear();
    driver.opened.clear();
    s.click("sbtAprovar", clean.front());
    ASSERT_EQ(boxes->boxes().size(), 1u) << boxes->boxes()[0].text.toStdString();
    EXPECT_EQ(boxes->boxes()[0].text, "Operação realizada com sucesso.");
    EXPECT_TRUE(driver.opened.empty());
    // Checks the stored status and the reloaded list separately, finding each row anew because the
    // reload may have moved it.
    for (const Key& k : clean) {
        EXPECT_EQ(status(k), "A");
        EXPECT_EQ(closings.stringAt(s.rowOf(k), closings.indexOf("IDSTATUS")), "A");
    }
    EXPECT_FALSE(kit::busyVisible());

    // One that trips an error rule is stopped with the viewer and stays pending.
    const Key rz01 = cases.at("RZ01");
    s.markOnly({rz01});
    boxes->clear();
    driver.opened.clear();
    s.click("sbtAprovar", rz01);
    ASSERT_EQ(boxes->boxes().size(), 1u);
    EXPECT_TRUE(boxes->boxes()[0].text.startsWith("Operação bloqueada!"));
    EXPECT_EQ(driver.opened, std::vector<QString>{"frmPreValidacao"});
    EXPECT_EQ(status(rz01), "P");

    // A month: cancel the three approvals, the one without a lot and the one whose lot was released.
    driver.from = cases.at("Lot_Liber").day;
    driver.to = yesterday;
    driver.opened.clear();
    s.button("sbtFiltro")->click();
    ASSERT_EQ(driver.opened, std::vector<QString>{"frmFiltAprRedcZ"});
    const Key semLote = cases.at("cancelamento sem");
    const Key liberado = cases.at("Lot_Liber");
    std::vector<Key> toCancel = clean;
    toCancel.push_back(semLote);
    toCancel.push_back(liberado);
    // markOnly passes over a closing that is not loaded, so their presence is asserted first.
    for (const Key& k : toCancel)
        ASSERT_GE(s.rowOf(k), 0);
    s.markOnly(toCancel);
    boxes->clear();
    driver.opened.clear();
    s.click("sbtCancRedZ", liberado);
    EXPECT_TRUE(boxes->boxes().empty()) << boxes->boxes()[0].text.toStdString();
    EXPECT_EQ(driver.opened, std::vector<QString>{"frmResultOper"});
    std::map<Key, QString> outcome;
    const zds::Table& retorno = s.table("cdsRetorno");
    for (int r = 0; r < retorno.recordCount(); ++r)
        outcome[{retorno.stringAt(r, retorno.indexOf("FILIAL")), retorno.stringAt(r, retorno.indexOf("CAIXA")),
                 retorno.valueAt(r, retorno.indexOf("DATA")).toDate()}] = retorno.stringAt(r, retorno.indexOf("Retorno"));
    // Checked before the lookups below, because operator[] adds an empty entry for a missing key.
    // The expected size is 3 + 1 + 1 = 5, one entry per closing however many rows came back.
    EXPECT_EQ(outcome.size(), toCancel.size());
    EXPECT_EQ(outcome[liberado], "Lot_Liber");
    EXPECT_EQ(outcome[semLote], "0");
    for (const Key& k : clean) {
        EXPECT_EQ(outcome[k], "S");
        EXPECT_EQ(status(k), "P");
    }
    // The closing without a lot answers "0" and still goes back to pending; only the one with the
    // released lot keeps its approval.
    EXPECT_EQ(status(semLote), "P");
    EXPECT_EQ(status(liberado), "A");
    // Three approvals, as the blocked RZ01 attempt adds none, and 3 + 1 = 4 cancellations, as the
    // released lot adds none.
    EXPECT_EQ(audits("APROVACAO") - approvalsBefore, 3);
    EXPECT_EQ(audits("CANCELAMENTO") - cancellationsBefore, 4);
    // The reload after the result screen shows what the server holds.
    EXPECT_EQ(closings.stringAt(s.rowOf(semLote), closings.indexOf("IDSTATUS")), "P");

    // Closing the window must also unload the module, which the loader confirms.
    window.close();
    EXPECT_FALSE(loader.loaded());
    kit::dtmDBGeral().close();
}

} // namespace
