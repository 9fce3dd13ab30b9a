#pragma once
// Field layouts of every table of the module, declared once. Each function returns the
// fields of one table in their order, with widths, display labels, formats, masks,
// visibility and display widths; give them to zds::Table::setFieldDefs before opening.

#include "dataset/Table.h"

#include <vector>

namespace zel::data::layouts {

using Fields = std::vector<zds::FieldDef>;

Fields cdsReducaoZ();          // closings, with the calculated VRGTREDZINI (see calcVRGTREDZINI)
Fields cdsReducaoZAux();       // working copy: same fields, types and widths
Fields cdsImposto();           // tax lines of the current closing
Fields cdsFormaPag();          // payment forms of the current closing
Fields cdsPedidoVenda();       // sales of the current closing
Fields cdsTipoRece();          // cash movements by receipt type
Fields cdsGetREDZ();           // criteria record (at most one row)
Fields cdsItensPreValid();     // closings with pre-validation findings (approval screen: no labels)
Fields cdsItensPreValidacao(); // the same, as the pre-validation viewer labels it
Fields cdsPreValid();          // findings (approval screen and print screen: no labels)
Fields cdsPreValidacao();      // findings as the viewer shows them (labels, closing key hidden)
Fields cdsRetorno();           // operation result as the approval screen declares it
Fields cdsRetornoResultado();  // operation result as the result screen declares it
                               // (TIPORECEB first, NMFILIAL width 45)
Fields cdsPesqCaixa();         // register pick rows of the filter dialog
Fields cdsDiasCaixa();   // the month map's answer: per register and day, the closings'
                         // count by state and their totals (DTDIA null: none that month)
Fields cdsMapaMes();   // the month map as text: a row per register, a column per day
Fields cdsContagemMapa();   // the month map's counts per branch and state

// Calculated field of cdsReducaoZ, for the table's calcFields hook: VRGTREDZ minus
// VRVENBRUREDZ, null when either is null.
void calcVRGTREDZINI(zds::Table& table);

} // namespace zel::data::layouts
