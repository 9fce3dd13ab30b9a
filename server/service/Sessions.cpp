/*
 * Signs operators on, recognises them by token on later calls and signs them off. The Login
 * handler calls login(), which asks the throttle, verifies the password and stores a row in
 * SESSAO; authenticate() then finds that row by the token's hash and rebuilds the Operator. The
 * table gets only the hash, so the token itself leaves the server once, in the Login answer.
 * initCrypto() and prepareSignOn() belong at start-up, before the first sign-on.
 */
#include "service/Sessions.h"

#include "dataset/JsonScan.h"
#include "service/Operators.h"
#include "service/SignOnThrottle.h"
#include "layouts/CodeValues.h"

#include <QDateTime>
#include <QSqlQuery>

#include <sodium.h>

namespace zel::server {

namespace codes = zel::data::codes;

namespace {

qint64 nowSeconds() { return QDateTime::currentSecsSinceEpoch(); }

// An unkeyed 32-byte hash written as 64 hex digits. The same token must always give the same text,
// since authenticate() and logout() look the row up by equality; changing the function would
// orphan every stored session. A fast hash is enough here because the token is random, unlike a
// password.
QString tokenHash(const QString& token)
{
    const QByteArray t = token.toLatin1();
    unsigned char out[32];
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(t.constData()), size_t(t.size()),
                       nullptr, 0);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(out), sizeof out).toHex());
}

// 32 random bytes become 43 base64url characters without padding, well inside the 200 that
// authenticate() and logout() accept.
QString newToken()
{
    unsigned char raw[32];
    randombytes_buf(raw, sizeof raw);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(raw), sizeof raw)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// A hash to verify against when the operator does not exist, so both cases take as long.
// Made by prepareSignOn() at start-up: made by the first unknown code, that sign-on would
// take twice as long and tell it apart.
const QString& decoyHash()
{
    // A function-local static is initialised once even when several threads arrive together. If
    // hashing throws, the initialisation counts as not done and the next call tries again.
    static const QString h = [] {
        unsigned char raw[24];
        randombytes_buf(raw, sizeof raw);   // a password nobody knows
        return hashPassword(QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(raw), sizeof raw).toBase64()));
    }();
    return h;
}

const QString kBadSignOn = QStringLiteral("Operador ou senha inválidos.");

} // namespace

// sodium_init answers 0 the first time, 1 when already initialised and -1 on failure, so repeated
// calls still count as success.
bool initCrypto() { return sodium_init() >= 0; }

void prepareSignOn() { decoyHash(); }

// The text returned carries its own salt and cost settings, so hashing one password twice gives
// two different strings. Stored hashes can therefore be checked only through verifyPassword(), not
// by comparing texts. Running out of memory throws instead of returning an empty hash.
QString hashPassword(const QString& password)
{
    const QByteArray pw = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, pw.constData(), static_cast<unsigned long long>(pw.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        throw std::runtime_error("sem memória para calcular o hash da senha");
    return QString::fromLatin1(out);
}

namespace {

// Only a well-formed argon2id hash counts; any other stored value (empty, another algorithm,
// cut short) is verified against the decoy instead, so it costs the same time and never
// matches.
bool usableHash(const QByteArray& h)
{
    // needs_rehash answers -1 for a text it cannot parse, 0 for the current cost and 1 for another
    // cost. Accepting 0 and 1 keeps hashes made with other settings valid. The size test leaves
    // room for the terminating zero.
    return h.startsWith("$argon2id$") && h.size() < crypto_pwhash_STRBYTES
           && crypto_pwhash_str_needs_rehash(h.constData(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                             crypto_pwhash_MEMLIMIT_INTERACTIVE)
                  >= 0;
}

} // namespace

bool verifyPassword(const QString& hash, const QString& password)
{
    const QByteArray h = hash.toLatin1();
    const QByteArray pw = password.toUtf8();
    if (!usableHash(h)) {
        const QByteArray decoy = decoyHash().toLatin1();
        // Run only for the time it takes. The result is dropped and false returned, so even a
        // password that matched the decoy would not sign on.
        [[maybe_unused]] const int same = crypto_pwhash_str_verify(decoy.constData(), pw.constData(),
                                                                   static_cast<unsigned long long>(pw.size()));
        return false;
    }
    return crypto_pwhash_str_verify(h.constData(), pw.constData(), static_cast<unsigned long long>(pw.size())) == 0;
}

// The order matters: look up the operator, honour a running wait, record the attempt, check the
// counts, and only then verify the password. A throttled attempt is thus refused even with the
// right password, and costs no password hashing.
SignOn login(QSqlDatabase& db, DbKind kind, const QString& operatorCode, const QString& password,
             const Config& config, const QString& address, SignOnRefusals& refusals)
{
    const QString typed = operatorCode.trimmed();
    const QString code = operatorCodeForm(typed);
    // The code counted: its stored form, or what was typed (unknown codes count like known ones).
    const QString audited = code.isNull() ? typed.left(12) : code;
    SignOnThrottle throttle(db, config.signOn, refusals);
    throttle.writeSummaries();

    SignOn s;
    QString hash;
    bool known = false;
    if (!code.isNull()) {
        // An inactive operator is not found and is handled exactly like an unknown code, down to
        // the decoy's work and the refusal text.
        QSqlQuery q = sqlExec(db,
                              QStringLiteral("SELECT CDOPERADOR, NMOPERADOR, CDFILIAL, IDVINCFILIAL, DSSENHAHASH "
                                             "FROM OPERADOR WHERE CDOPERADOR = ? AND IDATIVO = 'S'"),
                              {code});
        if (q.next()) {
            known = true;
            s.op.code = q.value(0).toString();
            s.op.name = q.value(1).toString();
            s.op.branch = q.value(2).toString();
            s.op.bound = q.value(3).toString() == codes::Sim;
            hash = q.value(4).toString();
        }
        // Ends the SELECT before the statements that follow on the same connection, some of which
        // write.
        q.finish();
    }

    // Inside a wait this server already answered: no database write at all.
    const QDateTime now = QDateTime::currentDateTime();
    const QStringList keys = SignOnRefusals::keys(audited, address);
    if (const auto running = refusals.running(keys, now)) {
        // Unless a success or a new password (perhaps on another server) ended the counts since.
        const QDateTime reset = throttle.lastReset(audited);
        // A refusal decided at 10:00:05 stands if the last reset was at 10:00:03 or if there was
        // none. With a reset at 10:00:05 or later it is forgotten, and the attempt goes on to be
        // recorded and checked as usual.
        if (!reset.isValid() || reset < running->decided) {
            refusals.count(audited, address, now);
            throw ThrottledSignOn(running->refusal);
        }
        refusals.forget(keys);
    }
    // Written before the counts are read: attempts sent at once see each other.
    const qint64 attempt = throttle.recordAttempt(audited, address);
    if (const SignOnVerdict v = throttle.check(attempt, audited, address); !v.allowed)
        throw ThrottledSignOn(v.refusal);
    // The whole chain of || is the condition of the ?:. In the first branch the comma operator
    // runs the decoy's verification and then yields true. Cutting the password to 1024 characters
    // bounds the text to be hashed, and an overlong one is refused even if its beginning were
    // right.
    const bool bad = !known || password.isEmpty() || password.size() > 1024
                         ? (verifyPassword(QString(), password.left(1024)), true)   // the decoy's work
                         : !verifyPassword(hash, password);
    if (bad) {
        // The attempt is marked as failed before the throw. Unknown code, empty password and wrong
        // password all get the same text, so the answer does not tell which it was.
        throttle.failed(attempt);
        throw ServiceError(kBadSignOn);
    }

    s.token = newToken();
    // At least one second, because authenticate() refuses an expiry equal to the current second: a
    // lifetime of 0 would create a session already over.
    s.expiresAt = nowSeconds() + std::max(1, config.tokenTtlSeconds);
    {
        // The purge, the new session and the throttle's success are committed together. An
        // exception from any of them rolls back through the destructor, and the token is never
        // handed out.
        Transaction tx(db, kind);
        purgeExpiredSessions(db);   // sessions end by time; the table holds only live ones
        sqlExec(db, QStringLiteral("INSERT INTO SESSAO (CDTOKENHASH, CDOPERADOR, DTINICIO, NREXPIRA) VALUES (?, ?, ?, ?)"),
                {tokenHash(s.token), s.op.code, sqlNow(), s.expiresAt});
        throttle.succeeded(attempt, s.op.code, address);   // resets the counts of the code and the address
        tx.commit();
    }
    return s;
}

// Operator data is read afresh on every call, so deactivating an operator or changing the branch
// binding takes effect at the next call, without a new sign-on. Nothing here extends the expiry:
// the session ends at the time login() set, however busy it is.
Operator authenticate(QSqlDatabase& db, const QString& token)
{
    if (token.isEmpty())
        throw zrpc::Fault(zrpc::faultcode::Unauthorized,
                          QStringLiteral("Chamada sem sessão. Entre no sistema antes de usar o serviço."));
    // Limits the length before anything is hashed or queried.
    if (token.size() > 200)
        throw zrpc::Fault(zrpc::faultcode::Unauthorized, QStringLiteral("Sessão inválida. Entre novamente no sistema."));
    QSqlQuery q = sqlExec(db,
                          QStringLiteral("SELECT O.CDOPERADOR, O.NMOPERADOR, O.CDFILIAL, O.IDVINCFILIAL, S.NREXPIRA "
                                         "FROM SESSAO S JOIN OPERADOR O ON O.CDOPERADOR = S.CDOPERADOR "
                                         "WHERE S.CDTOKENHASH = ? AND O.IDATIVO = 'S'"),
                          {tokenHash(token)});
    if (!q.next())
        throw zrpc::Fault(zrpc::faultcode::Unauthorized, QStringLiteral("Sessão inválida. Entre novamente no sistema."));
    // The row may still exist because expired sessions are purged only now and then. Once it is
    // purged, the same token gets the "invalid" message above instead of this one.
    if (q.value(4).toLongLong() <= nowSeconds())
        throw zrpc::Fault(zrpc::faultcode::Unauthorized, QStringLiteral("Sessão expirada. Entre novamente no sistema."));
    Operator op;
    op.code = q.value(0).toString();
    op.name = q.value(1).toString();
    op.branch = q.value(2).toString();
    op.bound = q.value(3).toString() == codes::Sim;
    return op;
}

// An unknown or already removed token deletes no row and is not an error, so signing off twice
// does no harm. A database failure still throws.
void logout(QSqlDatabase& db, const QString& token)
{
    if (token.isEmpty() || token.size() > 200)
        return;
    sqlExec(db, QStringLiteral("DELETE FROM SESSAO WHERE CDTOKENHASH = ?"), {tokenHash(token)});
}

// Uses the same boundary as authenticate(): a session whose expiry equals the current second is
// over. countOpenSessions() counts exactly the rows this would leave.
int purgeExpiredSessions(QSqlDatabase& db)
{
    return sqlUpdate(db, QStringLiteral("DELETE FROM SESSAO WHERE NREXPIRA <= ?"), {nowSeconds()});
}

int countOpenSessions(QSqlDatabase& db)
{
    QSqlQuery q = sqlExec(db, QStringLiteral("SELECT COUNT(*) FROM SESSAO WHERE NREXPIRA > ?"), {nowSeconds()});
    return q.next() ? q.value(0).toInt() : 0;
}

// The handlers keep references to db, config, origin and refusals, so these must outlive the
// dispatcher's use of them. origin.address is read when a Login runs, not at registration, so it
// must hold the current caller's address by then.
void addSessionMethods(zrpc::Dispatcher& d, QSqlDatabase& db, DbKind kind, const Config& config,
                       const CallOrigin& origin, SignOnRefusals& refusals)
{
    const auto textParam = [](const zrpc::Call& c, int i, const char* what) {
        if (int(c.params.size()) <= i || !zds::json::isString(c.params[size_t(i)]))
            throw zrpc::Fault(zrpc::faultcode::InvalidParams,
                              QStringLiteral("%1 espera %2 como texto no parâmetro %3.")
                                  .arg(c.method, QString::fromUtf8(what))
                                  .arg(i + 1));
        return zds::json::toString(c.params[size_t(i)]);
    };
    d.add(kSessionObject, QStringLiteral("Login"), [&db, kind, &config, &origin, &refusals, textParam](const zrpc::Call& c) {
        if (c.params.size() != 2)
            throw zrpc::Fault(zrpc::faultcode::InvalidParams,
                              QStringLiteral("Login espera 2 parâmetros (operador, senha)."));
        const QString code = textParam(c, 0, "o operador");
        const QString password = textParam(c, 1, "a senha");
        zrpc::Result r;
        // Set before login() runs, so a refused attempt carries the typed code too.
        r.who = code.left(12);
        try {
            const SignOn s = login(db, kind, code, password, config, origin.address, refusals);
            QByteArray data = "{\"token\":";
            zds::json::appendQuoted(data, s.token);
            data += ",\"operator\":";
            zds::json::appendQuoted(data, s.op.code);
            data += ",\"operatorName\":";
            zds::json::appendQuoted(data, s.op.name);
            data += ",\"branch\":";
            zds::json::appendQuoted(data, s.op.branch);
            data += ",\"bound\":";
            data += s.op.bound ? "true" : "false";
            data += ",\"expiresIn\":";
            data += QByteArray::number(config.tokenTtlSeconds);
            data += '}';
            r.answer = answerOk(data);
            r.rows = 1;
            // Only refusals become an ordinary answer here. A DbError is not a ServiceError and
            // passes on to the caller of the handler, leaving origin.signOn as it was.
            origin.signOn = CallOrigin::SignOnResult::Ok;
        } catch (const ServiceError& e) {
            r.answer = answerError(e.text());
            r.rows = 0;
            r.refused = true;
            // Throttled sign-ons arrive through the same handler, so the cast on the caught object
            // is what tells them from a wrong code or password.
            origin.signOn = dynamic_cast<const ThrottledSignOn*>(&e) ? CallOrigin::SignOnResult::Throttled
                                                                     : CallOrigin::SignOnResult::Failed;
        }
        return r;
    });
    d.add(kSessionObject, QStringLiteral("Logout"), [&db, textParam](const zrpc::Call& c) {
        if (c.params.size() != 1)
            throw zrpc::Fault(zrpc::faultcode::InvalidParams, QStringLiteral("Logout espera 1 parâmetro (token)."));
        // Answers ok whether or not the token belonged to a session.
        logout(db, textParam(c, 0, "o token"));
        zrpc::Result r;
        r.answer = answerOk("null");
        return r;
    });
}

} // namespace zel::server
