#pragma once
// The host's session: who works, for which branch, against which application server.
// The host fills it at start-up and after sign-on; the module only reads it.

#include "kit/Export.h"

#include <QString>

namespace kit {

struct Session {
    QString filiProc;       // code of the user's branch
    bool moduFili = false;  // the module works bound to that branch
    QString operador;       // code of the signed-on operator
    QString operatorName;
    QString webUrl;         // application server host
    int webPort = 0;        // application server port
    bool webTls = false;    // https: the server's certificate is verified
    QString webCaFile;      // PEM authorities to trust instead of the system's (empty: the system's)
    QString token;          // session token from the sign-on; carried by every remote call
    // The company the reports name in their header (the host's settings): name, CNPJ (digits)
    // and an optional logo image file.
    QString companyName;
    QString companyCnpj;
    QString companyLogo;
};

ZKIT_EXPORT Session& session();

ZKIT_EXPORT QString FiliProc();
ZKIT_EXPORT bool ModuFili();
ZKIT_EXPORT QString Operador();
ZKIT_EXPORT QString WebURL();
ZKIT_EXPORT int WebPort();

} // namespace kit
