#pragma once
// One JSON-RPC call as a test transport saw it: where it went, method, raw positional
// arguments, the session token, and whether the busy indicator was up (with which text) while
// the call ran.

#include "dataset/JsonScan.h"
#include "kit/Busy.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace zeltest {

struct SentCall {
    QString host;
    quint16 port = 0;
    QString path;
    QString token;
    QString method;
    std::vector<QByteArray> params;  // raw JSON of each positional argument
    bool busyVisible = false;
    QString busyText;

    QString text(size_t i) const { return zds::json::toString(params.at(i)); }
    double number(size_t i) const { return zds::json::toDouble(params.at(i)); }

    // Reads a request body at the moment the transport is asked to send it.
    static SentCall of(const QString& path, const QByteArray& body)
    {
        SentCall c;
        c.path = path;
        c.method = zds::json::toString(zds::json::member(body, "method"));
        for (QByteArrayView p : zds::json::elements(zds::json::member(body, "params")))
            c.params.push_back(zds::json::trimmed(p).toByteArray());
        c.busyVisible = kit::busyVisible();
        c.busyText = kit::busyText();
        return c;
    }
};

} // namespace zeltest
