#pragma once
// Stand-ins for the programs a script calls: small shell programs that write down how they
// were called, so the script runs for real and nothing on the machine changes.
#include <QByteArray>
#include <QFile>
#include <QString>

namespace packagingtest {

inline bool writeProgram(const QString& path, const QByteArray& body)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write("#!/bin/sh\n" + body) < 0)
        return false;
    f.close();
    return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

}   // namespace packagingtest
