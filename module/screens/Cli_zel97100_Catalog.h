#pragma once
// The approval screen's message catalog rows ("key|text"), in catalog order.
#include <QStringList>

namespace Cli_zel97100 {

QStringList catalogRows();

} // namespace Cli_zel97100
