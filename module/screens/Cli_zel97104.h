#pragma once
// Unit Cli_zel97104: the pre-validation viewer TfrmPreValidacao (screen code "ZEL97104"),
// opened modally by CriaPreValidacao from the approve and pre-validate commands.
//
// It copies the approval screen's cdsItensPreValid (closings with findings, upper grid
// dbgPadrao) and cdsPreValid (findings, lower grid dbgErrosAvisos under the band panErros)
// when it is created; the lower grid shows the findings of the closing selected above. The
// print button opens the print of all findings (CriaRelPreValid).

#include "frame/Export.h"

#include "kit/TfrmPadraoGrid.h"

#include <QDateTime>

class QLabel;

namespace zds {
class Table;
}
namespace kit {
class TDBGrid;
class TDataSource;
}

namespace Cli_zel97104 {

class ZEL971_EXPORT TfrmPreValidacao : public kit::TfrmPadraoGrid {
    Q_OBJECT
public:
    explicit TfrmPreValidacao(QWidget* owner = nullptr);
    ~TfrmPreValidacao() override;

    zds::Table* cdsItensPreValidacao() const { return cdsItensPreValidacao_; }
    zds::Table* cdsPreValidacao() const { return cdsPreValidacao_; }
    kit::TDataSource* dtsPreValidacao() const { return dtsPreValidacao_; }
    kit::TDBGrid* dbgErrosAvisos() const { return dbgErrosAvisos_; }
    QLabel* panErros() const { return panErros_; }

    // Handlers.
    bool cdsPreValidacaoFilterRecord(const zds::Table& t) const;
    void cdsItensPreValidacaoAfterScroll(zds::Table& t);
    void cdsPreValidacaoIDTPVALIDGetText(const zds::Table& t, int field, QString& text, bool display) const;

protected:
    void FormCreate() override;
    void FormClose() override;
    void sbtImprimirClick() override;

private:
    void buildToolbar();
    void buildGrids();
    // Switches the record filter off and on for the current closing.
    void filterForCurrentClosing();

    zds::Table* cdsItensPreValidacao_;
    zds::Table* cdsPreValidacao_;
    kit::TDataSource* dtsPreValidacao_;
    QLabel* panErros_ = nullptr;
    kit::TDBGrid* dbgErrosAvisos_ = nullptr;

    // Key of the current closing, read once per filter pass.
    struct ClosingKey {
        bool valid = false;
        QString filial;
        QString caixa;
        QDateTime data;
    } current_;
};

// The one live viewer (null when none) and its created flag.
ZEL971_EXPORT extern TfrmPreValidacao* frmPreValidacao;
ZEL971_EXPORT extern bool boIdCriado;

ZEL971_EXPORT void CriaPreValidacao();

} // namespace Cli_zel97104
