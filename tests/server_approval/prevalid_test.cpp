// PreValidAprov against a real server: every rule, values from the database only.

#include "ApprovalServerTest.h"

#include <functional>

using namespace approvaltest;

namespace {

// Each case spoils one closing so that exactly one finding results. A change that trips a second
// rule would break the size checks of the test.
struct RuleCase {
    const char* name;
    // Gets the closing under test first and the one before it second. Null leaves both as they
    // are, for a rule that is tripped through another table.
    std::function<void(Closing&, Closing& previous)> trip;
    const char* kind;     // IDTPVALID
    const char* text;     // part of DSERRONFPRE
};

// The order matters: the test takes index 0 as RZ01 and index 7 as RZ07. The previous counter is
// 201, so 202 is clean, 203 leaves a gap and 201 repeats.
const RuleCase kCases[] = {
    {"RZ01", [](Closing& z, Closing&) { z.desc += 0.01; }, "E",
     "Venda líquida (R$ 987,00) difere da venda bruta menos cancelamentos e descontos mais acréscimos (R$ 986,99)."},
    {"RZ02", [](Closing& z, Closing&) { z.gt += 0.5; }, "E", "Grande total inicial (R$ 50.000,50) difere do grande total final"},
    {"RZ03gap", [](Closing& z, Closing&) { z.counter = "000203"; }, "E", "pulou de 201 para 203: falta 1 Redução Z"},
    {"RZ03repeat", [](Closing& z, Closing&) { z.counter = "000201"; }, "E", "Contador de Redução Z (CRZ) 201 repete"},
    {"RZ04", [](Closing& z, Closing&) { z.pays.pop_back(); }, "E", "Soma das formas de pagamento (R$ 500,00) difere da venda líquida (R$ 987,00)."},
    {"RZ05", [](Closing& z, Closing&) { z.isento = 0; }, "E", "Soma das bases de cálculo"},
    {"RZ06", [](Closing& z, Closing&) { z.taxes[1].imposto = 15.0; }, "A", "Imposto ICMS de 7,00%: valor R$ 15,00"},
    {"RZ07", nullptr, "E", "Existe 1 venda pendente no dia do fechamento."},
    {"RZ08", [](Closing& z, Closing&) { z.liberado = "N"; z.operLib.clear(); }, "A", "Fechamento não liberado para aprovação."},
};

} // namespace

class PreValidAprov : public ApprovalServerTest {};

TEST_P(PreValidAprov, EachRuleFromTheStoredValues)
{
    // One printer per case: a clean previous closing (counter 201, grand total 50.000,00)
    // and the closing under test the day after.
    std::vector<Closing> tested;
    std::vector<Closing> all;
    int ecf = 1;
    for (const RuleCase& c : kCases) {
        // a day of its own, so the sale of the day of RZ07 concerns only its closing
        const QDate day = today().addDays(-3 - 2 * ecf);
        // The day above uses ecf before it is raised here. The first printer gets the days 5 and 4
        // back, the second 7 and 6, so no two pairs share a date. The matching of findings by
        // branch and date further down depends on this.
        auto pair = chain("0001", "001", QString("%1").arg(ecf++, 6, 10, QChar('0')), day, 2, 201, 49000.0);
        if (c.trip)
            c.trip(pair[1], pair[0]);
        all.insert(all.end(), pair.begin(), pair.end());
        tested.push_back(pair[1]);
    }
    // A closing without printer number or counter. It is marked, yet must bring no finding.
    Closing nfce = clean("0001", "002", "", today().addDays(-2), 0, 0);
    nfce.origem = "NFCE";
    nfce.counter.clear();
    Closing cleanPrinter = chain("0001", "002", "000099", today().addDays(-3), 2)[1];
    Closing approved = clean("0001", "002", "000098", today().addDays(-2), 5, 0);
    approved.status = "A";
    approved.pays.clear();   // would trip RZ04, but it is not pending
    // Without payments as well, but never marked, so it must stay out of the result.
    Closing unmarked = clean("0001", "002", "000097", today().addDays(-2), 5, 0);
    unmarked.pays.clear();
    db->insert(all);
    db->insert({nfce, approved, unmarked});
    // The whole chain goes in, because the marked second closing needs its predecessor to be
    // clean. The copy in cleanPrinter only serves to find its row.
    db->insert(chain("0001", "002", "000099", today().addDays(-3), 2));
    // RZ07 has no trip function: what breaks the rule is this sale, on the day of the closing at
    // index 7.
    db->pendingSale(tested[7], "V1");

    start();
    auto rows = db->clientRows();
    std::vector<Closing> marked = tested;
    marked.push_back(nfce);
    marked.push_back(cleanPrinter);
    marked.push_back(approved);
    mark(rows, marked);
    // What the client believes does not count: it says RZ01's closing adds up and that the
    // clean one does not.
    (*find(rows, tested[0]))["VRTOTDESREDZ"] = 5.0;
    (*find(rows, cleanPrinter))["VRVENLIQREDZ"] = 1.0;

    auto op1 = as("OP1");
    const Answer a = op1->preValid(packet(rows));
    ASSERT_TRUE(a.ok) << a.message.toStdString();
    const PreValid pv = parsePreValid(a.data);

    // Twelve closings are marked, but only the nine spoiled ones may come back. The NFCE, the
    // clean and the approved closing add neither an item nor a finding.
    ASSERT_EQ(pv.items.size(), tested.size());
    ASSERT_EQ(pv.findings.size(), tested.size());
    QStringList seqs;
    for (size_t i = 0; i < tested.size(); ++i) {
        SCOPED_TRACE(kCases[i].name);
        const Closing& z = tested[i];
        int found = 0;
        for (const Row& f : pv.findings) {
            if (f.value("CDFILIAL").toString() != z.filial || f.value("DTREDUCAOZ").toDateTime().date() != z.day)
                continue;
            // The text is compared too, so a finding of the wrong rule on the right closing leaves
            // found at 0 and fails the case.
            if (!f.value("DSERRONFPRE").toString().contains(QString::fromUtf8(kCases[i].text)))
                continue;
            ++found;
            EXPECT_EQ(f.value("IDTPVALID").toString(), kCases[i].kind);
            EXPECT_FALSE(f.value("DSAJUDA").toString().isEmpty());
            seqs << f.value("NRSEQERRO").toString();
        }
        EXPECT_EQ(found, 1) << kCases[i].text;
    }
    seqs.sort();
    seqs.removeDuplicates();
    EXPECT_EQ(seqs.size(), qsizetype(tested.size()));   // one sequence number per finding
    EXPECT_FALSE(pv.list.isEmpty());

    // A second run gets a new list number.
    const Answer b = op1->preValid(packet(rows));
    ASSERT_TRUE(b.ok);
    EXPECT_NE(parsePreValid(b.data).list, pv.list);
    // Each of the two runs leaves one row.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM PREVALIDACAO").toInt(), 2);
}

TEST_P(PreValidAprov, ClosingsTheServerCannotCheck)
{
    const auto own = chain("0001", "001", "000001", today().addDays(-2), 2);
    const auto other = chain("0002", "001", "000002", today().addDays(-2), 1);
    db->insert(own);
    db->insert(other);
    start();

    auto rows = db->clientRows();
    mark(rows, {own[0], own[1], other[0]});
    // Copied after mark(), so the ghost is marked too. It is a copy and not a pointer because
    // push_back may move the rows that find() points into.
    Row ghost = *find(rows, own[1]);
    ghost["CDCAIXA"] = QString("002");            // not in the database
    rows.push_back(ghost);
    // approved by someone else after the client loaded the list
    db->exec("UPDATE REDUCAOZ SET IDSTATUS = 'A' WHERE NRECFREDZ = '000001' AND DTREDUCAOZ = ?", {sqlDay(own[0].day)});

    auto op2 = as("OP2");   // bound to 0002
    const Answer a = op2->preValid(packet(rows));
    ASSERT_TRUE(a.ok) << a.message.toStdString();
    const PreValid pv = parsePreValid(a.data);
    QStringList texts;
    for (const Row& f : pv.findings) {
        EXPECT_EQ(f.value("IDTPVALID").toString(), "E");
        texts << f.value("CDFILIAL").toString() + "|" + f.value("DSERRONFPRE").toString();
    }
    texts.sort();
    // One line each for own[0], own[1] and the ghost. The branch refusal comes instead of the
    // status and not-found messages that OP1 gets for the same rows below. other[0] belongs to the
    // operator's branch and is clean, so it adds nothing.
    EXPECT_EQ(texts, QStringList({"0001|Operador vinculado à filial 0002 não pode validar fechamentos da filial 0001.",
                                  "0001|Operador vinculado à filial 0002 não pode validar fechamentos da filial 0001.",
                                  "0001|Operador vinculado à filial 0002 não pode validar fechamentos da filial 0001."}));

    auto op1 = as("OP1");
    const PreValid pv1 = parsePreValid(op1->preValid(packet(rows)).data);
    texts.clear();
    for (const Row& f : pv1.findings)
        texts << f.value("DSERRONFPRE").toString();
    texts.sort();
    // own[1] is missing here although its predecessor is now approved: a previous closing need not
    // be pending to serve for the comparison.
    EXPECT_EQ(texts, QStringList({"Fechamento não encontrado no servidor.",
                                  "Fechamento não está mais pendente (status atual: Aprovado)."}));
}

TEST_P(PreValidAprov, BadPacketIsAClearError)
{
    start();
    auto op1 = as("OP1");
    // The packet is readable and its one field is well described, so the refusal has to come from
    // the missing mark field.
    const Answer a = op1->preValid(R"({"fields":[{"name":"CDFILIAL","type":"string","size":4}],"rows":[["0001"]]})");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.message, "Pacote de dados inválido: falta o campo STMARCADO.");
}

ZEL_ON_BOTH_DATABASES(PreValidAprov);
