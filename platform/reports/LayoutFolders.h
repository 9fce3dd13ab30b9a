#pragma once
// Where the layouts of a report code live and in which order: reports/<code>/ beside the
// binaries (the build copies the repository's reports/ there). A layout is one *.xml file;
// the list is in file-name order, and a layout's place in it is its position (the files
// start with their two-digit position: "01-resultado.xml"). The name shown is the layout's
// title.

#include "kit/TfrmDadosGerRel.h"

#include <QStringList>

#include <vector>

namespace zrep {

// Folders searched for <code>/, first that exists wins: <application dir>/reports and
// <application dir>/../reports.
QStringList defaultReportRoots();

// The layouts of a code under the first root holding its folder. Throws
// kit::LayoutFolderMissing (code, the folder looked for) when none holds it.
std::vector<kit::ReportLayout> listLayouts(const QString& code, const QStringList& roots = defaultReportRoots());

kit::LayoutProvider folderProvider(const QStringList& roots = defaultReportRoots());

} // namespace zrep
