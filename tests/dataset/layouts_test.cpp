// The module's layouts: every table declared with its fields, widths and presentation; the
// calculated initial grand total; code values and filter expressions against real tables.
#include "layouts/CodeValues.h"
#include "layouts/FilterExpressions.h"
#include "layouts/Layouts.h"

#include <gtest/gtest.h>

#include <QLocale>

using namespace zds;
namespace layouts = zel::data::layouts;
namespace codes = zel::data::codes;
namespace filters = zel::data::filters;

namespace {

// Matches the exact spelling, case included, and returns a reference into the layout passed in.
// When that layout is a temporary, as in the one-line checks further down, the reference is good
// just until the end of the full expression, so a member has to be read from it at once.
const FieldDef& find(const layouts::Fields& f, const char* name)
{
    for (const FieldDef& d : f)
        if (d.name == QLatin1String(name))
            return d;
    // Throwing makes a mistyped or removed field name fail the test with that name in the text;
    // there is no field a reference could point to instead.
    throw std::runtime_error(std::string("no field ") + name);
}

// Opens a table with the closings layout. The calculation is attached before the table is created,
// so rows posted later by addClosing find it already in place.
void openClosings(Table& t)
{
    t.setFieldDefs(layouts::cdsReducaoZ());
    t.calcFields = layouts::calcVRGTREDZINI;
    t.createDataSet();
}

// Posts one closing. The branch and cash register are the same in each row, so tests tell rows
// apart by position and by the arguments given. A default-constructed QVariant stores a null. With
// the default amounts the initial total is 1000.00 - 250.00 = 750.00.
void addClosing(Table& t, const char* status, const QVariant& mark, const QVariant& total = 1000.0,
                const QVariant& gross = 250.0, const char* origin = "IMP")
{
    t.append();
    t.setValue("CDFILIAL", "0001");
    t.setValue("CDCAIXA", "001");
    t.setValue("IDSTATUS", status);
    t.setValue("STMARCADO", mark);
    t.setValue("VRGTREDZ", total);
    t.setValue("VRVENBRUREDZ", gross);
    t.setValue("IDORIGEMREDZ", origin);
    t.post();
}

} // namespace

// Pins the order of the closings fields as well as their attributes, since the checks below go by
// position: a field inserted before index 26 moves VRGTREDZINI and fails here.
TEST(Layouts, ClosingsLayout)
{
    const auto f = layouts::cdsReducaoZ();
    // An assertion that ends the test, because the lines below index up to f[35] and would read
    // past the end of a shorter list.
    ASSERT_EQ(f.size(), 36u);
    EXPECT_EQ(f[0].name, "IDCHECK");
    EXPECT_EQ(f[0].type, FieldType::FixedString);
    EXPECT_EQ(f[26].name, "VRGTREDZINI");
    EXPECT_TRUE(f[26].calculated);
    EXPECT_EQ(f[26].displayFormat, "0.00");
    EXPECT_EQ(f[35].name, "DTREFPERIODO");
    EXPECT_EQ(find(f, "IDORIGEMREDZ").size, 4);
    EXPECT_EQ(find(f, "NRSERIEREDZ").size, 30);
    EXPECT_EQ(find(f, "NRECFREDZ").displayLabel, QString::fromUtf8("Nº do ECF"));
    EXPECT_EQ(find(f, "NRPRIMCFREDZ").editMask, "9999999999;0; ");
    EXPECT_FALSE(find(f, "IDSTATUS").visible);
    EXPECT_TRUE(find(f, "CDFILIAL").visible);
    EXPECT_TRUE(find(f, "IDAPROVEXTEMP").visible);
    EXPECT_EQ(find(f, "STMARCADO").type, FieldType::FixedString);
    // Adds up the flags, each counting as 0 or 1. With the check on f[26] above, a sum of 1 proves
    // that VRGTREDZINI is the one calculated field.
    int calculated = 0;
    for (const FieldDef& d : f)
        calculated += d.calculated;
    EXPECT_EQ(calculated, 1);
    // The auxiliary table is loaded from a packet of the main one in a later test, so the two
    // layouts must agree field by field in name, type and size. Labels, masks and visibility are
    // not compared and may differ.
    const auto aux = layouts::cdsReducaoZAux();
    ASSERT_EQ(aux.size(), f.size());
    for (size_t i = 0; i < f.size(); ++i) {
        EXPECT_EQ(aux[i].name, f[i].name);
        EXPECT_EQ(aux[i].type, f[i].type);
        EXPECT_EQ(aux[i].size, f[i].size);
    }
}

TEST(Layouts, OtherLayoutsHaveTheirFieldsAndAttributes)
{
    struct Case {
        const char* table;
        layouts::Fields fields;
        size_t count;
        const char* first;
        const char* last;
    } cases[] = {
        {"cdsImposto", layouts::cdsImposto(), 9, "CDFILIAL", "CDIMPOSTO"},
        {"cdsFormaPag", layouts::cdsFormaPag(), 9, "CDFILIAL", "NRECFREDZ"},
        {"cdsPedidoVenda", layouts::cdsPedidoVenda(), 40, "NRSEQVENDA", "NRACESSONFCE"},
        {"cdsTipoRece", layouts::cdsTipoRece(), 12, "NMTIPORECE", "IDTIPOMOVIVE"},
        {"cdsGetREDZ", layouts::cdsGetREDZ(), 13, "CDFILIAL", "IDORIGEMREDZ"},
        {"cdsItensPreValid", layouts::cdsItensPreValid(), 3, "CDFILIAL", "DTREDUCAOZ"},
        {"cdsItensPreValidacao", layouts::cdsItensPreValidacao(), 3, "CDFILIAL", "DTREDUCAOZ"},
        {"cdsPreValid", layouts::cdsPreValid(), 7, "CDFILIAL", "DSAJUDA"},
        {"cdsPreValidacao", layouts::cdsPreValidacao(), 7, "CDFILIAL", "DSAJUDA"},
        {"cdsRetorno", layouts::cdsRetorno(), 9, "Retorno", "IDERROCTB"},
        {"cdsRetornoResultado", layouts::cdsRetornoResultado(), 9, "TIPORECEB", "IDERROCTB"},
        {"cdsPesqCaixa", layouts::cdsPesqCaixa(), 5, "IDMARCADO", "CHAVE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        // Must come before front() and back(), which need a list that is not empty. A wrong count
        // ends the whole test, so the tables after it are not checked in that run.
        ASSERT_EQ(c.fields.size(), c.count);
        EXPECT_EQ(c.fields.front().name, c.first);
        EXPECT_EQ(c.fields.back().name, c.last);
        Table t(c.table);
        EXPECT_NO_THROW(t.setFieldDefs(c.fields)) << "names are unique";
    }
    EXPECT_EQ(find(layouts::cdsImposto(), "VRALIQIMPRZ").editFormat, "#,##0.00");
    // The two formats of this amount differ on purpose in this check: 1234.5 is shown with a
    // thousands separator, while the editor works with plain digits and two decimals.
    EXPECT_EQ(find(layouts::cdsTipoRece(), "VRMOVIVEND").displayFormat, "#,##0.00");
    EXPECT_EQ(find(layouts::cdsTipoRece(), "VRMOVIVEND").editFormat, "0.00");
    EXPECT_EQ(find(layouts::cdsPedidoVenda(), "HRVENDA").editMask, "99:99:99;1; ");
    EXPECT_EQ(find(layouts::cdsPedidoVenda(), "TXOBSVENDA").size, 2000);
    EXPECT_EQ(find(layouts::cdsPedidoVenda(), "CDOPERADOR").displayWidth, 12);
    EXPECT_TRUE(find(layouts::cdsPedidoVenda(), "NRINSCRCONS").readOnly);
    EXPECT_EQ(find(layouts::cdsGetREDZ(), "ECF_INI").displayWidth, 20);
    EXPECT_EQ(find(layouts::cdsGetREDZ(), "STAPROV").type, FieldType::Boolean);
    EXPECT_EQ(find(layouts::cdsPesqCaixa(), "CDFILIAL").displayWidth, 6);
    EXPECT_FALSE(find(layouts::cdsPesqCaixa(), "CHAVE").visible);
    // The same field name has a different width in each of these two layouts, 20 here and 45 in
    // the next, so a definition shared between them would break one of the checks.
    EXPECT_EQ(find(layouts::cdsRetorno(), "NMFILIAL").size, 20);
    EXPECT_EQ(find(layouts::cdsRetornoResultado(), "NMFILIAL").size, 45);
    EXPECT_EQ(find(layouts::cdsRetorno(), "DATA").type, FieldType::Date);
    EXPECT_FALSE(find(layouts::cdsPreValidacao(), "DTREDUCAOZ").visible);
    EXPECT_EQ(find(layouts::cdsPreValidacao(), "DSERRONFPRE").displayLabel, QString::fromUtf8("Descrição"));
    EXPECT_TRUE(find(layouts::cdsPreValid(), "DSERRONFPRE").displayLabel.isEmpty());
}

TEST(Layouts, InitialGrandTotalIsNullWhenAnOperandIsNull)
{
    // The default locale decides the decimal separator in the displayed text, hence "1000,25"
    // below. It is global to the process and is put back on the last line; an assertion that
    // returned early in between would leak it into later tests.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    Table t("cdsReducaoZ");
    openClosings(t);
    // The three rows cover both operands present, the gross sale null and the final total null.
    // The first gives 1500.75 - 500.5 = 1000.25, and the others must give null, not a result that
    // takes the missing operand as zero.
    addClosing(t, "P", "N", 1500.75, 500.5);
    addClosing(t, "P", "N", 1500.75, QVariant());
    addClosing(t, "P", "N", QVariant(), 10.0);
    const int f = t.indexOf("VRGTREDZINI");
    EXPECT_DOUBLE_EQ(t.valueAt(0, f).toDouble(), 1000.25);
    EXPECT_EQ(t.displayTextAt(0, f), "1000,25");
    EXPECT_FALSE(t.valueAt(1, f).isValid());
    EXPECT_EQ(t.displayTextAt(1, f), "") << "an empty initial total, not the final one";
    EXPECT_FALSE(t.valueAt(2, f).isValid());
    QLocale::setDefault(QLocale::c());
}

TEST(Layouts, NullMarkIsNotSeenByTheFilterButStaysInThePacket)
{
    Table t("cdsReducaoZ");
    openClosings(t);
    // Rows by position: 0 has a null mark, 1 to 3 are marked with statuses P, A and E, and 4 is
    // unmarked and comes from NFCE. The counts and positions checked below depend on this order.
    addClosing(t, "P", QVariant());
    addClosing(t, "P", "S");
    addClosing(t, "A", "S");
    addClosing(t, "E", "S");
    addClosing(t, "P", "N", 1.0, 1.0, "NFCE");
    t.mergeChangeLog();
    Table aux("cdsReducaoZAux");
    aux.setFieldDefs(layouts::cdsReducaoZAux());
    aux.createDataSet();
    aux.setData(t.data());
    aux.setFilter(filters::MarcadoPendente);
    aux.setFiltered(true);
    EXPECT_EQ(aux.recordCount(), 1);
    aux.setFilter(filters::MarcadoAprovado);
    // Two rows pass although a single row has status A, so this filter accepts more than that one
    // status. Setting a new expression while filtering is on takes effect at once.
    EXPECT_EQ(aux.recordCount(), 2);
    aux.setFilter(filters::Marcado);
    EXPECT_EQ(aux.recordCount(), 3);
    Table copy("copy");
    // This table declares no fields and takes them from the packet. The source is still filtered
    // to three rows at this point, yet five arrive: the packet ignores the filter and keeps the
    // row order, and the null mark of row 0 is still null.
    copy.setData(aux.data());
    EXPECT_EQ(copy.recordCount(), 5);
    EXPECT_EQ(copy.valueAt(4, copy.indexOf("IDORIGEMREDZ")).toString(), codes::OrigemNfce);
    EXPECT_FALSE(copy.valueAt(0, copy.indexOf("STMARCADO")).isValid());
}

TEST(Layouts, FindingFilters)
{
    Table t("cdsPreValid");
    t.setFieldDefs(layouts::cdsPreValid());
    t.createDataSet();
    // One error, two warnings and one blank kind. The blank row must match neither filter, which
    // is why the counts are 1 and 2 out of four rows.
    for (const char* kind : {"E", "A", "A", ""}) {
        t.append();
        t.setValue("IDTPVALID", kind);
        t.post();
    }
    t.setFilter(filters::ValidacaoErro);
    t.setFiltered(true);
    EXPECT_EQ(t.recordCount(), 1);
    t.setFilter(filters::ValidacaoAviso);
    EXPECT_EQ(t.recordCount(), 2);
}

TEST(Layouts, CriteriaRecordKeepsAllFiveOriginTokens)
{
    // Joins the origin tokens into one criterion of 26 characters. The field of this name in the
    // criteria layout must hold them all, unlike the one in the closings layout, which has size 4.
    const QString all = codes::TokenImp + codes::TokenKor + codes::TokenVsk + codes::TokenNfce + codes::TokenSat;
    EXPECT_EQ(all.size(), 26);
    EXPECT_EQ(codes::token(codes::OrigemNfce), codes::TokenNfce);
    Table t("cdsGetREDZ");
    t.setFieldDefs(layouts::cdsGetREDZ());
    t.createDataSet();
    t.append();
    t.setValue("IDORIGEMREDZ", all);
    t.setValue("STATUS", codes::TokenAprovado + codes::TokenPendente + codes::TokenComErro);
    t.setValue("CDFILIAL", codes::Todos);
    t.post();
    Table back("cdsGetREDZ");
    back.setFieldDefs(layouts::cdsGetREDZ());
    back.setData(t.data());
    EXPECT_EQ(back.asString("IDORIGEMREDZ"), all);
    // Each status token is three characters long, the letter between underscores, so three joined
    // tokens have doubled underscores where they meet.
    EXPECT_EQ(back.asString("STATUS"), "_A__P__E_");
}

TEST(Layouts, EmptyPacketLeavesTheTableEmpty)
{
    Table src("cdsReducaoZ");
    openClosings(src);
    Table t("cdsReducaoZ");
    openClosings(t);
    addClosing(t, "P", "N");
    // The packet has fields but no rows. Loading it must replace the closing added above, not
    // append to it, and filtering the empty table afterwards must work and still find nothing.
    t.setData(src.data());
    EXPECT_TRUE(t.isEmpty());
    EXPECT_EQ(t.recordCount(), 0);
    t.setFilter(filters::Marcado);
    t.setFiltered(true);
    EXPECT_TRUE(t.isEmpty());
}
