#pragma once
// Toolbar images of the approval screen's own buttons, drawn in code.
#include <QIcon>

namespace Cli_zel97100::icons {

QIcon filtro();          // funnel
QIcon aprovar();         // green tick on a receipt
QIcon cancelar();        // red cross on a receipt
QIcon contabilizar();    // ledger
QIcon conferencia();     // receipt under a magnifier
QIcon preValidacao();    // checklist with a warning sign
QIcon mapaMes();   // a calendar of coloured days

} // namespace Cli_zel97100::icons
