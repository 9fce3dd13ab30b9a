// A private Xvfb (its display number read back through -displayfd) for the application to
// run on with the xcb platform, stopped at the end. Without Xvfb, or when it does not answer,
// the application runs offscreen and the tests skip with the reason.
#include "XvfbDisplay.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace x11test {

namespace {
bool g_available = false;
QString g_reason;
// Process id of our Xvfb, or -1 when there is none to stop.
pid_t g_server = -1;

// The display number Xvfb writes to the pipe once it accepts connections; -1 on failure.
int startXvfb()
{
    // Plain pipe() leaves the descriptors open across exec, which Xvfb needs in order to inherit
    // the write end.
    int fds[2];
    if (pipe(fds) != 0) {
        g_reason = QStringLiteral("pipe: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return -1;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        g_reason = QStringLiteral("fork: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return -1;
    }
    if (pid == 0) {
        close(fds[0]);
        const int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        // The descriptor is passed as text: if fds[1] is 4, Xvfb gets "-displayfd 4", picks a free
        // display itself and writes its number there.
        const QByteArray fd = QByteArray::number(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.constData(), "-screen", "0", "1600x1000x24",
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        // Reached only when execlp fails. The parent reads 127 as "not installed", and _exit skips
        // the exit handlers and buffered output copied from the parent.
        _exit(127);
    }
    // Without this the parent would hold a write end itself, and read could never report end of
    // file when Xvfb dies early.
    close(fds[1]);
    g_server = pid;
    QByteArray number;
    // The number may arrive in pieces, so reading goes on until the newline: "9" then "9\n" gives
    // 99. The 20 s limit applies to each wait, not to the whole loop.
    pollfd p{fds[0], POLLIN, 0};
    // Generous: a loaded machine starts Xvfb slowly.
    while (poll(&p, 1, 20000) > 0) {
        char buf[16];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        number.append(buf, int(n));
        if (number.contains('\n'))
            break;
    }
    close(fds[0]);
    bool ok = false;
    const int display = number.trimmed().toInt(&ok);
    // No bytes at all also lands here, since an empty string does not convert.
    if (!ok) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            g_reason = WIFEXITED(status) && WEXITSTATUS(status) == 127
                           ? QStringLiteral("Xvfb is not installed (scripts/setup installs it)")
                           : QStringLiteral("Xvfb exited before it accepted connections");
        else
            g_reason = QStringLiteral("Xvfb did not answer within 20 s");
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        g_server = -1;
        return -1;
    }
    // Display 0 is valid, which is why failure is -1 and the caller tests for >= 0.
    return display;
}

// Waiting after the signal reaps the child, and resetting the id turns a second call into a no-op.
void stopXvfb()
{
    if (g_server > 0) {
        kill(g_server, SIGTERM);
        waitpid(g_server, nullptr, 0);
        g_server = -1;
    }
}
} // namespace

// Has to run before the QApplication is constructed, because Qt chooses its platform from the
// environment at that point.
void startDisplay(int argc, char** argv)
{
    bool listing = false;
    // Compares the flag's 18 characters only, so a form with a value attached, such as
    // "--gtest_list_tests=1", matches too.
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;
    if (listing) {
        g_reason = QStringLiteral("listing only");
    } else if (const int display = startXvfb(); display >= 0) {
        qputenv("DISPLAY", ":" + QByteArray::number(display));
        qputenv("QT_QPA_PLATFORM", "xcb");
        // An inherited authority file belongs to another display; this server is started without
        // one.
        qunsetenv("XAUTHORITY");
        g_available = true;
    }
    // Replaces any platform set from outside, so a failed start cannot put test windows on the
    // user's desktop.
    if (!g_available)
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

void stopDisplay()
{
    stopXvfb();
}

// Failures do not throw: they leave pid_ at -1 and a text in reason_, so the caller must check
// running().
DisplayProgram::DisplayProgram(const QString& program, const QStringList& arguments, const std::function<bool()>& ready)
{
    if (!g_available) {
        reason_ = QStringLiteral("no X11 display");
        return;
    }
    if (QStandardPaths::findExecutable(program).isEmpty()) {
        reason_ = QStringLiteral("%1 is not installed (scripts/setup installs it)").arg(program);
        return;
    }
    qint64 pid = -1;
    QProcess p;
    p.setProgram(program);
    p.setArguments(arguments);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    if (!p.startDetached(&pid) || pid <= 0) {
        reason_ = QStringLiteral("%1 did not start").arg(program);
        return;
    }
    pid_ = pid;
    // Generous: a loaded machine starts programs slowly.
    QDeadlineTimer deadline(20000);
    // An empty ready function counts as ready at once. Otherwise it is polled about every 50 ms,
    // with Qt events handled in between so the application keeps responding to the X server.
    while (!(ready ? ready() : true)) {
        if (deadline.hasExpired() || waitpid(pid_t(pid_), nullptr, WNOHANG) == pid_t(pid_)) {
            reason_ = QStringLiteral("%1 did not come up").arg(program);
            kill(pid_t(pid_), SIGTERM);
            waitpid(pid_t(pid_), nullptr, 0);
            pid_ = -1;
            return;
        }
        QCoreApplication::processEvents();
        QThread::msleep(50);
    }
}

DisplayProgram::~DisplayProgram()
{
    if (pid_ > 0) {
        kill(pid_t(pid_), SIGTERM);
        waitpid(pid_t(pid_), nullptr, 0);
    }
}

// A missing program, a 10 s timeout and a non-zero exit all give the same empty string.
QString xprop(const QStringList& arguments)
{
    QProcess p;
    p.start(QStringLiteral("xprop"), arguments);
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

std::unique_ptr<DisplayProgram> startWindowManager()
{
    // Each poll runs xprop once. While the property is unset its output has no "window id", so the
    // wait continues.
    return std::make_unique<DisplayProgram>(
        QStringLiteral("openbox"), QStringList {QStringLiteral("--sm-disable")}, [] {
            return xprop({QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                .contains(QLatin1String("window id"));
        });
}

std::unique_ptr<DisplayProgram> startCompositor()
{
    // xcompmgr says nothing when it is ready: give it a moment and see it still runs.
    auto started = std::make_shared<QDeadlineTimer>(500);
    // The 500 ms began before the launch, so they include the time the program takes to start.
    return std::make_unique<DisplayProgram>(QStringLiteral("xcompmgr"), QStringList {},
                                            [started] { return started->hasExpired(); });
}

bool available()
{
    return g_available;
}

QString unavailableReason()
{
    return g_reason;
}

} // namespace x11test

