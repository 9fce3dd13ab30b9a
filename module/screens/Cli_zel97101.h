#pragma once
// Unit Cli_zel97101: the filter dialog TfrmFiltAprRedcZ ("Filtro de Fechamento de Cupom",
// ZEL97101), opened modally by CriaFiltAprRedcZ, and the unit's criteria variables.
//
// The dialog turns its controls into the ten criteria of GetReducZ, loads the matching
// closings into the approval screen's list, stores the criteria in the approval screen's
// record cdsGetREDZ and closes. The criteria variables outlive each dialog: a new dialog
// finds what the previous one left, and restores its controls from the stored record.

#include "frame/Export.h"
#include "kit/TfrmFiltroPadrao.h"

#include <QDateTime>
#include <QPointer>
#include <QString>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QToolButton;

namespace zds {
class Table;
}
namespace kit {
class TADOIBQuery;
class TDataSource;
class TDateEditPlus;
class TMessages;
class TNetConnection;
}

namespace Cli_zel97101 {

class TfrmFiltAprRedcZ;

// ---- exported variables of the unit ----------------------------------------------------------
ZEL971_EXPORT extern bool boStCriado;                   // a dialog exists
ZEL971_EXPORT extern TfrmFiltAprRedcZ* frmFiltAprRedcZ; // that dialog; null when none
ZEL971_EXPORT extern QString stFilial;       // branch list last chosen ("_" + code + "_" in branch mode)
ZEL971_EXPORT extern QString stFilialUso;    // branch criterion sent: "T" or a list
ZEL971_EXPORT extern QString stCaixa;        // register list last chosen (CHAVE values)
ZEL971_EXPORT extern QString stCaixaUso;     // register criterion sent: "T" or a list
ZEL971_EXPORT extern QString StECFini;       // lower ECF bound (adjusted) or empty
ZEL971_EXPORT extern QString stECFFin;       // upper ECF bound (adjusted) or empty
ZEL971_EXPORT extern QString stTodEcf;       // "T" without a range, empty with one
ZEL971_EXPORT extern QString stOper;         // operator criterion: "T" or a list
ZEL971_EXPORT extern QString stStatus;       // "T" or "_A_", "_P_", "_E_" tokens
ZEL971_EXPORT extern QString stIdOrigemRedZ; // "T" or origin tokens
ZEL971_EXPORT extern QDateTime DtInicial;
ZEL971_EXPORT extern QDateTime DtFinal;

// Opens the filter dialog modally; returns when it is closed.
ZEL971_EXPORT void CriaFiltAprRedcZ();

// Empties the unit's ten texts (module unload).
ZEL971_EXPORT void finalizeUnit();

class ZEL971_EXPORT TfrmFiltAprRedcZ : public kit::TfrmFiltroPadrao {
    Q_OBJECT
public:
    explicit TfrmFiltAprRedcZ(QWidget* owner = nullptr);
    ~TfrmFiltAprRedcZ() override;

    // The approval screen whose connection, list, criteria record, grid and catalogue the
    // dialog uses; by default the one in Cli_zel97100::frmAprvReducZ. Its parts are reached
    // by component name.
    void setApprovalScreen(QWidget* screen) { approvalScreen_ = screen; }
    QWidget* approvalScreen() const;

    // ---- handlers --------------------------------------------------------------------------
    void rtbTodFilClick();
    void rbtListFilClick();
    void rbtTodCaixClick();
    void rbtListCaixClick();
    void rbtTodRespClick();
    void rbtListRespClick();
    void btpListFilClick();
    void btpListCaixClick();
    void btpRespClick();
    void EdtEcfDeKeyPress(QChar& key);
    void EdtEcfAteKeyPress(QChar& key);
    void DepPeriodDeExit();
    void depPeriodAteExit();

    // ---- validators: each writes its criteria or ends the command (MensErro with stop) -------
    void Vd_Filial();
    void Vd_Caixa();
    void Vd_Resp();
    void Vd_ECF();
    void Vd_Datas();
    void Vd_Status();

    void sbtConfirmaClick() override;

protected:
    void FormCreate() override;
    void FormActivate() override;
    void FormClose() override;
    void FormKeyDown(int& key, Qt::KeyboardModifiers modifiers) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    struct ApprovalParts {
        QWidget* screen = nullptr;
        kit::TNetConnection* net = nullptr;
        kit::TMessages* catalog = nullptr;
        zds::Table* cdsReducaoZ = nullptr;
        zds::Table* cdsGetREDZ = nullptr;
        QWidget* dbgReducZ = nullptr;
    };
    // The approval screen's parts; a clear error when the screen or a part is missing.
    ApprovalParts approval() const;
    zds::Table* storedCriteria() const;   // cdsGetREDZ when it holds a row, else null

    // construction (Cli_zel97101_Build.cpp)
    void buildControls();
    void buildPickSources();
    void connectHandlers();
    void setTabOrder();

    void restoreFrom(const zds::Table& record);
    // Each group with "Lista" selected shows the list it holds (the one the confirmation
    // sends), so no earlier list is ever in force unseen.
    void showLists();
    QString registerCaption(const QString& key) const;
    void showFixedBranch();
    void writeCriteria(zds::Table& record) const;
    QString ecfBound(QLineEdit* edit, const char* which) const;
    QString msg(const QString& key) const;

    QPointer<QWidget> approvalScreen_;
    bool restorePending_ = true;   // the stored criteria still to restore in this showing

    QGroupBox* grbFilial = nullptr;
    QRadioButton* rtbTodFil = nullptr;
    QRadioButton* rbtListFil = nullptr;
    QToolButton* btpListFil = nullptr;
    QLabel* lblFilialUso = nullptr;   // branch mode: code and name of the fixed branch
    QLabel* lblListaFil = nullptr;   // the branch list held
    QLabel* lblListaCaix = nullptr;   // the register list held
    QLabel* lblListaResp = nullptr;   // the operator list held
    QGroupBox* grbCaixa = nullptr;
    QRadioButton* rbtTodCaix = nullptr;
    QRadioButton* rbtListCaix = nullptr;
    QToolButton* btpListCaix = nullptr;
    QGroupBox* grbResponsa = nullptr;
    QRadioButton* rbtTodResp = nullptr;
    QRadioButton* rbtListResp = nullptr;
    QToolButton* btpResp = nullptr;
    QGroupBox* grbECF = nullptr;
    QLineEdit* EdtEcfDe = nullptr;
    QLineEdit* EdtEcfAte = nullptr;
    QGroupBox* grbPeriodo = nullptr;
    kit::TDateEditPlus* DepPeriodDe = nullptr;
    kit::TDateEditPlus* depPeriodAte = nullptr;
    QGroupBox* grbStatus = nullptr;
    QCheckBox* chkAprovado = nullptr;
    QCheckBox* chkPendente = nullptr;
    QCheckBox* chkErro = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QCheckBox* chkKor = nullptr;
    QCheckBox* chkVsk = nullptr;
    QCheckBox* chkFis = nullptr;
    QCheckBox* chkNFCe = nullptr;
    QCheckBox* ckcCFeSAT = nullptr;

    kit::TADOIBQuery* qryFilial = nullptr;
    kit::TDataSource* dtsFilial = nullptr;
    kit::TADOIBQuery* adqPesqOper = nullptr;
    kit::TDataSource* dtsPesqOper = nullptr;
    zds::Table* cdsPesqCaixa = nullptr;
    kit::TDataSource* dtsPesqCaixa = nullptr;
};

} // namespace Cli_zel97101
