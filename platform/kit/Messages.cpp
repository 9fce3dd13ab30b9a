/*
 * Keeps the catalogue rows in order in lines_, with index_ mapping each key to a row number so
 * that Msg needs no scan. Both are filled together by addLine, and setLines empties both first; a
 * row number in index_ stays valid because rows are only appended or cleared together.
 */
#include "kit/Messages.h"

#include <QLoggingCategory>

namespace kit {

// Keys looked up without a row; off unless QT_LOGGING_RULES="zel.kit.messages.debug=true".
Q_LOGGING_CATEGORY(lcMessages, "zel.kit.messages", QtInfoMsg)

TMessages::TMessages(const QString& objectName, QObject* parent) : QObject(parent)
{
    setObjectName(objectName);
}

void TMessages::setLines(const QStringList& lines)
{
    lines_.clear();
    index_.clear();
    for (const QString& l : lines)
        addLine(l);
}

void TMessages::addLine(const QString& line)
{
    lines_.append(line);
    const QString key = line.section(QLatin1Char('|'), 0, 0);
    // The first row with a key wins; a later duplicate still counts as a row, but Msg never
    // answers its text.
    if (!index_.contains(key))
        index_.insert(key, int(lines_.size()) - 1);
}

QString TMessages::keyAt(int row) const
{
    return row >= 0 && row < lines_.size() ? lines_[row].section(QLatin1Char('|'), 0, 0) : QString();
}

QString TMessages::Msg(const QString& key) const
{
    const auto it = index_.constFind(key);
    if (it == index_.constEnd()) {
        qCDebug(lcMessages).noquote().nospace() << "catálogo " << objectName() << ": chave sem texto: " << key;
        return QString();
    }
    const QString& line = lines_[*it];
    const int bar = int(line.indexOf(QLatin1Char('|')));
    // Only the first bar separates: "A1|x|y" gives "x|y". A row without a bar is all key and gives
    // an empty text, without the debug line.
    return bar < 0 ? QString() : line.mid(bar + 1);
}

int TMessages::ShowMsg(const QString& key, MsgDlgType type, MsgDlgButtons buttons, int help) const
{
    return MessageDlg(Msg(key), type, buttons, help);
}

} // namespace kit
