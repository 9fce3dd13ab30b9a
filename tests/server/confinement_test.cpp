// The server under the memory confinement of its unit (MemoryDenyWriteExecute: no memory both
// writable and executable, none made executable later), set with the kernel's own switch:
// it starts, signs on, answers a query and its metrics. Skipped on a kernel without it.
#include "ServerCase.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zeltest;

namespace {

#ifndef PR_SET_MDWE
#define PR_SET_MDWE 65
#endif
#ifndef PR_MDWE_REFUSE_EXEC_GAIN
#define PR_MDWE_REFUSE_EXEC_GAIN 1
#endif

void denyWriteExecute()
{
    if (::prctl(PR_SET_MDWE, PR_MDWE_REFUSE_EXEC_GAIN, 0, 0, 0) != 0)
        ::_exit(126);
}

// Tried in a child of its own: the switch cannot be undone in this process.
bool kernelDeniesWriteExecute()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(::prctl(PR_SET_MDWE, PR_MDWE_REFUSE_EXEC_GAIN, 0, 0, 0) == 0 ? 0 : 1);
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class Confinement : public ServerCase {};

}   // namespace

TEST_P(Confinement, TheServerWorksWithoutWritableExecutableMemory)
{
    if (!server)
        return;
    if (!kernelDeniesWriteExecute())
        GTEST_SKIP() << "this kernel has no PR_SET_MDWE (Linux 6.3 and later)";
    server->setChildSetup(denyWriteExecute);
    startSeeded();
    const Answer a =
        service(QStringLiteral("GetReducZ"), criteria("", "", seed::kDay1, seed::kDay3, "", "", "T", "T", "T", "T"));
    ASSERT_TRUE(a.ok) << a.message.toStdString() << server->serverLog().toStdString();
    EXPECT_EQ(load(a.data, zel::data::layouts::cdsReducaoZ())->recordCount(), seed::kClosings);
    EXPECT_THROW(server->login(seed::kAdmin, QStringLiteral("senha-errada")), std::runtime_error);
    const QByteArray metrics = server->rawHttp("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(metrics.contains("appserver_calls_total{method=\"GetReducZ\"} 1")) << metrics.toStdString();
    EXPECT_EQ(server->stop(), 0) << server->serverLog().toStdString();
}

ZEL_ON_BOTH_DATABASES(Confinement);
