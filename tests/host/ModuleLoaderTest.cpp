// The host's module loader and main window: clear messages for a missing or broken library,
// the real module opened through the menu entry (start-up hook, IniProc, one maximised
// approval screen), and shut-down before unloading.

#include "HostServices.h"
#include "MainWindow.h"
#include "ModuleLoader.h"

#include "kit/Application.h"
#include "kit/Dialogs.h"

#include <QApplication>
#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include "BinDir.h"

namespace {

QString binDir()
{
    return zeltest::binDir();
}

QString loadError(const QString& path)
{
    host::ModuleLoader loader(path);
    try {
        loader.load();
    } catch (const host::ModuleLoadError& e) {
        EXPECT_FALSE(loader.loaded());
        return QString::fromUtf8(e.what());
    }
    ADD_FAILURE() << "loaded " << path.toStdString();
    return {};
}

class ModuleLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        host::installErrorDisplay();
    }
    QTemporaryDir dir;
    kit::ScopedScriptedDialogs boxes;
};

TEST_F(ModuleLoaderTest, MissingBrokenOrForeignLibraryIsNamedInTheMessage)
{
    const QString missing = dir.filePath(QStringLiteral("libzel971.so"));
    QString text = loadError(missing);
    EXPECT_TRUE(text.contains(missing)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("não existe"))) << text.toStdString();

    const QString broken = dir.filePath(QStringLiteral("broken/libzel971.so"));
    QDir().mkpath(QFileInfo(broken).path());
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\x7f" "ELF isto não é uma biblioteca");
    }
    text = loadError(broken);
    EXPECT_TRUE(text.contains(broken)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("danificada"))) << text.toStdString();

    // A real shared library that is not a module.
    const QString foreign = QDir(binDir()).filePath(QStringLiteral("libzkit.so"));
    ASSERT_TRUE(QFile::exists(foreign));
    text = loadError(foreign);
    EXPECT_TRUE(text.contains(foreign)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Initialize"))) << text.toStdString();
}

TEST_F(ModuleLoaderTest, MenuEntryWithAMissingLibraryShowsTheErrorOnce)
{
    const QString missing = dir.filePath(QStringLiteral("libzel971.so"));
    host::ModuleLoader loader(missing);
    host::MainWindow window(loader);
    host::WindowServices services(window);
    window.openModuleAction()->trigger();
    ASSERT_EQ(boxes->boxes().size(), 1u);
    EXPECT_EQ(boxes->boxes()[0].kind, kit::DialogRequest::Kind::Error);
    EXPECT_TRUE(boxes->boxes()[0].text.contains(missing)) << boxes->boxes()[0].text.toStdString();
    EXPECT_TRUE(window.childArea()->subWindowList().isEmpty());
}

TEST_F(ModuleLoaderTest, ModuleDeclaresItsUnitsInStartUpOrder)
{
    host::ModuleLoader loader(QDir(binDir()).filePath(QStringLiteral("libzel971.so")));
    loader.load();
    EXPECT_TRUE(loader.loaded());
    // Start-up creates nothing: no screen exists before IniProc.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->objectName().startsWith(QLatin1String("frm"))) << w->objectName().toStdString();
    EXPECT_EQ(loader.units(), QStringList({"Cli_zel97105", "Cli_zel97104", "Cli_zel97101",
                                           "Cli_zel97102", "Cli_zel97103", "Cli_zel97106", "Cli_zel97100"}));
    loader.unload();
    EXPECT_FALSE(loader.loaded());
    EXPECT_TRUE(loader.units().isEmpty());
}

// Closes the filter dialog whenever it is open (the approval screen's first activation opens
// it modally) and counts how often that happened.
class FilterCloser {
public:
    FilterCloser()
    {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* d = qobject_cast<QDialog*>(w);
                if (d && d->isVisible() && d->objectName() == QLatin1String("frmFiltAprRedcZ")) {
                    ++closed;
                    if (area) {
                        const auto subs = area->subWindowList();
                        behindMaximised = behindMaximised && subs.size() == 1 &&
                                          subs.first()->isMaximized() &&
                                          subs.first()->geometry() == area->viewport()->rect();
                    }
                    d->close();
                }
            }
        });
        timer_.start();
    }
    int closed = 0;
    QMdiArea* area = nullptr;
    bool behindMaximised = true;  // the screen under the filter dialog fills the area already

private:
    QTimer timer_;
};

TEST_F(ModuleLoaderTest, ModuleOpensOneMaximisedApprovalScreenAndANewOneAfterClosing)
{
    host::ModuleLoader loader(QDir(binDir()).filePath(QStringLiteral("libzel971.so")));
    host::MainWindow window(loader);
    host::WindowServices services(window);
    window.resize(1024, 768);
    window.show();
    FilterCloser closer;
    closer.area = window.childArea();

    window.openModuleAction()->trigger();
    ASSERT_TRUE(loader.loaded());
    QMdiArea* area = window.childArea();
    ASSERT_EQ(area->subWindowList().size(), 1);
    QPointer<QWidget> screen = area->subWindowList().first()->widget();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->objectName(), QStringLiteral("frmAprvReducZ"));
    EXPECT_TRUE(area->subWindowList().first()->isMaximized());
    EXPECT_EQ(closer.closed, 1) << "the first activation opens the filter dialog";
    EXPECT_TRUE(closer.behindMaximised);

    // A second opening while it is open: the same screen, maximised, nothing reloaded.
    area->subWindowList().first()->showNormal();
    window.openModuleAction()->trigger();
    ASSERT_EQ(area->subWindowList().size(), 1);
    EXPECT_EQ(area->subWindowList().first()->widget(), screen.data());
    EXPECT_TRUE(area->subWindowList().first()->isMaximized());
    EXPECT_EQ(closer.closed, 1);

    // Closed and opened again: a new screen whose first activation opens the filter again.
    area->subWindowList().first()->close();
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(screen.isNull());
    EXPECT_TRUE(area->subWindowList().isEmpty());
    window.openModuleAction()->trigger();
    ASSERT_EQ(area->subWindowList().size(), 1);
    EXPECT_EQ(closer.closed, 2);
    EXPECT_EQ(kit::screenCursor(), kit::ScreenCursor::Default);
    EXPECT_TRUE(boxes->boxes().empty()) << boxes->boxes().front().text.toStdString();

    // Exit: the screens go first, then the shut-down hook and the unload.
    window.close();
    EXPECT_TRUE(area->subWindowList().isEmpty());
    EXPECT_FALSE(loader.loaded());
}

} // namespace
