/*
 * Turns the XML of a report layout into its declared parameters and SQL queries, refusing the
 * whole layout by exception at the first fault found. The reader streams the document once,
 * gathers each parameter or query element under the root and judges it when its closing tag
 * arrives. Each new declaration is checked against those already accepted, so a parameter must
 * stand before the queries that use it. The remaining functions derive a layout's hash and version
 * and test report codes and file names.
 */
#include "sql/LayoutQueries.h"

#include "sql/SqlText.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <optional>

namespace zsql {

// The match is case-sensitive, unlike that of parameters. The pointer refers into the queries
// container, so adding a query can invalidate it.
const Query* LayoutQueries::query(const QString& name) const
{
    for (const Query& q : queries)
        if (q.name == name)
            return &q;
    return nullptr;
}

// Case is ignored, so "DtIni" and "DTINI" are one parameter, both when a duplicate is looked for
// and when a query's :name is resolved.
const Parameter* LayoutQueries::parameter(const QString& name) const
{
    for (const Parameter& p : parameters)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

void refuseLayoutAt(const QString& file, int line, const QString& element, const QString& why)
{
    QString where = line > 0 ? QStringLiteral("linha %1").arg(line) : QString();
    if (!element.isEmpty())
        where += (where.isEmpty() ? QString() : QStringLiteral(", ")) + QStringLiteral("<%1>").arg(element);
    throw LayoutQueryError(QStringLiteral("O layout de relatório \"%1\" foi recusado (%2): %3").arg(file, where, why));
}

namespace {

// Holds what the stream reader has moved past by the closing tag, where the declaration is finally
// judged.
struct Declaration {
    QString element;
    QXmlStreamAttributes attributes;
    QString text;
    QString child;   // the first child element, if any
    int line = 0;
};

class Reader {
public:
    explicit Reader(const QString& file) : file_(file) {}

    LayoutQueries read(const QByteArray& xml)
    {
        QXmlStreamReader r(xml);
        LayoutQueries out;
        int depth = 0;
        std::optional<Declaration> current;
        bool root = false;
        while (!r.atEnd()) {
            const auto token = r.readNext();
            if (token == QXmlStreamReader::StartElement) {
                ++depth;
                if (depth == 1) {
                    if (root)
                        refuseLayoutAt(file_, int(r.lineNumber()), r.name().toString(),
                                       QStringLiteral("há mais de um elemento raiz."));
                    root = true;
                    if (r.name() != QLatin1String("report"))
                        refuseLayoutAt(file_, int(r.lineNumber()), r.name().toString(),
                                       QStringLiteral("o elemento raiz deve ser <report>."));
                } else if (depth == 2
                           && (r.name() == QLatin1String("parameter") || r.name() == QLatin1String("query"))) {
                    // Other elements at this depth leave current empty, so they and everything
                    // inside them are passed over without complaint.
                    current = Declaration {r.name().toString(), r.attributes(), {}, {}, int(r.lineNumber())};
                } else if (depth == 3 && current && current->child.isEmpty()) {
                    // Only the first child is kept: one is enough for check() to refuse the
                    // declaration at its closing tag.
                    current->child = r.name().toString();
                    childLine_ = int(r.lineNumber());
                }
            } else if (token == QXmlStreamReader::EndElement) {
                if (depth == 2 && current) {
                    // The result so far is passed along so that duplicates and undeclared
                    // parameters can be found.
                    if (current->element == QLatin1String("parameter"))
                        out.parameters.push_back(readParameter(*current, out));
                    else
                        out.queries.push_back(readQuery(*current, out));
                    current.reset();
                }
                // Lowered only after the test above, which needs the depth of the element being
                // closed.
                --depth;
            } else if (token == QXmlStreamReader::Characters && current && depth == 2) {
                // Appended, not assigned, because the reader may deliver one element's text in
                // several pieces, for example around an XML comment or a CDATA section.
                current->text += r.text();
            }
        }
        // Must come before the general error test: an empty file is also a premature end to the
        // XML reader and would otherwise be reported as invalid XML.
        if (r.hasError() && !root && r.error() == QXmlStreamReader::PrematureEndOfDocumentError)
            refuseLayoutAt(file_, 0, QString(), QStringLiteral("o arquivo está vazio."));
        if (r.hasError())
            refuseLayoutAt(file_, int(r.lineNumber()), QString(),
                           QStringLiteral("XML inválido (%1).").arg(r.errorString()));
        if (!root)
            refuseLayoutAt(file_, 0, QString(), QStringLiteral("o arquivo está vazio."));
        return out;
    }

private:
    [[noreturn]] void fail(const Declaration& e, const QString& why) const
    {
        refuseLayoutAt(file_, e.line, e.element, why);
    }

    void check(const Declaration& e, std::initializer_list<const char*> allowed) const
    {
        for (const QXmlStreamAttribute& a : e.attributes) {
            bool ok = false;
            for (const char* name : allowed)
                ok = ok || a.name() == QLatin1String(name);
            if (!ok)
                fail(e, QStringLiteral("atributo desconhecido \"%1\".").arg(a.name().toString()));
        }
        // childLine_ belongs to this declaration, because it is set together with child and
        // check() runs before the next declaration starts.
        if (!e.child.isEmpty())
            refuseLayoutAt(file_, childLine_, e.child, QStringLiteral("elemento desconhecido."));
    }

    // The fallback serves only an absent attribute. One present but empty comes back empty, so
    // type="" is refused as an unknown type.
    static QString attr(const Declaration& e, const char* name, const QString& fallback = {})
    {
        const QLatin1String n(name);
        return e.attributes.hasAttribute(n) ? e.attributes.value(n).toString() : fallback;
    }

    QString required(const Declaration& e, const char* name) const
    {
        // An attribute holding only blanks counts as missing, and names are stored without
        // surrounding spaces.
        const QString v = attr(e, name).trimmed();
        if (v.isEmpty())
            fail(e, QStringLiteral("falta o atributo \"%1\".").arg(QLatin1String(name)));
        return v;
    }

    Parameter readParameter(const Declaration& e, const LayoutQueries& l) const
    {
        check(e, {"name", "type"});
        Parameter p;
        p.line = e.line;
        p.name = required(e, "name");
        if (l.parameter(p.name))
            fail(e, QStringLiteral("o parâmetro \"%1\" foi declarado duas vezes.").arg(p.name));
        // Type names are compared with case: "date" is accepted, "Date" is refused.
        const QString t = attr(e, "type", QStringLiteral("text"));
        if (t == QLatin1String("text"))
            p.type = ParamType::Text;
        else if (t == QLatin1String("date"))
            p.type = ParamType::Date;
        else if (t == QLatin1String("datetime"))
            p.type = ParamType::DateTime;
        else if (t == QLatin1String("number"))
            p.type = ParamType::Number;
        else
            fail(e, QStringLiteral("tipo de parâmetro desconhecido \"%1\" (text, date, datetime, number).").arg(t));
        return p;
    }

    Query readQuery(const Declaration& e, const LayoutQueries& l) const
    {
        check(e, {"name"});
        Query q;
        q.line = e.line;
        q.name = required(e, "name");
        if (l.query(q.name))
            fail(e, QStringLiteral("a consulta \"%1\" foi declarada duas vezes.").arg(q.name));
        // Comments go: the driver's placeholder scan does not know them, and a quote in one
        // would hide the parameters after it.
        q.sql = withoutSqlComments(e.text).trimmed();
        // The check runs on the comment-free text that is stored in the query, so the text judged
        // and the text kept are the same.
        const StatementCheck verdict = checkReadStatement(q.sql);
        if (verdict.verdict == StatementCheck::Verdict::NotRead)
            fail(e, QStringLiteral("a consulta \"%1\" deve ser um SELECT.").arg(q.name));
        if (!verdict.ok())
            fail(e, QStringLiteral("a consulta \"%1\" foi recusada. %2").arg(q.name, verdict.text));
        // Taken from the same stripped text, so a :name inside a comment needs no declaration.
        q.parameters = sqlParameters(q.sql);
        for (const QString& p : q.parameters)
            if (!l.parameter(p))
                fail(e, QStringLiteral("a consulta \"%1\" usa o parâmetro :%2, que não foi declarado em <parameter>.")
                            .arg(q.name, p));
        return q;
    }

    QString file_;
    int childLine_ = 0;
};

}   // namespace

LayoutQueries readLayoutQueries(const QByteArray& xml, const QString& file)
{
    return Reader(file).read(xml);
}

QString layoutHash(const QByteArray& xml)
{
    // Hashes the raw bytes, so even a changed space or line ending gives another hash. The result
    // is 64 lowercase hexadecimal digits.
    return QString::fromLatin1(QCryptographicHash::hash(xml, QCryptographicHash::Sha256).toHex());
}

QString layoutVersion(const QString& hash)
{
    // A prefix of the hash, so two layouts could share a version while their full hashes differ.
    return hash.left(12);
}

bool validReportCode(const QString& code)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-]{1,32}$"));
    return re.match(code).hasMatch();
}

bool validLayoutFileName(const QString& name)
{
    // The first character cannot be a dot and slashes match nowhere, so "../a.xml" and ".xml"
    // fail. The extension is case-sensitive: "a.b.xml" passes, "a.XML" does not.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]{0,120}\\.xml$"));
    return re.match(name).hasMatch();
}

}   // namespace zsql
