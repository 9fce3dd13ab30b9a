// The rows of one closing (GetVenda, GetRecebe, GetImposto, GetFormPag) and the register
// pick list (PesqCaixa): argument order and kinds, packets in the client's layouts, binding.
#include "ServerCase.h"

using namespace zeltest;
using zrpc::Arg;
namespace layouts = zel::data::layouts;

namespace {

// Expected rows are fetched in one way here: key builds the argument list, then rows sends it and
// loads the packet into the client's layout. Tests that expect a refusal go through service or
// call instead, because rows reports a refused answer as a failure.
class DetailMethods : public ServerCase {
protected:
    void SetUp() override
    {
        ServerCase::SetUp();
        // A skip in the base SetUp returns from that function only, so it has to be asked for
        // again before a server is started.
        if (!IsSkipped())
            startSeeded();
    }
    // Branch, register, day, [ECF,] status, origin: as the approval screen sends them.
    static std::vector<Arg> key(const char* branch, const char* reg, const QDate& day, const char* ecf, bool withEcf)
    {
        std::vector<Arg> a{Arg::Text(QString::fromLatin1(branch)), Arg::Text(QString::fromLatin1(reg)), Arg::Date(ole(day))};
        // With the ECF the list is branch, register, day, ECF, P, IMP: six arguments. Without it
        // the ecf parameter is ignored and the status moves up to fourth place, which leaves five.
        if (withEcf)
            a.push_back(Arg::Text(QString::fromLatin1(ecf)));
        a.push_back(Arg::Text(QStringLiteral("P")));
        a.push_back(Arg::Text(QStringLiteral("IMP")));
        return a;
    }
    std::unique_ptr<zds::Table> rows(const QString& method, const std::vector<Arg>& args, const layouts::Fields& layout)
    {
        const Answer a = service(method, args);
        // EXPECT and not ASSERT, since the ASSERT macros return without a value and cannot stand
        // in a function that returns a pointer. Callers check for null before they read.
        EXPECT_TRUE(a.ok) << method.toStdString() << ": " << a.message.toStdString();
        if (!a.ok)
            return nullptr;
        return load(a.data, layout);
    }
};

} // namespace

TEST_P(DetailMethods, SalesAndReceiptsTakeFiveArgumentsWithoutTheEcf)
{
    auto sales = rows(QStringLiteral("GetVenda"), key("0001", "001", seed::kDay2, "", false), layouts::cdsPedidoVenda());
    ASSERT_TRUE(sales);
    ASSERT_EQ(sales->recordCount(), 2);
    for (sales->first(); !sales->eof(); sales->next()) {
        EXPECT_EQ(sales->asString("CDFILIAL"), "0001");
        EXPECT_EQ(sales->asString("CDCAIXA"), "001");
        EXPECT_EQ(sales->asDateTime("DTVENDA").date(), seed::kDay2);
        EXPECT_EQ(sales->asString("NMSERVICO"), QStringLiteral("Venda balcão"));
    }
    auto receipts = rows(QStringLiteral("GetRecebe"), key("0001", "001", seed::kDay2, "", false), layouts::cdsTipoRece());
    ASSERT_TRUE(receipts);
    ASSERT_EQ(receipts->recordCount(), 2);
    receipts->first();
    EXPECT_EQ(receipts->asString("CDTIPORECE"), "001");
    EXPECT_EQ(receipts->asString("NMTIPORECE"), "Dinheiro");
    EXPECT_DOUBLE_EQ(receipts->asFloat("VRMOVIVEND"), 575.0);

    // Six arguments (an ECF in fourth place) are refused: the count is part of the contract.
    EXPECT_THROW(call(QStringLiteral("GetVenda"), key("0001", "001", seed::kDay2, "001", true)), zrpc::RpcError);
    // A wrong count surfaces as an RpcError thrown by call, not as an answer with ok false, so
    // there is no packet to look at.
    EXPECT_THROW(call(QStringLiteral("GetRecebe"), key("0001", "001", seed::kDay2, "001", true)), zrpc::RpcError);
}

TEST_P(DetailMethods, TaxesAndPaymentFormsTakeTheEcfFourth)
{
    auto taxes = rows(QStringLiteral("GetImposto"), key("0001", "001", seed::kDay1, "001", true), layouts::cdsImposto());
    ASSERT_TRUE(taxes);
    ASSERT_EQ(taxes->recordCount(), 2);
    taxes->first();
    EXPECT_EQ(taxes->asString("SGIMPOSTO"), "T18,00");
    EXPECT_DOUBLE_EQ(taxes->asFloat("VRALIQIMPRZ"), 18.0);
    EXPECT_DOUBLE_EQ(taxes->asFloat("VRBCALCIMPRZ"), 500.0);
    // 18 percent of the base of 500.00 is 90.00, so rate, base and tax agree in this row.
    EXPECT_DOUBLE_EQ(taxes->asFloat("VRIMPOSTORZ"), 90.0);
    EXPECT_EQ(taxes->asString("NRECFREDZ"), "001");

    auto forms = rows(QStringLiteral("GetFormPag"), key("0001", "001", seed::kDay1, "001", true), layouts::cdsFormaPag());
    ASSERT_TRUE(forms);
    ASSERT_EQ(forms->recordCount(), 2);
    forms->last();
    EXPECT_EQ(forms->asString("CDTIPORECE"), "002");
    EXPECT_EQ(forms->asString("NMTIPORECE"), QStringLiteral("Cartão de Crédito"));
    EXPECT_EQ(forms->asString("NMTPORIGEM"), QStringLiteral("Cartão de Crédito"));
    EXPECT_DOUBLE_EQ(forms->asFloat("VRFORMPGTORZ"), 400.0);

    // Another printer's number finds nothing; an electronic closing has an empty ECF.
    auto otherEcf = rows(QStringLiteral("GetImposto"), key("0001", "001", seed::kDay1, "002", true), layouts::cdsImposto());
    // No match is still a good answer: the table comes back empty, while a null here would mean a
    // refusal.
    ASSERT_TRUE(otherEcf);
    EXPECT_EQ(otherEcf->recordCount(), 0);
    // The empty ECF still has to be sent in its place, so withEcf stays true and six arguments go
    // out.
    auto nfce = rows(QStringLiteral("GetFormPag"), key("0001", "002", seed::kDay1, "", true), layouts::cdsFormaPag());
    ASSERT_TRUE(nfce);
    EXPECT_EQ(nfce->recordCount(), 2);

    EXPECT_THROW(call(QStringLiteral("GetImposto"), key("0001", "001", seed::kDay1, "", false)), zrpc::RpcError);
}

TEST_P(DetailMethods, KeyTextsMustBeSingleCodes)
{
    // In turn: a list token, which GetReducZ takes as a branch criterion but a key does not, a
    // quoted condition, a code of five characters where the branches have four, and an empty text.
    for (const char* bad : {"_0001_", "0001' OR '1'='1", "00011", ""}) {
        SCOPED_TRACE(bad);
        const Answer a = service(QStringLiteral("GetVenda"), key(bad, "001", seed::kDay1, "", false));
        EXPECT_FALSE(a.ok);
    }
    const Answer ecf = service(QStringLiteral("GetImposto"), key("0001", "001", seed::kDay1, "1 OR 1=1", true));
    EXPECT_FALSE(ecf.ok);
}

TEST_P(DetailMethods, RegisterPickListHasTheRegistersOfTheCriterionsBranches)
{
    const zrpc::Reply all = call(QStringLiteral("PesqCaixa"), {Arg::Text(QStringLiteral("T"))});
    auto t = load(readAnswer(all.answer).data, layouts::cdsPesqCaixa());
    EXPECT_EQ(t->recordCount(), seed::kRegisters);
    EXPECT_EQ(zds::json::toString(all.byRef.value(0)), "T");

    // Tokens are written one after the other, each with its own underscores, hence the doubled
    // underscore between 0002 and 0003.
    const zrpc::Reply some = call(QStringLiteral("PesqCaixa"), {Arg::Text(QStringLiteral("_0002__0003_"))});
    t = load(readAnswer(some.answer).data, layouts::cdsPesqCaixa());
    ASSERT_EQ(t->recordCount(), 3);
    t->first();
    EXPECT_EQ(t->asString("CDFILIAL"), "0002");
    EXPECT_EQ(t->asString("CDCAIXA"), "001");
    EXPECT_EQ(t->asString("NMCAIXA"), "Caixa 001");
    EXPECT_EQ(t->asString("CHAVE"), "0002001");   // what a register list is made of
    EXPECT_EQ(zds::json::toString(some.byRef.value(0)), "_0002__0003_");

    // The keys select exactly those registers in GetReducZ.
    const Answer closings = service(QStringLiteral("GetReducZ"),
                                    criteria("T", "_" + t->asString("CHAVE") + "_", seed::kDay1, seed::kDay3, "", "", "T",
                                             "T", "T", "T"));
    // t still stands on its first row, so the register criterion sent is _0002001_.
    EXPECT_EQ(load(closings.data, layouts::cdsReducaoZ())->recordCount(), 2);
}

TEST_P(DetailMethods, BoundOperatorIsKeptToItsBranch)
{
    const QString bound = server->login(seed::kBound, seed::kPassword);
    const zrpc::Reply pick = callAs(bound, QStringLiteral("PesqCaixa"), {Arg::Text(QStringLiteral("T"))});
    auto t = load(readAnswer(pick.answer).data, layouts::cdsPesqCaixa());
    EXPECT_EQ(t->recordCount(), 2);
    for (t->first(); !t->eof(); t->next())
        EXPECT_EQ(t->asString("CDFILIAL"), "0002");
    // "T" is narrowed to the operator's branch and the narrowed form is written back, whereas
    // naming another branch outright, as in the next check, is refused.
    EXPECT_EQ(zds::json::toString(pick.byRef.value(0)), "_0002_");
    EXPECT_FALSE(readAnswer(callAs(bound, QStringLiteral("PesqCaixa"), {Arg::Text(QStringLiteral("_0001_"))}).answer).ok);

    for (const char* method : {"GetVenda", "GetRecebe"}) {
        SCOPED_TRACE(method);
        EXPECT_FALSE(readAnswer(callAs(bound, QString::fromLatin1(method), key("0001", "001", seed::kDay1, "", false)).answer).ok);
        // The same key with the operator's own branch goes through, which shows that the refusal
        // above comes from the branch and not from the rest of the key.
        EXPECT_TRUE(readAnswer(callAs(bound, QString::fromLatin1(method), key("0002", "001", seed::kDay1, "", false)).answer).ok);
    }
    for (const char* method : {"GetImposto", "GetFormPag"}) {
        SCOPED_TRACE(method);
        // The ECF has to be there: with five arguments the call would be refused for its count,
        // and the binding would not be tested.
        EXPECT_FALSE(readAnswer(callAs(bound, QString::fromLatin1(method), key("0001", "001", seed::kDay1, "001", true)).answer).ok);
    }
}

ZEL_ON_BOTH_DATABASES(DetailMethods);
