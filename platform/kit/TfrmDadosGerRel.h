#pragma once
// Base report screen (modal).
//
//   lblCodRel        the report code (setCodRel("ZEL971"))
//   cbxRelatorios    the report code's layouts, filled by the base's FormActivate step; a
//                    position is 1-based (setPosicao(3) selects the third layout)
//   sbtImprimir      print the chosen layout (the report engine, installed by the reports
//                    library with setReportRunner); sbtFechar closes
//   msgPadrao, lblCodTela   (kit/FormPadrao.h)
//
// Before the engine runs the layout's queries it calls rpddPadraoBeforeGetQueryParams with
// the layout's parameters (names known, values empty); the screen sets the values of those
// that exist (ExistParam).
//
// The layouts of a code come from the layout provider (setLayoutProvider; the reports library
// installs the real one). Without one, the base lists the files of
// <application dir>/reports/<code>/ and <application dir>/../reports/<code>/ in name order.

#include "kit/FormPadrao.h"

#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <vector>

class QComboBox;
class QToolButton;

namespace kit {

class ZKIT_EXPORT QueryParams {
public:
    explicit QueryParams(const QStringList& names = {}) : names_(names) {}
    bool ExistParam(const QString& name) const { return names_.contains(name, Qt::CaseInsensitive); }
    void setValue(const QString& name, const QVariant& v) { values_.insert(name, v); }
    QVariant value(const QString& name) const { return values_.value(name); }
    const QStringList& names() const { return names_; }
    const QVariantMap& values() const { return values_; }
private:
    QStringList names_;
    QVariantMap values_;
};

struct ReportLayout {
    QString name;        // shown in the list
    QString path;        // the layout definition
};

class TfrmDadosGerRel;
using LayoutProvider = std::function<std::vector<ReportLayout>(const QString& reportCode)>;
// Runs (previews / prints) a layout for a screen; throws with a Portuguese text on failure.
using ReportRunner = std::function<void(TfrmDadosGerRel& screen, const ReportLayout& layout)>;

class ZKIT_EXPORT TfrmDadosGerRel : public TfrmPadrao {
    Q_OBJECT
public:
    explicit TfrmDadosGerRel(QWidget* owner = nullptr);
    ~TfrmDadosGerRel() override;

    QLabel* lblCodRel() const { return lblCodRel_; }
    void setCodRel(const QString& code);
    QString codRel() const;
    QComboBox* cbxRelatorios() const { return cbxRelatorios_; }
    QToolButton* sbtImprimir() const { return sbtImprimir_; }
    QToolButton* sbtFechar() const { return sbtFechar_; }
    QWidget* panDados() const { return panDados_; }      // room for the screen's own controls

    const std::vector<ReportLayout>& layouts() const { return layouts_; }
    void setPosicao(int position);          // 1-based; out of range selects nothing
    int Posicao() const;                    // 1-based; 0 when none
    const ReportLayout* selectedLayout() const;

    // Reloads the layout list of the report code (the base FormActivate does it).
    void loadLayouts();

    // The engine calls this before running the layout's queries.
    void fillQueryParams(QueryParams& params) { rpddPadraoBeforeGetQueryParams(params); }

    static void setLayoutProvider(LayoutProvider provider);
    static void setReportRunner(ReportRunner runner);

protected:
    void FormActivate() override;           // base: loadLayouts()
    virtual void rpddPadraoBeforeGetQueryParams(QueryParams& params) { (void)params; }
    virtual void sbtImprimirClick();        // base: run the selected layout

private:
    QLabel* lblCodRel_;
    QComboBox* cbxRelatorios_;
    QToolButton* sbtImprimir_;
    QToolButton* sbtFechar_;
    QWidget* panDados_;
    std::vector<ReportLayout> layouts_;
};

} // namespace kit
