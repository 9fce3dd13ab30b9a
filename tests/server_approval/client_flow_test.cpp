// The whole flow as the approval screen drives it, with the client's own tables: GetReducZ
// into cdsReducaoZ, a release through its change packet, marks, the working copy's packet
// to PreValidAprov and AprovRedZ, the answers loaded into the client layouts, CancRedZ.

#include "ApprovalServerTest.h"

#include "dataset/JsonScan.h"
#include "dataset/Table.h"
#include "layouts/Layouts.h"
#include "rpc/RpcClient.h"

using namespace approvaltest;
namespace layouts = zel::data::layouts;

namespace {

// Runs one operator's session against a live server, from an unreleased closing through to a
// cancelled approval. `closings` is the working list: GetReducZ fills it, then marks and the
// release edit it. `snapshot` copies it into `aux`, whose full rows are what pre-validation,
// approval and cancellation send, while SetReducaoZ gets only the delta of `closings`. The copy
// goes stale with each edit, so a new `snapshot` has to come between an edit and the next of those
// calls. Answers land in `itens`, `findings` and `retorno`.
class Screen {
public:
    Screen(const QString& host, quint16 port, const QString& token)
    {
        rpc.setEndpoint(host, port);
        rpc.setToken(token);
        closings.setFieldDefs(layouts::cdsReducaoZ());
        closings.createDataSet();
        aux.setFieldDefs(layouts::cdsReducaoZAux());
        aux.createDataSet();
        retorno.setFieldDefs(layouts::cdsRetorno());
        retorno.createDataSet();
        itens.setFieldDefs(layouts::cdsItensPreValid());
        itens.createDataSet();
        findings.setFieldDefs(layouts::cdsPreValid());
        findings.createDataSet();
    }

    // A refused call becomes an exception carrying the server's message, so the test stops there
    // instead of loading an empty answer.
    QByteArray call(const QString& method, const std::vector<zrpc::Arg>& args)
    {
        const Answer a = parseAnswer(rpc.call("ZEL97100.rdmAprvReducZ", method, args).answer);
        if (!a.ok)
            throw std::runtime_error(a.message.toStdString());
        return a.data;
    }

    void reload(const QDate& from, const QDate& to)
    {
        // Dates travel as day counts from this epoch: 1 January 1900 is sent as 2.
        const QDate epoch(1899, 12, 30);
        using A = zrpc::Arg;
        closings.setData(call("GetReducZ", {A::Text("T"), A::Text("T"), A::Date(double(epoch.daysTo(from))),
                                            A::Date(double(epoch.daysTo(to))), A::Text(""), A::Text(""), A::Text("T"),
                                            A::Text("T"), A::Text("T"), A::Text("T")}));
    }

    // Leaves the cursor on the matching row, which the edit that follows depends on. On a miss the
    // cursor is at the end.
    bool locate(const Closing& z)
    {
        for (closings.first(); !closings.eof(); closings.next())
            if (closings.asString("CDFILIAL") == z.filial && closings.asString("CDCAIXA") == z.caixa
                && closings.asDateTime("DTREDUCAOZ").date() == z.day)
                return true;
        return false;
    }

    void markAll(const QString& value)
    {
        for (closings.first(); !closings.eof(); closings.next()) {
            closings.edit();
            closings.setValue("STMARCADO", value);
            closings.post();
        }
    }

    // The release toggle of the grid: stamped with the operator, uploaded at once.
    void release(const Closing& z, const QString& op)
    {
        // ASSERT_TRUE leaves only this helper; the calling test goes on after it.
        ASSERT_TRUE(locate(z));
        closings.edit();
        closings.setValue("IDLIBERAPROV", "S");
        closings.setValue("CDOPERLIBERCUPOM", op);
        closings.post();
        call("SetReducaoZ", {zrpc::Arg::Variant(closings.delta())});
        // Merged only after the call returned without throwing. A refusal leaves the edits pending
        // in the change log.
        closings.mergeChangeLog();
    }

    void snapshot() { aux.setData(closings.data()); }

    zrpc::Client rpc;
    zds::Table closings{"cdsReducaoZ"}, aux{"cdsReducaoZAux"}, retorno{"cdsRetorno"};
    zds::Table itens{"cdsItensPreValid"}, findings{"cdsPreValid"};
};

} // namespace

class ClientFlow : public ApprovalServerTest {};

TEST_P(ClientFlow, ReleasePreValidateApproveCancel)
{
    auto zs = chain("0001", "001", "000001", today().addDays(-3), 3);
    // Only the last of the three lacks its release, hence the single finding expected below.
    zs[2].liberado = "N";
    zs[2].operLib.clear();
    db->insert(zs);
    start();
    Screen screen(server->host(), server->port(), server->login("OP1", "senha-op1"));
    screen.reload(today().addDays(-10), today());
    ASSERT_EQ(screen.closings.recordCount(), 3);

    // Not yet released: the pre-validation warns.
    screen.markAll("S");
    screen.snapshot();
    // The answer is an array of three parts; the first holds the items and the second the
    // findings.
    auto parts = zds::json::elements(screen.call("PreValidAprov", {zrpc::Arg::Variant(screen.aux.data())}));
    ASSERT_EQ(parts.size(), 3u);
    screen.itens.setData(parts[0].toByteArray());
    screen.findings.setData(parts[1].toByteArray());
    ASSERT_EQ(screen.findings.recordCount(), 1);
    EXPECT_EQ(screen.findings.asString("IDTPVALID"), "A");
    EXPECT_EQ(screen.findings.asString("DSERRONFPRE"), "Fechamento não liberado para aprovação.");
    EXPECT_EQ(screen.itens.asDateTime("DTREDUCAOZ").date(), zs[2].day);

    // The release goes up with the pending marks in the same change packet; marks are not stored.
    screen.release(zs[2], "OP1");
    // Read from the database, not from the screen's table, which would show "S" even if nothing
    // had been stored.
    EXPECT_EQ(db->field(zs[2], "IDLIBERAPROV").toString(), "S");
    EXPECT_EQ(db->field(zs[2], "CDOPERLIBERCUPOM").toString(), "OP1");

    // `aux` still holds the rows as they were before the release.
    screen.snapshot();
    parts = zds::json::elements(screen.call("PreValidAprov", {zrpc::Arg::Variant(screen.aux.data())}));
    screen.findings.setData(parts[1].toByteArray());
    EXPECT_EQ(screen.findings.recordCount(), 0);

    screen.retorno.setData(screen.call("AprovRedZ", {zrpc::Arg::Variant(screen.aux.data()), zrpc::Arg::Text("OP1")}));
    ASSERT_EQ(screen.retorno.recordCount(), 3);
    for (screen.retorno.first(); !screen.retorno.eof(); screen.retorno.next())
        EXPECT_EQ(screen.retorno.asString("Retorno"), "S") << screen.retorno.asString("ERROS").toStdString();

    screen.reload(today().addDays(-10), today());
    for (screen.closings.first(); !screen.closings.eof(); screen.closings.next()) {
        EXPECT_EQ(screen.closings.asString("IDSTATUS"), "A");
        EXPECT_EQ(screen.closings.asDateTime("DTFECHCUPOM").date(), today());
        EXPECT_EQ(screen.closings.asString("IDAPROVEXTEMP"), "N");
    }

    // Cancel the newest one from the reloaded list.
    ASSERT_TRUE(screen.locate(zs[2]));
    // The reload replaced the marked rows, so this is the only mark. The packet still carries the
    // whole list, yet one result row is expected.
    screen.closings.edit();
    screen.closings.setValue("STMARCADO", "S");
    screen.closings.post();
    screen.snapshot();
    screen.retorno.setData(screen.call("CancRedZ", {zrpc::Arg::Variant(screen.aux.data()), zrpc::Arg::Text("OP1")}));
    ASSERT_EQ(screen.retorno.recordCount(), 1);
    EXPECT_EQ(screen.retorno.asString("Retorno"), "S");
    EXPECT_EQ(db->status(zs[2]), "P");
    EXPECT_EQ(db->status(zs[1]), "A");
}

ZEL_ON_BOTH_DATABASES(ClientFlow);
