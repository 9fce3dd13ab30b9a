#pragma once
// Unit Cli_zel97100: the approval screen TfrmAprvReducZ ("Fechamento de Cupom", ZEL97100),
// the module's main screen, and the unit's exported variables.
//
// The screen lists the closings the filter selects (cdsReducaoZ in dbgReducZ), shows the
// current closing's form view, taxes, payment forms, sales and receipts, lets the user mark
// closings and release pending ones (stored at once through SetReducaoZ), and keeps the
// enabled state of its commands (HabilitaBotao). The other units reach its connection,
// tables and grid through frmAprvReducZ.

#include "frame/Export.h"
#include "kit/TfrmPadraoGrid.h"
#include "screens/Cli_zel97100_Rules.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QPixmap>
#include <QString>

#include <array>
#include <memory>

class QAction;
class QGroupBox;
class QLabel;
class QSplitter;
class QTabWidget;
class QToolButton;

namespace zds {
class Table;
}
namespace kit {
class TNetConnection;
class TDataSource;
class TDBGrid;
class TDBEdit;
class TDBMemo;
class TDBDateEditPlus;
struct TColumn;
struct TDrawCell;
}
namespace zel::data {
class ReducaoZService;
}

namespace Cli_zel97100 {

class TfrmAprvReducZ;

// ---- exported variables of the unit ----------------------------------------------------------
ZEL971_EXPORT extern bool boStCriado;               // an approval screen exists
ZEL971_EXPORT extern TfrmAprvReducZ* frmAprvReducZ; // that screen; null when none
ZEL971_EXPORT extern bool BoUsado;                  // first activation still to come
ZEL971_EXPORT extern bool boAltera;                 // a release change waits for upload
ZEL971_EXPORT extern QString stNrLista;             // list number of the last pre-validation
ZEL971_EXPORT extern QString StFilial;
ZEL971_EXPORT extern QString StCaixa;
ZEL971_EXPORT extern QString StECFde;
ZEL971_EXPORT extern QString StECFate;
ZEL971_EXPORT extern QString stT_ECF;
ZEL971_EXPORT extern QDateTime DtInicio;
ZEL971_EXPORT extern QDateTime DtFim;

// Opens the approval screen: created once, shown maximised in the host's child area.
ZEL971_EXPORT void CriaAprvReducZ();

// Releases the unit's texts (module unload).
ZEL971_EXPORT void finalizeUnit();

class ZEL971_EXPORT TfrmAprvReducZ : public kit::TfrmPadraoGrid {
    Q_OBJECT
public:
    explicit TfrmAprvReducZ(QWidget* owner = nullptr);
    ~TfrmAprvReducZ() override;

    // ---- components other units and tests reach ------------------------------------------------
    kit::TNetConnection* netAprvRedcZ() const { return netAprvRedcZ_; }
    zel::data::ReducaoZService& service() const { return *service_; }

    zds::Table* cdsReducaoZ() const { return cdsReducaoZ_; }
    zds::Table* cdsReducaoZAux() const { return cdsReducaoZAux_; }
    zds::Table* cdsImposto() const { return cdsImposto_; }
    zds::Table* cdsFormaPag() const { return cdsFormaPag_; }
    zds::Table* cdsPedidoVenda() const { return cdsPedidoVenda_; }
    zds::Table* cdsTipoRece() const { return cdsTipoRece_; }
    zds::Table* cdsGetREDZ() const { return cdsGetREDZ_; }
    zds::Table* cdsItensPreValid() const { return cdsItensPreValid_; }
    zds::Table* cdsPreValid() const { return cdsPreValid_; }
    zds::Table* cdsRetorno() const { return cdsRetorno_; }

    kit::TDataSource* dtsReducaoZ() const { return dtsReducaoZ_; }
    kit::TDataSource* dtsImposto() const { return dtsImposto_; }
    kit::TDataSource* dtsFormaPag() const { return dtsFormaPag_; }
    kit::TDataSource* dtsPedidoVenda() const { return dtsPedidoVenda_; }

    kit::TDBGrid* dbgReducZ() const { return dbgReducZ_; }
    kit::TDBGrid* dbgImposto() const { return dbgImposto_; }
    kit::TDBGrid* dbgFormPag() const { return dbgFormPag_; }
    kit::TDBGrid* dbgVenda() const { return dbgVenda_; }
    kit::TDBGrid* dbgTipoRece() const { return dbgTipoRece_; }

    QTabWidget* pgcReducZ() const { return pgcReducZ_; }
    QWidget* tshVenda() const { return tshVenda_; }
    QWidget* tshRecebe() const { return tshRecebe_; }
    QWidget* tshFolhaDados() const { return tshFolhaDados_; }
    QWidget* tshForm() const { return tshForm_; }
    QWidget* tshImposto() const { return tshImposto_; }
    QWidget* tshPagamento() const { return tshPagamento_; }

    // ---- routines ------------------------------------------------------------------------------
    // Reload of the selected outer tab's table (the verify command; end of approve/cancel).
    void Atualizar();
    // Enabled state of tabs, buttons and menu entries, recomputed as a whole.
    void HabilitaBotao();

    // The pictures as painted (olive made transparent), by kind.
    const QImage& paintedPicture(Picture p) const;
    // The grid's pictures for the help page, by their image components' names (imgCheck...).
    std::vector<std::pair<QString, QImage>> helpPictures() const override;
    // Its saved files name the screen and the period of the criteria confirmed last.
    kit::SaveName saveName() const override;

    // ---- handlers (run through the kit's guard by whoever calls them) --------------------------
    void pgcPadraoChange();
    void pgcReducZChange();
    void netAprvRedcZBeforeConnect(kit::TNetConnection& net);
    void cdsReducaoZAfterScroll(zds::Table& t);
    void cdsReducaoZAfterPost(zds::Table& t);
    void cdsReducaoZCalcFields(zds::Table& t);
    void dbgReducZDblClick();
    void dbgReducZKeyUp(int key, Qt::KeyboardModifiers shift);
    void dbgReducZTitleClick(const kit::TColumn& column);
    void dbgReducZDrawColumnCell(const kit::TDrawCell& cell);

    // Commands of the toolbar (Cli_zel97100_Commands.cpp).
    void sbtFiltroClick();
    void sbtAprovarClick();
    void sbtCancRedZClick();
    void sbtContabilizarClick();
    void sbtConfRedZClick();
    void sbtPreAprovarClick();
    void mnuPreValidarClick();

protected:
    void FormCreate() override;
    void FormActivate() override;
    void FormClose() override;
    void sbtVerificarClick() override;

private:
    enum class OuterTab { Closings, Sales, Receipts };

    // construction (Cli_zel97100_Build.cpp)
    void createTables();
    void createConnection();
    void buildToolbar();
    void buildPictures();
    void buildClosingsPage();
    void buildFormView();
    void buildDetailGrids();
    void buildSalesAndReceiptsPages();
    void buildMenu();

    // tab bindings and loads
    void bindClosingsTab();
    void bindSalesTab();
    void bindReceiptsTab();
    void loadOuterTab(OuterTab tab);
    OuterTab selectedOuterTab() const;
    void selectStartTabs();

    // commands (Cli_zel97100_Commands.cpp)
    QString msg(const char* key) const;          // text of the screen's catalog
    void Snapshot();                             // the whole list into cdsReducaoZAux
    void PreValidar(const QByteArray& packet);   // PreValidAprov into the findings, stNrLista
    void ShowOutcome(bool cancellation);         // "Oper_OK" or the result screen

    // grid
    void installDisplayTexts();
    void toggleCurrentRow();
    void markAll(bool mark);
    void followOrigin(zds::Table& t);
    // The widget part of a row change deferred while suspended; withLoads also reloads the
    // selected detail tab.
    void followCurrentClosing(bool withLoads);
    void prepareEmpty(zds::Table* t);

    // applying the enabling rule (every element, every time)
    ScreenState screenState() const;
    void applyEnabling(const Enabling& e);
    void applyTabsAndBaseButtons(const Enabling& e);   // the tabs and insert/change/delete
    void showEmptyResult();
    struct EnablingOnExit {
        TfrmAprvReducZ& screen;
        ~EnablingOnExit();
    };
    void showEmptyListState();
    void setTabEnabledKeepingSelection(QTabWidget* tabs, QWidget* page, bool on);
    void setAccessKeyVisible(bool on);

    // ---- owned components ------------------------------------------------------------------
    kit::TNetConnection* netAprvRedcZ_ = nullptr;
    std::unique_ptr<zel::data::ReducaoZService> service_;

    zds::Table* cdsReducaoZ_ = nullptr;
    zds::Table* cdsReducaoZAux_ = nullptr;
    zds::Table* cdsImposto_ = nullptr;
    zds::Table* cdsFormaPag_ = nullptr;
    zds::Table* cdsPedidoVenda_ = nullptr;
    zds::Table* cdsTipoRece_ = nullptr;
    zds::Table* cdsGetREDZ_ = nullptr;
    zds::Table* cdsItensPreValid_ = nullptr;
    zds::Table* cdsPreValid_ = nullptr;
    zds::Table* cdsRetorno_ = nullptr;

    kit::TDataSource* dtsReducaoZ_ = nullptr;
    kit::TDataSource* dtsImposto_ = nullptr;
    kit::TDataSource* dtsFormaPag_ = nullptr;
    kit::TDataSource* dtsPedidoVenda_ = nullptr;

    QToolButton* sbtFiltro_ = nullptr;
    QToolButton* sbtAprovar_ = nullptr;
    QToolButton* sbtCancRedZ_ = nullptr;
    QToolButton* sbtContabilizar_ = nullptr;
    QToolButton* sbtConfRedZ_ = nullptr;
    QToolButton* sbtPreAprovar_ = nullptr;
    QToolButton* sbtMapaMes_ = nullptr;

    QAction* mnuFiltro_ = nullptr;
    QAction* mnuAprovar_ = nullptr;
    QAction* mnuCancRedZ_ = nullptr;
    QAction* mnuContabilizar_ = nullptr;
    QAction* mnuConfRedZ_ = nullptr;
    QAction* mnuPreValidar_ = nullptr;
    QAction* mnuMapaMes_ = nullptr;

    QWidget* tshVenda_ = nullptr;
    QWidget* tshRecebe_ = nullptr;
    QTabWidget* pgcReducZ_ = nullptr;
    QWidget* tshFolhaDados_ = nullptr;
    QWidget* tshForm_ = nullptr;
    QWidget* tshImposto_ = nullptr;
    QWidget* tshPagamento_ = nullptr;
    QWidget* panReducZ_ = nullptr;          // the closings grid's panel

    kit::TDBGrid* dbgReducZ_ = nullptr;
    kit::TDBGrid* dbgImposto_ = nullptr;
    kit::TDBGrid* dbgFormPag_ = nullptr;
    kit::TDBGrid* dbgVenda_ = nullptr;
    kit::TDBGrid* dbgTipoRece_ = nullptr;
    kit::TDBMemo* memObs_ = nullptr;
    QSplitter* splVenda_ = nullptr;
    kit::TDBDateEditPlus* depReducaoZ_ = nullptr;

    // Pictures: as drawn (in the hidden image components) and as painted.
    std::array<QImage, 7> paintedPictures_;
    int iStatus_ = -1;      // field indexes of cdsReducaoZ read by the painter
    int iMarcado_ = -1;
    int iLiberado_ = -1;

    bool activating_ = false;
    bool followPending_ = false;
    // Selections made by the screen itself run no tab-change handling.
    int selectingTabs_ = 0;
};

} // namespace Cli_zel97100
