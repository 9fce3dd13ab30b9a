#include "kit/ServiceResult.h"

#include "dataset/JsonScan.h"

namespace kit {

namespace {
[[noreturn]] void malformed(const QString& detail)
{
    throw ServiceError(QStringLiteral("Resposta inválida do servidor: %1").arg(detail).toStdString());
}

// The server's own form of a success, {"status":"ok","data":...}: its data is everything up to
// the closing brace, taken without walking it (a packet of many megabytes would be read twice:
// here and by its reader, who checks it anyway, as the rpc client takes the answer). Empty when
// the answer has another form.
QByteArrayView dataOfServerForm(QByteArrayView body)
{
    constexpr QByteArrayView head = R"({"status":"ok","data":)";
    if (!body.startsWith(head) || !body.endsWith('}'))
        return {};
    return zds::json::trimmed(body.sliced(head.size(), body.size() - head.size() - 1));
}

} // namespace

QByteArray CheckResultServ(const QByteArray& answer, bool raise, int flags)
{
    (void)flags;
    namespace json = zds::json;
    QByteArrayView status, body;
    try {
        body = json::trimmed(answer);
        if (body.isEmpty())
            malformed(QStringLiteral("resposta vazia."));
        if (!json::isObject(body))
            malformed(QStringLiteral("não é um objeto JSON."));
        status = json::member(body, "status");
        if (status.isNull() || !json::isString(status))
            malformed(QStringLiteral("campo \"status\" ausente."));
        const QString st = json::toString(status);
        if (st == QLatin1String("ok")) {
            const QByteArrayView taken = dataOfServerForm(body);
            if (!taken.isEmpty())
                return taken.toByteArray();
            const QByteArrayView data = json::member(body, "data");
            if (data.isNull())
                malformed(QStringLiteral("campo \"data\" ausente."));
            return json::trimmed(data).toByteArray();
        }
        if (st != QLatin1String("error"))
            malformed(QStringLiteral("situação \"%1\" desconhecida.").arg(st));
        const QByteArrayView message = json::member(body, "message");
        QString text = (!message.isNull() && json::isString(message)) ? json::toString(message).trimmed()
                                                                      : QString();
        if (text.isEmpty())
            text = QStringLiteral("O servidor recusou a operação sem informar o motivo.");
        if (raise)
            throw ServiceError(text.toStdString());
        return QByteArray();
    } catch (const zds::DatasetError& e) {
        malformed(QString::fromUtf8(e.what()));
    }
}

} // namespace kit
