#pragma once
// The reading methods of ZEL97100.rdmAprvReducZ: GetReducZ (the closings of the criteria),
// GetVenda, GetRecebe, GetImposto, GetFormPag (the rows of one closing), PesqCaixa (the
// registers of the branches of a criterion) and GetMapaMes (the month map of the chain).

#include "service/ServiceContext.h"

namespace zel::server {

void registerReadingMethods(MethodTable& table);

QByteArray GetReducZ(ServiceContext& ctx, const Params& p);   // ten criteria, all written back
QByteArray GetVenda(ServiceContext& ctx, const Params& p);    // branch, register, day, status, origin
QByteArray GetRecebe(ServiceContext& ctx, const Params& p);   // the same five
QByteArray GetImposto(ServiceContext& ctx, const Params& p);  // branch, register, day, ECF, status, origin
QByteArray GetFormPag(ServiceContext& ctx, const Params& p);  // the same six
QByteArray PesqCaixa(ServiceContext& ctx, const Params& p);   // branch criterion, written back
QByteArray GetMapaMes(ServiceContext& ctx, const Params& p);   // a day of the month, branch criterion (written back)

} // namespace zel::server
