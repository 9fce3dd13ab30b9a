#include "rpc/RpcClient.h"

#include "dataset/JsonScan.h"
#include "dataset/Table.h"

namespace zrpc {

Arg Arg::Text(const QString& s)
{
    Arg a;
    a.kind = Kind::Text;
    a.text = s;
    return a;
}

Arg Arg::Date(double oleDays)
{
    Arg a;
    a.kind = Kind::Date;
    a.date = oleDays;
    return a;
}

Arg Arg::Variant(const QByteArray& rawJson)
{
    Arg a;
    a.kind = Kind::Variant;
    a.json = rawJson;
    return a;
}

Client::Client(std::shared_ptr<Transport> t) : transport_(std::move(t)) {}

void Client::setEndpoint(const QString& host, quint16 port)
{
    host_ = host;
    port_ = port;
}

void Client::setToken(const QString& token) { token_ = token; }

void Client::setTimeouts(int connectMs, int readMs)
{
    connectMs_ = connectMs;
    readMs_ = readMs;
}

namespace {

// Packets are large: the body is appended piece by piece, the variant text copied once.
QByteArray buildBody(qint64 id, const QString& method, const std::vector<Arg>& args)
{
    qsizetype size = 64 + method.size();
    for (const Arg& a : args)
        size += a.kind == Arg::Kind::Variant ? a.json.size() + 1 : a.text.size() * 2 + 24;
    QByteArray body;
    body.reserve(size);
    body += "{\"jsonrpc\":\"2.0\",\"id\":";
    body += QByteArray::number(id);
    body += ",\"method\":";
    zds::json::appendQuoted(body, method);
    body += ",\"params\":[";
    bool firstArg = true;
    for (const Arg& a : args) {
        if (!firstArg)
            body += ',';
        firstArg = false;
        switch (a.kind) {
        case Arg::Kind::Text:
            zds::json::appendQuoted(body, a.text);
            break;
        case Arg::Kind::Date:
            zds::json::appendNumber(body, a.date);
            break;
        case Arg::Kind::Variant:
            if (zds::json::trimmed(a.json).isEmpty())
                body += "null";
            else
                body += a.json;
            break;
        }
    }
    body += "]}";
    return body;
}

// The envelope of a large answer without walking the answer: when the result announces the
// answer's length and holds it last, the envelope with the answer replaced by null is
// checked in full (it is small) and the answer is the bytes in between. Anything else takes
// the general path. The answer's own content is checked by whoever reads it.
struct Split {
    QByteArray envelope;     // the response with the answer replaced by null
    QByteArrayView answer;
};

bool splitLargeAnswer(QByteArrayView body, Split& out)
{
    static constexpr QByteArrayView key = "\"answerBytes\":";
    const QByteArrayView head = body.first(std::min<qsizetype>(body.size(), 64 * 1024));
    const qsizetype at = head.indexOf(key);
    if (at < 0 || !body.endsWith("}}"))
        return false;
    qsizetype i = at + key.size();
    qint64 length = 0;
    const qsizetype digits = i;
    while (i < head.size() && head[i] >= '0' && head[i] <= '9' && i - digits < 12)
        length = length * 10 + (head[i++] - '0');
    if (i == digits)
        return false;
    const qint64 start = body.size() - 2 - length;
    if (start <= i)
        return false;
    out.envelope = body.first(start).toByteArray() + "null}}";
    out.answer = body.sliced(start, length);
    return true;
}

QString shortText(QByteArrayView raw)
{
    QString s = QString::fromUtf8(raw.first(std::min<qsizetype>(raw.size(), 300)));
    if (raw.size() > 300)
        s += QStringLiteral("...");
    return s;
}

} // namespace

namespace {

RpcError malformedReply(const QString& method, const QString& why)
{
    return RpcError(QStringLiteral("Resposta inválida do servidor de aplicação na chamada de %1: %2")
                        .arg(method, why)
                        .toStdString());
}

// split: the answer cut out by splitLargeAnswer, or null to walk the whole response.
Reply readReply(QByteArrayView doc, const Split* split, qint64 id, const QString& method, int argCount)
{
    const auto malformed = [&](const QString& why) { return malformedReply(method, why); };
    // One pass over the envelope and one over the result at most: answers of many megabytes
    // are not walked more often than that (and not at all when announced, see splitLargeAnswer).
    if (!zds::json::isObject(doc))
        throw malformed(QStringLiteral("o texto recebido não é um objeto JSON-RPC."));
    const bool large = split != nullptr;
    const QByteArrayView envelope = large ? QByteArrayView(split->envelope) : doc;
    QByteArrayView error, replyId, result;
    for (const auto& [key, value] : zds::json::members(envelope)) {
        if (key == "error")
            error = value;
        else if (key == "id")
            replyId = value;
        else if (key == "result")
            result = value;
    }

    // The reply must be this call's: the same number. An error may carry null when the
    // server could not read the request's id.
    const bool hasError = !error.isNull() && !zds::json::isNull(error);
    const bool idNull = !replyId.isNull() && zds::json::isNull(replyId);
    const bool sameId = !replyId.isNull() && zds::json::isNumber(replyId) && zds::json::toDouble(replyId) == double(id);
    if (!sameId && !(hasError && idNull))
        throw malformed(replyId.isNull() ? QStringLiteral("a resposta não identifica a chamada.")
                                         : QStringLiteral("a resposta pertence a outra chamada."));
    if (hasError) {
        QString message;
        if (zds::json::isObject(error)) {
            const QByteArrayView m = zds::json::member(error, "message");
            if (!m.isNull() && zds::json::isString(m))
                message = zds::json::toString(m);
        }
        if (message.isEmpty())
            message = shortText(error);
        throw RpcError(QStringLiteral("O servidor de aplicação recusou a chamada de %1: %2")
                           .arg(method, message)
                           .toStdString());
    }
    if (result.isNull() || !zds::json::isObject(result))
        throw malformed(QStringLiteral("falta o resultado."));

    QByteArrayView answer, byRef, announced;
    QByteArrayView lastKey;
    for (const auto& [key, value] : zds::json::members(result)) {
        if (key == "answer")
            answer = value;
        else if (key == "byRef")
            byRef = value;
        else if (key == "answerBytes")
            announced = value;
        lastKey = key;
    }
    if (large) {
        // The split holds only if the placeholder is the last member of result and the
        // announced length is the one that was cut out.
        const bool holds = lastKey == "answer" && zds::json::isNull(answer) && !announced.isNull()
                           && zds::json::isNumber(announced)
                           && zds::json::toDouble(announced) == double(split->answer.size())
                           && zds::json::trimmed(result).data() + zds::json::trimmed(result).size()
                                  == split->envelope.constData() + split->envelope.size() - 1;
        if (!holds)
            throw malformed(QStringLiteral("resposta fora do formato anunciado."));
        answer = split->answer;
    }
    if (answer.isNull())
        throw malformed(QStringLiteral("falta a resposta do serviço."));

    Reply reply;
    reply.answer = zds::json::trimmed(answer).toByteArray();

    if (!byRef.isNull() && !zds::json::isNull(byRef)) {
        if (!zds::json::isObject(byRef))
            throw malformed(QStringLiteral("os argumentos por referência não vieram como objeto."));
        for (const auto& [key, value] : zds::json::members(byRef)) {
            bool ok = false;
            const int index = QString::fromUtf8(key).toInt(&ok);
            if (!ok || index < 0 || index >= argCount)
                throw malformed(QStringLiteral("argumento por referência desconhecido \"%1\".")
                                    .arg(shortText(key)));
            reply.byRef.insert(index, zds::json::trimmed(value).toByteArray());
        }
    }
    return reply;
}

} // namespace

Reply Client::call(const QString& serverName, const QString& method, const std::vector<Arg>& args)
{
    if (!transport_)
        throw RpcError("Conexão com o servidor de aplicação sem meio de transporte.");
    if (host_.isEmpty() || port_ == 0)
        throw RpcError(QStringLiteral("Servidor de aplicação não configurado (endereço \"%1\", porta %2).")
                           .arg(host_)
                           .arg(port_)
                           .toStdString());

    const qint64 id = nextId_++;
    const QByteArray body = buildBody(id, method, args);
    const QByteArray response = transport_->post(host_, port_, QStringLiteral("/rpc/") + serverName, body,
                                                 token_, connectMs_, readMs_);
    const QByteArrayView doc = zds::json::trimmed(response);
    Split split;
    if (doc.size() > 64 * 1024 && splitLargeAnswer(doc, split)) {
        try {
            return readReply(doc, &split, id, method, int(args.size()));
        } catch (const std::exception&) {
            // Not the announced layout after all: read the response the general way.
        }
    }
    try {
        return readReply(doc, nullptr, id, method, int(args.size()));
    } catch (const zds::DatasetError& e) {
        throw malformedReply(method, QString::fromUtf8(e.what()));
    }
}

} // namespace zrpc
