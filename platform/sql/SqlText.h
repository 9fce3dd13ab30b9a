#pragma once
// The one reading of a SQL text that everything checking or binding a query shares: quoted
// texts ('...' with ''), quoted names ("..." with ""), comments (-- to the end of the line,
// /* ... */), :NAME placeholders (a PostgreSQL cast "::type" is none), words, numbers and
// the semicolon. What the two databases read differently is refused rather than guessed:
// a backslash in a quoted text, a nested comment, $ (dollar quotes, $-placeholders),
// backquotes and square brackets.

#include <QString>
#include <QStringList>

#include <vector>

namespace zsql {

struct SqlToken {
    enum class Kind { Space, Comment, Word, Number, Text, QuotedName, Parameter, Semicolon, Symbol };
    Kind kind = Kind::Symbol;
    qsizetype begin = 0;
    qsizetype end = 0;   // one past the last character
};

struct SqlLex {
    std::vector<SqlToken> tokens;
    QString error;   // empty when the whole text was read; else why it stopped (Portuguese)
};

SqlLex lexSql(const QString& sql);

// The :NAME placeholders outside quotes and comments, in order of first use (case aside).
QStringList sqlParameters(const QString& sql);

// The text without its comments (a block comment becomes a space); quotes kept as they are.
QString withoutSqlComments(const QString& sql);

// Why the text is not one read statement (empty when it is): it must start with SELECT or
// WITH, hold one statement (a trailing semicolon aside) and no word that writes, changes the
// schema or the session, or ends the transaction (INSERT, UPDATE, COMMIT, SET, ATTACH,
// PRAGMA, ...), outside quotes and comments.
struct StatementCheck {
    enum class Verdict { Read, NotRead, Several, WritingWord, Unreadable };
    Verdict verdict = Verdict::Read;
    QString text;   // "Consulta recusada: ..." (Portuguese), empty for Read
    bool ok() const { return verdict == Verdict::Read; }
};
StatementCheck checkReadStatement(const QString& sql);

}   // namespace zsql
