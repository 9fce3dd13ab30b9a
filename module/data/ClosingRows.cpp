/*
 * Changes the mark and release fields of a closings table, wrapping each row's change in its own
 * edit() and post(). Apart from markAll(), which walks the whole table, the functions act on the
 * current row and leave the cursor where it is. Field values are compared with the codes
 * constants, and a value outside the expected pair is not overwritten.
 */
#include "data/ClosingRows.h"

#include "dataset/Table.h"
#include "layouts/CodeValues.h"

namespace zel::data {

namespace {
const QString kSTMARCADO = QStringLiteral("STMARCADO");
const QString kIDSTATUS = QStringLiteral("IDSTATUS");
const QString kIDLIBERAPROV = QStringLiteral("IDLIBERAPROV");
const QString kCDOPERLIBERCUPOM = QStringLiteral("CDOPERLIBERCUPOM");
} // namespace

bool toggleMark(zds::Table& t)
{
    const QString mark = t.asString(kSTMARCADO);
    if (mark != codes::Nao && mark != codes::Sim)
        return false;
    t.edit();
    t.setValue(kSTMARCADO, mark == codes::Nao ? codes::Sim : codes::Nao);
    t.post();
    return true;
}

bool toggleRelease(zds::Table& t, const QString& operador)
{
    if (t.asString(kIDSTATUS) != codes::StatusPendente)
        return false;
    const QString release = t.asString(kIDLIBERAPROV);
    if (release == codes::Nao) {
        t.edit();
        t.setValue(kIDLIBERAPROV, codes::Sim);
        t.setValue(kCDOPERLIBERCUPOM, operador);
        t.post();
    } else if (release == codes::Sim) {
        t.edit();
        t.setValue(kIDLIBERAPROV, codes::Nao);
        // The operator is blanked together with the flag, so no stamp remains on a closing whose
        // release was taken back.
        t.setValue(kCDOPERLIBERCUPOM, QString());
        t.post();
    }
    return true;
}

void markAll(zds::Table& t, int markField, bool mark)
{
    const QString value = mark ? codes::Sim : codes::Nao;
    t.first();
    while (!t.eof()) {
        t.edit();
        t.setValue(markField, value);
        t.post();
        t.next();
    }
    t.first();
}

void storeMissingMark(zds::Table& t)
{
    // Only an empty mark is filled, so a second call changes nothing.
    if (!t.asString(kSTMARCADO).isEmpty())
        return;
    t.edit();
    t.setValue(kSTMARCADO, codes::Nao);
    t.post();
}

} // namespace zel::data
