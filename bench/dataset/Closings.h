#pragma once
// Realistic closings for the benchmarks: a chain of shops where branch, register, status,
// origin, operator and serial codes repeat, counters grow per register and amounts vary.

#include "dataset/Table.h"

#include <QByteArray>

namespace bench {

// Packet of n closings in the cdsReducaoZ layout; the same seed gives the same bytes.
QByteArray closingsPacket(int n, unsigned seed = 971);

// The packet's rows repeated `times` times (same layout), for tables larger than the
// generator makes comfortably.
QByteArray repeatedRows(const QByteArray& packet, int times);

} // namespace bench
