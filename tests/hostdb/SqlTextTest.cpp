// The one reading of SQL texts: what the read check lets through and what it refuses, the
// placeholders it finds and the comments it takes out.
#include "sql/SqlText.h"

#include <gtest/gtest.h>

namespace {

using Verdict = zsql::StatementCheck::Verdict;

// The name becomes part of the generated test's name, so it must be unique in the table and hold
// only letters, digits or underscores, as GoogleTest demands.
struct CheckCase {
    const char* name;
    const char* sql;
    Verdict verdict;
};

// The text that got past the old check: a double-quoted name holding an apostrophe hid the
// statements after it.
const char* const kBypass =
    "SELECT CDFILIAL AS \"d'x\" FROM REDUCAOZ; COMMIT; SET SESSION CHARACTERISTICS AS TRANSACTION READ WRITE; "
    "COMMIT; UPDATE REDUCAOZ SET IDSTATUS = 'A' WHERE IDSTATUS = 'P'";

// Rows with the same verdict mark out one rule. NotRead is for a text whose first word does not
// read (or that has no word), WritingWord for one that begins as SELECT or WITH but writes further
// on. Several needs real text after a semicolon, so a closing semicolon followed by a comment
// still passes. Unreadable covers open quotes and syntax that databases split differently: in
// BackslashQuote the UPDATE is a statement if the backslash is plain, but part of the text if it
// escapes the quote.
const CheckCase kChecks[] = {
    {"PlainSelect", "SELECT CDFILIAL FROM FILIAL", Verdict::Read},
    {"RecursiveWith", "WITH RECURSIVE D(N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM D WHERE N < 3) SELECT N FROM D",
     Verdict::Read},
    {"TrailingSemicolon", "SELECT 1 ;  -- fim\n", Verdict::Read},
    {"SemicolonInText", "SELECT ';' || 'it''s' AS X", Verdict::Read},
    {"SemicolonInQuotedName", "SELECT 1 AS \"a;b\"\"c\"", Verdict::Read},
    {"CommentWithQuote", "SELECT 1 -- it's\n, 2 /* don't; */", Verdict::Read},
    {"CaseEnd", "SELECT CASE WHEN 1 = 1 THEN 'S' ELSE 'N' END AS X", Verdict::Read},
    {"BypassOfTheApostropheInAName", kBypass, Verdict::Several},
    {"SeveralStatements", "SELECT 1; SELECT 2", Verdict::Several},
    {"StatementAfterComment", "SELECT 1; /* x */ DELETE FROM FILIAL", Verdict::Several},
    {"DataModifyingCte", "WITH X AS (UPDATE REDUCAOZ SET IDSTATUS = 'A' RETURNING 1) SELECT * FROM X",
     Verdict::WritingWord},
    {"DeleteCte", "WITH X AS (DELETE FROM SESSAO RETURNING 1) SELECT 1", Verdict::WritingWord},
    {"SelectInto", "SELECT * INTO COPIA FROM OPERADOR", Verdict::WritingWord},
    {"Attach", "ATTACH DATABASE '/tmp/x.db' AS X", Verdict::NotRead},
    {"Pragma", "PRAGMA query_only = OFF", Verdict::NotRead},
    {"Update", "UPDATE REDUCAOZ SET IDSTATUS = 'A'", Verdict::NotRead},
    {"BackslashQuote", "SELECT 'a\\'; UPDATE REDUCAOZ SET IDSTATUS = 'A'; --'", Verdict::Unreadable},
    {"NestedComment", "SELECT 1 /* /* */ ; UPDATE REDUCAOZ SET IDSTATUS = 'A' */", Verdict::Unreadable},
    {"DollarQuote", "SELECT $$;$$", Verdict::Unreadable},
    {"DollarTag", "SELECT $a$ x $a$", Verdict::Unreadable},
    {"Backquote", "SELECT `a;b`", Verdict::Unreadable},
    {"Bracket", "SELECT [a;b]", Verdict::Unreadable},
    {"OpenText", "SELECT 'sem fim", Verdict::Unreadable},
    {"OpenName", "SELECT \"sem fim", Verdict::Unreadable},
    {"OpenComment", "SELECT 1 /* sem fim", Verdict::Unreadable},
    {"Empty", "  -- nada\n", Verdict::NotRead},
};

class ReadStatementCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ReadStatementCheck, GivesItsVerdict)
{
    // The verdicts are compared as int so that a failure prints numbers, with the refusal's text
    // beside them. The text must be empty exactly when the check passes.
    const CheckCase& c = GetParam();
    const zsql::StatementCheck check = zsql::checkReadStatement(QString::fromUtf8(c.sql));
    EXPECT_EQ(int(check.verdict), int(c.verdict)) << check.text.toStdString();
    EXPECT_EQ(check.ok(), check.text.isEmpty());
    if (!check.ok()) {
        EXPECT_TRUE(check.text.startsWith(QStringLiteral("Consulta recusada: "))) << check.text.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ReadStatementCheck, ::testing::ValuesIn(kChecks),
                         [](const auto& info) { return std::string(info.param.name); });

// Seven things here look like placeholders and must not count: those in quotes or comments, and
// the cast x::text. :p_filial folds into P_FILIAL, and the second :P_DATA adds nothing, so two
// names remain.
TEST(SqlParameters, AreFoundOutsideQuotesAndCommentsOnce)
{
    const QString sql = QStringLiteral("SELECT ':NAO', \":NEM\", CAST(:P_DATA AS VARCHAR(23)), x::text -- :COMENT\n"
                                       "WHERE A = :P_FILIAL AND B = :p_filial /* :OUTRO */ AND C = :P_DATA");
    EXPECT_EQ(zsql::sqlParameters(sql), (QStringList {QStringLiteral("P_DATA"), QStringLiteral("P_FILIAL")}));
}

TEST(WithoutSqlComments, KeepsQuotesAndDropsComments)
{
    EXPECT_EQ(zsql::withoutSqlComments(QStringLiteral("SELECT '--x', \"/*y*/\" -- fim\nFROM/*z*/T")),
              QStringLiteral("SELECT '--x', \"/*y*/\" \nFROM T"));
}

}   // namespace
