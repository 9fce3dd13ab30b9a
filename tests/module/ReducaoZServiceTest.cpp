// The service calls against a scripted transport: what each call sends (order and kind of
// every argument, busy text), what it loads, what it writes back, and what a failure leaves.

#include "ScriptedTransport.h"

#include "data/service/ReducaoZService.h"
#include "dataset/Table.h"
#include "kit/Busy.h"
#include "kit/Messages.h"
#include "kit/NetConnection.h"
#include "kit/ServiceResult.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using zeltest::ScriptedTransport;

namespace {

zds::FieldDef field(const char* name, zds::FieldType type, int size = 0)
{
    zds::FieldDef f;
    f.name = QString::fromLatin1(name);
    f.type = type;
    f.size = size;
    return f;
}

// Midnight in UTC, so the day does not depend on the time zone of the machine that runs the tests.
const QDateTime kDia(QDate(2026, 3, 14), QTime(0, 0), Qt::UTC);

std::vector<zds::FieldDef> closingFields()
{
    using zds::FieldType;
    return {field("IDSTATUS", FieldType::String, 1),
            field("CDFILIAL", FieldType::String, 4),
            field("CDCAIXA", FieldType::String, 3),
            field("NRECFREDZ", FieldType::String, 10),
            field("DTREDUCAOZ", FieldType::DateTime),
            field("IDORIGEMREDZ", FieldType::String, 4),
            field("STMARCADO", FieldType::FixedString, 1),
            field("IDLIBERAPROV", FieldType::String, 1)};
}

std::vector<zds::FieldDef> lineFields()
{
    return {field("NOME", zds::FieldType::String, 20)};
}

// Builds a one-column packet that matches lineFields(). The names are inserted unescaped, so they
// must not hold quotes or backslashes. An empty list gives a valid packet without rows.
QByteArray linePacket(std::initializer_list<const char*> names)
{
    QByteArray p = R"({"fields":[{"name":"NOME","type":"string","size":20}],"rows":[)";
    bool first = true;
    for (const char* n : names) {
        if (!first)
            p += ',';
        first = false;
        p += "[\"";
        p += n;
        p += "\"]";
    }
    return p + "]}";
}

// Reads column 0 of every row straight by index, without moving the table's current row.
QStringList names(const zds::Table& t)
{
    QStringList out;
    for (int i = 0; i < t.recordCount(); ++i)
        out << t.valueAt(i, 0).toString();
    return out;
}

class ReducaoZServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        screen = std::make_unique<QWidget>();
        // The test and the connection share the transport: the test queues the answers on it
        // beforehand and reads the recorded calls afterwards.
        transport = std::make_shared<ScriptedTransport>();
        net = std::make_unique<kit::TNetConnection>(QStringLiteral("netAprvRedcZ"), nullptr, transport);
        net->setServerName(QStringLiteral("ZEL97100.rdmAprvReducZ"));
        net->BeforeConnect = [](kit::TNetConnection& n) {
            n.setHost(QStringLiteral("127.0.0.1"));
            n.setPort(9);
        };
        // Each line is a key, a bar and a text. The keys differ from the service's method names;
        // for example, the text under Get_PedidoVenda is the one expected while GetVenda runs.
        // Every busy text checked below comes from this list.
        catalog.setLines({QStringLiteral("Get_ReducaoZ|busca de cupons"),
                          QStringLiteral("Get_PedidoVenda|busca de vendas"),
                          QStringLiteral("Get_ReceOrig|busca de recebimentos"),
                          QStringLiteral("Get_ImpostoZ|busca de impostos"),
                          QStringLiteral("Get_FormaPag|busca de formas"),
                          QStringLiteral("Pre_Valid_RedZ|pré-validando"),
                          QStringLiteral("Aprv_Redz|aprovando"),
                          QStringLiteral("Canc_Redz|cancelando"),
                          QStringLiteral("Atu_Serv|atualizando")});
        service = std::make_unique<zel::data::ReducaoZService>(*net, catalog, screen.get());

        closings.setFieldDefs(closingFields());
        // One closing is enough, because the detail calls send the values of the current row.
        // IDLIBERAPROV is left unset on purpose of the later checks, which expect it to read as
        // empty text after a cancelled change.
        closings.createDataSet();
        closings.append();
        closings.setValue(QStringLiteral("IDSTATUS"), QStringLiteral("P"));
        closings.setValue(QStringLiteral("CDFILIAL"), QStringLiteral("0001"));
        closings.setValue(QStringLiteral("CDCAIXA"), QStringLiteral("002"));
        closings.setValue(QStringLiteral("NRECFREDZ"), QStringLiteral("77"));
        closings.setValue(QStringLiteral("DTREDUCAOZ"), kDia);
        closings.setValue(QStringLiteral("IDORIGEMREDZ"), QStringLiteral("IMP"));
        closings.setValue(QStringLiteral("STMARCADO"), QStringLiteral("N"));
        closings.post();
        // Merging makes the row part of the base data, so the upload tests start with no pending
        // change.
        closings.mergeChangeLog();

        target.setFieldDefs(lineFields());
        target.createDataSet();
        // The single row "antes" is the witness for the failure tests: if it is still there after
        // an error, the target was not touched.
        target.setData(linePacket({"antes"}));
    }

    // Checks that exactly one call was made and returns a reference into the transport's list. The
    // reference must not be used after the list is cleared, so tests that make several calls clear
    // the list first and fetch it again.
    const zeltest::SentCall& onlyCall()
    {
        EXPECT_EQ(transport->calls.size(), 1u);
        return transport->calls.back();
    }

    std::shared_ptr<ScriptedTransport> transport;
    std::unique_ptr<kit::TNetConnection> net;
    kit::TMessages catalog{QStringLiteral("msgPadrao")};
    std::unique_ptr<QWidget> screen;
    // Declared after the connection, the catalog and the screen, and therefore destroyed before
    // them. The service is built on these three, so this order should be kept.
    std::unique_ptr<zel::data::ReducaoZService> service;
    zds::Table closings{QStringLiteral("cdsReducaoZ")};
    zds::Table target{QStringLiteral("cdsAlvo")};
};

// Argument kinds as they travel: texts are JSON strings, dates OLE day numbers.
void expectTexts(const zeltest::SentCall& c, std::initializer_list<std::pair<int, const char*>> texts)
{
    // The pairs name the position along with the value, so a test can leave out the date positions
    // and check them with expectDate.
    for (auto [i, v] : texts) {
        ASSERT_LT(size_t(i), c.params.size()) << c.method.toStdString();
        // The kind is checked before the value, because a number in a text position would be an
        // error even if it reads the same.
        ASSERT_TRUE(zds::json::isString(c.params[i])) << c.method.toStdString() << " arg " << i;
        EXPECT_EQ(c.text(i), QString::fromUtf8(v)) << c.method.toStdString() << " arg " << i;
    }
}

// Dates must travel as JSON numbers. The kind is asserted first, so a date sent as text stops here
// and is not converted.
void expectDate(const zeltest::SentCall& c, int i, double ole)
{
    ASSERT_LT(size_t(i), c.params.size());
    ASSERT_TRUE(zds::json::isNumber(c.params[i])) << c.method.toStdString() << " arg " << i;
    EXPECT_DOUBLE_EQ(c.number(i), ole) << c.method.toStdString() << " arg " << i;
}

TEST_F(ReducaoZServiceTest, DetailCallsSendTheCurrentClosingInTheirOrderBehindTheirBusyText)
{
    struct Case {
        const char* method;
        std::function<void(zel::data::ReducaoZService&, const zds::Table&, zds::Table&)> call;
        // Tells the two argument layouts apart. With it the call also carries NRECFREDZ, "77", at
        // position 3, which moves the status from 3 to 4 and the origin from 4 to 5.
        bool withEcf;
        const char* busy;
    };
    const std::vector<Case> cases = {
        {"GetVenda", [](auto& s, auto& c, auto& t) { s.GetVenda(c, t); }, false, "busca de vendas"},
        {"GetRecebe", [](auto& s, auto& c, auto& t) { s.GetRecebe(c, t); }, false, "busca de recebimentos"},
        {"GetImposto", [](auto& s, auto& c, auto& t) { s.GetImposto(c, t); }, true, "busca de impostos"},
        {"GetFormPag", [](auto& s, auto& c, auto& t) { s.GetFormPag(c, t); }, true, "busca de formas"},
    };
    const double ole = zds::toOleDate(kDia);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.method);
        // The fixture is shared by the four cases, so the calls of the previous one are dropped
        // before onlyCall counts.
        transport->calls.clear();
        transport->ok(linePacket({"um", "dois"}));
        k.call(*service, closings, target);
        const auto& c = onlyCall();
        EXPECT_EQ(c.path, QStringLiteral("/rpc/ZEL97100.rdmAprvReducZ"));
        EXPECT_EQ(c.method, QString::fromLatin1(k.method));
        // The transport noted this while the call was under way. Together with busyVisible() at
        // the end of the loop it shows that the indicator was up during the call and is gone after
        // it.
        EXPECT_TRUE(c.busyVisible);
        EXPECT_EQ(c.busyText, QString::fromUtf8(k.busy));
        if (k.withEcf) {
            ASSERT_EQ(c.params.size(), 6u);
            expectTexts(c, {{0, "0001"}, {1, "002"}, {3, "77"}, {4, "P"}, {5, "IMP"}});
        } else {
            ASSERT_EQ(c.params.size(), 5u);
            expectTexts(c, {{0, "0001"}, {1, "002"}, {3, "P"}, {4, "IMP"}});
        }
        // The date sits at position 2 in both layouts, ahead of the place where they part.
        expectDate(c, 2, ole);
        // The answer replaces the table's content: neither "antes" nor the rows of the previous
        // case remain.
        EXPECT_EQ(names(target), QStringList({"um", "dois"}));
        EXPECT_FALSE(kit::busyVisible());
    }
}

TEST_F(ReducaoZServiceTest, FailureHidesBusyKeepsTheTableAndRaises)
{
    // A refusal by the service and a transport failure end alike.
    transport->refuse(QStringLiteral("Filial bloqueada para consulta."));
    // Caught by hand and not with EXPECT_THROW, because the text matters too: the service's
    // message must reach the caller unchanged.
    try {
        service->GetVenda(closings, target);
        FAIL() << "no error raised";
    } catch (const kit::ServiceError& e) {
        EXPECT_STREQ(e.what(), "Filial bloqueada para consulta.");
    }
    EXPECT_FALSE(kit::busyVisible());
    EXPECT_EQ(names(target), QStringList({"antes"}));

    transport->fail(QStringLiteral("Sem conexão com o servidor."));
    // A transport failure raises a different type from a refusal, so a caller that handles only
    // kit::ServiceError does not catch the one expected here.
    EXPECT_THROW(service->GetImposto(closings, target), zrpc::RpcError);
    EXPECT_FALSE(kit::busyVisible());
    EXPECT_EQ(names(target), QStringList({"antes"}));

    // A packet that lacks the table's field is refused by the table and changes nothing.
    transport->ok(R"({"fields":[{"name":"OUTRO","type":"string","size":5}],"rows":[["x"]]})");
    // The answer is well-formed but brings the field OUTRO where the table has NOME. The error
    // therefore arises while loading, after the call itself has succeeded, and the indicator must
    // still be hidden.
    EXPECT_ANY_THROW(service->GetFormPag(closings, target));
    EXPECT_FALSE(kit::busyVisible());
    EXPECT_EQ(names(target), QStringList({"antes"}));
}

TEST_F(ReducaoZServiceTest, FilterConfirmationSendsTenCriteriaAndKeepsWhatComesBack)
{
    // The criteria are variables and not literals because GetReducZ takes them by reference and
    // stores what the service sends back.
    QString filial = "_0001_", caixa = "T", ecfIni = "", ecfFin = "", ecfT = "T", oper = "T",
            status = "_P_", origem = "_IMP__KOR__VSK__NFCE__SAT_";
    QDateTime ini(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC), fim(QDate(2026, 3, 31), QTime(0, 0), Qt::UTC);
    // One day earlier than the end date that is sent, so a rewrite by the service can be told from
    // the value the caller gave.
    const QDateTime fimServidor(QDate(2026, 3, 30), QTime(0, 0), Qt::UTC);

    // The values written back are keyed by argument position. The two dates are appended as day
    // numbers, the same form in which they are sent. Only positions 3 and 9 differ from what was
    // sent.
    QByteArray byRef = R"({"0":"_0001_","1":"T","2":)";
    zds::json::appendNumber(byRef, zds::toOleDate(ini));
    byRef += R"(,"3":)";
    zds::json::appendNumber(byRef, zds::toOleDate(fimServidor));
    byRef += R"(,"4":"","5":"","6":"T","7":"T","8":"_P_","9":"_IMP_"})";
    transport->ok(linePacket({"fechamento"}), byRef);

    service->GetReducZ(filial, caixa, ini, fim, ecfIni, ecfFin, ecfT, oper, status, origem, target);

    const auto& c = onlyCall();
    EXPECT_EQ(c.method, QStringLiteral("GetReducZ"));
    EXPECT_EQ(c.busyText, QStringLiteral("busca de cupons"));
    ASSERT_EQ(c.params.size(), 10u);
    expectTexts(c, {{0, "_0001_"}, {1, "T"}, {4, ""}, {5, ""}, {6, "T"}, {7, "T"}, {8, "_P_"},
                    {9, "_IMP__KOR__VSK__NFCE__SAT_"}});
    // Five origins in underscores: four of 5 characters and _NFCE_ with 6 make 26. The check shows
    // that the list is sent whole.
    EXPECT_EQ(c.text(9).size(), 26);
    expectDate(c, 2, zds::toOleDate(ini));
    // The date is written out again because fim already holds the service's 30 March at this
    // point; what was sent is 31 March.
    expectDate(c, 3, zds::toOleDate(QDateTime(QDate(2026, 3, 31), QTime(0, 0), Qt::UTC)));

    EXPECT_EQ(names(target), QStringList({"fechamento"}));
    EXPECT_EQ(fim.date(), fimServidor.date());  // the service's rewrite is kept
    // The five origins that were sent have been replaced by the one that came back.
    EXPECT_EQ(origem, QStringLiteral("_IMP_"));
    EXPECT_EQ(filial, QStringLiteral("_0001_"));
}

TEST_F(ReducaoZServiceTest, FailedFilterConfirmationLeavesCriteriaAndList)
{
    QString filial = "T", caixa = "T", ecfIni, ecfFin, ecfT = "T", oper = "T", status = "T", origem = "T";
    QDateTime ini = kDia, fim = kDia;

    transport->refuse(QStringLiteral("Período longo demais."));
    // After a refusal there is nothing to load or write back, so both the list and the criteria
    // must stay as they were.
    EXPECT_THROW(service->GetReducZ(filial, caixa, ini, fim, ecfIni, ecfFin, ecfT, oper, status,
                                    origem, target),
                 kit::ServiceError);
    EXPECT_EQ(names(target), QStringList({"antes"}));
    EXPECT_EQ(origem, QStringLiteral("T"));

    // A malformed written-back value: neither the list nor any criterion changes.
    transport->ok(linePacket({"novo"}), R"({"0":"_9_","2":"ontem"})");
    // Position 0 holds a usable text and position 2 a text where a date belongs. The branch must
    // still be "T" afterwards, so the values have to be checked as a whole before the first is
    // stored. The packet with "novo" is good in itself and must not be loaded either.
    EXPECT_ANY_THROW(service->GetReducZ(filial, caixa, ini, fim, ecfIni, ecfFin, ecfT, oper,
                                        status, origem, target));
    EXPECT_EQ(names(target), QStringList({"antes"}));
    EXPECT_EQ(filial, QStringLiteral("T"));
    EXPECT_EQ(ini, kDia);
    EXPECT_FALSE(kit::busyVisible());
}

TEST_F(ReducaoZServiceTest, ReloadFromAnEmptyCriteriaRecordSendsEmptyTextsAndTheZeroDate)
{
    zds::Table criteria(QStringLiteral("cdsGetREDZ"));
    using zds::FieldType;
    // The record keeps the three ECF fields ahead of the dates, while the call sends the dates at
    // positions 2 and 3, so the fields cannot simply be sent in table order. The 30 characters of
    // IDORIGEMREDZ have room for the full list of origins, which takes 26.
    criteria.setFieldDefs({field("CDFILIAL", FieldType::String, 100),
                           field("CDCAIXA", FieldType::String, 100),
                           field("ECF_INI", FieldType::String, 20),
                           field("ECF_FIN", FieldType::String, 20),
                           field("ECF_T", FieldType::String, 20),
                           field("DATAINI", FieldType::DateTime),
                           field("DATAFIN", FieldType::DateTime),
                           field("OPERADOR", FieldType::String, 100),
                           field("STATUS", FieldType::String, 20),
                           field("IDORIGEMREDZ", FieldType::String, 30)});
    criteria.createDataSet();

    transport->ok(linePacket({}));
    // The criteria table has no row at this point. The call must go out all the same, with all ten
    // arguments in place.
    service->GetReducZ(criteria, target);
    {
        // The inner block ends the life of this reference before the calls are cleared below, and
        // lets the same name be used for the second call.
        const auto& c = onlyCall();
        ASSERT_EQ(c.params.size(), 10u);
        expectTexts(c, {{0, ""}, {1, ""}, {4, ""}, {5, ""}, {6, ""}, {7, ""}, {8, ""}, {9, ""}});
        // A missing date travels as the number 0 and not as null; expectDate would fail on
        // anything but a number.
        expectDate(c, 2, 0.0);
        expectDate(c, 3, 0.0);
        EXPECT_EQ(c.busyText, QStringLiteral("busca de cupons"));
    }
    // An answer without rows is a success, so the earlier "antes" is gone, unlike after a failure.
    EXPECT_TRUE(target.isEmpty());

    // A stored record: its fields in the call's order (DATAINI before the ECF bounds).
    criteria.append();
    criteria.setValue(QStringLiteral("CDFILIAL"), QStringLiteral("_0001_"));
    criteria.setValue(QStringLiteral("CDCAIXA"), QStringLiteral("_0001002_"));
    criteria.setValue(QStringLiteral("ECF_INI"), QStringLiteral("0005"));
    criteria.setValue(QStringLiteral("ECF_FIN"), QStringLiteral("0009"));
    // A stored null text is sent as "", the same as a field without any record behind it.
    criteria.setValue(QStringLiteral("ECF_T"), QString());
    criteria.setValue(QStringLiteral("DATAINI"), kDia);
    criteria.setValue(QStringLiteral("DATAFIN"), kDia.addDays(2));
    criteria.setValue(QStringLiteral("OPERADOR"), QStringLiteral("T"));
    criteria.setValue(QStringLiteral("STATUS"), QStringLiteral("_A__E_"));
    criteria.setValue(QStringLiteral("IDORIGEMREDZ"), QStringLiteral("_IMP__KOR__VSK__NFCE__SAT_"));
    criteria.post();

    transport->calls.clear();
    transport->ok(linePacket({"x"}));
    service->GetReducZ(criteria, target);
    const auto& c = onlyCall();
    expectTexts(c, {{0, "_0001_"}, {1, "_0001002_"}, {4, "0005"}, {5, "0009"}, {6, ""}, {7, "T"},
                    {8, "_A__E_"}, {9, "_IMP__KOR__VSK__NFCE__SAT_"}});
    expectDate(c, 2, zds::toOleDate(kDia));
    // Two days after the start date, so that swapped dates would be noticed.
    expectDate(c, 3, zds::toOleDate(kDia.addDays(2)));
}

TEST_F(ReducaoZServiceTest, PreValidationSplitsItsAnswerIntoThree)
{
    zds::Table itens(QStringLiteral("cdsItensPreValid")), findings(QStringLiteral("cdsPreValid"));
    // Both tables start with the row "velho", so the checks show that old rows are replaced and
    // not added to.
    for (zds::Table* t : {&itens, &findings}) {
        t->setFieldDefs(lineFields());
        t->createDataSet();
        t->setData(linePacket({"velho"}));
    }
    QString nrLista = "antigo";

    // The answer is an array of three: the packet for itens, the packet for findings, and the list
    // number. Two rows against three, with different names, would reveal a swap of the packets.
    transport->ok("[" + linePacket({"f1", "f2"}) + "," + linePacket({"e1", "e2", "e3"}) + ",\"42\"]");
    service->PreValidAprov(closings, itens, findings, nrLista);
    const auto& c = onlyCall();
    EXPECT_EQ(c.method, QStringLiteral("PreValidAprov"));
    EXPECT_EQ(c.busyText, QStringLiteral("pré-validando"));
    ASSERT_EQ(c.params.size(), 1u);
    ASSERT_TRUE(zds::json::isObject(c.params[0]));  // the copy's whole packet
    // The presence of "rows" marks a full packet. The release upload further down sends "changes"
    // instead and must not carry "rows".
    EXPECT_FALSE(zds::json::member(c.params[0], "rows").isNull());
    EXPECT_EQ(names(itens), QStringList({"f1", "f2"}));
    EXPECT_EQ(names(findings), QStringList({"e1", "e2", "e3"}));
    EXPECT_EQ(nrLista, QStringLiteral("42"));

    // The list number may come as a number; it is kept as its text.
    transport->ok("[" + linePacket({}) + "," + linePacket({}) + ",17]");
    service->PreValidAprov(closings, itens, findings, nrLista);
    EXPECT_EQ(nrLista, QStringLiteral("17"));
    // The two rows from the first answer are gone: an empty packet empties the table.
    EXPECT_TRUE(itens.isEmpty());
}

TEST_F(ReducaoZServiceTest, PreValidationWithABadElementChangesNothing)
{
    zds::Table itens(QStringLiteral("cdsItensPreValid")), findings(QStringLiteral("cdsPreValid"));
    for (zds::Table* t : {&itens, &findings}) {
        t->setFieldDefs(lineFields());
        t->createDataSet();
        t->setData(linePacket({"velho"}));
    }
    QString nrLista = "antigo";
    // Valid JSON with an empty row list, but its only field is X where the tables have NOME, so
    // the mismatch lies in the fields alone.
    const QByteArray bad = R"({"fields":[{"name":"X","type":"string","size":1}],"rows":[]})";
    // In the first two answers the packet for itens is good. If it were loaded before the rest had
    // been checked, itens would hold "f1" after the error, and the two tables would no longer
    // belong together.
    const std::vector<QByteArray> answers = {
        "[" + linePacket({"f1"}) + "," + bad + ",\"1\"]",          // second packet wrong
        "[" + linePacket({"f1"}) + "," + linePacket({"e1"}) + "]", // two elements only
        linePacket({"f1"}),                                         // not an array
    };
    for (const QByteArray& a : answers) {
        SCOPED_TRACE(a.toStdString());
        transport->ok(a);
        EXPECT_ANY_THROW(service->PreValidAprov(closings, itens, findings, nrLista));
        EXPECT_EQ(names(itens), QStringList({"velho"}));
        EXPECT_EQ(names(findings), QStringList({"velho"}));
        // The list number is kept along with the tables, so number and rows still come from the
        // same earlier answer.
        EXPECT_EQ(nrLista, QStringLiteral("antigo"));
        EXPECT_FALSE(kit::busyVisible());
    }
}

TEST_F(ReducaoZServiceTest, ApproveAndCancelSendThePacketAndTheOperator)
{
    struct Case {
        const char* method;
        const char* busy;
        // Both calls take the same arguments, so one loop can test them; the lambdas only choose
        // the method.
        std::function<void(zel::data::ReducaoZService&, const zds::Table&, const QString&, zds::Table&)> call;
    };
    const std::vector<Case> cases = {
        {"AprovRedZ", "aprovando", [](auto& s, auto& a, auto& o, auto& r) { s.AprovRedZ(a, o, r); }},
        {"CancRedZ", "cancelando", [](auto& s, auto& a, auto& o, auto& r) { s.CancRedZ(a, o, r); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.method);
        // The second case would otherwise count the calls of the first, including its refused one.
        transport->calls.clear();
        transport->ok(linePacket({"S"}));
        k.call(*service, closings, QStringLiteral("OP07"), target);
        const auto& c = onlyCall();
        EXPECT_EQ(c.method, QString::fromLatin1(k.method));
        EXPECT_EQ(c.busyText, QString::fromUtf8(k.busy));
        ASSERT_EQ(c.params.size(), 2u);
        // The closings go as a packet object at position 0, and the operator follows as text at
        // position 1.
        ASSERT_TRUE(zds::json::isObject(c.params[0]));
        expectTexts(c, {{1, "OP07"}});
        EXPECT_EQ(names(target), QStringList({"S"}));

        transport->refuse(QStringLiteral("Operador não confere com a sessão."));
        // The successful call has just loaded "S", so the witness row is put back before the
        // failing call.
        target.setData(linePacket({"antes"}));
        EXPECT_THROW(k.call(*service, closings, QStringLiteral("OP07"), target), kit::ServiceError);
        EXPECT_EQ(names(target), QStringList({"antes"}));
        EXPECT_FALSE(kit::busyVisible());
    }
}

TEST_F(ReducaoZServiceTest, ReleaseUploadSendsOnlyTheChangesAndMergesThem)
{
    closings.edit();
    closings.setValue(QStringLiteral("IDLIBERAPROV"), QStringLiteral("S"));
    closings.post();
    // Asserted first, because the upload sends the change log and the checks below need exactly
    // one entry in it.
    ASSERT_EQ(closings.changeCount(), 1);

    // The service answers with no data, and that counts as success.
    transport->ok("null");
    service->SetReducaoZ(closings);
    const auto& c = onlyCall();
    EXPECT_EQ(c.method, QStringLiteral("SetReducaoZ"));
    EXPECT_TRUE(c.busyVisible);
    EXPECT_EQ(c.busyText, QStringLiteral("atualizando"));
    ASSERT_EQ(c.params.size(), 1u);
    // One changed row gives one element, however many rows the table holds.
    EXPECT_EQ(zds::json::elements(zds::json::member(c.params[0], "changes")).size(), 1u);
    EXPECT_TRUE(zds::json::member(c.params[0], "rows").isNull());  // a change packet, not the table
    // A count of 0 alone would also hold after a cancel. Together with the "S" still in the field,
    // checked next, it shows that the change was merged into the base data.
    EXPECT_EQ(closings.changeCount(), 0);
    EXPECT_EQ(closings.asString(QStringLiteral("IDLIBERAPROV")), QStringLiteral("S"));
    EXPECT_FALSE(kit::busyVisible());
}

// Two separate edits are posted before the upload, a mark and a release, so the test can tell
// whether a failure undoes everything or just the release.
TEST_F(ReducaoZServiceTest, FailedReleaseUploadCancelsEveryPendingChange)
{
    closings.edit();
    closings.setValue(QStringLiteral("STMARCADO"), QStringLiteral("S"));
    closings.post();
    closings.edit();
    closings.setValue(QStringLiteral("IDLIBERAPROV"), QStringLiteral("S"));
    closings.post();

    transport->refuse(QStringLiteral("O fechamento foi alterado por outro usuário."));
    EXPECT_THROW(service->SetReducaoZ(closings), kit::ServiceError);
    EXPECT_EQ(closings.changeCount(), 0);
    // The fixture never set this field, so undoing the release brings it back to unset, which
    // reads as empty text.
    EXPECT_EQ(closings.asString(QStringLiteral("IDLIBERAPROV")), QString());
    EXPECT_EQ(closings.asString(QStringLiteral("STMARCADO")), QStringLiteral("N"));  // marks too
    EXPECT_FALSE(kit::busyVisible());
}

TEST_F(ReducaoZServiceTest, RegisterPickListHasNoBusyIndicatorAndKeepsTheBranchWrittenBack)
{
    // Two branches go in and one comes back. The variable is passed by reference and afterwards
    // holds the service's answer.
    QString filialUso = "_0001__0002_";
    transport->ok(linePacket({"caixa 1"}), R"({"0":"_0001_"})");
    service->PesqCaixa(filialUso, target);
    const auto& c = onlyCall();
    EXPECT_EQ(c.method, QStringLiteral("PesqCaixa"));
    // Unlike the calls above, this one runs without the indicator, so its absence is checked at
    // the time of the call.
    EXPECT_FALSE(c.busyVisible);
    ASSERT_EQ(c.params.size(), 1u);
    expectTexts(c, {{0, "_0001__0002_"}});
    EXPECT_EQ(filialUso, QStringLiteral("_0001_"));
    EXPECT_EQ(names(target), QStringList({"caixa 1"}));

    transport->refuse(QStringLiteral("Filial inexistente."));
    EXPECT_THROW(service->PesqCaixa(filialUso, target), kit::ServiceError);
    // After the refusal the branch is still the one written back by the successful call, and the
    // list keeps its row.
    EXPECT_EQ(filialUso, QStringLiteral("_0001_"));
    EXPECT_EQ(names(target), QStringList({"caixa 1"}));
}

} // namespace
