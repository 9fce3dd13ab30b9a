/*
 * Text tests and conversions, a column lookup and a switch for a container's widgets, none of
 * which keep state.
 */
#include "kit/Strings.h"

#include "kit/DBGrid.h"

#include <QWidget>

namespace kit {

// An empty text gives true, since the loop finds nothing to refuse.
bool EmptyString(const QString& text)
{
    for (QChar c : text)
        if (!c.isSpace())
            return false;
    return true;
}

QString Ajusta(const QString& text, int width)
{
    if (width <= 0 || text.size() >= width)
        return text;
    return QString(width - text.size(), QLatin1Char('0')) + text;
}

QString searchForm(const QString& text)
{
    bool ascii = true;
    for (const QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)   // no accent to take off: most cells, and the search reads many
        return text.toCaseFolded();
    // Form D splits "ã" into "a" and a combining tilde, which the loop drops.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            out += c;
    return out.toCaseFolded();
}

int IndiceCol(const TDBGrid* grid, const QString& field)
{
    return grid ? grid->columnOf(field) : -1;
}

void SetChildEnabled(QWidget* container, bool on)
{
    if (!container)
        return;
    // The search is recursive, but windows owned by the container, such as dialogs, are left
    // alone.
    const auto children = container->findChildren<QWidget*>(Qt::FindChildrenRecursively);
    for (QWidget* w : children)
        if (!w->isWindow())
            w->setEnabled(on);
}

} // namespace kit
