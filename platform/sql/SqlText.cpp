/*
 * Cuts a SQL text into tokens and answers questions about the text from them. lexSql walks it once
 * from left to right; sqlParameters, withoutSqlComments and checkReadStatement each call it afresh
 * and share no state. Tokens are ranges into the text, and spaces and comments get tokens too, so
 * the ranges follow one another without gaps up to the end or to the place of an error.
 */
#include "sql/SqlText.h"

#include <QSet>

namespace zsql {

namespace {

bool wordStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_');
}

// Unicode letters count, so an accented name stays one word; a digit may continue a word but not
// start one.
bool wordPart(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

}   // namespace

SqlLex lexSql(const QString& s)
{
    SqlLex out;
    const qsizetype n = s.size();
    qsizetype i = 0;
    // Each token begins at i and moves i to its end, which is what keeps the ranges gapless and
    // the loop advancing.
    const auto push = [&](SqlToken::Kind kind, qsizetype end) {
        out.tokens.push_back({kind, i, end});
        i = end;
    };
    // The tokens read before the error stay in the answer; only the error text tells a partial
    // reading from a full one.
    const auto stop = [&](const QString& why) {
        out.error = why;
        return out;
    };
    while (i < n) {
        const QChar c = s[i];
        const QChar next = i + 1 < n ? s[i + 1] : QChar();
        if (c.isSpace()) {
            qsizetype j = i + 1;
            while (j < n && s[j].isSpace())
                ++j;
            push(SqlToken::Kind::Space, j);
        } else if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            // The newline stays outside the comment and becomes a Space token, so the words on
            // both sides remain apart when comments are removed.
            const qsizetype eol = s.indexOf(QLatin1Char('\n'), i);
            push(SqlToken::Kind::Comment, eol < 0 ? n : eol);
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            const qsizetype close = s.indexOf(QLatin1String("*/"), i + 2);
            if (close < 0)
                return stop(QStringLiteral("comentário /* sem fim."));
            // PostgreSQL nests block comments, SQLite does not: the two would end it apart.
            if (s.indexOf(QLatin1String("/*"), i + 2) >= 0 && s.indexOf(QLatin1String("/*"), i + 2) < close)
                return stop(QStringLiteral("comentário /* dentro de outro."));
            push(SqlToken::Kind::Comment, close + 2);
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // j looks for the closing quote. In 'a''b' it steps from the doubled quote at 2 to 4,
            // finds the closing one at 5, and the token ends at 6.
            qsizetype j = i + 1;
            for (;;) {
                if (j >= n)
                    return stop(c == QLatin1Char('\'') ? QStringLiteral("texto entre aspas simples sem fim.")
                                                       : QStringLiteral("nome entre aspas duplas sem fim."));
                if (s[j] == c) {
                    if (j + 1 < n && s[j + 1] == c) {   // '' or "": the quote itself
                        j += 2;
                        continue;
                    }
                    break;
                }
                // With standard_conforming_strings off PostgreSQL reads \' as a quote.
                if (c == QLatin1Char('\'') && s[j] == QLatin1Char('\\'))
                    return stop(QStringLiteral("barra invertida dentro de um texto entre aspas."));
                ++j;
            }
            push(c == QLatin1Char('\'') ? SqlToken::Kind::Text : SqlToken::Kind::QuotedName, j + 1);
        } else if (c == QLatin1Char(':') && next == QLatin1Char(':')) {
            // Taken as a pair before the placeholder test; otherwise the second colon of x::date
            // would start a parameter named date.
            push(SqlToken::Kind::Symbol, i + 2);
        } else if (c == QLatin1Char(':') && wordStart(next)) {
            qsizetype j = i + 1;
            while (j < n && wordPart(s[j]))
                ++j;
            push(SqlToken::Kind::Parameter, j);
        } else if (wordStart(c)) {
            qsizetype j = i + 1;
            while (j < n && wordPart(s[j]))
                ++j;
            if (j < n && s[j] == QLatin1Char('$'))
                return stop(QStringLiteral("caractere $ fora de aspas."));
            push(SqlToken::Kind::Word, j);
        } else if (c.isDigit()) {
            qsizetype j = i + 1;
            while (j < n && (s[j].isLetterOrNumber() || s[j] == QLatin1Char('.')))
                ++j;
            push(SqlToken::Kind::Number, j);
        } else if (c == QLatin1Char(';')) {
            push(SqlToken::Kind::Semicolon, i + 1);
        } else if (c == QLatin1Char('$') || c == QLatin1Char('`') || c == QLatin1Char('[') || c == QLatin1Char(']')
                   || c == QLatin1Char('\\')) {
            return stop(QStringLiteral("caractere %1 fora de aspas.").arg(c));
        } else {
            push(SqlToken::Kind::Symbol, i + 1);
        }
    }
    return out;
}

// Names keep the spelling of their first use: :Id followed by :ID gives only Id. A lexing error is
// not reported; the list then holds the names found before it.
QStringList sqlParameters(const QString& sql)
{
    QStringList out;
    for (const SqlToken& t : lexSql(sql).tokens)
        if (t.kind == SqlToken::Kind::Parameter) {
            const QString name = sql.mid(t.begin + 1, t.end - t.begin - 1);
            if (!out.contains(name, Qt::CaseInsensitive))
                out << name;
        }
    return out;
}

QString withoutSqlComments(const QString& sql)
{
    const SqlLex lex = lexSql(sql);
    QString out;
    out.reserve(sql.size());
    qsizetype at = 0;
    for (const SqlToken& t : lex.tokens) {
        if (t.kind == SqlToken::Kind::Comment) {
            if (sql[t.begin] == QLatin1Char('/'))
                out += QLatin1Char(' ');
        } else {
            out += QStringView(sql).mid(t.begin, t.end - t.begin);
        }
        at = t.end;
    }
    out += QStringView(sql).mid(at);   // what the lexer could not read stays, for the check to refuse
    return out;
}

StatementCheck checkReadStatement(const QString& sql)
{
    using V = StatementCheck::Verdict;
    const SqlLex lex = lexSql(sql);
    if (!lex.error.isEmpty())
        return {V::Unreadable, QStringLiteral("Consulta recusada: %1").arg(lex.error)};
    // Compared with whole unquoted words anywhere in the statement, because the opening word alone
    // proves little: PostgreSQL accepts WITH x AS (DELETE ...) SELECT, and its SELECT ... INTO
    // creates a table. A column called update_date passes, one called set must be quoted.
    static const QSet<QString> writing = {
        QStringLiteral("INSERT"),  QStringLiteral("UPDATE"),     QStringLiteral("DELETE"),  QStringLiteral("MERGE"),
        QStringLiteral("UPSERT"),  QStringLiteral("TRUNCATE"),   QStringLiteral("COPY"),    QStringLiteral("CREATE"),
        QStringLiteral("DROP"),    QStringLiteral("ALTER"),      QStringLiteral("GRANT"),   QStringLiteral("REVOKE"),
        QStringLiteral("COMMIT"),  QStringLiteral("ROLLBACK"),   QStringLiteral("BEGIN"),   QStringLiteral("SAVEPOINT"),
        QStringLiteral("RELEASE"), QStringLiteral("SET"),        QStringLiteral("RESET"),   QStringLiteral("ATTACH"),
        QStringLiteral("DETACH"),  QStringLiteral("PRAGMA"),     QStringLiteral("VACUUM"),  QStringLiteral("REINDEX"),
        QStringLiteral("ANALYZE"), QStringLiteral("CALL"),       QStringLiteral("DO"),      QStringLiteral("EXECUTE"),
        QStringLiteral("PREPARE"), QStringLiteral("DEALLOCATE"), QStringLiteral("LOCK"),    QStringLiteral("LISTEN"),
        QStringLiteral("NOTIFY"),  QStringLiteral("LOAD"),       QStringLiteral("DISCARD"), QStringLiteral("REFRESH"),
        QStringLiteral("CLUSTER"), QStringLiteral("SECURITY"),   QStringLiteral("INTO")};
    bool first = true;
    bool ended = false;
    for (const SqlToken& t : lex.tokens) {
        if (t.kind == SqlToken::Kind::Space || t.kind == SqlToken::Kind::Comment)
            continue;
        if (t.kind == SqlToken::Kind::Semicolon) {
            // A semicolon only marks the end: SELECT 1;; passes, while a later token other than a
            // space, comment or semicolon makes it several statements.
            ended = true;
            continue;
        }
        if (ended)
            return {V::Several, QStringLiteral("Consulta recusada: só uma instrução é aceita.")};
        // Empty for anything but a bare word, so a quoted 'UPDATE' is not matched, and a statement
        // opening with a parenthesis is refused as not a read.
        const QString word = t.kind == SqlToken::Kind::Word ? sql.mid(t.begin, t.end - t.begin).toUpper() : QString();
        if (first && word != QLatin1String("SELECT") && word != QLatin1String("WITH"))
            return {V::NotRead, QStringLiteral("Consulta recusada: só são aceitas consultas de leitura (SELECT).")};
        first = false;
        if (writing.contains(word))
            return {V::WritingWord,
                    QStringLiteral("Consulta recusada: a palavra %1 não cabe numa consulta de leitura.").arg(word)};
    }
    // Still true when the text held nothing but spaces, comments and semicolons.
    if (first)
        return {V::NotRead, QStringLiteral("Consulta recusada: só são aceitas consultas de leitura (SELECT).")};
    return {};
}

}   // namespace zsql
