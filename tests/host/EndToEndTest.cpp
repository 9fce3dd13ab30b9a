// The whole path a user takes: sign-on against a real server, the module opened through the
// host's loader and menu entry, the filter dialog confirmed, the closings listed in the
// maximised approval screen, and the exit that closes it and unloads the module.

#include "HostServices.h"
#include "MainWindow.h"
#include "ModuleLoader.h"
#include "SignOn.h"

#include "AppServer.h"
#include "Seed.h"

#include "dataset/Table.h"
#include "kit/DateEdit.h"
#include "kit/Dialogs.h"
#include "kit/HostDb.h"
#include "kit/Session.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include "BinDir.h"

namespace {

TEST(EndToEnd, SignedOnUserListsTheClosingsOfAPeriodThroughTheModule)
{
    zeltest::AppServer server;
    server.seedSmall();
    server.start();

    const host::SignOnAnswer a =
        host::login(server.host(), server.port(), zeltest::seed::kAdmin, zeltest::seed::kPassword);
    host::applyToSession(a, server.host(), server.port());
    kit::dtmDBGeral().open(server.dbPath());  // the host database: FILIAL and OPERADOR
    host::installErrorDisplay();
    kit::ScopedScriptedDialogs boxes;

    host::ModuleLoader loader(
        QDir(zeltest::binDir()).filePath(QStringLiteral("libzel971.so")));
    host::MainWindow window(loader);
    host::WindowServices services(window);
    window.resize(1280, 800);
    window.show();

    // The first activation opens the filter dialog: choose March 2024 and confirm.
    bool confirmed = false;
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<QDialog*>(w);
            if (!d || !d->isVisible() || d->objectName() != QLatin1String("frmFiltAprRedcZ"))
                continue;
            driver.stop();
            auto* de = d->findChild<kit::TDateEditPlus*>(QStringLiteral("DepPeriodDe"));
            auto* ate = d->findChild<kit::TDateEditPlus*>(QStringLiteral("depPeriodAte"));
            auto* ok = d->findChild<QToolButton*>(QStringLiteral("sbtConfirma"));
            if (!de || !ate || !ok) {
                ADD_FAILURE() << "filter dialog without its date edits or confirm button";
                d->close();
                return;
            }
            de->setDate(zeltest::seed::kDay1);
            ate->setDate(QDate(2024, 3, 31));
            ok->click();
            confirmed = true;
            if (d->isVisible()) {
                ADD_FAILURE() << "the confirmation left the dialog open";
                d->close();
            }
        }
    });
    driver.start();

    window.openModuleAction()->trigger();
    driver.stop();
    EXPECT_TRUE(confirmed);
    for (const auto& b : boxes->boxes())
        ADD_FAILURE() << "box: " << b.text.toStdString();

    QMdiArea* area = window.childArea();
    ASSERT_EQ(area->subWindowList().size(), 1);
    QMdiSubWindow* sub = area->subWindowList().first();
    EXPECT_TRUE(sub->isMaximized());
    auto* closings = sub->widget()->findChild<zds::Table*>(QStringLiteral("cdsReducaoZ"));
    ASSERT_NE(closings, nullptr);
    EXPECT_EQ(closings->recordCount(), zeltest::seed::kClosings);

    window.close();
    EXPECT_TRUE(area->subWindowList().isEmpty());
    EXPECT_FALSE(loader.loaded());
    kit::dtmDBGeral().close();
}

} // namespace
