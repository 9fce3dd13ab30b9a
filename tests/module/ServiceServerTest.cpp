// The service calls against a real application server with the small seed: every call
// reaches its method with arguments the server accepts, answers load into the module's
// layouts, a release is stored, and a stale release is refused with nothing left pending.

#include "AppServer.h"
#include "Seed.h"

#include "data/service/ReducaoZService.h"
#include "dataset/Table.h"
#include "kit/Busy.h"
#include "kit/Messages.h"
#include "kit/NetConnection.h"
#include "kit/ServiceResult.h"
#include "kit/Session.h"
#include "layouts/Layouts.h"
#include "screens/Cli_zel97100_Catalog.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace layouts = zel::data::layouts;
namespace seed = zeltest::seed;

namespace {

std::unique_ptr<zds::Table> makeTable(const char* name, const layouts::Fields& fields)
{
    auto t = std::make_unique<zds::Table>(QString::fromLatin1(name));
    t->setFieldDefs(fields);
    t->createDataSet();
    return t;
}

// One client of the service, as an approval screen holds it.
struct Client {
    std::unique_ptr<QWidget> screen = std::make_unique<QWidget>();
    kit::TNetConnection net{QStringLiteral("netAprvRedcZ")};
    kit::TMessages catalog{QStringLiteral("msgPadrao")};
    std::unique_ptr<zel::data::ReducaoZService> service;
    QString token;

    Client(zeltest::AppServer& server, const QString& operatorCode)
    {
        token = server.login(operatorCode, seed::kPassword);
        net.setServerName(QStringLiteral("ZEL97100.rdmAprvReducZ"));
        net.setThrowException(true);
        const QString host = server.host();
        const int port = server.port();
        net.BeforeConnect = [host, port](kit::TNetConnection& n) {
            n.setHost(host);
            n.setPort(port);
        };
        catalog.setLines(Cli_zel97100::catalogRows());  // the approval screen's busy texts
        service = std::make_unique<zel::data::ReducaoZService>(net, catalog, screen.get());
    }
    // Calls carry the session's token; each client signs on as its own operator.
    void use()
    {
        kit::session().token = token;
        net.setConnected(false);
    }
};

class ServiceServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new zeltest::AppServer;
        server->seedSmall();
        server->start();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    // All closings of March 2024.
    void loadAll(Client& c, zds::Table& closings)
    {
        QString filial = "T", caixa = "T", ecfIni, ecfFin, ecfT = "T", oper = "T", status = "T",
                origem = "T";
        QDateTime ini(seed::kDay1, QTime(0, 0), Qt::UTC), fim(QDate(2024, 3, 31), QTime(0, 0), Qt::UTC);
        c.use();
        c.service->GetReducZ(filial, caixa, ini, fim, ecfIni, ecfFin, ecfT, oper, status, origem, closings);
    }

    // Moves to the closing of branch/register/day.
    static bool locate(zds::Table& t, const char* filial, const char* caixa, QDate day)
    {
        for (t.first(); !t.eof(); t.next())
            if (t.asString(QStringLiteral("CDFILIAL")) == QLatin1String(filial) &&
                t.asString(QStringLiteral("CDCAIXA")) == QLatin1String(caixa) &&
                t.asDateTime(QStringLiteral("DTREDUCAOZ")).date() == day)
                return true;
        return false;
    }

    static inline zeltest::AppServer* server = nullptr;
};

TEST_F(ServiceServerTest, FilterCallLoadsEveryClosingAndTheCriteriaComeBack)
{
    Client c(*server, seed::kAdmin);
    auto closings = makeTable("cdsReducaoZ", layouts::cdsReducaoZ());
    QString filial = "T", caixa = "T", ecfIni, ecfFin, ecfT = "T", oper = "T", status = "T",
            origem = "_IMP__KOR__VSK__NFCE__SAT_";
    QDateTime ini(seed::kDay1, QTime(0, 0), Qt::UTC), fim(QDate(2024, 3, 31), QTime(0, 0), Qt::UTC);
    c.use();
    c.service->GetReducZ(filial, caixa, ini, fim, ecfIni, ecfFin, ecfT, oper, status, origem, *closings);
    EXPECT_EQ(closings->recordCount(), seed::kClosings);
    EXPECT_FALSE(kit::busyVisible());
    // What the server left in the criteria is what the dialog stores; the dates stay days.
    EXPECT_EQ(ini.date(), seed::kDay1);
    EXPECT_EQ(fim.date(), QDate(2024, 3, 31));
    EXPECT_FALSE(origem.isEmpty());

    // Status "_P_" and one origin narrow the list.
    status = "_P_";
    origem = "_IMP_";
    c.service->GetReducZ(filial, caixa, ini, fim, ecfIni, ecfFin, ecfT, oper, status, origem, *closings);
    EXPECT_EQ(closings->recordCount(), 2);  // 0001/001 on the 1st and 2nd; 0003/001 is approved
    for (closings->first(); !closings->eof(); closings->next()) {
        EXPECT_EQ(closings->asString(QStringLiteral("IDSTATUS")), QStringLiteral("P"));
        EXPECT_EQ(closings->asString(QStringLiteral("IDORIGEMREDZ")), QStringLiteral("IMP"));
    }
}

TEST_F(ServiceServerTest, DetailCallsOfAClosingLoadIntoTheirLayouts)
{
    Client c(*server, seed::kAdmin);
    auto closings = makeTable("cdsReducaoZ", layouts::cdsReducaoZ());
    loadAll(c, *closings);
    ASSERT_TRUE(locate(*closings, "0001", "001", seed::kDay1));

    auto impostos = makeTable("cdsImposto", layouts::cdsImposto());
    auto formas = makeTable("cdsFormaPag", layouts::cdsFormaPag());
    auto vendas = makeTable("cdsPedidoVenda", layouts::cdsPedidoVenda());
    auto recebe = makeTable("cdsTipoRece", layouts::cdsTipoRece());
    c.service->GetImposto(*closings, *impostos);
    c.service->GetFormPag(*closings, *formas);
    c.service->GetVenda(*closings, *vendas);
    c.service->GetRecebe(*closings, *recebe);
    EXPECT_GE(impostos->recordCount(), 2);
    EXPECT_EQ(formas->recordCount(), 2);
    EXPECT_EQ(vendas->recordCount(), 2);
    EXPECT_EQ(recebe->recordCount(), 2);
    double total = 0;
    for (formas->first(); !formas->eof(); formas->next())
        total += formas->asFloat(QStringLiteral("VRFORMPGTORZ"));
    EXPECT_DOUBLE_EQ(total, seed::kNet);

    auto caixas = makeTable("cdsPesqCaixa", layouts::cdsPesqCaixa());
    QString filialUso = QStringLiteral("_0001_");
    c.service->PesqCaixa(filialUso, *caixas);
    EXPECT_EQ(caixas->recordCount(), 3);
}

TEST_F(ServiceServerTest, PreValidationAndApprovalAnswerIntoTheirTables)
{
    Client c(*server, seed::kAdmin);
    auto closings = makeTable("cdsReducaoZ", layouts::cdsReducaoZ());
    loadAll(c, *closings);
    ASSERT_TRUE(locate(*closings, "0002", "002", seed::kDay1));  // pending, clean
    closings->edit();
    closings->setValue(QStringLiteral("STMARCADO"), QStringLiteral("S"));
    closings->post();

    auto aux = makeTable("cdsReducaoZAux", layouts::cdsReducaoZAux());
    aux->setData(closings->data());
    auto itens = makeTable("cdsItensPreValid", layouts::cdsItensPreValid());
    auto findings = makeTable("cdsPreValid", layouts::cdsPreValid());
    QString nrLista;
    c.service->PreValidAprov(*aux, *itens, *findings, nrLista);
    EXPECT_FALSE(kit::busyVisible());
    // A clean closing: no closing with findings, no finding, and a list number.
    EXPECT_TRUE(itens->isEmpty());
    EXPECT_TRUE(findings->isEmpty());
    EXPECT_FALSE(nrLista.isEmpty());

    auto retorno = makeTable("cdsRetorno", layouts::cdsRetorno());
    // Another operator's code is refused, and the outcome table keeps what it had.
    EXPECT_THROW(c.service->AprovRedZ(*aux, seed::kBound, *retorno), std::exception);
    EXPECT_TRUE(retorno->isEmpty());
    EXPECT_FALSE(kit::busyVisible());

    c.service->AprovRedZ(*aux, seed::kAdmin, *retorno);
    ASSERT_EQ(retorno->recordCount(), 1);
    EXPECT_EQ(retorno->asString(QStringLiteral("Retorno")), QStringLiteral("S"));

    loadAll(c, *closings);
    ASSERT_TRUE(locate(*closings, "0002", "002", seed::kDay1));
    EXPECT_EQ(closings->asString(QStringLiteral("IDSTATUS")), QStringLiteral("A"));
}

TEST_F(ServiceServerTest, ReleaseIsStoredAndAStaleReleaseIsRefusedWithNothingPending)
{
    Client first(*server, seed::kAdmin);
    Client second(*server, seed::kAdmin);
    auto mine = makeTable("cdsReducaoZ", layouts::cdsReducaoZ());
    auto theirs = makeTable("cdsReducaoZ", layouts::cdsReducaoZ());
    loadAll(first, *mine);
    loadAll(second, *theirs);

    // The first withdraws the release of a pending closing; it is stored.
    ASSERT_TRUE(locate(*mine, "0001", "003", seed::kDay1));
    ASSERT_EQ(mine->asString(QStringLiteral("IDLIBERAPROV")), QStringLiteral("S"));
    mine->edit();
    mine->setValue(QStringLiteral("IDLIBERAPROV"), QStringLiteral("N"));
    mine->setNull(QStringLiteral("CDOPERLIBERCUPOM"));
    mine->post();
    first.use();
    first.service->SetReducaoZ(*mine);
    EXPECT_EQ(mine->changeCount(), 0);

    // The second still holds the old values: its change is refused, its pending changes go.
    ASSERT_TRUE(locate(*theirs, "0001", "003", seed::kDay1));
    theirs->edit();
    theirs->setValue(QStringLiteral("STMARCADO"), QStringLiteral("S"));
    theirs->post();
    theirs->edit();
    theirs->setValue(QStringLiteral("IDLIBERAPROV"), QStringLiteral("N"));
    theirs->setNull(QStringLiteral("CDOPERLIBERCUPOM"));
    theirs->post();
    second.use();
    EXPECT_THROW(second.service->SetReducaoZ(*theirs), std::exception);
    EXPECT_EQ(theirs->changeCount(), 0);
    EXPECT_EQ(theirs->asString(QStringLiteral("IDLIBERAPROV")), QStringLiteral("S"));
    EXPECT_NE(theirs->asString(QStringLiteral("STMARCADO")), QStringLiteral("S"));
    EXPECT_FALSE(kit::busyVisible());

    // A reload shows what the first stored.
    loadAll(second, *theirs);
    ASSERT_TRUE(locate(*theirs, "0001", "003", seed::kDay1));
    EXPECT_EQ(theirs->asString(QStringLiteral("IDLIBERAPROV")), QStringLiteral("N"));
}

} // namespace
