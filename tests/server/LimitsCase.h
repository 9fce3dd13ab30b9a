#pragma once
// The fixture of the network side's tests: a seeded server on SQLite (the behaviour does not
// depend on the database), a good call to see that others are still served, and closings
// grown for answers of many megabytes.

#include "RawClient.h"
#include "ServerCase.h"

#include <QFile>

namespace zeltest {

class Limits : public ServerCase {
protected:
    bool goodCallWorks()
    {
        return readAnswer(call(QStringLiteral("GetReducZ"),
                               criteria("T", "T", seed::kDay1, seed::kDay3, "", "", "T", "T", "T", "T"))
                              .answer)
            .ok;
    }
    // Doubles the closings `rounds` times (each copy some days later), for answers of many MB.
    void growClosings(int rounds)
    {
        for (int i = 0; i < rounds; ++i)
            server->exec(QStringLiteral("DROP TABLE IF EXISTS temp.grow; CREATE TEMP TABLE grow AS SELECT * FROM REDUCAOZ; "
                                        "UPDATE grow SET DTREDUCAOZ = date(substr(DTREDUCAOZ, 1, 10), '+%1 days') || "
                                        "'T00:00:00.000'; INSERT INTO REDUCAOZ SELECT * FROM grow")
                             .arg(3 << i));
    }
    QByteArray bigCallBody()
    {
        return "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"GetReducZ\",\"params\":[\"T\",\"T\",45352,60000,\"\",\"\",\"T\","
               "\"T\",\"T\",\"T\"]}";
    }
};


// Peak resident memory of a process, in MiB (VmHWM).
inline qint64 peakMiB(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() / 1024;
    return -1;
}

} // namespace zeltest
