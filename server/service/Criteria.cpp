/*
 * Turns the filter's criterion texts into CodeList, RegisterList and EcfRange values, and the
 * lists back into text. Both list parsers return early, with all still true, for a blank text or
 * T; otherwise tokens splits the text and each code is checked, then added if not yet present. The
 * first bad piece throws a ServiceError, so a caller never receives a half-parsed list. ECF bounds
 * stay digit texts that ecfWithin compares without converting them, so no integer type limits
 * their size.
 */
#include "service/Criteria.h"

#include "service/ServiceContext.h"

namespace zel::server {

namespace {

bool codeChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '.' || u == '-';
}

// Shortens client text for an error message: at most 20 characters of it, with control characters
// shown as spaces so a line break cannot split the message.
QString quoted(const QString& s)
{
    QString shown = s.left(20);
    for (QChar& c : shown)
        if (c.unicode() < 0x20)
            c = QLatin1Char(' ');
    if (s.size() > 20)
        shown += QStringLiteral("...");
    return QLatin1Char('"') + shown + QLatin1Char('"');
}

// Splits "_a__b_" or a bare "a" into its codes; ServiceError for anything else.
QStringList tokens(const QString& text, const QString& criterion, int maxText)
{
    if (text.size() > maxText)
        throw ServiceError(QStringLiteral("O critério de %1 tem %2 caracteres; o máximo é %3.")
                               .arg(criterion)
                               .arg(text.size())
                               .arg(maxText));
    QStringList out;
    // Without an underscore the whole text is one code, trimmed here. A text with underscores is
    // not trimmed, so a space outside them makes it malformed.
    if (!text.contains(QLatin1Char('_'))) {
        out << text.trimmed();
        return out;
    }
    // Tokens are "_" + code + "_" joined without separators.
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] != QLatin1Char('_'))
            throw ServiceError(QStringLiteral("Critério de %1 mal formado: %2.").arg(criterion, quoted(text)));
        // For "_a__b_" the first pass finds end = 2, takes "a" and moves i to 3, where "b" opens.
        // "__" yields an empty code, which both callers refuse by its size.
        const qsizetype end = text.indexOf(QLatin1Char('_'), i + 1);
        if (end < 0)
            throw ServiceError(QStringLiteral("Critério de %1 mal formado: %2.").arg(criterion, quoted(text)));
        out << text.mid(i + 1, end - i - 1);
        i = end + 1;
    }
    return out;
}

} // namespace

QString CodeList::text() const
{
    if (all)
        return QStringLiteral("T");
    QString s;
    // A restricted list without codes would give an empty text, which parses back as no
    // restriction; parseCodeList never returns one, since tokens yields at least one code.
    for (const QString& c : codes)
        s += QLatin1Char('_') + c + QLatin1Char('_');
    return s;
}

CodeList parseCodeList(const QString& text, const CodeRule& rule)
{
    CodeList list;
    const QString t = text.trimmed();
    if (t.isEmpty() || t == QLatin1String("T"))
        return list;
    list.all = false;
    for (const QString& code : tokens(text, rule.criterion, rule.maxText)) {
        if (code.isEmpty() || code.size() > rule.maxCode || !std::all_of(code.begin(), code.end(), codeChar))
            throw ServiceError(QStringLiteral("Código inválido no critério de %1: %2.").arg(rule.criterion, quoted(code)));
        if (!rule.allowed.isEmpty() && !rule.allowed.contains(code))
            throw ServiceError(QStringLiteral("Código desconhecido no critério de %1: %2.").arg(rule.criterion, quoted(code)));
        if (!list.codes.contains(code))
            list.codes << code;
    }
    // Rebuilding from rule.allowed gives one order whatever the client sent: with A, B allowed,
    // "_B__A_" becomes A, B.
    if (!rule.allowed.isEmpty()) {
        QStringList ordered;
        for (const QString& a : rule.allowed)
            if (list.codes.contains(a))
                ordered << a;
        list.codes = ordered;
    }
    return list;
}

QString RegisterList::text() const
{
    if (all)
        return QStringLiteral("T");
    QString s;
    for (const RegisterKey& k : keys)
        s += QLatin1Char('_') + k.key() + QLatin1Char('_');
    return s;
}

RegisterList parseRegisterList(const QString& text)
{
    RegisterList list;
    const QString t = text.trimmed();
    if (t.isEmpty() || t == QLatin1String("T"))
        return list;
    list.all = false;
    const QString criterion = QStringLiteral("caixa");
    for (const QString& key : tokens(text, criterion, 2000)) {
        if ((key.size() != 7 && key.size() != 3) || !std::all_of(key.begin(), key.end(), codeChar))
            throw ServiceError(QStringLiteral("Caixa inválido no critério de caixa: %1 (use filial e caixa, como "
                                              "\"0001001\").")
                                   .arg(quoted(key)));
        RegisterKey k;
        // Seven characters split 4 + 3, so "0001001" is branch 0001, register 001; three leave the
        // branch empty.
        if (key.size() == 7) {
            k.branch = key.left(4);
            k.register_ = key.mid(4);
        } else {
            k.register_ = key;
        }
        if (std::none_of(list.keys.begin(), list.keys.end(), [&](const RegisterKey& o) { return o.key() == k.key(); }))
            list.keys.push_back(k);
    }
    return list;
}

EcfRange parseEcfRange(const QString& from, const QString& to, const QString& allFlag)
{
    EcfRange r;
    const QString flag = allFlag.trimmed();
    if (flag.size() > 20 || (!flag.isEmpty() && flag != QLatin1String("T")))
        throw ServiceError(QStringLiteral("Indicador de todos os ECFs inválido: %1.").arg(quoted(allFlag)));
    const QString f = from.trimmed();
    const QString t = to.trimmed();
    // The flag wins over the bounds: with T they are not even checked.
    if (flag == QLatin1String("T") || (f.isEmpty() && t.isEmpty()))
        return r;
    const auto digits = [](const QString& s) {
        return !s.isEmpty() && s.size() <= 20
               && std::all_of(s.begin(), s.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
    };
    if (f.isEmpty())
        throw ServiceError(QStringLiteral("ECF inicial deve ser informado."));
    if (t.isEmpty())
        throw ServiceError(QStringLiteral("ECF final deve ser informado."));
    if (!digits(f) || !digits(t))
        throw ServiceError(QStringLiteral("Número de ECF inválido: %1 (só algarismos, até 20).")
                               .arg(quoted(digits(f) ? t : f)));
    r.all = false;
    r.from = f;
    r.to = t;
    // Borrows the numeric comparison: f must lie in 0..t, so 9 to 10 passes although "9" sorts
    // after "10" as text.
    if (!ecfWithin(f, EcfRange{false, QStringLiteral("0"), t}))   // from <= to
        throw ServiceError(QStringLiteral("ECF final deve ser maior ou igual ao ECF inicial."));
    return r;
}

namespace {

// -1, 0, 1 comparing two digit texts as whole numbers.
int compareDigits(QStringView a, QStringView b)
{
    // Leading zeros go first, keeping one digit so that "000" still equals "0". Then the longer
    // text is the larger number: "007" against "12" is one digit against two, giving -1. Equal
    // lengths compare character by character, which for digits is numeric order.
    while (a.size() > 1 && a[0] == QLatin1Char('0'))
        a = a.sliced(1);
    while (b.size() > 1 && b[0] == QLatin1Char('0'))
        b = b.sliced(1);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace

bool ecfWithin(QStringView ecf, const EcfRange& range)
{
    if (range.all)
        return true;
    const QStringView e = ecf.trimmed();
    if (e.isEmpty() || !std::all_of(e.begin(), e.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }))
        return false;
    return compareDigits(e, range.from) >= 0 && compareDigits(e, range.to) <= 0;
}

} // namespace zel::server
