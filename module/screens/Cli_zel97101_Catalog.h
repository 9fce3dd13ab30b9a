#pragma once
// The filter dialog's message catalog msgPadrao: its rows, "key|text", in catalog order.

#include <QStringList>

namespace Cli_zel97101 {

QStringList catalogRows();

} // namespace Cli_zel97101
