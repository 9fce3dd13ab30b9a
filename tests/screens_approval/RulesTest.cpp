// The approval screen's value rules: enabling, the picture of a grid cell, display keys.
#include "screens/Cli_zel97100_Rules.h"

#include <gtest/gtest.h>

#include <string>

using namespace Cli_zel97100;

namespace {

// One row of the enabling table: a screen state and what it must enable. Rows are filled by
// position and the results are all bool, so a swapped pair compiles without complaint; keep the
// order of the column heading. vendaRecebe and impostoPag each stand for two tabs that share one
// answer.
struct EnablingCase {
    const char* name;   // the test's name
    ScreenState in;
    // expected: Venda/Recebe, Form, Imposto/Pagamento, Aprovar, CancRedZ, Filtro, ConfRedZ, PreAprovar
    bool vendaRecebe, form, impostoPag, aprovar, cancela, filtro, conf, pre;
};

// Builds a state from short table arguments. inner sets folhaDados for "folha" and form for
// "form"; any other word, such as "imposto" or "pagamento", leaves both false, which is how a
// detail tab in front is expressed.
ScreenState st(bool c, const char* inner, bool n, const char* status, const char* origin)
{
    ScreenState s;
    s.closingsTab = c;
    s.folhaDados = QLatin1String(inner) == QLatin1String("folha");
    s.form = QLatin1String(inner) == QLatin1String("form");
    s.notEmpty = n;
    s.status = QString::fromLatin1(status);
    s.origin = QString::fromLatin1(origin);
    return s;
}

// The rules behind the rows: a non-empty list opens sales and receipts; tax and payment tabs also
// need the closings tab, and the form tab further refuses the origins NFCE and SAT. The buttons
// need the folha or form view: approve wants status P, cancel any status but P, confirm exactly A,
// pre-approve any. The filter depends on the folha view alone, so it works on an empty list, where
// it is the way to get rows.
const EnablingCase kCases[] = {
    // name                        C     inner     N      st   origin     VR     Fo     IP     Ap     Ca     Fi     Cf     Pr
    {"EmptyListFolha",          st(true, "folha", false, "", ""),        false, false, false, false, false, true,  false, false},
    {"EmptyListForm",           st(true, "form", false, "", ""),         false, false, false, false, false, false, false, false},
    {"PendingIMPFolha",         st(true, "folha", true, "P", "IMP"),     true,  true,  true,  true,  false, true,  false, true},
    {"ApprovedIMPFolha",        st(true, "folha", true, "A", "IMP"),     true,  true,  true,  false, true,  true,  true,  true},
    {"ErrorKORFolha",           st(true, "folha", true, "E", "KOR"),     true,  true,  true,  false, true,  true,  false, true},
    {"PendingNFCEFolha",        st(true, "folha", true, "P", "NFCE"),    true,  false, true,  true,  false, true,  false, true},
    {"ApprovedSATForm",         st(true, "form", true, "A", "SAT"),      true,  false, true,  false, true,  false, true,  true},
    {"PendingVSKForm",          st(true, "form", true, "P", "VSK"),      true,  true,  true,  true,  false, false, false, true},
    {"ApprovedImpostoTab",      st(true, "imposto", true, "A", "IMP"),   true,  true,  true,  false, false, false, false, false},
    {"PendingPagamentoTab",     st(true, "pagamento", true, "P", "IMP"), true,  true,  true,  false, false, false, false, false},
    {"SalesTabPending",         st(false, "folha", true, "P", "IMP"),    true,  false, false, false, false, false, false, false},
    {"ReceiptsTabApproved",     st(false, "form", true, "A", "IMP"),     true,  false, false, false, false, false, false, false},
    {"EmptyStatusCountsNotP",   st(true, "folha", true, "", "IMP"),      true,  true,  true,  false, true,  true,  false, true},
    {"LowerCaseCodesDiffer",    st(true, "folha", true, "a", "nfce"),    true,  true,  true,  false, true,  true,  false, true},
    {"OriginWithBlanksDiffers", st(true, "folha", true, "P", "SAT "),    true,  true,  true,  true,  false, true,  false, true},
};

} // namespace

// Holds no state of its own; it only ties the test body to the row type, and gtest makes a new
// instance for each row.
class EnablingRule : public ::testing::TestWithParam<EnablingCase> {};

TEST_P(EnablingRule, EnablesWhatTheStateAllows)
{
    // Take LowerCaseCodesDiffer: status "a" is neither P nor A, so cancel is on while approve and
    // confirm are off, and origin "nfce" is not NFCE, so the form tab stays open.
    const EnablingCase& c = GetParam();
    const Enabling e = enablingFor(c.in);
    // These two have no column in the table, because they must be off in every state.
    EXPECT_FALSE(e.insertChangeDelete);
    EXPECT_FALSE(e.sbtContabilizar);
    EXPECT_EQ(e.tshVenda, c.vendaRecebe);
    EXPECT_EQ(e.tshRecebe, c.vendaRecebe);
    EXPECT_EQ(e.tshForm, c.form);
    EXPECT_EQ(e.tshImposto, c.impostoPag);
    EXPECT_EQ(e.tshPagamento, c.impostoPag);
    EXPECT_EQ(e.sbtAprovar, c.aprovar);
    EXPECT_EQ(e.sbtCancRedZ, c.cancela);
    EXPECT_EQ(e.sbtFiltro, c.filtro);
    EXPECT_EQ(e.sbtConfRedZ, c.conf);
    EXPECT_EQ(e.sbtPreAprovar, c.pre);
}

// The row's name becomes the end of the test's name, as in
// Cases/EnablingRule.EnablesWhatTheStateAllows/EmptyListFolha. gtest accepts only letters, digits
// and underscores there, and each name must be unique.
INSTANTIATE_TEST_SUITE_P(Cases, EnablingRule, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<EnablingCase>& info) { return std::string(info.param.name); });

// Each picture column reads its own values: IDSTATUS the status, IDCHECK the mark, IDLIBERAPROV
// the release for the tick and the status for the look. With release S, status P gives the normal
// ticked box and A the grey one; any status other than P, even a blank one, counts as grey.
TEST(CellPicture, ChoicePerColumnAndValues)
{
    struct Case {
        const char* field;
        const char* status;
        const char* mark;
        const char* release;
        Picture picture;
        bool fill;
        int dx, dy;
    };
    // The inputs a column should ignore are often set to the opposite value, as in IDCHECK with
    // mark S and release N, so reading the wrong field gives the wrong picture. Codes outside S
    // and N give no picture, yet the box columns still ask for the fill.
    const Case cases[] = {
        {"IDSTATUS", "A", "S", "S", Picture::Convertido, false, 2, 1},
        {"IDSTATUS", "E", "", "", Picture::NaoConvertido, false, 2, 1},
        {"IDSTATUS", "P", "S", "S", Picture::None, false, 2, 1},
        {"IDSTATUS", "X", "S", "S", Picture::None, false, 2, 1},
        {"IDCHECK", "A", "S", "N", Picture::Check, true, 4, 0},
        {"IDCHECK", "P", "N", "S", Picture::UnCheck, true, 4, 0},
        {"IDCHECK", "P", "", "S", Picture::None, true, 4, 0},
        {"IDCHECK", "P", "s", "S", Picture::None, true, 4, 0},
        {"IDLIBERAPROV", "P", "N", "S", Picture::Check, true, 30, 0},
        {"IDLIBERAPROV", "P", "S", "N", Picture::UnCheck, true, 30, 0},
        {"IDLIBERAPROV", "A", "S", "S", Picture::GrayCheck, true, 30, 0},
        {"IDLIBERAPROV", "E", "S", "N", Picture::Gray, true, 30, 0},
        {"IDLIBERAPROV", "", "S", "N", Picture::Gray, true, 30, 0},
        {"IDLIBERAPROV", "P", "S", "", Picture::None, true, 30, 0},
        {"IDLIBERAPROV", "A", "S", "X", Picture::None, true, 30, 0},
        {"CDFILIAL", "A", "S", "S", Picture::None, false, 0, 0},
        {"STMARCADO", "A", "S", "S", Picture::None, false, 0, 0},
    };
    for (const Case& c : cases) {
        // Puts the row's inputs into each failure message, since all rows share the same
        // expectations.
        SCOPED_TRACE(std::string(c.field) + " status=" + c.status + " mark=" + c.mark + " release=" + c.release);
        const CellPicture p = cellPictureFor(QString::fromLatin1(c.field), QString::fromLatin1(c.status),
                                             QString::fromLatin1(c.mark), QString::fromLatin1(c.release));
        EXPECT_EQ(p.picture, c.picture);
        EXPECT_EQ(p.fillFirst, c.fill);
        // An offset has meaning only with a picture to place, so dx and dy of the None rows are
        // not compared.
        if (c.picture != Picture::None) {
            EXPECT_EQ(p.offset, QPoint(c.dx, c.dy));
        }
    }
}

// Separates two kinds of nothing: an empty but non-null text means a picture column with nothing
// to show, a null one means the column has no picture and keeps its display text.
TEST(PictureText, ThePictureCellsSayWhatTheyShow)
{
    struct Case {
        const char* field;
        const char* status;
        const char* mark;
        const char* release;
        const char* text;   // nullptr: no picture column, the display text stays
    };
    // The text does not tell a grey box from a normal one: a release of S reads "Sim" for status P
    // and for A alike.
    const Case cases[] = {
        {"IDSTATUS", "A", "", "", "Aprovado"},     {"IDSTATUS", "E", "", "", "Com Erro"},
        {"IDSTATUS", "P", "", "", "Pendente"},     {"IDSTATUS", "X", "", "", ""},
        {"IDCHECK", "A", "S", "N", "Sim"},         {"IDCHECK", "P", "N", "S", "Não"},
        {"IDCHECK", "P", "", "S", ""},             {"IDLIBERAPROV", "P", "S", "S", "Sim"},
        {"IDLIBERAPROV", "A", "N", "S", "Sim"},    {"IDLIBERAPROV", "E", "S", "N", "Não"},
        {"IDLIBERAPROV", "P", "S", "", ""},        {"CDFILIAL", "A", "S", "S", nullptr},
    };
    for (const Case& c : cases) {
        const QString t = pictureText(QString::fromLatin1(c.field), QString::fromLatin1(c.status),
                                      QString::fromLatin1(c.mark), QString::fromLatin1(c.release));
        if (c.text) {
            // Qt compares a null and an empty QString as equal, so the EXPECT_EQ alone could not
            // tell the two apart; isNull() must be asked separately.
            EXPECT_FALSE(t.isNull()) << c.field;
            EXPECT_EQ(t, QString::fromUtf8(c.text)) << c.field << " " << c.status << c.mark << c.release;
        } else {
            EXPECT_TRUE(t.isNull()) << c.field;
        }
    }
}

// A code is matched as a whole and with its case; one that is not known gives an empty key instead
// of a guess.
TEST(DisplayKeys, CodesAreComparedExactly)
{
    EXPECT_EQ(origemKey(u"KOR"), QStringLiteral("Dig_KOR"));
    EXPECT_EQ(origemKey(u"VSK"), QStringLiteral("Dig_Vsk"));
    EXPECT_EQ(origemKey(u"IMP"), QStringLiteral("Imp_Fis"));
    EXPECT_EQ(origemKey(u"NFCE"), QStringLiteral("NFC-e"));
    EXPECT_EQ(origemKey(u"SAT"), QStringLiteral("SAT"));
    // Near misses on purpose: nothing, the wrong case, the beginning of NFCE, a trailing blank,
    // and a code that does not exist.
    for (const char16_t* unknown : {u"", u"imp", u"NFC", u"SAT ", u"XYZ"})
        EXPECT_TRUE(origemKey(unknown).isEmpty()) << QString::fromUtf16(unknown).toStdString();
    EXPECT_EQ(simNaoKey(u"S"), QStringLiteral("SIM"));
    EXPECT_EQ(simNaoKey(u"N"), QStringLiteral("NAO"));
    EXPECT_TRUE(simNaoKey(u"s").isEmpty());
    EXPECT_EQ(situVendaKey(u"O"), QStringLiteral("CONCLUIDA"));
    EXPECT_EQ(situVendaKey(u"D"), QStringLiteral("DEVOLVIDA"));
    EXPECT_TRUE(situVendaKey(u"X").isEmpty());
    // The same letter means different things per function: S is SIM for simNaoKey but Sistema
    // here, and D differs between situVendaKey and tipoVendaKey, so the lookups cannot stand in
    // for each other.
    EXPECT_EQ(tipoVendaKey(u"S"), QStringLiteral("Sistema"));
    EXPECT_EQ(tipoVendaKey(u"D"), QStringLiteral("Vesko"));
    EXPECT_TRUE(tipoVendaKey(u"P").isEmpty());
}
