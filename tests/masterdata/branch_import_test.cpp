// appserver --import-branches: the file's refusals (nothing written), its encodings and
// separators, inserts, updates and their audit rows, on both databases.

#include "Databases.h"

#include <QFile>
#include <QSqlDatabase>

#include <gtest/gtest.h>

namespace {

// Nine columns, so a data line under this header needs eight semicolons even when most of its
// cells are empty. The FieldCount case below stops after four fields and is refused for it.
const QString kHeader = QStringLiteral("TIPO;FILIAL;CAIXA;NOME;CNPJ;UF;SERIE_ECF;SERIE_SAT;SERIE_NFCE\n");

// Runs the import command against a database prepared anew for each test. Tests write a CSV
// through importText, then compare its exit code, its error text and the stored rows. Those that
// expect a refusal take everything() before and after.
class BranchImport : public zeltest::OnBothDatabases {
protected:
    void SetUp() override
    {
        // Returning here leaves server null. SetUp cannot end the test body by returning, so each
        // test starts by checking the pointer.
        if (skipWithoutDatabase())
            return;
        // The rows below are what later cases collide with: branch 0001 owns CNPJ 11222333000181,
        // and its register 001 owns SAT serial 900004019.
        server = std::make_unique<zeltest::AppServer>(backend());
        // What is there before: one branch with one SAT register.
        server->exec(QStringLiteral("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, NRCNPJ, SGESTADO) VALUES ('0001', "
                                    "'Centro', '11222333000181', 'SP');"
                                    "INSERT INTO CAIXA (CDFILIAL, CDCAIXA, NMCAIXA, NRSERIESAT) VALUES ('0001', '001', "
                                    "'Caixa 1', '900004019')"));
    }

    // The bytes are written untouched, so a test controls the encoding, the byte order mark and
    // the line ends. The same path is used again on each call, and Truncate keeps a longer earlier
    // file from leaving a tail. The file is closed before the command starts, so the command reads
    // the complete content.
    zeltest::AppServer::Command importText(const QByteArray& bytes)
    {
        const QString path = server->dir() + QStringLiteral("/filiais.csv");
        QFile f(path);
        // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        return server->command({QStringLiteral("--import-branches"), path});
    }

    // A snapshot as one flat list: branches, then registers, then the number of audit rows. The
    // ORDER BY clauses make two snapshots comparable with a plain ==. Since the audit count is
    // part of it, an audit row written without any data change shows up too.
    QStringList everything()
    {
        return server->texts(
                   QStringLiteral("SELECT CDFILIAL, NMFILIAL, NRCNPJ, SGESTADO FROM FILIAL ORDER BY CDFILIAL"))
               + server->texts(QStringLiteral("SELECT CDFILIAL, CDCAIXA, NMCAIXA, NRSERIEECF, NRSERIESAT, NRSERIENFCE"
                                              " FROM CAIXA ORDER BY CDFILIAL, CDCAIXA"))
               + server->texts(QStringLiteral("SELECT COUNT(*) FROM AUDITORIA"));
    }

    // Null when SetUp skipped the test; otherwise it lives as long as the fixture and is released
    // with it.
    std::unique_ptr<zeltest::AppServer> server;
};

// One faulty file and the message it must bring. The name only labels a failure through
// SCOPED_TRACE, since these cases run in a loop inside one test.
struct Refusal {
    const char* name;
    const char* lines;   // after the header
    // Looked for as a part of the error output, so other text may stand around it. The line number
    // counts the header as 1; the first data line is 2.
    const char* expected;   // "linha N: text" as printed
};

// Each line is fine but the one the case names; line 1 is the header.
const Refusal kRefusals[] = {
    {"BranchCodeTooLong", "FILIAL;00021;;Norte;11444777000161;RJ;;;\n",
     "linha 2: código da filial \"00021\" com mais de 4 caracteres."},
    {"RegisterCodeTooLong", "CAIXA;0001;0002;Caixa 2;;;;;2\n",
     "linha 2: código do caixa \"0002\" com mais de 3 caracteres."},
    {"NameTooLong", "FILIAL;0002;;Uma filial com um nome longo demais;11444777000161;RJ;;;\n",
     "linha 2: nome \"Uma filial com um nome longo demais\" com mais de 30 caracteres."},
    {"NameMissing", "FILIAL;0002;;;11444777000161;RJ;;;\n", "linha 2: nome vazio."},
    {"BranchMissing", "CAIXA;0009;001;Caixa 1;;;;;1\n",
     "linha 2: a filial 0009 do caixa 001 não está cadastrada nem neste arquivo."},
    {"CnpjCheckDigit", "FILIAL;0002;;Norte;11444777000162;RJ;;;\n",
     "linha 2: CNPJ 11444777000162 com dígito verificador errado."},
    {"CnpjPunctuatedCheckDigit", "FILIAL;0002;;Norte;11.444.777/0001-71;RJ;;;\n",
     "linha 2: CNPJ 11.444.777/0001-71 com dígito verificador errado."},
    {"CnpjLength", "FILIAL;0002;;Norte;1144477700016;RJ;;;\n", "linha 2: CNPJ \"1144477700016\" deve ter 14 dígitos."},
    {"CnpjOfAnotherBranch", "FILIAL;0002;;Norte;11222333000181;RJ;;;\n",
     "linha 2: CNPJ 11222333000181 já pertence à filial 0001."},
    {"BadState", "FILIAL;0002;;Norte;11444777000161;XX;;;\n", "linha 2: UF \"XX\" inválida."},
    {"SatSerialOfAnotherRegister", "CAIXA;0001;002;Caixa 2;;;;900004019;\n",
     "linha 2: Série do SAT 900004019 já pertence ao caixa 001 da filial 0001."},
    {"SatSerialTwiceInTheFile", "CAIXA;0001;002;Caixa 2;;;;900004020;\nCAIXA;0001;003;Caixa 3;;;;900004020;\n",
     "linha 3: Série do SAT 900004020 já pertence ao caixa 002 da filial 0001 (linha 2)."},
    {"EcfSerialTwiceInTheFile",
     "CAIXA;0001;002;Caixa 2;;;BE0910101000112233;;\nCAIXA;0001;003;Caixa 3;;;BE0910101000112233;;\n",
     "linha 3: Série do ECF BE0910101000112233 já pertence ao caixa 002 da filial 0001 (linha 2)."},
    {"NfceSeriesTwiceInABranch", "CAIXA;0001;002;Caixa 2;;;;;1\nCAIXA;0001;003;Caixa 3;;;;;001\n",
     "linha 3: Série da NFC-e 1 da filial 0001 já pertence ao caixa 002 da filial 0001 (linha 2)."},
    {"SatSerialNotNineDigits", "CAIXA;0001;002;Caixa 2;;;;90000401;\n",
     "linha 2: série do SAT \"90000401\" deve ter 9 dígitos."},
    {"NfceSeriesOutOfRange", "CAIXA;0001;002;Caixa 2;;;;;1000\n",
     "linha 2: série da NFC-e \"1000\" inválida (de 1 a 999)."},
    {"UnknownType", "LOJA;0002;;Norte;;;;;\n", "linha 2: tipo de linha \"LOJA\" desconhecido (FILIAL ou CAIXA)."},
    {"FieldCount", "FILIAL;0002;;Norte\n", "linha 2: a linha tem 4 campos e o cabeçalho, 9."},
    {"BranchTwice", "FILIAL;0002;;Norte;;;;;\nFILIAL;0002;;Norte 2;;;;;\n",
     "linha 3: filial 0002 repetida (já está na linha 2)."},
    {"UnclosedQuote", "FILIAL;0002;;\"Norte;;;;;\n", "linha 2: aspas abertas e não fechadas até o fim do arquivo."},
};

TEST_P(BranchImport, EachRefusalNamesItsLineAndWritesNothing)
{
    if (!server)
        return;
    // The cases share one database. That works because a refused file leaves it unchanged, so
    // codes such as 0002 are still free for the next case.
    for (const Refusal& c : kRefusals) {
        SCOPED_TRACE(c.name);
        const QStringList before = everything();
        // A good line after them: it must not be written either.
        const QByteArray file = kHeader.toUtf8() + QByteArray(c.lines) + "FILIAL;0003;;Sul;12345603000104;RS;;;\n";
        // The appended branch 0003 would be accepted on its own. Finding it stored would mean that
        // lines are written one by one instead of after the whole file has been checked.
        const auto r = importText(file);
        EXPECT_EQ(r.code, 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.expected))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("nada foi gravado"))) << r.err.toStdString();
        EXPECT_EQ(everything(), before);
    }
}

TEST_P(BranchImport, AllRefusalsOfTheFileAreListed)
{
    if (!server)
        return;
    const QByteArray file = kHeader.toUtf8()
                            + "FILIAL;00021;;Norte;;;;;\nCAIXA;0009;001;Caixa;;;;;1\n"
                              "FILIAL;0003;;Sul;11444777000162;SP;;;\n";
    const auto r = importText(file);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("linha 2: código da filial"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("linha 3: a filial 0009"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("linha 4: CNPJ 11444777000162"))) << r.err.toStdString();
    // The total must agree with the three lines found above.
    EXPECT_TRUE(r.err.contains(QStringLiteral("arquivo recusado (3 problema(s))"))) << r.err.toStdString();
}

TEST_P(BranchImport, HeaderFaultsRefuseTheFile)
{
    if (!server)
        return;
    // One snapshot serves the four files below, as none of them may write anything.
    const QStringList before = everything();
    // An unknown column is refused rather than skipped, even though the columns the line needs are
    // there.
    auto r = importText("TIPO;FILIAL;CAIXA;NOME;APELIDO\nFILIAL;0002;;Norte;x\n");
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("linha 1: coluna \"APELIDO\" desconhecida"))) << r.err.toStdString();
    r = importText("TIPO;CAIXA;NOME\nFILIAL;;Norte\n");
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("linha 1: falta a coluna FILIAL no cabeçalho."))) << r.err.toStdString();
    // No bytes at all, not even a header, has a message of its own without a line number.
    r = importText("");
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("o arquivo está vazio"))) << r.err.toStdString();
    r = importText(kHeader.toUtf8() + "FILIAL;0002;;Jo\xe3o;;;;;\n");   // Latin-1, not UTF-8
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("linha 2: o texto não está em UTF-8"))) << r.err.toStdString();
    EXPECT_EQ(everything(), before);
}

// A whole file as raw bytes, header included, because the header's own case, separator and byte
// order mark are part of what varies.
struct Encoding {
    const char* name;
    QByteArray bytes;
};

TEST_P(BranchImport, ReadsWithOrWithoutBomAndEitherSeparator)
{
    if (!server)
        return;
    // Both files describe the same branch and register, so one set of expectations serves them.
    // The first has upper-case column names and the state as "rj"; the second has lower-case
    // column names, a punctuated CNPJ and a blank last line. In both, the quoted name holds a
    // semicolon that must not split the field, and a doubled quote stands for one quote.
    const Encoding cases[] = {
        {"SemicolonBomCrlf",
         "\xEF\xBB\xBFTIPO;FILIAL;CAIXA;NOME;CNPJ;UF\r\nFILIAL;0002;;\"Norte; Loja\";11444777000161;rj\r\n"
         "CAIXA;0002;001;\"Caixa \"\"A\"\"\";;\r\n"},
        {"CommaNoBom", "tipo,filial,caixa,nome,cnpj,uf\nFILIAL,0002,,\"Norte; Loja\",11.444.777/0001-61,RJ\n"
                       "CAIXA,0002,001,\"Caixa \"\"A\"\"\",,\n\n"},
    };
    for (const Encoding& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows of the previous case have to go, or the second file could pass on what the
        // first one stored.
        server->exec(
            QStringLiteral("DELETE FROM CAIXA WHERE CDFILIAL = '0002'; DELETE FROM FILIAL WHERE CDFILIAL = '0002'"));
        const auto r = importText(c.bytes);
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        // What is stored is normalised: the CNPJ without its punctuation and the state in
        // capitals, whichever way the file wrote them.
        EXPECT_EQ(
            server->texts(QStringLiteral("SELECT NMFILIAL, NRCNPJ, SGESTADO FROM FILIAL WHERE CDFILIAL = '0002'")),
            (QStringList {QStringLiteral("Norte; Loja"), QStringLiteral("11444777000161"), QStringLiteral("RJ")}));
        EXPECT_EQ(server->texts(QStringLiteral("SELECT NMCAIXA FROM CAIXA WHERE CDFILIAL = '0002'")),
                  QStringList {QStringLiteral("Caixa \"A\"")});
    }
}

TEST_P(BranchImport, InsertsUpdatesAndAuditsEachChange)
{
    if (!server)
        return;
    // Two existing rows change and two are new, giving one insert and one update for branches and
    // the same for registers. Branch 0001 must repeat its CNPJ and state, and register 001 its SAT
    // serial, because an empty cell would clear the stored value.
    const auto r = importText(kHeader.toUtf8()
                              + "FILIAL;0001;;Centro Novo;11222333000181;SP;;;\n"   // name changed
                                "CAIXA;0001;001;Caixa 1;;;;900004019;7\n"   // series added
                                "FILIAL;0002;;Norte;11444777000161;RJ;;;\n"   // new
                                "CAIXA;0002;001;Caixa 1;;;BE0910101000112233;;\n");   // new
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("filiais: 1 incluída(s), 1 alterada(s), 0 sem alteração; caixas: 1 "
                                              "incluído(s), 1 alterado(s), 0 sem alteração.")))
        << r.err.toStdString();
    EXPECT_EQ(server->texts(QStringLiteral("SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = '0001'")),
              QStringList {QStringLiteral("Centro Novo")});
    EXPECT_EQ(server->texts(QStringLiteral("SELECT NRSERIESAT, NRSERIENFCE FROM CAIXA WHERE CDFILIAL = '0001'")),
              (QStringList {QStringLiteral("900004019"), QStringLiteral("7")}));
    EXPECT_EQ(server->texts(QStringLiteral("SELECT NRSERIEECF FROM CAIXA WHERE CDFILIAL = '0002'")),
              QStringList {QStringLiteral("BE0910101000112233")});

    // The result comes back as one flat list, six texts for each audit row, so column c of row r
    // is at index r * 6 + c. Index 11, for example, is row 1, column 5: TXDEPOIS of the second
    // entry. NRSEQ gives the order in which the entries were written.
    const QStringList audit = server->texts(QStringLiteral(
        "SELECT DSACAO, CDOPERADOR, CDFILIAL, CDCAIXA, TXANTES, TXDEPOIS FROM AUDITORIA ORDER BY NRSEQ"));
    // ASSERT, since the fixed indexes below would run past the end of a shorter list.
    ASSERT_EQ(audit.size(), 4 * 6);
    // The text before the change holds just the changed column, not the whole row. CDCAIXA is
    // empty because the entry concerns a branch.
    EXPECT_EQ(audit.mid(0, 5),
              (QStringList {QStringLiteral("FILIAL_ALTERADA"), QStringLiteral("appserver"), QStringLiteral("0001"),
                            QString(), QStringLiteral("{\"NMFILIAL\":\"Centro\"}")}));
    // Compared by its beginning: what follows "appserver: " is not fixed here.
    EXPECT_TRUE(audit[5].startsWith(QStringLiteral("{\"NMFILIAL\":\"Centro Novo\",\"por\":\"appserver: ")))
        << audit[5].toStdString();
    // The new branch comes second although the file has a register line before it: the audit lists
    // the branches first and then the registers.
    EXPECT_EQ(audit[6], QStringLiteral("FILIAL_INCLUIDA"));
    // Index 10 is TXANTES of the inserted branch; there is no earlier state to record.
    EXPECT_EQ(audit[10], QString());
    EXPECT_TRUE(audit[11].startsWith(
        QStringLiteral("{\"NMFILIAL\":\"Norte\",\"NRCNPJ\":\"11444777000161\",\"SGESTADO\":\"RJ\"")));
    // The third entry starts at 12. A column that had no value before is written as JSON null,
    // which keeps it apart from a column that did not change and is therefore not listed.
    EXPECT_EQ(audit.mid(12, 5),
              (QStringList {QStringLiteral("CAIXA_ALTERADO"), QStringLiteral("appserver"), QStringLiteral("0001"),
                            QStringLiteral("001"), QStringLiteral("{\"NRSERIENFCE\":null}")}));
    EXPECT_TRUE(audit[17].startsWith(QStringLiteral("{\"NRSERIENFCE\":\"7\",\"por\":")));
    EXPECT_EQ(audit[18], QStringLiteral("CAIXA_INCLUIDO"));

    // The same file again changes nothing and audits nothing.
    const QStringList before = everything();
    const auto again = importText(kHeader.toUtf8()
                                  + "FILIAL;0001;;Centro Novo;11222333000181;SP;;;\n"
                                    "CAIXA;0001;001;Caixa 1;;;;900004019;7\n"
                                    "FILIAL;0002;;Norte;11444777000161;RJ;;;\n"
                                    "CAIXA;0002;001;Caixa 1;;;BE0910101000112233;;\n");
    ASSERT_EQ(again.code, 0) << again.err.toStdString();
    // This wording matches the branch half of the summary. The registers, and the absence of new
    // audit rows, are covered by the snapshot below.
    EXPECT_TRUE(again.err.contains(QStringLiteral("0 incluída(s), 0 alterada(s), 2 sem alteração")))
        << again.err.toStdString();
    EXPECT_EQ(everything(), before);
}

TEST_P(BranchImport, ASerialMovesBetweenRegistersInOneFile)
{
    if (!server)
        return;
    // With this row, register 001 holds 900004019 and register 002 holds 900004020.
    server->exec(QStringLiteral(
        "INSERT INTO CAIXA (CDFILIAL, CDCAIXA, NMCAIXA, NRSERIESAT) VALUES ('0001', '002', 'Caixa 2', '900004020')"));
    // The two registers swap their SAT units; the unique index must not see a serial twice.
    const auto r = importText(QByteArrayLiteral("TIPO;FILIAL;CAIXA;NOME;SERIE_SAT\n"
                                                "CAIXA;0001;001;Caixa 1;900004020\n"
                                                "CAIXA;0001;002;Caixa 2;900004019\n"));
    // A serial owned by another register is normally refused, as in SatSerialOfAnotherRegister.
    // Here it is accepted because the owner gives it up in the same file, so ownership has to be
    // judged by the state after the import.
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Code and serial alternate in the list, and the two serials have changed places.
    EXPECT_EQ(server->texts(QStringLiteral("SELECT CDCAIXA, NRSERIESAT FROM CAIXA ORDER BY CDCAIXA")),
              (QStringList {QStringLiteral("001"), QStringLiteral("900004020"), QStringLiteral("002"),
                            QStringLiteral("900004019")}));
}

TEST_P(BranchImport, AColumnTheFileLacksIsLeftAsStored)
{
    if (!server)
        return;
    // This header has no SERIE_SAT, so the file says nothing about the serial and an update must
    // not touch it.
    const auto r = importText(QByteArrayLiteral("TIPO,FILIAL,CAIXA,NOME\nCAIXA,0001,001,Caixa Um\n"));
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(server->texts(QStringLiteral("SELECT NMCAIXA, NRSERIESAT FROM CAIXA WHERE CDCAIXA = '001'")),
              (QStringList {QStringLiteral("Caixa Um"), QStringLiteral("900004019")}));
    // An empty cell of a column the file has clears it.
    const auto cleared = importText(QByteArrayLiteral("TIPO,FILIAL,CAIXA,NOME,SERIE_SAT\nCAIXA,0001,001,Caixa Um,\n"));
    ASSERT_EQ(cleared.code, 0) << cleared.err.toStdString();
    // A null QString and an empty one compare equal, so this holds whether the column was set to
    // NULL or to an empty text.
    EXPECT_EQ(server->texts(QStringLiteral("SELECT NRSERIESAT FROM CAIXA WHERE CDCAIXA = '001'")),
              QStringList {QString()});
}

}   // namespace

// Tests written with TEST_P do not run until their suite is instantiated; the parameter decides
// which database backend() gives to SetUp.
ZEL_ON_BOTH_DATABASES(BranchImport);
