#pragma once
// Unit Cli_zel97102: the check report of the current closing, TfrmRelContRedZ (screen code
// "ZEL97102", report code "ZEL971"), opened modally by CriaRelContRedZ. The user picks the
// layout; its queries read the closing under the cursor of the approval screen through the
// parameters "P_CDFILIAL", "P_CDCAIXA", "P_DATAINI" and "P_IDORIGEMREDZ".

#include "frame/Export.h"

#include "kit/TfrmDadosGerRel.h"

namespace Cli_zel97102 {

class ZEL971_EXPORT TfrmRelContRedZ : public kit::TfrmDadosGerRel {
    Q_OBJECT
public:
    explicit TfrmRelContRedZ(QWidget* owner = nullptr);
    ~TfrmRelContRedZ() override;

protected:
    void rpddPadraoBeforeGetQueryParams(kit::QueryParams& params) override;
    void FormClose() override;
};

ZEL971_EXPORT extern TfrmRelContRedZ* frmRelContRedZ;
ZEL971_EXPORT extern bool boStCriado;

ZEL971_EXPORT void CriaRelContRedZ();

} // namespace Cli_zel97102
