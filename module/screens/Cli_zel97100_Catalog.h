#pragma once
// The approval screen's message catalog rows ("key|text"), in catalog order.
#include <QStringList>

namespace Cli_zel97100 {

QStringList catalogRows();

// Shown inside the empty closings grid once criteria were confirmed (a line of the grid, no
// box: the catalog keeps its rows as they are).
inline const char kSemFechamentos[] = "Nenhum fechamento encontrado para os critérios informados.";

} // namespace Cli_zel97100
