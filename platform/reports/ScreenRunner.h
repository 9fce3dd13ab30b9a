#pragma once
// The report runner of the kit's report screens (kit::TfrmDadosGerRel): reads the chosen
// layout, asks the screen for the parameter values (rpddPadraoBeforeGetQueryParams, always,
// before any data is read: a screen may load its tables there), binds the layout to the
// screen's data sources and the host database behind the busy indicator, and hands the
// report to the preview.

#include "reports/Report.h"

#include "kit/TfrmDadosGerRel.h"

#include <QSqlDatabase>

#include <functional>

namespace zrep {

struct RunnerOptions {
    // The host database the queries run on (the kit's data module by default).
    std::function<QSqlDatabase()> database;
    // What happens with the prepared report (the preview, modal, by default).
    std::function<void(Report& report, kit::TfrmDadosGerRel& screen)> show;
};

// The company as the header names it: "Name · CNPJ 12.345.678/0001-90" (14 digits put in
// their form; anything else as given), either part left out when empty.
QString companyText(const QString& name, const QString& cnpj);

// The context of a report screen: its data sources and catalogue, the parameter values it
// set, the header texts (screen and report codes, operator).
ReportContext screenContext(kit::TfrmDadosGerRel& screen, const kit::ReportLayout& layout, const kit::QueryParams& params,
                            const QSqlDatabase& db);

// Prepares the report of `layout` for `screen` (parameters asked, data bound); throws
// ReportError with the Portuguese text.
std::unique_ptr<Report> prepareForScreen(kit::TfrmDadosGerRel& screen, const kit::ReportLayout& layout,
                                         const QSqlDatabase& db, Paging paging = Paging::Whole);

kit::ReportRunner screenRunner(RunnerOptions options = {});

// The host's wiring: the layout folders beside the binaries and the runner with the preview.
void installReports();

} // namespace zrep
