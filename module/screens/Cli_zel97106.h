#pragma once
// Unit Cli_zel97106: the chain's month at a glance, TfrmMapaMes ("Mapa do Mês", ZEL97106),
// opened by CriaMapaMes from the approval screen's menu and toolbar. For a month and the
// branches the operator may see: the registers by days, each cell coloured by the state of
// that day's closings (zel::data::MonthMap), a legend, the counts per branch, the map as a
// table (print, CSV). A double-click or Enter on the chosen cells loads their closings into
// the approval screen through the filter confirmation's criteria.

#include "data/MonthMap.h"
#include "frame/Export.h"
#include "kit/TfrmPadraoGrid.h"

#include <QDate>

#include <memory>

class QDateEdit;
class QSplitter;
class QToolButton;

namespace zds {
class Table;
}
namespace kit {
class TNetConnection;
class TDataSource;
class TDBGrid;
}   // namespace kit
namespace zel::data {
class ReducaoZService;
}

namespace Cli_zel97106 {

class TMapaMesView;

class ZEL971_EXPORT TfrmMapaMes : public kit::TfrmPadraoGrid {
    Q_OBJECT
public:
    explicit TfrmMapaMes(QWidget* owner = nullptr);
    ~TfrmMapaMes() override;

    kit::TNetConnection* netMapaMes() const { return netMapaMes_; }
    QDateEdit* edtMes() const { return edtMes_; }
    TMapaMesView* grdMapaMes() const { return grdMapaMes_; }
    kit::TDBGrid* dbgContagem() const { return dbgContagem_; }
    zds::Table* cdsDiasCaixa() const { return cdsDiasCaixa_; }
    zds::Table* cdsMapaMes() const { return cdsMapaMes_; }
    zds::Table* cdsContagemMapa() const { return cdsContagemMapa_; }
    const zel::data::MonthMap& map() const { return map_; }

    // The month shown (its first day).
    QDate mes() const;
    void setMes(const QDate& anyDay);   // reloads when the month changes

    // Reads the month again from the server.
    void Atualizar();
    // Loads the closings of the chosen cells into the approval screen.
    void CarregarSelecao();

protected:
    void FormCreate() override;
    void FormActivate() override;
    void sbtVerificarClick() override;
    void sbtImprimirClick() override;
    std::vector<std::pair<QString, QImage>> helpPictures() const override;

private:
    void buildPageMapa();
    void buildToolbar();
    void showMap();

    kit::TNetConnection* netMapaMes_;
    std::unique_ptr<zel::data::ReducaoZService> service_;
    zds::Table* cdsDiasCaixa_;
    zds::Table* cdsMapaMes_;
    zds::Table* cdsContagemMapa_;
    kit::TDataSource* dtsContagemMapa_;
    QWidget* tshMapa_ = nullptr;
    QDateEdit* edtMes_ = nullptr;
    QSplitter* splMapa_ = nullptr;
    TMapaMesView* grdMapaMes_ = nullptr;
    kit::TDBGrid* dbgContagem_ = nullptr;
    QToolButton* sbtCarregar_ = nullptr;
    QToolButton* sbtExportar_ = nullptr;
    zel::data::MonthMap map_;
    QString stFilialUso_;
    bool loaded_ = false;
};

ZEL971_EXPORT extern TfrmMapaMes* frmMapaMes;
ZEL971_EXPORT extern bool boStCriado;

ZEL971_EXPORT void CriaMapaMes();

}   // namespace Cli_zel97106
