/*
 * Ends modal dialogs from a 5 ms timer that fires inside their own event loops, appending a
 * snapshot of screen state to opened before each rejection, so a test's blocking call returns by
 * itself.
 */
#include "ModalDriver.h"

#include "dataset/Table.h"
#include "screens/Cli_zel97100.h"
#include "screens/Cli_zel97103.h"

#include <QApplication>
#include <QDialog>

namespace cmdtest {

ModalDriver::ModalDriver(kit::ScriptedDialogs& boxes) : boxes_(boxes)
{
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!d || !d->isVisible())
            return;
        Opened o;
        o.name = d->objectName();
        o.boxesBefore = boxes_.boxes().size();
        if (auto* s = Cli_zel97100::frmAprvReducZ) {
            o.itens = s->cdsItensPreValid()->recordCount();
            o.findings = s->cdsPreValid()->recordCount();
        }
        o.dados = Cli_zel97103::Dados;
        opened.push_back(o);
        if (onOpen)
            onOpen(*d);
        // Comes last: the snapshot is already stored and onOpen has run while the dialog is still
        // up.
        d->reject();
    });
    timer_.start();
}

std::vector<QString> ModalDriver::names() const
{
    std::vector<QString> out;
    for (const auto& o : opened)
        out.push_back(o.name);
    return out;
}

} // namespace cmdtest
