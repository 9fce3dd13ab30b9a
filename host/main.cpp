// hostshell: signs the operator on, sets the kit's session and host database, and opens the
// ZEL971 module in its child-window area.

#include "HostServices.h"
#include "HostSettings.h"
#include "MainWindow.h"
#include "ModuleLoader.h"
#include "SignOn.h"
#include "SignOnDialog.h"
#include "Termination.h"

#include "kit/Application.h"
#include "kit/Dialogs.h"
#include "kit/HostDb.h"
#include "kit/Session.h"
#include "kit/Translations.h"
#include "reports/ScreenRunner.h"
#include "zel/Version.h"

#include <QApplication>
#include <QFileInfo>
#include <QLocale>
#include <QScreen>
#include <QSqlDatabase>
#include <QTimer>

#include <cstdio>

namespace {

bool openHostDb(const QString& hostDb)
{
    // QtSql's connection list must outlive the kit's data module, whose destructor at exit
    // still asks it for its connection: use the list first, so it is destroyed last.
    (void)QSqlDatabase::contains(QString());
    if (hostDb.isEmpty())
        return true;   // the pick lists and reports then read through the server (kit/HostDb.h)
    try {
        kit::dtmDBGeral().open(hostDb);
        return true;
    } catch (const std::exception& e) {
        kit::ErrorBox(QStringLiteral("Não foi possível abrir o banco de dados do host: %1")
                          .arg(QString::fromUtf8(e.what())));
        return false;
    }
}

// Signs on with the options when they are complete; otherwise, or when the server refuses,
// through the dialog. False when the user gave up.
bool signOn(host::HostSettings& s)
{
    kit::session().webTls = s.serverTls;
    kit::session().webCaFile = s.caFile;
    host::SignOnDialog dialog;
    dialog.setOperator(s.operatorCode);
    dialog.setServer(s.serverPort ? s.serverText() : QString());
    dialog.setAllowPlainHttp(s.allowPlainHttp);
    bool done = false;
    if (s.password && !s.operatorCode.isEmpty() && s.serverPort) {
        dialog.setPassword(*s.password);
        done = dialog.trySignOn();
    }
    s.password.reset();
    if (!done)
        done = kit::execModal(dialog) == QDialog::Accepted;
    if (!done)
        return false;
    s.serverHost = dialog.host();
    s.serverPort = dialog.port();
    s.serverTls = dialog.tls();
    s.operatorCode = dialog.operatorCode();
    host::applyToSession(dialog.answer(), s.serverHost, s.serverPort);
    host::rememberSignOn(s);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Before QApplication, which needs a display: these answer on any terminal.
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--help" || a == "-h" || a == "--version") {
            const QByteArray text =
                a == "--version" ? QByteArrayLiteral("hostshell " ZEL_VERSION "\n") : host::usageText().toUtf8();
            std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
            return 0;
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("hostshell"));
    QApplication::setOrganizationName(QStringLiteral("ZEL971"));
    kit::installQtTranslations();   // Qt's own dialogs and menus in Portuguese
    // A machine without a configured locale (C/POSIX) gets the back office's own: Brazilian
    // dates and "1.234,56"; a user's real locale is kept.
    if (QLocale::system().language() == QLocale::C)
        QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));

    host::HostSettings settings;
    try {
        settings = host::loadHostSettings(QApplication::arguments());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "hostshell: %s\n", e.what());
        return 2;
    }
    kit::session().companyName = settings.companyName;
    kit::session().companyCnpj = settings.companyCnpj;
    kit::session().companyLogo = settings.companyLogo;
    host::installErrorDisplay();
    // The report screens list the layouts beside the binaries and print through our engine.
    zrep::installReports();

    if (!openHostDb(settings.hostDb))
        return 1;
    if (!signOn(settings))
        return 0;

    const QString modulePath = QFileInfo(settings.moduleFile).isAbsolute()
                                   ? settings.moduleFile
                                   : host::ModuleLoader::besideExecutable(settings.moduleFile);
    host::ModuleLoader loader(modulePath);
    host::MainWindow window(loader);
    host::WindowServices services(window);
    window.beforeUnload = [&] {
        host::logout(settings.serverHost, settings.serverPort, kit::session().token);
    };
    // The screen's size first, for displays without a window manager to maximise it.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window.resize(screen->availableGeometry().size());
    window.showMaximized();
    host::quitOnTerminationSignals(window);
    if (settings.openModule)
        QTimer::singleShot(0, &window, [&window] { window.openModule(); });

    const int rc = QApplication::exec();
    if (window.isVisible())
        window.close();  // after a termination signal: screens, session, module, as on exit
    loader.unload();
    return rc;
}
