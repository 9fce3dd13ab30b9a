/*
 * Parses a filter text into a FilterProgram by recursive descent, looking one token ahead.
 * advance() cuts the next token into tok_, and each parse method leaves tok_ on the first token it
 * does not take. parseOr calls parseAnd, which calls parseFactor, and this nesting is what makes
 * AND bind tighter than OR. Nodes lie in one vector and name their children by index, a child
 * being added before its parent. Any error leaves by a DatasetError holding the 1-based position
 * and the whole text.
 */
#include "dataset/Filter.h"
#include "dataset/Table.h"

namespace zds::detail {

namespace {

struct Token {
    enum class Kind { End, Name, Literal, Equals, And, Or, Open, Close };
    Kind kind = Kind::End;
    QString text;
    int position = 0; // 1-based
};

class Parser {
public:
    // Keeps a reference to the text, which must outlive the parser. The first token is read here,
    // so construction can already throw.
    explicit Parser(const QString& text) : s_(text) { advance(); }

    std::shared_ptr<FilterProgram> run()
    {
        auto prog = std::make_shared<FilterProgram>();
        prog->text = s_;
        // A borrowed pointer for add(); prog owns the program while the parse runs.
        prog_ = prog.get();
        if (tok_.kind == Token::Kind::End)
            return prog;
        prog->root = parseOr();
        // Catches what is left after a complete expression, such as a stray ")" or a second
        // comparison with no AND or OR before it.
        if (tok_.kind != Token::Kind::End)
            error(tok_.position, QStringLiteral("esperado AND, OR ou o fim da expressão"));
        return prog;
    }

private:
    [[noreturn]] void error(int position, const QString& what) const
    {
        throw DatasetError(QStringLiteral("Expressão de filtro inválida na posição %1: %2 (\"%3\")")
                               .arg(position)
                               .arg(what, s_)
                               .toStdString());
    }

    static bool nameStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
    static bool namePart(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

    void advance()
    {
        const qsizetype n = s_.size();
        while (i_ < n && s_[i_].isSpace())
            ++i_;
        tok_ = Token{};
        tok_.position = int(i_) + 1;
        if (i_ >= n) {
            tok_.kind = Token::Kind::End;
            return;
        }
        const QChar c = s_[i_];
        if (c == QLatin1Char('=')) {
            tok_.kind = Token::Kind::Equals;
            ++i_;
        } else if (c == QLatin1Char('(')) {
            tok_.kind = Token::Kind::Open;
            ++i_;
        } else if (c == QLatin1Char(')')) {
            tok_.kind = Token::Kind::Close;
            ++i_;
        } else if (c == QLatin1Char('\'')) {
            ++i_;
            QString lit;
            for (;;) {
                // The position is still that of the opening quote, which tells the user where the
                // unclosed text starts.
                if (i_ >= n)
                    error(tok_.position, QStringLiteral("texto sem aspas de fechamento"));
                if (s_[i_] == QLatin1Char('\'')) {
                    // A doubled quote adds one quote and the literal goes on: 'd''água' reads as
                    // d'água. A lone '' closes at once and gives an empty literal.
                    if (i_ + 1 < n && s_[i_ + 1] == QLatin1Char('\'')) {
                        lit += QLatin1Char('\'');
                        i_ += 2;
                        continue;
                    }
                    ++i_;
                    break;
                }
                lit += s_[i_++];
            }
            tok_.kind = Token::Kind::Literal;
            tok_.text = lit;
        } else if (nameStart(c)) {
            const qsizetype b = i_;
            while (i_ < n && namePart(s_[i_]))
                ++i_;
            tok_.text = s_.mid(b, i_ - b);
            // The case must match exactly: "and" is an ordinary name, so between two comparisons
            // it ends in an error. A field named AND or OR cannot be compared.
            if (tok_.text == QLatin1String("AND"))
                tok_.kind = Token::Kind::And;
            else if (tok_.text == QLatin1String("OR"))
                tok_.kind = Token::Kind::Or;
            else
                tok_.kind = Token::Kind::Name;
        } else {
            error(tok_.position, QStringLiteral("caractere inesperado '%1'").arg(c));
        }
    }

    // Returns the node's index and not its address, since the vector moves its nodes as it grows.
    int add(FilterNode node)
    {
        if (prog_->nodes.size() >= 4000)
            error(node.position, QStringLiteral("expressão longa demais"));
        prog_->nodes.push_back(std::move(node));
        return int(prog_->nodes.size()) - 1;
    }

    // Groups from the left: A = '1' OR B = '2' OR C = '3' stores A at 0, B at 1, their OR at 2, C
    // at 3 and the root OR of 2 and 3 at 4. A long chain thus makes a tree as deep on its left
    // side as it has operators.
    int parseOr()
    {
        int left = parseAnd();
        while (tok_.kind == Token::Kind::Or) {
            advance();
            FilterNode n;
            n.kind = FilterNode::Kind::Or;
            n.left = left;
            n.right = parseAnd();
            left = add(std::move(n));
        }
        return left;
    }

    int parseAnd()
    {
        int left = parseFactor();
        while (tok_.kind == Token::Kind::And) {
            advance();
            FilterNode n;
            n.kind = FilterNode::Kind::And;
            n.left = left;
            n.right = parseFactor();
            left = add(std::move(n));
        }
        return left;
    }

    int parseFactor()
    {
        // Parentheses are the one way back into this method, so the count bounds the recursion and
        // the stack it uses. 199 levels around a comparison pass and 200 fail. An error need not
        // restore the count, because the parser is abandoned with it.
        if (++depth_ > 200)
            error(tok_.position, QStringLiteral("parênteses aninhados demais"));
        int result = -1;
        if (tok_.kind == Token::Kind::Open) {
            advance();
            result = parseOr();
            if (tok_.kind != Token::Kind::Close)
                error(tok_.position, QStringLiteral("esperado ')'"));
            advance();
        } else if (tok_.kind == Token::Kind::Name) {
            FilterNode n;
            n.kind = FilterNode::Kind::Compare;
            n.field = tok_.text;
            n.position = tok_.position;
            advance();
            if (tok_.kind != Token::Kind::Equals)
                error(tok_.position, QStringLiteral("esperado '='"));
            advance();
            // A = B stops here, while A = 5 has already failed in advance(), as a digit starts no
            // token.
            if (tok_.kind != Token::Kind::Literal)
                error(tok_.position, QStringLiteral("esperado um texto entre aspas simples"));
            n.literal = tok_.text;
            advance();
            result = add(std::move(n));
        } else {
            error(tok_.position, QStringLiteral("esperado um nome de campo ou '('"));
        }
        --depth_;
        return result;
    }

    const QString& s_;
    qsizetype i_ = 0;
    Token tok_;
    FilterProgram* prog_ = nullptr;
    int depth_ = 0;
};

} // namespace

// Each call parses afresh, and the caller gets a read-only program that can be shared. An empty or
// blank text gives one with no nodes and root -1.
std::shared_ptr<const FilterProgram> FilterProgram::compile(const QString& text)
{
    Parser p(text);
    return p.run();
}

} // namespace zds::detail
