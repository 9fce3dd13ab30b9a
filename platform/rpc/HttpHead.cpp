#include "rpc/HttpHead.h"

namespace zrpc {

QByteArray HttpHead::field(QByteArrayView lowerName) const
{
    for (auto it = fields.crbegin(); it != fields.crend(); ++it)
        if (it->first == lowerName)
            return it->second;
    return {};
}

HttpHead readHttpHead(QByteArrayView bytes)
{
    HttpHead h;
    const QList<QByteArray> lines = bytes.toByteArray().split('\n');
    h.startLine = lines.value(0).trimmed();
    h.start = h.startLine.split(' ');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        QByteArray name = line.left(colon).trimmed().toLower();
        QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            bool ok = false;
            h.contentLength = value.toLongLong(&ok);
            if (!ok || h.contentLength < 0)
                h.badContentLength = true;
        } else if (name == "transfer-encoding") {
            h.transferEncoding = value.toLower();
        } else if (name == "connection") {
            const QByteArray v = value.toLower();
            if (v.contains("close"))
                h.connectionClose = true;
            else if (v.contains("keep-alive"))
                h.connectionClose = false;
        }
        h.fields.emplaceBack(std::move(name), std::move(value));
    }
    return h;
}

} // namespace zrpc
