#pragma once
// Unit Cli_zel97104: the pre-validation viewer TfrmPreValidacao (screen code "ZEL97104"),
// opened modally by CriaPreValidacao from the approve and pre-validate commands.

#include "frame/Export.h"

#include "kit/TfrmPadraoGrid.h"

namespace Cli_zel97104 {

class ZEL971_EXPORT TfrmPreValidacao : public kit::TfrmPadraoGrid {
    Q_OBJECT
public:
    explicit TfrmPreValidacao(QWidget* owner = nullptr);
    ~TfrmPreValidacao() override;

protected:
    void FormClose() override;
};

// The one live viewer (null when none) and its created flag.
ZEL971_EXPORT extern TfrmPreValidacao* frmPreValidacao;
ZEL971_EXPORT extern bool boIdCriado;

ZEL971_EXPORT void CriaPreValidacao();

} // namespace Cli_zel97104
