#pragma once
// build/bin, where the executables and libzel971.so land: ZEL_BIN_DIR when CTest sets it,
// else the folder of the running test (which lands there too).
#include <QFileInfo>
#include <QString>

namespace zeltest {

inline QString binDir()
{
    const QString env = qEnvironmentVariable("ZEL_BIN_DIR");
    return env.isEmpty() ? QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() : env;
}

} // namespace zeltest
