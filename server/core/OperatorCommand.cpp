/*
 * Runs one operator change from the command line and turns its outcome into a line on stderr and
 * an exit status. The password is read and checked first, then the database is opened and migrated
 * if it is behind, and then the change is applied. Errors thrown along the way are caught and
 * reported as text, so the connection is closed by name on both paths.
 */
#include "core/OperatorCommand.h"

#include "core/PasswordInput.h"
#include "db/Schema.h"
#include "service/Operators.h"

#include <cstdio>

#include <pwd.h>
#include <unistd.h>

namespace zel::server {

namespace {

void say(const QString& text)
{
    const QByteArray b = QStringLiteral("appserver: %1\n").arg(text).toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
}

QString apply(QSqlDatabase& db, DbKind kind, OperatorAdmin c, const QString& password)
{
    using A = OperatorAdmin::Action;
    const QString by = whoRuns();
    // A null form means the code has no stored form; it then goes on as typed.
    if (const QString form = operatorCodeForm(c.code); !form.isNull())
        c.code = form;   // the texts name the code as stored
    switch (c.action) {
    case A::Add:
        addOperator(db, kind, {c.code, c.name, c.branch, c.bound}, password, by);
        return QStringLiteral("operador %1 incluído.").arg(c.code);
    case A::SetPassword:
        setOperatorPassword(db, kind, c.code, password, by);
        return QStringLiteral("senha do operador %1 definida; as sessões abertas dele foram encerradas.").arg(c.code);
    case A::Disable:
        // False from setOperatorActive means the operator was already in that state, which gets
        // its own text and still exits with 0.
        return setOperatorActive(db, kind, c.code, false, by)
                   ? QStringLiteral("operador %1 desativado; as sessões abertas dele foram encerradas.").arg(c.code)
                   : QStringLiteral("o operador %1 já estava desativado.").arg(c.code);
    case A::Enable:
        return setOperatorActive(db, kind, c.code, true, by) ? QStringLiteral("operador %1 ativado.").arg(c.code)
                                                             : QStringLiteral("o operador %1 já estava ativo.").arg(c.code);
    case A::None:
        break;
    }
    return QString();
}

} // namespace

QString whoRuns()
{
    // The effective user is the one whose rights the process has. It may have no passwd entry, as
    // in a container, and then the number stands in for the name.
    const passwd* pw = ::getpwuid(::geteuid());
    QString who = pw ? QString::fromLocal8Bit(pw->pw_name) : QStringLiteral("uid %1").arg(::geteuid());
    // SUDO_USER is what the environment says, which anyone can set: written as a claim.
    const QString sudo = qEnvironmentVariable("SUDO_USER").left(32);
    // Added only when it tells something new: plain use, or a SUDO_USER equal to the user, leaves
    // the name alone.
    if (!sudo.isEmpty() && sudo != who)
        who += QStringLiteral(" (SUDO_USER diz %1, não verificado)").arg(sudo);
    // The cut at 100 characters covers the prefix and the claim too.
    return QStringLiteral("appserver: %1").arg(who).left(100);
}

int runOperatorCommand(const DbTarget& target, const OperatorAdmin& command)
{
    QString password;
    // A null file name means the action takes no password, as with disabling or enabling; the
    // password then stays empty and unused.
    if (!command.passwordFile.isNull()) {
        QString error;
        if (!readPassword(command.passwordFile, &password, &error)) {
            say(error);
            return 1;
        }
        // Refused before the database is touched.
        if (const QString problem = passwordProblem(password); !problem.isEmpty()) {
            say(problem);
            return 1;
        }
    }
    const QString name = QStringLiteral("operators");
    int rc = 0;
    try {
        // The handle lives inside the try block, so it is gone before closeDatabase runs below,
        // after a success as well as after an exception.
        QSqlDatabase db = openDatabase(target, name);
        // Compared with the last migration, so a schema that is up to date is left alone.
        if (schemaVersion(db) < migrations().back().version)
            migrate(db, target.kind);
        say(apply(db, target.kind, command, password));
        db.close();
    } catch (const ServiceError& e) {
        say(e.text());
        rc = 1;
    } catch (const std::exception& e) {
        say(QStringLiteral("falha no banco de dados: %1").arg(QString::fromUtf8(e.what())));
        rc = 1;
    }
    closeDatabase(name);
    return rc;
}

} // namespace zel::server
