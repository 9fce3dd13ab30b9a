/*
 * Holds one Session, built on first use; session() returns it by reference, so writes show in
 * later reads.
 */
#include "kit/Session.h"

namespace kit {

Session& session()
{
    static Session s;
    return s;
}

QString FiliProc() { return session().filiProc; }
bool ModuFili() { return session().moduFili; }
QString Operador() { return session().operador; }
QString WebURL() { return session().webUrl; }
int WebPort() { return session().webPort; }

} // namespace kit
