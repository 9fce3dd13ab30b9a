#pragma once
// The print of the month map, TfrmRelMapaMes (screen code "ZEL97106", report code
// "ZEL97106", its one layout): opened modally by CriaRelMapaMes with a copy of the map's
// table (cdsMapaMes through dtsMapaMes) and the month's heading (dtsCabMapa).

#include "frame/Export.h"

#include "kit/TfrmDadosGerRel.h"

#include <QDate>

namespace zds {
class Table;
}
namespace kit {
class TDataSource;
}

namespace Cli_zel97106 {

class ZEL971_EXPORT TfrmRelMapaMes : public kit::TfrmDadosGerRel {
    Q_OBJECT
public:
    explicit TfrmRelMapaMes(QWidget* owner = nullptr);
    ~TfrmRelMapaMes() override;

    zds::Table* cdsMapaMes() const { return cdsMapaMes_; }
    zds::Table* cdsCabMapa() const { return cdsCabMapa_; }
    void setMap(const zds::Table& map, const QDate& month);

protected:
    void FormActivate() override;

private:
    zds::Table* cdsMapaMes_;
    zds::Table* cdsCabMapa_;
    kit::TDataSource* dtsMapaMes_;
    kit::TDataSource* dtsCabMapa_;
};

ZEL971_EXPORT extern TfrmRelMapaMes* frmRelMapaMes;
ZEL971_EXPORT extern bool boRelCriado;

ZEL971_EXPORT void CriaRelMapaMes(const zds::Table& map, const QDate& month);

}   // namespace Cli_zel97106
