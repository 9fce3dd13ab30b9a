// Reading layouts: the refusals of broken files (each names the file and the line or the
// element), the checks against the data at binding, the folder listing and its order.

#include "ReportsTest.h"

#include "reports/LayoutFolders.h"
#include "reports/ReportError.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

using reptest::layout;

// One broken layout and the pieces its refusal must contain. The name becomes the last part of the
// test's name, so it has to be unique in the table and made of letters and digits.
struct Refusal {
    const char* name;
    const char* xml;
    std::vector<const char*> expected;   // all in the message
};

const char* const kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

class ReportLayoutRefusal : public ::testing::TestWithParam<Refusal> {};

// Passes only if reading throws a LayoutError. An accepted layout reaches FAIL, and an exception
// of an unrelated type leaves the test and fails it too.
TEST_P(ReportLayoutRefusal, NamesFileAndLine)
{
    const Refusal& c = GetParam();
    try {
        // The text is handed over in memory; the path is there to be found again in the message.
        layout(QString::fromUtf8(kHead) + QString::fromUtf8(c.xml), QStringLiteral("/rel/ZEL971/09-quebrado.xml"));
        FAIL() << "accepted: " << c.name;
    } catch (const zrep::LayoutError& e) {
        const QString text = e.text();
        EXPECT_TRUE(text.contains(QStringLiteral("/rel/ZEL971/09-quebrado.xml"))) << text.toStdString();
        for (const char* want : c.expected)
            EXPECT_TRUE(text.contains(QString::fromUtf8(want))) << c.name << ": " << text.toStdString();
        // Empty parentheses would mean that a detail meant to stand in them, such as the column in
        // BadSyntax, was left blank.
        EXPECT_FALSE(text.contains("()")) << c.name << ": " << text.toStdString();
    }
}

TEST(ReportLayoutReader, BinaryFileIsRefusedAsNotATextNotAsEmpty)
{
    QByteArray bytes("PK\x03\x04", 4);
    // The lengths are given because the data holds zero bytes: without one, this append would stop
    // after its first byte.
    bytes.append('\0').append("\x14\x00\x06\x00word/document.xml", 22);
    try {
        zrep::readLayout(bytes, QStringLiteral("/rel/ZEL971/06-planilha.xml"));
        FAIL();
    } catch (const zrep::LayoutError& e) {
        // Compares the complete message, unlike the table of refusals, which looks for fragments;
        // a change of wording has to be made here as well.
        EXPECT_EQ(e.text(),
                  QStringLiteral("O layout de relatório \"/rel/ZEL971/06-planilha.xml\" foi recusado: o arquivo não é "
                                 "um texto XML (parece um arquivo binário)."));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Reader, ReportLayoutRefusal,
    ::testing::Values(
        Refusal {"BadSyntax",
                 "<report title=\"R\">\n<table source=\"dts\">\n<column field=\"A\">\n</table>\n</report>\n",
                 {"linha 5", "XML inválido: a marca de fechamento não corresponde à de abertura (coluna"}},
        Refusal {"Ampersand", "<report title=\"Vendas & trocas\">\n</report>\n", {"linha 2", "XML inválido:", "&amp;"}},
        Refusal {"AttributeTwice",
                 "<report title=\"R\" title=\"S\">\n</report>\n",
                 {"linha 2", "o atributo title aparece duas vezes"}},
        Refusal {"Unclosed",
                 "<report title=\"R\">\n<table source=\"d\">\n",
                 {"XML inválido: o documento termina antes de fechar seus elementos"}},
        Refusal {"Empty", "", {"vazio"}},
        Refusal {"BadCondition",
                 "<report title=\"R\">\n<table source=\"d\">\n<column field=\"A\" when=\"A\"/>\n</table>\n</report>\n",
                 {"linha 4", "when deve ser CAMPO=valores ou CAMPO!=valores"}},
        Refusal {"MarkWithoutData",
                 "<report title=\"R\">\n<mark text=\"PENDENTE\"/>\n<table source=\"d\"><column "
                 "field=\"A\"/></table>\n</report>\n",
                 {"linha 3", "<mark>", "de uma só"}},
        Refusal {"WrongRoot", "<relatorio/>\n", {"linha 2", "<relatorio>", "<report>"}},
        Refusal {"MissingTitle",
                 "<report>\n<table source=\"d\"><column field=\"A\"/></table>\n</report>\n",
                 {"linha 2", "title"}},
        Refusal {"UnknownElement",
                 "<report title=\"R\">\n<table source=\"d\">\n<colum field=\"A\"/>\n</table>\n</report>\n",
                 {"linha 4", "<colum>", "desconhecido"}},
        Refusal {"UnknownAttribute",
                 "<report title=\"R\">\n<table source=\"d\">\n<column field=\"A\" widht=\"3\"/>\n</table>\n</report>\n",
                 {"linha 4", "widht"}},
        Refusal {"MissingQuery",
                 "<report title=\"R\">\n<table query=\"fechamento\">\n<column field=\"A\"/>\n</table>\n</report>\n",
                 {"linha 3", "\"fechamento\"", "não foi declarada"}},
        Refusal {"SourceAndQuery",
                 "<report title=\"R\">\n<query name=\"q\">SELECT 1</query>\n<table source=\"d\" query=\"q\">\n<column "
                 "field=\"A\"/>\n</table>\n</report>\n",
                 {"linha 4", "de uma só"}},
        Refusal {"NoBand", "<report title=\"R\">\n<parameter name=\"P_X\"/>\n</report>\n", {"nenhuma banda"}},
        Refusal {
            "NoColumn", "<report title=\"R\">\n<table source=\"d\"/>\n</report>\n", {"linha 3", "nenhuma <column>"}},
        Refusal {"UndeclaredParameter",
                 "<report title=\"R\">\n<query name=\"q\">SELECT * FROM FILIAL WHERE CDFILIAL = :P_CDFILIAL</query>\n"
                 "<table query=\"q\"><column field=\"A\"/></table>\n</report>\n",
                 {"linha 3", ":P_CDFILIAL", "não foi declarado"}},
        Refusal {"NotASelect",
                 "<report title=\"R\">\n<query name=\"q\">DELETE FROM FILIAL</query>\n<table query=\"q\"><column "
                 "field=\"A\"/></table>\n</report>\n",
                 {"linha 3", "SELECT"}},
        Refusal {"UnknownMap",
                 "<report title=\"R\">\n<table source=\"d\">\n<column field=\"A\" "
                 "format=\"map:status\"/>\n</table>\n</report>\n",
                 {"linha 4", "\"status\""}},
        Refusal {
            "UnknownFormat",
            "<report title=\"R\">\n<table source=\"d\">\n<column field=\"A\" format=\"moeda\"/>\n</table>\n</report>\n",
            {"linha 4", "moeda"}},
        Refusal {"BadParameterType",
                 "<report title=\"R\">\n<parameter name=\"P\" type=\"data\"/>\n<table source=\"d\"><column "
                 "field=\"A\"/></table>\n</report>\n",
                 {"linha 3", "data"}},
        Refusal {"DuplicateQuery",
                 "<report title=\"R\">\n<query name=\"q\">SELECT 1</query>\n<query name=\"q\">SELECT 2</query>\n"
                 "<table query=\"q\"><column field=\"A\"/></table>\n</report>\n",
                 {"linha 4", "duas vezes"}},
        Refusal {"ColumnsTooWide",
                 "<report title=\"R\">\n<table source=\"d\">\n<column field=\"A\" width=\"150\"/>\n<column field=\"B\" "
                 "width=\"60\"/>\n</table>\n</report>\n",
                 {"linha 3", "210,0", "186,0"}},
        Refusal {
            "BadFlag",
            "<report title=\"R\">\n<table source=\"d\">\n<column field=\"A\" wrap=\"sim\"/>\n</table>\n</report>\n",
            {"linha 4", "wrap"}}),
    [](const ::testing::TestParamInfo<Refusal>& i) { return std::string(i.param.name); });

// Checks that need the data: the fields a band names must exist in its source.
struct BindRefusal {
    const char* name;
    const char* band;        // inside <report>, on line 3
    std::vector<const char*> expected;
};

class ReportLayoutBindRefusal : public ::testing::TestWithParam<BindRefusal> {};

// Works in two stages: the layout is read first and must be accepted, then building the Report
// against the data must refuse it.
TEST_P(ReportLayoutBindRefusal, NamesFieldOrSource)
{
    const BindRefusal& c = GetParam();
    // The fields CODIGO and NOME are all that a band can name without being refused. The context
    // below receives a plain pointer, so t keeps the ownership and has to outlive the report.
    const auto t = reptest::table(QStringLiteral("cdsTeste"), {"CODIGO", "NOME"}, {{"1", "Um"}});
    // Read outside the try block, so that a refusal at this stage fails the test and cannot pass
    // for one made at binding.
    const zrep::Layout l = layout(QString::fromUtf8(kHead) + QStringLiteral("<report title=\"Teste\">\n") +
                                  QString::fromUtf8(c.band) + QStringLiteral("\n</report>\n"));
    try {
        // The layout finds its data by the name given here, dtsTeste, and not by the table's own
        // name, cdsTeste. A source called dtsRetorno is therefore unknown.
        zrep::Report r(l, reptest::context({{QStringLiteral("dtsTeste"), t.get()}}));
        FAIL() << "accepted: " << c.name;
    } catch (const zrep::ReportError& e) {
        for (const char* want : c.expected)
            EXPECT_TRUE(e.text().contains(QString::fromUtf8(want))) << c.name << ": " << e.text().toStdString();
        // A user reads these: no component name.
        EXPECT_FALSE(e.text().contains("dts")) << c.name << ": " << e.text().toStdString();
    }
}

// Covers each place where a band names a field: column, template, group key, sum and sort. The
// template and the group key put a field that exists before the missing one, so checking just the
// first name would not be enough: "CODIGO,CDCAIXA" has to be refused for CDCAIXA. The last row has
// a valid field but a missing source, and its message must tell the user what to do next.
INSTANTIATE_TEST_SUITE_P(
    Binding, ReportLayoutBindRefusal,
    ::testing::Values(
        BindRefusal {"UnknownColumnField",
                     "<table source=\"dtsTeste\">\n<column field=\"VALOR\"/></table>",
                     {"linha 4", "\"VALOR\"", "ZEL97199", "CODIGO, NOME"}},
        BindRefusal {"UnknownTemplateField",
                     "<table source=\"dtsTeste\">\n<column text=\"{CODIGO} - {NMFILIAL}\"/></table>",
                     {"linha 4", "\"NMFILIAL\""}},
        BindRefusal {"UnknownGroupKey",
                     "<table source=\"dtsTeste\">\n<group key=\"CODIGO,CDCAIXA\"/>\n<column field=\"NOME\"/></table>",
                     {"linha 4", "\"CDCAIXA\""}},
        BindRefusal {"UnknownSumField",
                     "<table source=\"dtsTeste\">\n<column field=\"NOME\"/>\n<summary><sum "
                     "field=\"VRTOTAL\"/></summary></table>",
                     {"linha 5", "\"VRTOTAL\""}},
        BindRefusal {"UnknownSortField",
                     "<table source=\"dtsTeste\">\n<sort field=\"DATA\"/>\n<column field=\"NOME\"/></table>",
                     {"linha 4", "\"DATA\""}},
        BindRefusal {"UnknownDataSource",
                     "<table source=\"dtsRetorno\">\n<column field=\"NOME\"/></table>",
                     {"linha 3", "outra tela", "ZEL97199", "Escolha outro relatório"}}),
    [](const ::testing::TestParamInfo<BindRefusal>& i) { return std::string(i.param.name); });

TEST(ReportLayoutBinding, ClosedDataSourceIsAClearMessage)
{
    // Declared before the context and the report because the lookup holds a reference to it; it is
    // destroyed after both.
    zds::Table closed(QStringLiteral("cdsRetorno"));
    zrep::ReportContext c = reptest::context();
    // Answers Closed whatever name is asked for, and still hands over a table. A non-null pointer
    // alone must not be taken as data ready to print.
    c.source = [&closed](const QString&) { return zrep::SourceLookup{zrep::SourceLookup::State::Closed, &closed}; };
    const zrep::Layout l = layout(QStringLiteral("<report title=\"Resultado\"><table source=\"dtsRetorno\"><column field=\"A\"/></table></report>"));
    try {
        zrep::Report r(l, c);
        FAIL();
    } catch (const zrep::ReportError& e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("não foram carregados"))) << e.text().toStdString();
        // The name is in the layout, so it is at hand when the message is made, but the user must
        // not see it.
        EXPECT_FALSE(e.text().contains(QStringLiteral("dtsRetorno"))) << e.text().toStdString();
    }
}

TEST(ReportLayoutReader, SqlParametersSkipQuotesCommentsAndCasts)
{
    // Each trap hides a colon: P_NAO is inside quotes, X::text is a cast, P_COMENTARIO runs to the
    // end of its line and P_C is in a block comment. What remains is P_A, p_b and P_A again. The
    // result keeps the order of first appearance and the spelling of the query, and lists the
    // repeated name once.
    EXPECT_EQ(zrep::sqlParameters(QStringLiteral(
                  "SELECT ':P_NAO', X::text FROM T -- :P_COMENTARIO\n WHERE A = :P_A AND B = :p_b /* :P_C */ AND C = :P_A")),
              (QStringList{"P_A", "p_b"}));
}

TEST(ReportLayoutReader, CommentsLeaveTheQueryAndTheirQuotesCannotHideParameters)
{
    // A quote in a comment would make the driver's placeholder scan miss what follows.
    const zrep::Layout l = layout(QStringLiteral(
        "<report title=\"R\"><parameter name=\"P_A\"/><query name=\"q\">SELECT 1 AS A -- the day's\n"
        "WHERE 1 = :P_A</query><table query=\"q\"><column field=\"A\"/></table></report>"));
    // Stops the test here if the query is missing, since the next lines index the first element.
    ASSERT_EQ(l.queries.size(), 1u);
    // The comment goes only as far as the line break; the WHERE on the next line belongs to the
    // statement and must survive.
    EXPECT_FALSE(l.queries[0].sql.contains(QStringLiteral("day's")));
    EXPECT_EQ(l.queries[0].parameters, QStringList{"P_A"});
}

TEST(ReportLayoutReader, DefaultsAndDeclarations)
{
    // Sets values in nearly every kind of declaration and leaves out the page header and footer.
    // The second column uses the map inside a template, so reading must also resolve {A:map:m}
    // without a refusal.
    const zrep::Layout l = layout(QStringLiteral(
        "<report title=\"Relatório\" orientation=\"landscape\" margins=\"5 6 7 8\" font-size=\"9\">"
        "<parameter name=\"P_DATAINI\" type=\"datetime\"/>"
        "<map name=\"m\" otherwise=\"?\"><entry code=\"S\" text=\"Sim\" catalog=\"Sim\"/></map>"
        "<table source=\"d\"><column field=\"A\" width=\"20\" align=\"right\" format=\"number:3\" wrap=\"true\"/>"
        "<column text=\"{A:map:m}\"/></table></report>"));
    EXPECT_EQ(l.title, QStringLiteral("Relatório"));
    EXPECT_EQ(l.orientation, zrep::Orientation::Landscape);
    // 297 is the long side of an A4 sheet, which landscape turns into the width.
    EXPECT_DOUBLE_EQ(l.pageWidth(), 297);
    // The first of the four numbers in margins is the left one and the last, 8, is the bottom one.
    EXPECT_DOUBLE_EQ(l.marginLeft, 5);
    EXPECT_DOUBLE_EQ(l.marginBottom, 8);
    EXPECT_EQ(l.parameterNames(), QStringList{"P_DATAINI"});
    // Asked in lower case although declared in upper case: the lookup ignores case. The next line
    // dereferences such a result, so a null has to stop the test first.
    ASSERT_NE(l.parameter(QStringLiteral("p_dataini")), nullptr);
    EXPECT_EQ(l.parameter(QStringLiteral("P_DATAINI"))->type, zrep::ParamType::DateTime);
    ASSERT_EQ(l.bands.size(), 1u);
    // Refers into l, which has to stay alive while c is used; the size check above makes the first
    // band safe to index.
    const zrep::Column& c = l.bands[0].columns[0];
    EXPECT_EQ(c.format.kind, zrep::Format::Kind::Number);
    // From "number:3": the part before the colon chooses the kind and the part after it gives the
    // decimals.
    EXPECT_EQ(c.format.decimals, 3);
    EXPECT_TRUE(c.wrap);
    EXPECT_EQ(c.align, zrep::Align::Right);
    // Nothing in the XML declares these two, so reading has to fill them in.
    EXPECT_FALSE(l.pageHeader.empty());   // the standard header and footer
    EXPECT_FALSE(l.pageFooter.empty());
}

// ---- the folder of a report code --------------------------------------------------------

void write(const QString& path, const QByteArray& text)
{
    // Closed when the function returns, which puts the text on disk before the caller lists the
    // folder. A failed ASSERT here marks the test as failed but leaves only this function; the
    // caller goes on.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

TEST(ReportLayoutFolders, ListInFileNameOrderWithTitles)
{
    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("ZEL971"));
    const QString dir = root.path() + QStringLiteral("/ZEL971/");
    // Written before 01-a.xml, so that a listing in order of creation would fail.
    write(dir + "02-b.xml", "<report title=\"Segundo\"><table source=\"d\"><column field=\"A\"/></table></report>");
    write(dir + "01-a.xml", "<report title=\"Primeiro\"><table source=\"d\"><column field=\"A\"/></table></report>");
    // No title can be read from this one, so the list falls back on the file name without its
    // extension.
    write(dir + "03-quebrado.xml", "<report");
    write(dir + "leia-me.txt", "not a layout");
    // The first root does not exist and must be passed over in favour of the next. Of the four
    // files written, the .txt one is left out, which gives three.
    const auto list = zrep::listLayouts(QStringLiteral("ZEL971"), {root.path() + "/nada", root.path()});
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, QStringLiteral("Primeiro"));
    EXPECT_EQ(list[1].name, QStringLiteral("Segundo"));
    EXPECT_EQ(list[2].name, QStringLiteral("03-quebrado"));   // listed; printing it says why
    EXPECT_TRUE(list[0].path.endsWith(QStringLiteral("01-a.xml")));
}

TEST(ReportLayoutFolders, MissingFolderNamesCodeAndFolder)
{
    QTemporaryDir root;
    try {
        // The root exists but has no ZEL999 folder in it; that has to be an exception, not an
        // empty list.
        zrep::listLayouts(QStringLiteral("ZEL999"), {root.path()});
        FAIL();
    } catch (const kit::LayoutFolderMissing& e) {
        EXPECT_EQ(e.code(), QStringLiteral("ZEL999"));
        // The message is for the user, so the path is expected with the separators of the
        // platform, backslashes on Windows.
        EXPECT_EQ(e.folder(), QDir::toNativeSeparators(root.path() + QStringLiteral("/ZEL999")));
    }
}

TEST(ReportLayoutFolders, TheZel971LayoutsAreBesideTheBinariesInTheirPositions)
{
    // Without ZEL_BIN_DIR the folder of the test program itself is used.
    const QString bin = qEnvironmentVariable("ZEL_BIN_DIR", QCoreApplication::applicationDirPath());
    const auto list = zrep::listLayouts(QStringLiteral("ZEL971"), {bin + QStringLiteral("/reports")});
    // An exact count, because the checks below go by position. The order is that of the file
    // names, so adding or renaming a layout means updating this list.
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0].name, QStringLiteral("Resultado da Operação"));
    EXPECT_EQ(list[1].name, QStringLiteral("Resultado da Operação - fechamentos recusados"));
    EXPECT_EQ(list[2].name, QStringLiteral("Pré-Validação - Fechamento de Cupom"));
    EXPECT_EQ(list[3].name, QStringLiteral("Conferência do Fechamento de Cupom"));
    EXPECT_EQ(list[4].name, QStringLiteral("Mês do Caixa - Sequência dos Fechamentos"));
    // Being listed does not prove that a layout can be read, as the broken file in the listing
    // test shows, so each one is also read in full.
    for (const auto& l : list)
        EXPECT_NO_THROW(zrep::readLayoutFile(l.path)) << l.path.toStdString();
}

} // namespace
