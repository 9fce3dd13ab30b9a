// The two Debian packages: what they install, their control data and maintainer scripts,
// the service unit (systemd-analyze verify), and that apt would install them.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Output {
    int code = -1;
    QString text;   // stdout and stderr
};

// Blocks until the program ends, for at most 240 seconds, since cpack may take long. A program
// that crashes or is killed at the limit gives code -1, so comparing with 0 covers those cases
// too. An empty workDir keeps the test's own folder.
Output run(const QString& program, const QStringList& args, const QString& workDir = {})
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(program, args);
    if (!p.waitForFinished(240000)) {
        p.kill();
        // Waits once more so that the killed process is reaped and its exit status is known below.
        p.waitForFinished();
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

// command is built into the shell, hence the sh. The name is pasted into the command line
// unquoted, so pass a plain program name.
bool onPath(const QString& program) { return run(QStringLiteral("sh"), {QStringLiteral("-c"), "command -v " + program}).code == 0; }

// GoogleTest makes a new fixture for each test, so each one packs again into its own folder and
// shares no files with the other. An ASSERT inside a helper returns from that helper only; the
// test that called it goes on.
class Packages : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const QString build = QStringLiteral(ZEL_BUILD_DIR);
        // -B sends the packages to the temporary folder instead of the build tree. A failure here
        // is fatal, and GoogleTest then does not run the test body.
        const Output o = run(QStringLiteral("cpack"),
                             {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                              build + QStringLiteral("/CPackConfig.cmake"), QStringLiteral("-B"), dir.path()},
                             build);
        ASSERT_EQ(o.code, 0) << o.text.toStdString();
    }
    QString deb(const char* name) const
    {
        // Package files are named name_version_architecture.deb. The underscore in the pattern
        // keeps a longer name, such as zel971-server-extra, from matching zel971-server. The
        // result is empty when nothing matches, which the tests assert against.
        const QStringList found = QDir(dir.path()).entryList({QString::fromLatin1(name) + QStringLiteral("_*.deb")});
        return found.isEmpty() ? QString() : dir.filePath(found.first());
    }
    // "mode owner path" per installed entry.
    QStringList contents(const QString& file) const
    {
        QStringList out;
        for (const QString& line : run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), file}).text.split('\n')) {
            // dpkg-deb lists mode, owner/group, size, day, time and path, so the path is the sixth
            // column, f[5]. A path with a space would be cut at the space.
            const QStringList f = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
            // Drops the empty piece after the last newline and any message too short to be an
            // entry.
            if (f.size() >= 6)
                out << f[0] + ' ' + f[1] + ' ' + f[5];
        }
        return out;
    }
    QString extract(const QString& file, const char* into) const
    {
        const QString root = dir.filePath(QString::fromLatin1(into));
        // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. The
        // installed files land under root and the control files, maintainer scripts included,
        // under root/DEBIAN.
        EXPECT_EQ(run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), file, root}).code, 0);
        EXPECT_EQ(run(QStringLiteral("dpkg-deb"), {QStringLiteral("-e"), file, root + QStringLiteral("/DEBIAN")}).code, 0);
        return root;
    }
    static QString read(const QString& path)
    {
        QFile f(path);
        // A file that cannot be opened reads as empty text. Checks that something is present then
        // fail, but a check that something is absent would pass, so pair it with one of the first
        // kind.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // apt judges the package against this machine's state with the package taken out of it,
    // so an installed copy (the step the README suggests) does not turn "Inst" into "already
    // the newest version".
    void expectAptWouldInstall(const QString& file) const
    {
        // The skip returns from this helper only, but marks the calling test as skipped. Both
        // tests call it last, after their other checks.
        if (!onPath(QStringLiteral("apt-get")))
            GTEST_SKIP() << "apt-get is not here";
        const QString package = field(file, "Package");
        const QString status = dir.filePath(QStringLiteral("dpkg-status-without-") + package);
        ASSERT_TRUE(writeStatusWithout(package, status));
        // Dir::State::status makes apt read the edited copy as the list of installed packages.
        // --simulate changes nothing on the machine, and without recommendations only the hard
        // dependencies have to be met. The package is given as a path with a slash, so apt takes
        // it as a file and not as a name to look up.
        const Output o =
            run(QStringLiteral("apt-get"),
                {QStringLiteral("-o"), QStringLiteral("Dir::State::status=") + status, QStringLiteral("install"),
                 QStringLiteral("--simulate"), QStringLiteral("--no-install-recommends"), file});
        EXPECT_EQ(o.code, 0) << o.text.toStdString();
        EXPECT_TRUE(o.text.contains(QStringLiteral("Inst ") + package)) << o.text.toStdString();
    }
    // dpkg's status file without the stanza of one package.
    static bool writeStatusWithout(const QString& package, const QString& path)
    {
        const QString installed = read(QStringLiteral("/var/lib/dpkg/status"));
        QStringList kept;
        // Blank lines separate the stanzas, and each begins with its Package field. The newline
        // after the name makes the match exact, so removing zel971-server would keep a
        // zel971-server-extra.
        for (const QString& stanza : installed.split(QStringLiteral("\n\n")))
            if (!stanza.startsWith(QStringLiteral("Package: ") + package + QLatin1Char('\n')))
                kept << stanza;
        QFile out(path);
        // The file is flushed and closed when out goes out of scope, before apt-get reads it.
        return out.open(QIODevice::WriteOnly) && out.write(kept.join(QStringLiteral("\n\n")).toUtf8()) >= 0;
    }
    static QString field(const QString& file, const char* name)
    {
        // Asked for a single field, dpkg-deb prints the bare value, so trimming the newline is
        // enough.
        return run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), file, QString::fromLatin1(name)}).text.trimmed();
    }
    // The settings the package installs are ones the server takes: its database moved into
    // a temporary folder, --migrate-only with them makes the database.
    void expectTheSettingsWork(const QString& root) const
    {
        const QString conf = read(root + QStringLiteral("/etc/zel971/appserver.conf"));
        // The newlines on both sides ask for a whole line, so a commented-out setting does not
        // count.
        EXPECT_TRUE(conf.contains(QStringLiteral("\ndb = /var/lib/zel971/zel971.db\n"))) << conf.toStdString();
        QFile copy(dir.filePath(QStringLiteral("appserver.conf")));
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        // The line becomes db = <temporary folder>/zel971.db, which the check below looks for. The
        // replacement works on a copy because QString::replace changes the string in place.
        copy.write(QString(conf).replace(QStringLiteral("/var/lib/zel971/"), dir.path() + QLatin1Char('/')).toUtf8());
        // Closed first so that the server reads the complete file.
        copy.close();
        const Output o = run(root + QStringLiteral("/opt/zel971/bin/appserver"),
                             {QStringLiteral("--config"), copy.fileName(), QStringLiteral("--migrate-only")});
        EXPECT_EQ(o.code, 0) << o.text.toStdString();
        EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("zel971.db"))));
    }
    // Debian's copyright file and the package's own changelog (gzip, of this version).
    void expectCopyrightAndChangelog(const QString& file, const QString& root) const
    {
        const QString package = field(file, "Package");
        const QString doc = root + QStringLiteral("/usr/share/doc/") + package;
        EXPECT_TRUE(read(doc + QStringLiteral("/copyright"))
                        .startsWith(QStringLiteral(
                            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")))
            << package.toStdString();
        ASSERT_TRUE(QFileInfo::exists(doc + QStringLiteral("/changelog.Debian.gz"))) << package.toStdString();
        const Output text =
            run(QStringLiteral("gzip"), {QStringLiteral("-dc"), doc + QStringLiteral("/changelog.Debian.gz")});
        ASSERT_EQ(text.code, 0) << text.text.toStdString();
        // A plain return and not a skip: the test goes on and is not reported as skipped for want
        // of this tool.
        if (!onPath(QStringLiteral("dpkg-parsechangelog")))
            return;
        QFile plain(dir.filePath(package + QStringLiteral(".changelog")));
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        plain.write(text.text.toUtf8());
        plain.close();
        // Reads one field of the newest changelog entry, to be compared with the control data of
        // the same package.
        const auto entry = [&](const char* f) {
            return run(QStringLiteral("dpkg-parsechangelog"),
                       {QStringLiteral("-l"), plain.fileName(), QStringLiteral("-S"), QString::fromLatin1(f)})
                .text.trimmed();
        };
        EXPECT_EQ(entry("Source"), package);
        // The whole version string has to agree, so raising the version in one place and not in
        // the other fails here.
        EXPECT_EQ(entry("Version"), field(file, "Version"));
    }
    // Holds the packages, unpacked trees and edited copies of one test, and is deleted with the
    // fixture.
    QTemporaryDir dir;
};

// Searches the "mode owner path" lines of contents(). The space before the path makes it match
// whole rather than as the tail of a longer one, and the space after the mode does the same there.
// An empty mode accepts any.
bool has(const QStringList& entries, const QString& mode, const QString& path)
{
    for (const QString& e : entries)
        if (e.endsWith(' ' + path) && (mode.isEmpty() || e.startsWith(mode + ' ')))
            return true;
    return false;
}

} // namespace

TEST_F(Packages, TheServerIsAConfinedServiceOfItsOwnUser)
{
    const QString file = deb("zel971-server");
    ASSERT_FALSE(file.isEmpty());
    const QString depends = field(file, "Depends");
    // Qt loads its SQL drivers as plugins at run time, so the program's linked libraries do not
    // reveal them and the package has to name them.
    for (const char* d : {"adduser", "libqt6sql6-sqlite", "libqt6sql6-psql", "libsodium23", "libqt6network6"})
        EXPECT_TRUE(depends.contains(QString::fromLatin1(d))) << d << " in " << depends.toStdString();

    const QStringList entries = contents(file);
    struct Entry {
        const char* mode;
        const char* path;
    };
    // Modes are compared as dpkg-deb prints them; -rw-r----- is 0640, readable by the owner and
    // the group only.
    for (const Entry& e : {Entry {"-rwxr-xr-x", "./opt/zel971/bin/appserver"},
                           Entry {"-rw-r--r--", "./lib/systemd/system/zel971-appserver.service"},
                           Entry {"-rw-r-----", "./etc/zel971/appserver.conf"},   // may hold db-password
                           Entry {"-rwxr-xr-x", "./usr/sbin/zel971-admin"},
                           Entry {"-rw-r--r--", "./usr/share/doc/zel971-server/README.md"}})
        EXPECT_TRUE(has(entries, QString::fromLatin1(e.mode), QString::fromLatin1(e.path))) << e.path << "\n"
                                                                                            << entries.join('\n').toStdString();
    // The desktop host belongs to the client package alone; the client's test checks the reverse
    // for appserver.
    EXPECT_FALSE(has(entries, {}, QStringLiteral("./opt/zel971/bin/hostshell")));
    // The server's own copy of every layout, whose queries it runs for desktops without a database.
    const QDir reports(QStringLiteral("%1/reports").arg(qEnvironmentVariable("ZEL_SOURCE_DIR")));
    // The expected list comes from the source tree, so a new layout that the packaging misses
    // fails here. Subfolders are kept in the installed path.
    for (QDirIterator it(reports.path(), {QStringLiteral("*.xml")}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = QStringLiteral("./usr/share/zel971-server/reports/") + reports.relativeFilePath(it.next());
        EXPECT_TRUE(has(entries, {}, path)) << path.toStdString();
    }

    const QString root = extract(file, "server");
    expectCopyrightAndChangelog(file, root);
    // Equality, not contains: this is the one file whose local edits dpkg must respect on an
    // upgrade.
    EXPECT_EQ(read(root + QStringLiteral("/DEBIAN/conffiles")).trimmed(), QStringLiteral("/etc/zel971/appserver.conf"));
    const QString postinst = read(root + QStringLiteral("/DEBIAN/postinst"));
    EXPECT_TRUE(postinst.contains(QStringLiteral("adduser --system --group --home /var/lib/zel971")))
        << postinst.toStdString();
    // adduser warns of a home it is told not to make: it makes the state directory instead.
    EXPECT_FALSE(postinst.contains(QStringLiteral("--no-create-home"))) << postinst.toStdString();
    // Belongs with mode 0640 above: without the group change the service user could not read its
    // own settings.
    EXPECT_TRUE(postinst.contains(QStringLiteral("chgrp zel971 /etc/zel971/appserver.conf"))) << postinst.toStdString();
    // apt remove takes the enable link away with the unit (it would dangle).
    const QString prerm = read(root + QStringLiteral("/DEBIAN/prerm"));
    const qsizetype onRemove = prerm.indexOf(QStringLiteral("if [ \"$1\" = \"remove\" ]; then"));
    EXPECT_GE(onRemove, 0) << prerm.toStdString();
    // The search starts at the test for remove, so a disable that stands only before it is not
    // found. The comparison is of positions in the text, not of what the script does when run.
    EXPECT_GT(prerm.indexOf(QStringLiteral("deb-systemd-helper disable zel971-appserver.service"), onRemove), onRemove)
        << prerm.toStdString();
    const QString admin = read(root + QStringLiteral("/usr/sbin/zel971-admin"));
    // Running as zel971 makes files created by an administrator's command belong to the service
    // user and not to root. The quoted $@ passes the arguments on unchanged.
    EXPECT_TRUE(admin.contains(QStringLiteral(
        "exec runuser -u zel971 -- /opt/zel971/bin/appserver --config /etc/zel971/appserver.conf \"$@\"")))
        << admin.toStdString();
    for (const char* script : {"DEBIAN/postinst", "DEBIAN/prerm", "DEBIAN/postrm", "usr/sbin/zel971-admin"}) {
        // sh -n parses a script without running it, so syntax errors show and nothing is changed.
        const Output o =
            run(QStringLiteral("sh"), {QStringLiteral("-n"), root + QLatin1Char('/') + QString::fromLatin1(script)});
        EXPECT_EQ(o.code, 0) << script << ": " << o.text.toStdString();
    }
    // The stripped server runs.
    const Output help = run(root + QStringLiteral("/opt/zel971/bin/appserver"), {QStringLiteral("--help")});
    EXPECT_EQ(help.code, 0) << help.text.toStdString();
    EXPECT_TRUE(help.text.contains(QStringLiteral("--backup")));

    const QString unit = read(root + QStringLiteral("/lib/systemd/system/zel971-appserver.service"));
    // The leading newline ties each setting to the start of a line. StateDirectory and
    // ProtectSystem=strict depend on each other: strict makes the file system read-only for the
    // service, and the state directory, /var/lib/zel971, stays writable for the database.
    // ExecStartPre migrates that database first, and systemd does not start the server if it
    // fails.
    for (const char* line :
         {"User=zel971", "StateDirectory=zel971", "ProtectSystem=strict", "NoNewPrivileges=yes", "Restart=on-failure",
          "ExecStartPre=/opt/zel971/bin/appserver --config /etc/zel971/appserver.conf --migrate-only",
          "ExecStart=/opt/zel971/bin/appserver --config /etc/zel971/appserver.conf"})
        EXPECT_TRUE(unit.contains(QLatin1Char('\n') + QString::fromLatin1(line))) << line;
    EXPECT_FALSE(unit.contains(QStringLiteral("EnvironmentFile"))) << "no shell-like file of settings";
    expectTheSettingsWork(root);

    // systemd-analyze checks the unit and that its programs exist: it reads a copy whose
    // paths point into the unpacked package.
    if (!onPath(QStringLiteral("systemd-analyze")))
        GTEST_SKIP() << "systemd-analyze is not installed (Debian package systemd)";
    // A minimal unit shows whether systemd-analyze works on this machine at all. If even this one
    // fails or prints something, output about the real unit would prove nothing, so the test is
    // skipped. A skip leaves the test body, so the checks below run only where verification works.
    QFile probe(dir.filePath(QStringLiteral("probe.service")));
    ASSERT_TRUE(probe.open(QIODevice::WriteOnly));
    probe.write("[Service]\nExecStart=/bin/true\n");
    probe.close();
    const Output baseline = run(QStringLiteral("systemd-analyze"), {QStringLiteral("verify"), probe.fileName()});
    if (baseline.code != 0 || !baseline.text.trimmed().isEmpty())
        GTEST_SKIP() << "systemd-analyze cannot verify units here: " << baseline.text.toStdString();
    QFile copy(dir.filePath(QStringLiteral("zel971-appserver.service")));
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    // Only the program folder is redirected; the settings path is a mere argument, which the
    // verification does not look up. The copy keeps the unit's own file name.
    copy.write(QString(unit).replace(QStringLiteral("/opt/zel971/"), root + QStringLiteral("/opt/zel971/")).toUtf8());
    copy.close();
    const Output verify = run(QStringLiteral("systemd-analyze"), {QStringLiteral("verify"), copy.fileName()});
    EXPECT_EQ(verify.code, 0) << verify.text.toStdString();
    // Warnings can come with exit code 0, so the output must be empty as well.
    EXPECT_EQ(verify.text.trimmed(), QString()) << "every warning counts";

    expectAptWouldInstall(file);
}

TEST_F(Packages, TheClientHoldsTheHostTheModuleAndTheLayouts)
{
    const QString file = deb("zel971-client");
    ASSERT_FALSE(file.isEmpty());
    const QString depends = field(file, "Depends");
    // The platform plugins, like the SQL driver, are loaded at run time and do not show among the
    // linked libraries.
    for (const char* d : {"qt6-qpa-plugins", "libqt6widgets6", "libqt6sql6-sqlite", "libxlsxwriter4"})
        EXPECT_TRUE(depends.contains(QString::fromLatin1(d))) << d << " in " << depends.toStdString();

    const QStringList entries = contents(file);
    // Starts with the fixed files; the layouts and help pages found in the source tree are added
    // below, so new ones are checked without a change here.
    QStringList expected{QStringLiteral("./opt/zel971/bin/hostshell"), QStringLiteral("./opt/zel971/bin/libzel971.so"),
                         QStringLiteral("./opt/zel971/bin/libzkit.so"), QStringLiteral("./usr/share/applications/zel971.desktop"),
                         QStringLiteral("./usr/share/icons/hicolor/scalable/apps/zel971.svg")};
    // Every report layout of the source tree, where the host looks for them.
    const QDir reports(QStringLiteral("%1/reports").arg(qEnvironmentVariable("ZEL_SOURCE_DIR")));
    for (QDirIterator it(reports.path(), {QStringLiteral("*.xml")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        expected << QStringLiteral("./opt/zel971/bin/reports/") + reports.relativeFilePath(it.next());
    // And every screen's help page, where the screens look for them.
    const QDir help(QStringLiteral("%1/help").arg(qEnvironmentVariable("ZEL_SOURCE_DIR")));
    // Unlike the layouts, help pages are taken from the top folder only, without subfolders.
    const QStringList pages = help.entryList({QStringLiteral("*.html")}, QDir::Files);
    // Without this, a wrong source folder would give an empty list and the loop would check no
    // page.
    EXPECT_FALSE(pages.isEmpty());
    for (const QString& page : pages)
        expected << QStringLiteral("./opt/zel971/bin/help/") + page;
    for (const QString& path : expected)
        EXPECT_TRUE(has(entries, {}, path)) << path.toStdString() << "\n" << entries.join('\n').toStdString();
    EXPECT_FALSE(has(entries, {}, QStringLiteral("./opt/zel971/bin/appserver")));

    const QString root = extract(file, "client");
    expectCopyrightAndChangelog(file, root);
    // The host finds libzkit.so beside itself, wherever the package put it.
    const Output dyn = run(QStringLiteral("readelf"), {QStringLiteral("-d"), root + QStringLiteral("/opt/zel971/bin/hostshell")});
    // readelf prints the library search path in brackets, so this asks for $ORIGIN as the whole
    // value, with no build folder beside it.
    EXPECT_TRUE(dyn.text.contains(QStringLiteral("[$ORIGIN]"))) << dyn.text.toStdString();
    const QString desktop = read(root + QStringLiteral("/usr/share/applications/zel971.desktop"));
    EXPECT_TRUE(desktop.contains(QStringLiteral("\nExec=/opt/zel971/bin/hostshell")));
    // A name without folder or extension, which the desktop looks up in the icon theme; it has to
    // match the zel971.svg installed under hicolor.
    EXPECT_TRUE(desktop.contains(QStringLiteral("\nIcon=zel971\n")));

    expectAptWouldInstall(file);
}
