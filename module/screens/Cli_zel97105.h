#pragma once
// Unit Cli_zel97105: the print of the pre-validation findings, TfrmRelPreValid (screen code
// "ZEL97105", report code "ZEL971", always the third layout), opened modally by
// CriaRelPreValid from the viewer. When the report asks for its parameters it copies all the
// viewer's findings into its cdsPreValidacao, which the layout prints through
// dtsPreValidacao.

#include "frame/Export.h"

#include "kit/TfrmDadosGerRel.h"

namespace zds {
class Table;
}
namespace kit {
class TDataSource;
}

namespace Cli_zel97105 {

class ZEL971_EXPORT TfrmRelPreValid : public kit::TfrmDadosGerRel {
    Q_OBJECT
public:
    explicit TfrmRelPreValid(QWidget* owner = nullptr);
    ~TfrmRelPreValid() override;

    zds::Table* cdsPreValidacao() const { return cdsPreValidacao_; }
    kit::TDataSource* dtsPreValidacao() const { return dtsPreValidacao_; }

protected:
    void FormActivate() override;
    void rpddPadraoBeforeGetQueryParams(kit::QueryParams& params) override;
    void FormClose() override;

private:
    zds::Table* cdsPreValidacao_;
    kit::TDataSource* dtsPreValidacao_;
};

ZEL971_EXPORT extern TfrmRelPreValid* frmRelPreValid;
ZEL971_EXPORT extern bool boIdCriado;

ZEL971_EXPORT void CriaRelPreValid();

} // namespace Cli_zel97105
