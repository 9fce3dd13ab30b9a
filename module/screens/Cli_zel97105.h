#pragma once
// Unit Cli_zel97105: the print of the pre-validation findings, TfrmRelPreValid (screen code
// "ZEL97105", report code "ZEL971"), opened modally by CriaRelPreValid from the viewer.

#include "frame/Export.h"

#include "kit/TfrmDadosGerRel.h"

namespace Cli_zel97105 {

class ZEL971_EXPORT TfrmRelPreValid : public kit::TfrmDadosGerRel {
    Q_OBJECT
public:
    explicit TfrmRelPreValid(QWidget* owner = nullptr);
    ~TfrmRelPreValid() override;

protected:
    void FormClose() override;
};

ZEL971_EXPORT extern TfrmRelPreValid* frmRelPreValid;
ZEL971_EXPORT extern bool boIdCriado;

ZEL971_EXPORT void CriaRelPreValid();

} // namespace Cli_zel97105
