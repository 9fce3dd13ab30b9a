#pragma once
// The approval methods of ZEL97100.rdmAprvReducZ: PreValidAprov, AprovRedZ, CancRedZ and
// SetReducaoZ. What each checks, refuses and answers: approval-rules.md.

#include "service/ServiceContext.h"

#include <QByteArray>

namespace zel::server::approval {

// Adds the four methods to the service object's method table.
void registerMethods(MethodTable& table);

QByteArray PreValidAprov(ServiceContext& ctx, const Params& params);   // (packet)
QByteArray AprovRedZ(ServiceContext& ctx, const Params& params);       // (packet, operator)
QByteArray CancRedZ(ServiceContext& ctx, const Params& params);        // (packet, operator)
QByteArray SetReducaoZ(ServiceContext& ctx, const Params& params);     // (change packet)

} // namespace zel::server::approval
