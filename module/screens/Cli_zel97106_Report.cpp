/*
 * Prints the month map from its own copy of the data. CriaRelMapaMes opens the form modally and
 * has setMap fill two tables, the map's rows and a one-row heading with the month's name, which
 * the data sources offer to the layout. The caller's table is only read.
 */
#include "screens/Cli_zel97106_Report.h"

#include "dataset/Table.h"
#include "frame/Opening.h"
#include "kit/DataSource.h"
#include "layouts/Layouts.h"

#include <QComboBox>
#include <QLocale>

namespace Cli_zel97106 {

TfrmRelMapaMes* frmRelMapaMes = nullptr;
bool boRelCriado = false;

TfrmRelMapaMes::TfrmRelMapaMes(QWidget* owner)
    : kit::TfrmDadosGerRel(owner), cdsMapaMes_(new zds::Table(QStringLiteral("cdsMapaMes"), this)),
      cdsCabMapa_(new zds::Table(QStringLiteral("cdsCabMapa"), this)),
      dtsMapaMes_(new kit::TDataSource(QStringLiteral("dtsMapaMes"), this)),
      dtsCabMapa_(new kit::TDataSource(QStringLiteral("dtsCabMapa"), this))
{
    setObjectName(QStringLiteral("frmRelMapaMes"));
    setWindowTitle(QStringLiteral("Mapa do Mês"));
    setCodTela(QStringLiteral("ZEL97106"));
    setCodRel(QStringLiteral("ZEL97106"));
    cdsMapaMes_->setFieldDefs(zel::data::layouts::cdsMapaMes());
    cdsMapaMes_->createDataSet();
    dtsMapaMes_->setTable(cdsMapaMes_);
    // The heading's single field is defined here and not in the layouts. Its 30 characters leave
    // room to spare: "Fevereiro de 2024" takes 17.
    zds::FieldDef month;
    month.name = QStringLiteral("DSMES");
    month.size = 30;
    cdsCabMapa_->setFieldDefs({month});
    cdsCabMapa_->createDataSet();
    dtsCabMapa_->setTable(cdsCabMapa_);
}

TfrmRelMapaMes::~TfrmRelMapaMes() = default;

void TfrmRelMapaMes::setMap(const zds::Table& map, const QDate& month)
{
    cdsMapaMes_->assign(map);
    // Emptied first so that a repeated call still leaves exactly one heading row.
    cdsCabMapa_->emptyDataSet();
    cdsCabMapa_->append();
    const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    // The locale is fixed, so the month is in Portuguese on any system, and the quotes keep "de"
    // from being read as a day format. 01/02/2024 gives "fevereiro de 2024", capitalised below. An
    // invalid date gives an empty text, hence the check.
    QString text = br.toString(month, QStringLiteral("MMMM 'de' yyyy"));
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    cdsCabMapa_->setValue(QStringLiteral("DSMES"), text);
    cdsCabMapa_->post();
}

void TfrmRelMapaMes::FormActivate()
{
    kit::TfrmDadosGerRel::FormActivate();
    setPosicao(1);
    cbxRelatorios()->setEnabled(false);
}

// The form may not exist yet on entry, so the filling is passed as a callback. It captures both
// arguments by reference and must not outlive this call.
void CriaRelMapaMes(const zds::Table& map, const QDate& month)
{
    zel::frame::openModal(frmRelMapaMes, boRelCriado, [&] { frmRelMapaMes->setMap(map, month); });
}

}   // namespace Cli_zel97106
