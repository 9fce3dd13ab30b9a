#pragma once
// A screen's message catalogue: rows "key|text" in catalogue order. Msg(key) answers the
// text after the first bar of the key's row; a key without a row answers an empty text and
// writes one debug line in the logging category "zel.kit.messages" (off by default; on with
// QT_LOGGING_RULES="zel.kit.messages.debug=true").

#include "kit/Dialogs.h"
#include "kit/Export.h"

#include <QHash>
#include <QObject>
#include <QStringList>

namespace kit {

class ZKIT_EXPORT TMessages : public QObject {
    Q_OBJECT
public:
    explicit TMessages(const QString& objectName = {}, QObject* parent = nullptr);

    // Replaces the rows. Each row is "key|text"; the text may itself hold bars.
    void setLines(const QStringList& lines);
    void addLine(const QString& line);
    const QStringList& lines() const { return lines_; }
    int count() const { return int(lines_.size()); }
    QString keyAt(int row) const;
    bool contains(const QString& key) const { return index_.contains(key); }

    QString Msg(const QString& key) const;

    // Box with the key's text; answers the modal result (mrYes 6, mrNo 7, mrOk 1).
    int ShowMsg(const QString& key, MsgDlgType type, MsgDlgButtons buttons, int help = 0) const;

private:
    QStringList lines_;
    QHash<QString, int> index_;   // key -> first row holding it
};

} // namespace kit
