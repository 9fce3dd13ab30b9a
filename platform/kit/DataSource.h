#pragma once
// Binds a table to controls. Controls connect to the data source's signals; the data source
// observes its table (zds::TableObserver) and forwards. While the table's controls are
// disabled the table tells nothing, and enableControls() ends with one dataChanged().
// Switching the table (setTable) sends tableChanged() and then reset().

#include "kit/Export.h"

#include <QObject>
#include <QPointer>

#include <memory>

#include "dataset/Table.h"

namespace kit {

class ZKIT_EXPORT TDataSource : public QObject {
    Q_OBJECT
public:
    explicit TDataSource(const QString& objectName = {}, QObject* parent = nullptr);
    ~TDataSource() override;

    void setTable(zds::Table* table);      // null unbinds
    zds::Table* table() const { return table_; }
    zds::Table* DataSet() const { return table_; }

    // Table present and open.
    bool active() const;

signals:
    void tableChanged();                   // another table (or none) is bound
    void reset();                          // whole content may differ (load, open, close, filter)
    void currentChanged(int oldPos, int newPos);
    void rowChanged(int pos);              // one visible row's values changed
    void dataChanged();                    // repaint all (end of suspended updates)
    void stateChanged();                   // browse / edit / insert

private:
    struct Observer;
    void detach();

    std::unique_ptr<Observer> observer_;

    QPointer<zds::Table> table_;
    QMetaObject::Connection destroyedConn_;
};

} // namespace kit
