#pragma once
// The approval screen's decisions that depend only on values: which commands and tabs are
// enabled, which picture a grid cell shows, which catalog key a code displays as. Kept apart
// from the widgets so they can be read and tested as plain tables.
#include <QPoint>
#include <QString>
#include <QStringView>

namespace Cli_zel97100 {

// What HabilitaBotao looks at.
struct ScreenState {
    bool closingsTab = false;   // outer tab tshPadrao selected
    bool folhaDados = false;    // inner tab tshFolhaDados selected
    bool form = false;          // inner tab tshForm selected
    bool notEmpty = false;      // cdsReducaoZ has a row
    QString status;             // IDSTATUS of the current closing
    QString origin;             // IDORIGEMREDZ of the current closing
};

// What HabilitaBotao sets. The menu entries of approve, cancel, filter and re-accounting
// mirror their buttons; insert/change/delete and re-accounting are never enabled.
struct Enabling {
    bool insertChangeDelete = false;
    bool tshVenda = false;
    bool tshRecebe = false;
    bool tshForm = false;
    bool tshImposto = false;
    bool tshPagamento = false;
    bool sbtAprovar = false;
    bool sbtCancRedZ = false;
    bool sbtFiltro = false;
    bool sbtConfRedZ = false;
    bool sbtPreAprovar = false;
    bool sbtContabilizar = false;
    bool operator==(const Enabling&) const = default;
};

Enabling enablingFor(const ScreenState& s);

// NFC-e and CF-e SAT closings have no fiscal-printer form and show the access key of sales.
bool isElectronicReceipt(QStringView origin);

// The six pictures of the grid.
enum class Picture { None, Check, UnCheck, Gray, GrayCheck, Convertido, NaoConvertido };

struct CellPicture {
    Picture picture = Picture::None;
    bool fillFirst = false;     // the cell is cleared to its background before the picture
    QPoint offset;              // top-left corner of the picture from the cell's top-left
};

// Picture of a dbgReducZ cell by its column's field, from the painted row's values.
CellPicture cellPictureFor(QStringView field, QStringView status, QStringView mark,
                           QStringView release);

// What a picture cell says in words, for "Copiar" and the CSV: "Sim"/"Não" for the mark and
// release boxes, the status by name; a null text for a column without a picture.
QString pictureText(QStringView field, QStringView status, QStringView mark, QStringView release);

// Catalog keys of the coded fields; an empty key means the code has no text.
QString origemKey(QStringView code);        // IDORIGEMREDZ
QString simNaoKey(QStringView code);        // IDAPROVEXTEMP
QString situVendaKey(QStringView code);     // IDSITUVENDA
QString tipoVendaKey(QStringView code);     // IDTIPOVENDA

} // namespace Cli_zel97100
