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
// Before every run of a layout, and before it runs any query, the engine calls
// fillQueryParams once with the layout's parameters (names known, values empty; an empty list
// for a layout without parameters): rpddPadraoBeforeGetQueryParams sets the values of those
// that exist (ExistParam), and a screen may load the data it prints there.
//
// The layouts of a code come from the layout provider (setLayoutProvider; the reports library
// installs the real one). Without one, the base lists the files of
// <application dir>/reports/<code>/ and <application dir>/../reports/<code>/ in name order.
// A code without a layout folder (LayoutFolderMissing from the provider) shows the catalog's
// "Arq_Rel_Err" text with the code and the folder; the list stays empty.
//
// A layout that prints a data source of the screen names it (ReportLayout::dataSource, the
// component name: dtsRetorno, dtsPreValidacao). The base refuses to run it, with a message
// naming the layout, on a screen that has no open data source of that name (a result layout
// chosen on the check report screen); ReportDataSource gives the engine the same answer.

#include "kit/FormPadrao.h"

#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <stdexcept>
#include <vector>

class QComboBox;
class QToolButton;

namespace kit {

// A layout's parameters. Names compare without regard to case; a value is kept under the
// name as the layout declares it. Date-time values are wall-clock QDateTimes (dataset/Table.h).
class ZKIT_EXPORT QueryParams {
public:
    explicit QueryParams(const QStringList& names = {}) : names_(names) {}
    bool ExistParam(const QString& name) const { return names_.contains(name, Qt::CaseInsensitive); }
    void setValue(const QString& name, const QVariant& v) { values_.insert(declared(name), v); }
    QVariant value(const QString& name) const { return values_.value(declared(name)); }
    const QStringList& names() const { return names_; }
    const QVariantMap& values() const { return values_; }
private:
    QString declared(const QString& name) const
    {
        for (const QString& n : names_)
            if (n.compare(name, Qt::CaseInsensitive) == 0)
                return n;
        return name;
    }
    QStringList names_;
    QVariantMap values_;
};

struct ReportLayout {
    QString name;        // shown in the list
    QString path;        // the layout definition
    QString dataSource = {};  // component name of the screen's data source it prints; empty: own queries
};

// Raised by a layout provider when the report code has no layout folder.
class ZKIT_EXPORT LayoutFolderMissing : public std::runtime_error {
public:
    LayoutFolderMissing(const QString& code, const QString& folder);
    const QString& code() const { return code_; }
    const QString& folder() const { return folder_; }
private:
    QString code_;
    QString folder_;
};

class TDataSource;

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

    // Reloads the layout list of the report code (the base FormActivate does it), keeping
    // the chosen layout; at first the first one this screen can print. Layouts of another
    // screen's data are listed greyed, in their positions.
    void loadLayouts();
    // True when this screen has the data source the layout prints (or it needs none).
    bool printsHere(const ReportLayout& layout) const;

    // The engine calls this once before every run (see above).
    void fillQueryParams(QueryParams& params) { rpddPadraoBeforeGetQueryParams(params); }

    // The screen's data source of that component name, for a layout that prints it. Raises a
    // Portuguese error naming the layout and the source when the screen has none or its table
    // is not open.
    TDataSource& ReportDataSource(const ReportLayout& layout, const QString& name) const;

    // The base's catalog rows ("Arq_Rel_Err", "NovoCaption", "NovoPrompt", "VD_TRAD"), which
    // msgPadrao starts with; a screen with rows of its own appends them after these.
    static QStringList catalogRows();

    static void setLayoutProvider(LayoutProvider provider);
    static void setReportRunner(ReportRunner runner);

protected:
    void FormActivate() override;           // base: loadLayouts()
    virtual void rpddPadraoBeforeGetQueryParams(QueryParams& params) { (void)params; }
    virtual void sbtImprimirClick();        // base: check the layout's data source, run it

private:
    QLabel* lblCodRel_;
    QComboBox* cbxRelatorios_;
    QToolButton* sbtImprimir_;
    QToolButton* sbtFechar_;
    QWidget* panDados_;
    std::vector<ReportLayout> layouts_;
};

} // namespace kit
