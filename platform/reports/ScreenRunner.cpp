/*
 * Connects the kit's report screens to the report engine. screenRunner() returns the function a
 * screen calls with its chosen layout: prepareForScreen() reads the layout file, lets the screen
 * fill the parameters and builds the Report from the context that screenContext() gathers, and the
 * `show` option then receives it. The report lives just as long as that call. Errors thrown on the
 * way are not caught here and reach the caller.
 */
#include "reports/ScreenRunner.h"

#include "reports/LayoutFolders.h"
#include "reports/LayoutReader.h"
#include "reports/ReportPreview.h"

#include "kit/Application.h"
#include "kit/Busy.h"
#include "kit/DataSource.h"
#include "kit/HostDb.h"
#include "kit/Messages.h"
#include "kit/Session.h"

#include <QLabel>

namespace zrep {

QString companyText(const QString& name, const QString& cnpj)
{
    QString digits;
    for (const QChar c : cnpj)
        if (c.isDigit())
            digits += c;
    // Only the digits are counted, so a number that comes with its punctuation is formed anew;
    // with 13 digits, say, the given text is kept, trimmed.
    const QString tax = digits.size() == 14 ? QStringLiteral("%1.%2.%3/%4-%5")
                                                  .arg(digits.mid(0, 2), digits.mid(2, 3), digits.mid(5, 3), digits.mid(8, 4),
                                                       digits.mid(12, 2))
                                            : cnpj.trimmed();
    QStringList parts;
    if (!name.trimmed().isEmpty())
        parts << name.trimmed();
    if (!tax.isEmpty())
        parts << QStringLiteral("CNPJ ") + tax;
    return parts.join(QStringLiteral(" · "));
}

ReportContext screenContext(kit::TfrmDadosGerRel& screen, const kit::ReportLayout& layout, const kit::QueryParams& params,
                            const QSqlDatabase& db)
{
    ReportContext c;
    c.screenCode = screen.lblCodTela() ? screen.lblCodTela()->text() : QString();
    c.reportCode = screen.codRel();
    c.layoutName = layout.name;
    const kit::Session& s = kit::session();
    c.operatorText = s.operatorName.isEmpty() ? s.operador : s.operador + QStringLiteral(" - ") + s.operatorName;
    c.emitted = QDateTime::currentDateTime();
    c.companyText = companyText(s.companyName, s.companyCnpj);
    if (!s.companyLogo.isEmpty())
        c.logo = QImage(s.companyLogo);   // a missing or unreadable file: no logo, the rest prints
    // The two functions below are stored in the context and may be called after this function has
    // returned. They hold the screen through a QPointer, which turns null when it is destroyed,
    // and `source` has its own copy of the layout.
    QPointer<kit::TfrmDadosGerRel> at(&screen);
    const kit::ReportLayout chosen = layout;
    c.source = [at, chosen](const QString& name) {
        // With the screen gone the answer is a default lookup, not an access to a dead object.
        if (!at)
            return SourceLookup{};
        // The base screen's answer (a Portuguese error naming the layout when it has none open).
        kit::TDataSource& dts = at->ReportDataSource(chosen, name);
        return SourceLookup{SourceLookup::State::Open, dts.DataSet()};
    };
    c.catalog = [at](const QString& key) {
        kit::TMessages* msg = at ? at->msgPadrao() : nullptr;
        return msg && msg->contains(key) ? msg->Msg(key) : QString();
    };
    c.parameters = params.values();
    c.database = db;
    return c;
}

std::unique_ptr<Report> prepareForScreen(kit::TfrmDadosGerRel& screen, const kit::ReportLayout& layout,
                                         const QSqlDatabase& db, Paging paging)
{
    // The order matters: the layout names the parameters, the screen fills them, and
    // screenContext() then copies their values. Filled any later, they would not reach the report.
    const Layout l = readLayoutFile(layout.path);
    kit::QueryParams params(l.parameterNames());
    screen.fillQueryParams(params);
    // Lasts until the function returns, so it covers the building of the report but not the
    // screen's own filling of the parameters.
    kit::BusyScope busy(&screen, 0, QStringLiteral("Gerando o relatório..."));
    return std::make_unique<Report>(l, screenContext(screen, layout, params, db), paging);
}

kit::ReportRunner screenRunner(RunnerOptions options)
{
    if (!options.database)
        options.database = [] { return kit::dtmDBGeral().database(); };
    // The preview opens on the first page and lays out the rest behind it; a caller that
    // takes the report itself gets it whole.
    const Paging paging = options.show ? Paging::Whole : Paging::Stepwise;
    if (!options.show)
        options.show = [](Report& report, kit::TfrmDadosGerRel& screen) {
            ReportPreview preview(report, &screen);
            kit::execModal(preview);
        };
    return [options, paging](kit::TfrmDadosGerRel& screen, const kit::ReportLayout& layout) {
        // The database is asked for at each run, not when the runner is made. `show` gets a
        // reference that ends with this call and must not keep it, which is why the default one
        // runs the preview modally.
        const std::unique_ptr<Report> report = prepareForScreen(screen, layout, options.database(), paging);
        options.show(*report, screen);
    };
}

void installReports()
{
    kit::TfrmDadosGerRel::setLayoutProvider(folderProvider());
    kit::TfrmDadosGerRel::setReportRunner(screenRunner());
}

} // namespace zrep
