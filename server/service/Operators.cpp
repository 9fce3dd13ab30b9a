/*
 * Validates operator data and writes it to OPERADOR, with an AUDITORIA row in the same
 * transaction. The three public changes follow one order: normalise and check the input, hash the
 * password where there is one, open the Transaction, check the stored rows, write, audit, commit.
 * A ServiceError thrown on the way leaves before the commit. The helpers take the open database
 * and neither begin nor commit anything, so they count on the caller's transaction.
 */
#include "service/Operators.h"

#include "dataset/JsonScan.h"
#include "service/Sessions.h"

#include <QSqlQuery>

#include <algorithm>

namespace zel::server {

namespace {

// The column widths of OPERADOR and FILIAL (SQLite does not enforce them; PostgreSQL does).
constexpr int kCodeWidth = 12;
constexpr int kNameWidth = 50;
constexpr int kBranchWidth = 4;

// Needed besides trimmed(), which strips white space at the ends only: a tab or line break inside
// a name would otherwise pass.
bool hasControl(const QString& s)
{
    return std::any_of(s.begin(), s.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// The code in its stored form; a ServiceError when it cannot be one.
QString requireCode(const QString& code)
{
    // Length is tested here although operatorCodeForm tests it too, because that function returns
    // the same null for both refusals. Past this point a null form can only mean a forbidden
    // character, so the second message fits.
    if (code.isEmpty() || code.size() > kCodeWidth)
        throw ServiceError(QStringLiteral("O código do operador deve ter de 1 a %1 caracteres (tem %2).")
                               .arg(kCodeWidth)
                               .arg(code.size()));
    const QString form = operatorCodeForm(code);
    if (form.isNull())
        throw ServiceError(QStringLiteral("O código do operador só pode ter letras sem acento, algarismos, \"_\", "
                                          "\".\" e \"-\"; não pode ter espaços nem outros sinais."));
    return form;
}

void requirePassword(const QString& password)
{
    if (const QString problem = passwordProblem(password); !problem.isEmpty())
        throw ServiceError(problem);
}

// With exists false, active is false as well, so active tells something only about an operator
// that was found.
struct Stored {
    bool exists = false;
    bool active = false;
};

Stored stored(QSqlDatabase& db, const QString& code)
{
    QSqlQuery q = sqlExec(db, QStringLiteral("SELECT IDATIVO FROM OPERADOR WHERE CDOPERADOR = ?"), {code});
    Stored s;
    if (q.next()) {
        s.exists = true;
        // Anything but "S" counts as inactive, NULL included.
        s.active = q.value(0).toString() == QLatin1String("S");
    }
    return s;
}

// Gives back the state it read, so a caller can compare it without a second query.
Stored requireExisting(QSqlDatabase& db, const QString& code)
{
    const Stored s = stored(db, code);
    if (!s.exists)
        throw ServiceError(QStringLiteral("O operador %1 não existe.").arg(code));
    return s;
}

void audit(QSqlDatabase& db, const QString& action, const QString& code, const QByteArray& before,
           const QByteArray& after)
{
    // A typed null, so that an empty before-image is stored as NULL in TXANTES and not as an empty
    // text.
    const QVariant none(QMetaType(QMetaType::QString));
    sqlExec(db,
            QStringLiteral("INSERT INTO AUDITORIA (DTEVENTO, CDOPERADOR, DSACAO, TXANTES, TXDEPOIS) VALUES (?, ?, ?, ?, ?)"),
            {sqlNow(), code, action, before.isEmpty() ? none : QVariant(QString::fromUtf8(before)),
             QVariant(QString::fromUtf8(after))});
}

// {"key":"value",...}: an audit row's image; the after-image names who ran the command ("por").
QByteArray image(std::initializer_list<std::pair<const char*, QString>> fields, const QString& by = QString())
{
    // A size above 1 means a field already follows the brace, which decides the commas. The field
    // "ativo" = "N" with by = "adm" gives {"ativo":"N","por":"adm"}; no fields at all gives
    // {"por":"adm"}. Keys are copied without escaping, so they must be plain literals; values are
    // escaped.
    QByteArray out = "{";
    for (const auto& [key, value] : fields) {
        if (out.size() > 1)
            out += ',';
        out += '"';
        out += key;
        out += "\":";
        zds::json::appendQuoted(out, value);
    }
    if (!by.isNull()) {
        out += out.size() > 1 ? ",\"por\":" : "\"por\":";
        zds::json::appendQuoted(out, by);
    }
    out += '}';
    return out;
}

// Runs in the caller's transaction, so the sessions vanish together with the change that ends
// them, or not at all.
void endSessions(QSqlDatabase& db, const QString& code)
{
    sqlExec(db, QStringLiteral("DELETE FROM SESSAO WHERE CDOPERADOR = ?"), {code});
}

} // namespace

QString operatorCodeForm(const QString& typed)
{
    if (typed.isEmpty() || typed.size() > kCodeWidth)
        return QString();
    QString out;
    out.reserve(typed.size());
    // Comparing code units keeps the folding to ASCII and one to one, so the length checked above
    // still holds for the result. "caixa-1" becomes "CAIXA-1"; "joão" returns null at the "ã".
    for (QChar c : typed) {
        const char16_t u = c.unicode();
        if (u >= 'a' && u <= 'z')
            out += QChar(u - 'a' + 'A');
        else if ((u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '.' || u == '-')
            out += c;
        else
            return QString();
    }
    return out;
}

QString passwordProblem(const QString& password)
{
    if (password.isEmpty())
        return QStringLiteral("A senha está vazia.");
    // size() counts UTF-16 units, and spaces count too because nothing is trimmed. Lengths from 8
    // to 1024 pass.
    if (password.size() < kMinPasswordLength)
        return QStringLiteral("A senha deve ter ao menos %1 caracteres.").arg(kMinPasswordLength);
    if (password.size() > kMaxPasswordLength)
        return QStringLiteral("A senha deve ter no máximo %1 caracteres.").arg(kMaxPasswordLength);
    return QString();
}

void addOperator(QSqlDatabase& db, DbKind kind, const NewOperator& typed, const QString& password, const QString& by)
{
    NewOperator op = typed;
    op.code = requireCode(typed.code);
    // The trimmed name is both measured and stored, so spaces around it do not count towards the
    // width.
    const QString name = op.name.trimmed();
    if (name.isEmpty() || name.size() > kNameWidth || hasControl(name))
        throw ServiceError(QStringLiteral("O nome do operador deve ter de 1 a %1 caracteres, sem caracteres de controle.")
                               .arg(kNameWidth));
    if (op.bound && op.branch.isEmpty())
        throw ServiceError(QStringLiteral("Um operador vinculado à filial precisa da filial (--branch)."));
    requirePassword(password);
    // Argon2id is slow by design, so the hash is made before the transaction opens and holds
    // nothing up meanwhile.
    const QString hash = hashPassword(password);

    Transaction tx(db, kind);
    if (!op.branch.isEmpty()) {
        // The width test short-circuits: an overlong branch is refused without a query, with the
        // same message as an unknown one.
        const bool exists = op.branch.size() <= kBranchWidth
                            && sqlExec(db, QStringLiteral("SELECT 1 FROM FILIAL WHERE CDFILIAL = ?"), {op.branch}).next();
        if (!exists)
            throw ServiceError(QStringLiteral("A filial %1 não existe.").arg(op.branch.left(20)));
    }
    if (stored(db, op.code).exists)
        throw ServiceError(QStringLiteral("O operador %1 já existe; para trocar a senha use --set-password.").arg(op.code));
    // No branch is stored as NULL, since an empty text would be a branch code that FILIAL does not
    // have.
    const QVariant branch = op.branch.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(op.branch);
    sqlExec(db,
            QStringLiteral("INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, CDFILIAL, IDVINCFILIAL, DSSENHAHASH, IDATIVO) "
                           "VALUES (?, ?, ?, ?, ?, 'S')"),
            {op.code, name, branch, op.bound ? QStringLiteral("S") : QStringLiteral("N"), hash});
    // There was no row before, hence the empty before-image. The image leaves the password and its
    // hash out.
    audit(db, kOperatorAdded, op.code, {},
          image({{"nome", name}, {"filial", op.branch}, {"vinculado", op.bound ? QStringLiteral("S") : QStringLiteral("N")}},
                by));
    tx.commit();
}

void setOperatorPassword(QSqlDatabase& db, DbKind kind, const QString& typed, const QString& password,
                         const QString& by)
{
    const QString code = requireCode(typed);
    requirePassword(password);
    const QString hash = hashPassword(password);
    Transaction tx(db, kind);
    requireExisting(db, code);
    sqlExec(db, QStringLiteral("UPDATE OPERADOR SET DSSENHAHASH = ? WHERE CDOPERADOR = ?"), {hash, code});
    endSessions(db, code);
    // The row records that the password was set and by whom; neither the old nor the new hash goes
    // into it.
    audit(db, kOperatorPasswordSet, code, {}, image({}, by));
    tx.commit();
}

bool setOperatorActive(QSqlDatabase& db, DbKind kind, const QString& typed, bool active, const QString& by)
{
    const QString code = requireCode(typed);
    Transaction tx(db, kind);
    // Returning here skips the commit, the UPDATE and the audit row.
    if (requireExisting(db, code).active == active)
        return false;
    const QString flag = active ? QStringLiteral("S") : QStringLiteral("N");
    sqlExec(db, QStringLiteral("UPDATE OPERADOR SET IDATIVO = ? WHERE CDOPERADOR = ?"), {flag, code});
    if (!active)
        endSessions(db, code);
    // The old flag is derived from the new one: the test above let only a real change through, so
    // it must be the opposite. Enabling records "N" before and "S" after.
    audit(db, active ? kOperatorEnabled : kOperatorDisabled, code,
          image({{"ativo", active ? QStringLiteral("N") : QStringLiteral("S")}}),
          image({{"ativo", flag}}, by));
    tx.commit();
    return true;
}

} // namespace zel::server
