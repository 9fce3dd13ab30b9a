/*
 * Relays a table's observer callbacks as Qt signals. setTable() moves the one Observer from the
 * old table to the new, and the table's destroyed signal unbinds it, so table_ does not outlive
 * the table.
 */
#include "kit/DataSource.h"

namespace kit {

struct TDataSource::Observer : zds::TableObserver {
    explicit Observer(TDataSource* s) : source(s) {}
    void tableReset() override { emit source->reset(); }
    void currentChanged(int oldPos, int newPos) override { emit source->currentChanged(oldPos, newPos); }
    void rowChanged(int pos) override { emit source->rowChanged(pos); }
    void dataChanged() override { emit source->dataChanged(); }
    void stateChanged() override { emit source->stateChanged(); }
    TDataSource* source;
};

TDataSource::TDataSource(const QString& objectName, QObject* parent)
    : QObject(parent), observer_(std::make_unique<Observer>(this))
{
    setObjectName(objectName);
}

TDataSource::~TDataSource()
{
    // Unregisters while observer_ still exists, since the table was given a raw pointer to it.
    detach();
}

void TDataSource::detach()
{
    if (table_)
        table_->removeObserver(observer_.get());
    // Must go with the observer: otherwise the later death of an unbound table would null table_
    // and announce a reset while another table is bound.
    QObject::disconnect(destroyedConn_);
    table_ = nullptr;
}

void TDataSource::setTable(zds::Table* table)
{
    if (table == table_)
        return;
    detach();
    table_ = table;
    if (table) {
        table->addObserver(observer_.get());
        destroyedConn_ = connect(table, &QObject::destroyed, this, [this] {
            table_ = nullptr;   // the table is gone: nothing to unregister from
            emit tableChanged();
            emit reset();
        });
    }
    emit tableChanged();
    emit reset();
}

bool TDataSource::active() const
{
    return table_ && table_->active();
}

} // namespace kit
