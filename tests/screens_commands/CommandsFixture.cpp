/*
 * Drives the approval screen as a user would while keeping hold of both ends, the server's
 * database and the transport. A test seeds closings, calls open() and then load(), marks rows and
 * runs a command; open() must come before anything that uses screen_, which is null until then.
 * Calls pass through an intercept that first looks for a step queued for that method and otherwise
 * lets them go on to the server. Dialogs, modals and calls are recorded as they happen, and the
 * tests compare those records with the database.
 */
#include "CommandsFixture.h"

#include "Replies.h"

#include "dataset/JsonScan.h"
#include "dataset/Table.h"
#include "kit/Messages.h"
#include "kit/TfrmDadosGerRel.h"
#include "kit/NetConnection.h"
#include "kit/Session.h"

#include <QApplication>
#include <QToolButton>

namespace cmdtest {

Closing closing(const QString& caixa, const QString& status)
{
    Closing z = approvaltest::clean(QStringLiteral("0001"), caixa, QStringLiteral("ECF") + caixa, kDay, 100, 50000.0);
    z.status = status;
    // Any status but "P" gets an approval date one day after the closing: 1 March gives 2 March
    // 2024.
    if (status != QLatin1String("P"))
        z.aprovadoEm = approvaltest::sqlDay(kDay.addDays(1));
    return z;
}

// Works on its own copy, so the closing passed in keeps its release.
Closing unreleased(Closing z)
{
    z.liberado = QStringLiteral("N");
    z.operLib.clear();
    return z;
}

// server_ is declared before db_, so its path is available when the database is opened here.
CommandsTest::CommandsTest() : db_(std::make_unique<approvaltest::Db>(server_.dbPath()))
{
    transport_->forwardToServer();
    transport_->intercept = [this](const zeltest::SentCall& c, const QByteArray& body) -> std::optional<QByteArray> {
        auto it = inPlaceOfServer_.find(c.method);
        // Returning nullopt hands the call to the server, which is the normal path.
        if (it == inPlaceOfServer_.end() || it->empty())
            return std::nullopt;
        const auto step = it->front();
        // Removed before it runs, because a step may throw; each one thus serves exactly one call.
        it->pop_front();
        return step(body);
    };
    db_->branch(QStringLiteral("0001"), QStringLiteral("Loja Centro"));
    for (const char* c : {"001", "002", "003", "004", "005"})
        db_->registerOf(QStringLiteral("0001"), QString::fromLatin1(c), QStringLiteral("Caixa ") + QString::fromLatin1(c));
    server_.addOperator(kOperator, QStringLiteral("Operador Um"), QStringLiteral("0001"), false, kPassword);
    server_.addOperator(kOther, QStringLiteral("Operador Dois"), QStringLiteral("0001"), false, kPassword);
    // The report screens list layouts of their own here; their printing is not these tests'.
    kit::TfrmDadosGerRel::setLayoutProvider([](const QString&) {
        return std::vector<kit::ReportLayout>{{QStringLiteral("Resultado"), QString()},
                                              {QStringLiteral("Resultado com erros"), QString()},
                                              {QStringLiteral("Pré-validação"), QString()}};
    });
}

CommandsTest::~CommandsTest()
{
    // The provider is static and would otherwise outlast this fixture.
    kit::TfrmDadosGerRel::setLayoutProvider({});
    // Deleted here, while the transport, server and dialogs it uses still exist; members are
    // destroyed after this body.
    delete screen_;
    Cli_zel97100::frmAprvReducZ = nullptr;
    Cli_zel97100::boStCriado = false;
    QApplication::processEvents();
}

void CommandsTest::seed(const std::vector<Closing>& zs, bool lots)
{
    db_->insert(zs);
    if (lots)
        for (const Closing& z : zs)
            if (z.status != QLatin1String("P"))
                db_->lot(z, false);
}

void CommandsTest::open()
{
    // The order matters: the login needs a running server, and the session must be filled before
    // the screen is created.
    server_.start();
    token_ = server_.login(kOperator, kPassword);
    kit::Session& s = kit::session();
    s.token = token_;
    s.operador = kOperator;
    s.filiProc = QStringLiteral("0001");
    s.moduFili = false;
    s.webUrl = server_.host();
    s.webPort = server_.port();

    screen_ = new Cli_zel97100::TfrmAprvReducZ();
    Cli_zel97100::frmAprvReducZ = screen_;
    Cli_zel97100::boStCriado = true;
    // Set before Create, so that calls made during creation and activation also pass through it.
    screen_->netAprvRedcZ()->setTransport(transport_);
    screen_->Create();
    screen_->Activate();
    // Drops the filter dialog of the first activation, so tests count only the modals of their own
    // commands.
    modals_.clear();
}

void CommandsTest::load()
{
    zds::Table* c = screen_->cdsGetREDZ();
    // Criteria are stored once; a later load() reuses the row.
    if (c->isEmpty()) {
        c->append();
        for (const char* f : {"CDFILIAL", "CDCAIXA", "ECF_T", "OPERADOR", "STATUS", "IDORIGEMREDZ"})
            c->setValue(QString::fromLatin1(f), QStringLiteral("T"));
        c->setValue("DATAINI", QDateTime(QDate(2024, 3, 1), QTime(0, 0), Qt::UTC));
        c->setValue("DATAFIN", QDateTime(QDate(2024, 3, 31), QTime(0, 0), Qt::UTC));
        c->post();
    }
    screen_->Atualizar();
    // Fails only this helper: the calling test continues.
    ASSERT_TRUE(dialogs_->boxes().empty()) << dialogs_->boxes()[0].text.toStdString();
}

// Matches on branch, register and day, ignoring status, so a closing is still found after its
// approval; -1 if absent.
int CommandsTest::rowOf(const Closing& z) const
{
    const zds::Table* t = screen_->cdsReducaoZ();
    const int f = t->indexOf("CDFILIAL"), c = t->indexOf("CDCAIXA"), d = t->indexOf("DTREDUCAOZ");
    for (int r = 0; r < t->recordCount(); ++r)
        if (t->stringAt(r, f) == z.filial && t->stringAt(r, c) == z.caixa
            && t->valueAt(r, d).toDateTime().date() == z.day)
            return r;
    return -1;
}

void CommandsTest::moveTo(const Closing& z)
{
    const int r = rowOf(z);
    ASSERT_GE(r, 0) << "closing " << z.caixa.toStdString() << " not in the list";
    screen_->cdsReducaoZ()->moveTo(r);
}

void CommandsTest::markRow(const Closing& z, bool on)
{
    // Moving stores "N" in the row, so the mark has to be set after it.
    moveTo(z);
    zds::Table* t = screen_->cdsReducaoZ();
    t->edit();
    t->setValue("STMARCADO", on ? QStringLiteral("S") : QStringLiteral("N"));
    t->post();
}

QStringList CommandsTest::marks() const
{
    QStringList out;
    const zds::Table* t = screen_->cdsReducaoZ();
    const int m = t->indexOf("STMARCADO");
    for (int r = 0; r < t->recordCount(); ++r)
        out << t->stringAt(r, m);
    return out;
}

void CommandsTest::clickButton(const char* name)
{
    auto* b = screen_->findChild<QToolButton*>(QString::fromLatin1(name));
    ASSERT_NE(b, nullptr) << name;
    ASSERT_TRUE(b->isEnabled()) << name << " disabled";
    b->click();
}

void CommandsTest::run(Command c, const Closing& current)
{
    moveTo(current);
    switch (c) {
    case Command::Approve: clickButton("sbtAprovar"); break;
    case Command::Cancel: clickButton("sbtCancRedZ"); break;
    case Command::PreValidate: clickButton("sbtPreAprovar"); break;
    }
}

QString CommandsTest::msg(const char* key) const
{
    return screen_->msgPadrao()->Msg(QString::fromLatin1(key));
}

QStringList CommandsTest::boxTexts()
{
    QStringList out;
    for (const auto& b : dialogs_->boxes())
        out << b.text;
    return out;
}

std::vector<kit::DialogRequest::Kind> CommandsTest::boxKinds()
{
    std::vector<kit::DialogRequest::Kind> out;
    for (const auto& b : dialogs_->boxes())
        out.push_back(b.kind);
    return out;
}

std::vector<QString> CommandsTest::callsSince(size_t from) const
{
    std::vector<QString> out;
    for (size_t i = from; i < transport_->calls.size(); ++i)
        out.push_back(transport_->calls[i].method);
    return out;
}

void CommandsTest::failTransportNext(const QString& method, const QString& error)
{
    // Steps queue up per method, so two failures queued for one method hit its next two calls.
    inPlaceOfServer_[method].push_back([error](const QByteArray&) -> QByteArray {
        throw zrpc::RpcError(error.toStdString());
    });
}

void CommandsTest::answerNext(const QString& method, const QByteArray& payload)
{
    inPlaceOfServer_[method].push_back([payload](const QByteArray& body) { return zeltest::replies::ok(body, payload); });
}

int packetRows(const QByteArray& packet)
{
    return int(zds::json::elements(zds::json::member(packet, "rows")).size());
}

} // namespace cmdtest
