#include "MainWindow.h"

#include "ModuleLoader.h"

#include "kit/Errors.h"
#include "kit/Session.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>

namespace host {

MainWindow::MainWindow(ModuleLoader& loader, QWidget* parent)
    : QMainWindow(parent), loader_(loader)
{
    setObjectName(QStringLiteral("frmPrincipal"));
    setWindowTitle(QStringLiteral("Retaguarda"));

    mdi_ = new QMdiArea(this);
    mdi_->setObjectName(QStringLiteral("mdiArea"));
    mdi_->setViewMode(QMdiArea::SubWindowView);
    mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(mdi_);

    QMenu* mnuModulos = menuBar()->addMenu(QStringLiteral("&Módulos"));
    mnuModulos->setObjectName(QStringLiteral("mnuModulos"));
    actModulo_ = mnuModulos->addAction(QStringLiteral("&Fechamento de Cupom"));
    actModulo_->setObjectName(QStringLiteral("actFechamentoCupom"));
    connect(actModulo_, &QAction::triggered, this, [this] { openModule(); });
    mnuModulos->addSeparator();
    QAction* sair = mnuModulos->addAction(QStringLiteral("&Sair"));
    sair->setObjectName(QStringLiteral("actSair"));
    connect(sair, &QAction::triggered, this, &QWidget::close);

    QMenu* mnuJanela = menuBar()->addMenu(QStringLiteral("&Janela"));
    mnuJanela->setObjectName(QStringLiteral("mnuJanela"));
    connect(mnuJanela->addAction(QStringLiteral("&Cascata")), &QAction::triggered, mdi_,
            &QMdiArea::cascadeSubWindows);
    connect(mnuJanela->addAction(QStringLiteral("&Lado a lado")), &QAction::triggered, mdi_,
            &QMdiArea::tileSubWindows);

    auto* who = new QLabel(this);
    who->setObjectName(QStringLiteral("lblSessao"));
    const kit::Session& s = kit::session();
    if (!s.operador.isEmpty())
        who->setText(QStringLiteral("Operador %1 %2 · Filial %3 · Servidor %4:%5")
                         .arg(s.operador, s.operatorName, s.filiProc, s.webUrl)
                         .arg(s.webPort));
    statusBar()->addPermanentWidget(who);
}

void MainWindow::showChild(QWidget* screen)
{
    if (!screen)
        return;
    QMdiSubWindow* sub = nullptr;
    for (QMdiSubWindow* w : mdi_->subWindowList())
        if (w->widget() == screen)
            sub = w;
    if (!sub) {
        // The frame is shown maximised (and active) while still empty; the screen's own
        // activation comes after, with the screen already filling the area, so a modal
        // dialog that the activation opens is seen over the maximised screen.
        sub = new QMdiSubWindow;
        sub->setAttribute(Qt::WA_DeleteOnClose);
        mdi_->addSubWindow(sub);
        sub->showMaximized();
        sub->setWidget(screen);
        sub->setWindowTitle(screen->windowTitle());
        sub->setWindowIcon(screen->windowIcon());
        // The screen releases itself when it closes; its frame goes with it.
        connect(screen, &QObject::destroyed, sub, [sub] { sub->close(); sub->deleteLater(); });
        connect(screen, &QWidget::windowTitleChanged, sub, &QWidget::setWindowTitle);
        screen->show();
        mdi_->setActiveSubWindow(nullptr);
        mdi_->setActiveSubWindow(sub);
        return;
    }
    screen->show();
    sub->showMaximized();
    sub->raise();
    mdi_->setActiveSubWindow(sub);
}

void MainWindow::openModule()
{
    kit::runGuarded([this] { loader_.open(); });
}

bool MainWindow::closeChildren()
{
    mdi_->closeAllSubWindows();
    // Screens release themselves with deleteLater, and their frames follow: let both go now,
    // while the library that holds their code is still loaded.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return mdi_->subWindowList().isEmpty();
}

void MainWindow::closeEvent(QCloseEvent* e)
{
    if (!closeChildren()) {
        e->ignore();
        return;
    }
    if (beforeUnload)
        beforeUnload();
    loader_.unload();
    e->accept();
}

} // namespace host
