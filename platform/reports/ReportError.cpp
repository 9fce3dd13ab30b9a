/*
 * Composes the refusal text from the file, the place and the reason, and throws it as LayoutError.
 */
#include "reports/ReportError.h"


namespace zrep {

void refuseLayout(const QString& file, int line, const QString& element, const QString& why)
{
    // A line of 0 or less is left out: element "band" alone gives "<band>".
    QString where = line > 0 ? QStringLiteral("linha %1").arg(line) : QString();
    if (!element.isEmpty())
        where += (where.isEmpty() ? QString() : QStringLiteral(", ")) + QStringLiteral("<%1>").arg(element);
    if (where.isEmpty())
        throw LayoutError(QStringLiteral("O layout de relatório \"%1\" foi recusado: %2").arg(file, why));
    throw LayoutError(QStringLiteral("O layout de relatório \"%1\" foi recusado (%2): %3").arg(file, where, why));
}

} // namespace zrep
