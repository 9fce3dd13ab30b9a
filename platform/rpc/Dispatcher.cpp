/*
 * Answers JSON-RPC 2.0 requests by passing each one to the handler registered for its service
 * object and method. handle() validates the body, checks its members one after another, looks the
 * handler up and turns its result or exception into a response, while an Outcome tells the caller
 * how it went. Responses are joined as text from pieces that must already be JSON; only error
 * messages are quoted here. Handlers have to be added before the requests that need them.
 */
#include "rpc/Dispatcher.h"

#include "dataset/JsonScan.h"
#include "dataset/Table.h"

namespace zrpc {

// Works on a body nobody has validated yet: whatever is wrong with it, the answer is an empty
// optional and not an exception.
std::optional<QString> methodOf(QByteArrayView body)
{
    try {
        const QByteArrayView doc = zds::json::trimmed(body);
        if (!zds::json::isObject(doc))
            return std::nullopt;
        const QByteArrayView method = zds::json::member(doc, "method");
        if (method.isNull() || !zds::json::isString(method))
            return std::nullopt;
        return zds::json::toString(method);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

Fault::Fault(int code, const QString& message) : std::runtime_error(message.toStdString()), code_(code) {}

namespace {

// The line break keeps the two names apart, so "ab" with "c" differs from "a" with "bc". The
// search for a service in handle() relies on the same separator.
QString key(const QString& serverName, const QString& method) { return serverName + QLatin1Char('\n') + method; }

QByteArray encodeResult(QByteArrayView rawId, const Result& r)
{
    QByteArray byRef;
    // Without by-reference values the text stays empty, and the response leaves the member out.
    // Index 1 with 5 and index 3 with an empty value give {"1":5,"3":null}; a size above 1 means
    // that an entry already follows the brace.
    if (!r.byRef.empty()) {
        byRef += '{';
        for (const auto& [index, value] : r.byRef) {
            if (byRef.size() > 1)
                byRef += ',';
            byRef += '"';
            byRef += QByteArray::number(index);
            byRef += "\":";
            byRef += value.isEmpty() ? QByteArray("null") : value;
        }
        byRef += '}';
    }
    return Dispatcher::resultResponse(rawId, r.answer, byRef);
}

} // namespace

// result carries byRef first and the answer last, announced by its length ("answerBytes"),
// so a client can take a large answer without walking it (see RpcClient.cpp).
QByteArray Dispatcher::resultResponse(QByteArrayView rawId, QByteArrayView answer, QByteArrayView byRefObject)
{
    // Replaced before the length is taken, so that answerBytes says 4 for "null".
    if (answer.isEmpty())
        answer = "null";
    QByteArray out;
    // The extra 96 bytes cover the fixed text and the length; a long id only makes the array grow.
    out.reserve(answer.size() + byRefObject.size() + 96);
    out += "{\"jsonrpc\":\"2.0\",\"id\":";
    out += rawId.isEmpty() ? QByteArrayView("null") : rawId;
    out += ",\"result\":{";
    if (!byRefObject.isEmpty()) {
        out += "\"byRef\":";
        out += byRefObject;
        out += ',';
    }
    out += "\"answerBytes\":";
    // Counted in bytes, not characters: the answer "é" with its quotes is 4 bytes in UTF-8.
    out += QByteArray::number(answer.size());
    out += ",\"answer\":";
    out += answer;
    out += "}}";
    return out;
}

QByteArray Dispatcher::errorResponse(QByteArrayView rawId, int code, const QString& message)
{
    QByteArray out = "{\"jsonrpc\":\"2.0\",\"id\":";
    // The id goes out as it came in, quotes included. It is null when the request failed before
    // its id was accepted.
    out += rawId.isEmpty() ? QByteArrayView("null") : rawId;
    out += ",\"error\":{\"code\":";
    out += QByteArray::number(code);
    out += ",\"message\":";
    zds::json::appendQuoted(out, message);
    out += "}}";
    return out;
}

void Dispatcher::add(const QString& serverName, const QString& method, Handler handler)
{
    handlers_.insert(key(serverName, method), std::move(handler));
}

bool Dispatcher::has(const QString& serverName, const QString& method) const
{
    // Names must match exactly, upper and lower case included.
    return handlers_.contains(key(serverName, method));
}

QByteArray Dispatcher::handle(const QString& serverName, QByteArrayView body, const QString& bearerToken,
                              Outcome* outcome) const
{
    Outcome local;
    // Gives the code below one place to write to, whether or not the caller wants the outcome; it
    // is cleared so nothing remains from an earlier request.
    Outcome& out = outcome ? *outcome : local;
    out = Outcome{};
    // Empty until the id has passed its checks. failWith captures it by reference, so earlier
    // errors answer with a null id and later ones with the request's own.
    QByteArrayView rawId;

    const auto failWith = [&](int code, const QString& message) {
        out.ok = false;
        out.errorCode = code;
        out.errorText = message;
        return errorResponse(rawId, code, message);
    };

    Call call;
    call.serverName = serverName;
    call.bearerToken = bearerToken;
    std::optional<zds::json::Valid> valid;
    // Text that is not JSON is a ParseError; valid JSON of the wrong shape becomes an
    // InvalidRequest further down.
    try {
        valid = zds::json::validated(body);
    } catch (const std::exception& e) {
        return failWith(faultcode::ParseError,
                        QStringLiteral("Requisição JSON inválida: %1").arg(QString::fromUtf8(e.what())));
    }

    try {
        // Validated above: the parts are cut by their brackets, not parsed again.
        const zds::json::Valid doc = valid->trimmed();
        if (zds::json::isArray(doc))
            return failWith(faultcode::InvalidRequest, QStringLiteral("Requisições em lote não são aceitas."));
        if (!zds::json::isObject(doc))
            return failWith(faultcode::InvalidRequest, QStringLiteral("A requisição não é um objeto JSON-RPC."));

        const QByteArrayView id = zds::json::memberOfValid(doc, "id");
        // A missing id marks a notification, while an id written as null does not and is answered
        // with null.
        if (!id.isNull()) {
            const QByteArrayView t = zds::json::trimmed(id);
            if (!zds::json::isNull(t) && !zds::json::isNumber(t) && !zds::json::isString(t))
                return failWith(faultcode::InvalidRequest, QStringLiteral("Identificador de requisição inválido."));
            // The limit applies to the id as written, quotes included, since that text is repeated
            // in the response.
            if (t.size() > 200)
                return failWith(faultcode::InvalidRequest, QStringLiteral("Identificador de requisição grande demais."));
            rawId = t;
        }
        out.notification = id.isNull();

        const QByteArrayView version = zds::json::memberOfValid(doc, "jsonrpc");
        if (version.isNull() || !zds::json::isString(version) || zds::json::toString(version) != QLatin1String("2.0"))
            return failWith(faultcode::InvalidRequest, QStringLiteral("A requisição não declara JSON-RPC 2.0."));

        const std::optional<QString> method = methodOf(doc);
        if (!method)
            return failWith(faultcode::InvalidRequest, QStringLiteral("A requisição não informa o método."));
        call.method = *method;
        // Only the reported name is cut to 80 characters; the lookup uses the whole one.
        out.method = call.method.left(80);

        const zds::json::Valid params = doc.member("params");
        // Missing params mean an empty list, but params written as null are no list and are
        // refused.
        if (!params.isNull()) {
            if (zds::json::isObject(params))
                return failWith(faultcode::InvalidParams,
                                QStringLiteral("Parâmetros nomeados não são aceitos; use parâmetros posicionais."));
            if (!zds::json::isArray(params))
                return failWith(faultcode::InvalidParams, QStringLiteral("Os parâmetros devem vir numa lista."));
            for (const zds::json::Valid& p : params.elements())
                call.params.push_back(p.trimmed());
        }
    } catch (const std::exception& e) {
        return failWith(faultcode::InvalidRequest,
                        QStringLiteral("Requisição inválida: %1").arg(QString::fromUtf8(e.what())));
    }

    const auto it = handlers_.constFind(key(serverName, call.method));
    if (it == handlers_.cend()) {
        // Runs only after a failed lookup, to tell an unknown service from an unknown method: no
        // key starting with the service's name and the separator means the service itself is
        // unknown. With no handlers at all, the method is named instead.
        if (!handlers_.isEmpty() && std::none_of(handlers_.keyBegin(), handlers_.keyEnd(), [&](const QString& k) {
                return k.startsWith(serverName + QLatin1Char('\n'));
            }))
            return failWith(faultcode::MethodNotFound,
                            QStringLiteral("Objeto de serviço desconhecido: \"%1\".").arg(serverName.left(80)));
        return failWith(faultcode::MethodNotFound,
                        QStringLiteral("Método desconhecido: \"%1\".").arg(call.method.left(80)));
    }

    try {
        const Result r = (*it)(call);
        // Here ok means that the handler returned; the refused, failed and cancelled flags carry
        // its own verdict separately.
        out.ok = true;
        out.rows = r.rows;
        out.who = r.who;
        out.refused = r.refused;
        out.failed = r.failed;
        out.cancelled = r.cancelled;
        // The handler has run by now; a notification only goes without a response text.
        if (out.notification)
            return {};
        return encodeResult(rawId, r);
    } catch (const Fault& f) {
        // Fault derives from std::runtime_error, so it must be caught ahead of std::exception or
        // its code and message would be replaced by the general error.
        return failWith(f.code(), f.message());
    } catch (const zds::DatasetError& e) {
        // A dataset error that reaches this point is reported to the client as invalid parameters,
        // with its own text.
        return failWith(faultcode::InvalidParams, QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        // The detail stays in the outcome, and the client gets a general sentence. failWith is not
        // used because it would overwrite errorText with that sentence.
        out.errorText = QString::fromUtf8(e.what());
        QByteArray r = errorResponse(rawId, faultcode::Internal,
                                     QStringLiteral("Erro interno do servidor ao executar %1.").arg(out.method));
        out.ok = false;
        out.errorCode = faultcode::Internal;
        return r;
    }
}

} // namespace zrpc
