#pragma once
// Unit Cli_zel97103: the operation result report TfrmResultOper (screen code "ZEL97103",
// report code "ZEL971"), opened modally by CriaResultOper with the result packet of an
// approval or cancellation.

#include "frame/Export.h"

#include "kit/TfrmDadosGerRel.h"

#include <QByteArray>

namespace zds {
class Table;
}
namespace kit {
class TDataSource;
}

namespace Cli_zel97103 {

class ZEL971_EXPORT TfrmResultOper : public kit::TfrmDadosGerRel {
    Q_OBJECT
public:
    explicit TfrmResultOper(QWidget* owner = nullptr);
    ~TfrmResultOper() override;

    zds::Table* cdsRetorno() const { return cdsRetorno_; }
    kit::TDataSource* dtsRetorno() const { return dtsRetorno_; }   // the layouts print from it

protected:
    void FormActivate() override;
    void rpddPadraoBeforeGetQueryParams(kit::QueryParams& params) override;
    void FormClose() override;

private:
    zds::Table* cdsRetorno_;
    kit::TDataSource* dtsRetorno_;
};

ZEL971_EXPORT extern TfrmResultOper* frmResultOper;
ZEL971_EXPORT extern bool boStCriado;
// The result packet the screen shows (a data packet in the operation result layout).
ZEL971_EXPORT extern QByteArray Dados;

// Copies the packet into Dados, replacing the one it held, and shows the screen modally.
ZEL971_EXPORT void CriaResultOper(const QByteArray& dados);

} // namespace Cli_zel97103
