/*
 * Each public method here turns one operation of the approval screen into a single remote call and
 * loads the checked answer into a table the caller owns. The arguments travel by position, built
 * from criteria, from the current closing's row or from a table packet, and callService sends them
 * and hands back the payload. Where the server may rewrite an argument, its reply is read by that
 * same position and reaches the caller's variables only after the table has loaded. The upload of
 * pending changes differs: it fills no table, but settles the change log of the one it sent.
 */
#include "data/service/ReducaoZService.h"

#include "dataset/JsonScan.h"
#include "dataset/Table.h"
#include "kit/Application.h"
#include "kit/Busy.h"
#include "kit/Messages.h"
#include "kit/NetConnection.h"
#include "kit/ServiceResult.h"
#include "rpc/RpcClient.h"

namespace zel::data {

namespace {

using zrpc::Arg;

// Busy indicator kinds of the kit: the module's calls use 6; the release upload uses 1.
constexpr int kBusyCall = 6;
constexpr int kBusyUpload = 1;

double oleDate(const QDateTime& dt)
{
    // An empty criterion date travels as the zero date (30 December 1899).
    return dt.isValid() ? zds::toOleDate(dt) : 0.0;
}

// Index is the argument's zero-based position in the call. An argument the reply does not mention
// keeps the value that was sent, a JSON null becomes a null text, and a JSON string is decoded.
QString byRefText(const zrpc::Reply& reply, int index, const QString& sent)
{
    const auto it = reply.byRef.constFind(index);
    if (it == reply.byRef.constEnd())
        return sent;
    const QByteArrayView raw = zds::json::trimmed(*it);
    if (zds::json::isNull(raw))
        return QString();
    // A number or an object is refused rather than converted. The message counts from one, so
    // index 0 is reported as argument 1.
    if (!zds::json::isString(raw))
        throw zrpc::RpcError(
            QStringLiteral("Resposta inválida do servidor: o argumento %1 devolvido não é um texto.")
                .arg(index + 1)
                .toStdString());
    return zds::json::toString(raw);
}

// Works like byRefText for a missing entry, but a JSON null is not a number and therefore raises
// the error here instead of clearing the date.
QDateTime byRefDate(const zrpc::Reply& reply, int index, const QDateTime& sent)
{
    const auto it = reply.byRef.constFind(index);
    if (it == reply.byRef.constEnd())
        return sent;
    const QByteArrayView raw = zds::json::trimmed(*it);
    if (!zds::json::isNumber(raw))
        throw zrpc::RpcError(
            QStringLiteral("Resposta inválida do servidor: o argumento %1 devolvido não é uma data.")
                .arg(index + 1)
                .toStdString());
    return zds::fromOleDate(zds::json::toDouble(raw));
}

// One remote call: the connection connects when needed, the answer goes through the
// kit's result check, and only a usable payload comes back.
QByteArray callService(kit::TNetConnection& net, const QString& method, const std::vector<Arg>& args,
                       zrpc::Reply* replyOut = nullptr)
{
    zrpc::Reply reply = net.call(method, args);
    // The check must read the answer before the reply is moved out below. If it throws, replyOut
    // is left untouched.
    QByteArray payload = kit::CheckResultServ(reply.answer, true, 0);
    if (replyOut)
        *replyOut = std::move(reply);
    return payload;
}

// What identifies a closing for its detail calls, from the current row.
struct ClosingKey {
    // The values are copied out of the row, so the arguments stay the same even if the table's
    // cursor moves afterwards.
    QString filial, caixa, ecf, status, origem;
    QDateTime data;
    explicit ClosingKey(const zds::Table& t)
        : filial(t.asString(QStringLiteral("CDFILIAL"))),
          caixa(t.asString(QStringLiteral("CDCAIXA"))),
          ecf(t.asString(QStringLiteral("NRECFREDZ"))),
          status(t.asString(QStringLiteral("IDSTATUS"))),
          origem(t.asString(QStringLiteral("IDORIGEMREDZ"))),
          data(t.asDateTime(QStringLiteral("DTREDUCAOZ")))
    {
    }
    // The server takes these by position, so the order is part of the contract: the status is
    // fourth and the origin fifth.
    std::vector<Arg> withoutEcf() const
    {
        return {Arg::Text(filial), Arg::Text(caixa), Arg::Date(oleDate(data)), Arg::Text(status),
                Arg::Text(origem)};
    }
    // The register's closing number goes in fourth place, which moves the status to fifth and the
    // origin to sixth. The two lists are not interchangeable.
    std::vector<Arg> withEcf() const
    {
        return {Arg::Text(filial), Arg::Text(caixa), Arg::Date(oleDate(data)), Arg::Text(ecf),
                Arg::Text(status), Arg::Text(origem)};
    }
};

} // namespace

// Only references and a pointer are kept, nothing is owned: the connection, the catalog and the
// screen must outlive this object.
ReducaoZService::ReducaoZService(kit::TNetConnection& net, const kit::TMessages& catalog,
                                 QWidget* screen)
    : net_(net), catalog_(catalog), screen_(screen)
{
}

void ReducaoZService::GetReducZ(QString& filial, QString& caixa, QDateTime& dtIni,
                                QDateTime& dtFim, QString& ecfIni, QString& ecfFin,
                                QString& ecfT, QString& oper, QString& status, QString& origem,
                                zds::Table& target)
{
    // The scope lasts until the method returns or throws, so the indicator also covers the loading
    // of the table.
    kit::BusyScope busy(kit::MainForm(), kBusyCall, catalog_.Msg(QStringLiteral("Get_ReducaoZ")));
    zrpc::Reply reply;
    const QByteArray payload = callService(
        net_, QStringLiteral("GetReducZ"),
        {Arg::Text(filial), Arg::Text(caixa), Arg::Date(oleDate(dtIni)), Arg::Date(oleDate(dtFim)),
         Arg::Text(ecfIni), Arg::Text(ecfFin), Arg::Text(ecfT), Arg::Text(oper), Arg::Text(status),
         Arg::Text(origem)},
        &reply);

    // Read every written-back value before anything changes, so a malformed one leaves both
    // the list and the criteria as they were.
    QString nFilial = byRefText(reply, 0, filial);
    // The indexes 0 to 9 follow the argument list above. Adding or moving an argument there means
    // renumbering these reads.
    QString nCaixa = byRefText(reply, 1, caixa);
    QDateTime nDtIni = byRefDate(reply, 2, dtIni);
    QDateTime nDtFim = byRefDate(reply, 3, dtFim);
    QString nEcfIni = byRefText(reply, 4, ecfIni);
    QString nEcfFin = byRefText(reply, 5, ecfFin);
    QString nEcfT = byRefText(reply, 6, ecfT);
    QString nOper = byRefText(reply, 7, oper);
    QString nStatus = byRefText(reply, 8, status);
    QString nOrigem = byRefText(reply, 9, origem);

    // Loading comes before the assignments: if the payload is rejected, the exception leaves the
    // caller's criteria as they were sent.
    target.setData(payload);

    filial = std::move(nFilial);
    caixa = std::move(nCaixa);
    dtIni = std::move(nDtIni);
    dtFim = std::move(nDtFim);
    ecfIni = std::move(nEcfIni);
    ecfFin = std::move(nEcfFin);
    ecfT = std::move(nEcfT);
    oper = std::move(nOper);
    status = std::move(nStatus);
    origem = std::move(nOrigem);
}

// Sends the same ten arguments in the same order as the other overload, but asks for no reply
// object, so whatever the server writes back is dropped and the criteria record stays unchanged.
void ReducaoZService::GetReducZ(const zds::Table& criteria, zds::Table& target)
{
    // Null fields (and an empty record) read as empty texts and the zero date.
    auto text = [&](const char* f) { return criteria.isEmpty() ? QString() : criteria.asString(QString::fromLatin1(f)); };
    auto date = [&](const char* f) {
        return criteria.isEmpty() ? 0.0 : oleDate(criteria.asDateTime(QString::fromLatin1(f)));
    };
    kit::BusyScope busy(kit::MainForm(), kBusyCall, catalog_.Msg(QStringLiteral("Get_ReducaoZ")));
    const QByteArray payload = callService(
        net_, QStringLiteral("GetReducZ"),
        {Arg::Text(text("CDFILIAL")), Arg::Text(text("CDCAIXA")), Arg::Date(date("DATAINI")),
         Arg::Date(date("DATAFIN")), Arg::Text(text("ECF_INI")), Arg::Text(text("ECF_FIN")),
         Arg::Text(text("ECF_T")), Arg::Text(text("OPERADOR")), Arg::Text(text("STATUS")),
         Arg::Text(text("IDORIGEMREDZ"))});
    target.setData(payload);
}

void ReducaoZService::GetVenda(const zds::Table& closings, zds::Table& target)
{
    const ClosingKey key(closings);
    kit::BusyScope busy(kit::MainForm(), kBusyCall, catalog_.Msg(QStringLiteral("Get_PedidoVenda")));
    // The call finishes before setData starts, so a remote error leaves the previous rows in the
    // target. The other detail loads rely on the same order.
    target.setData(callService(net_, QStringLiteral("GetVenda"), key.withoutEcf()));
}

void ReducaoZService::GetRecebe(const zds::Table& closings, zds::Table& target)
{
    const ClosingKey key(closings);
    kit::BusyScope busy(kit::MainForm(), kBusyCall, catalog_.Msg(QStringLiteral("Get_ReceOrig")));
    target.setData(callService(net_, QStringLiteral("GetRecebe"), key.withoutEcf()));
}

void ReducaoZService::GetImposto(const zds::Table& closings, zds::Table& target)
{
    const ClosingKey key(closings);
    kit::BusyScope busy(kit::MainForm(), kBusyCall, catalog_.Msg(QStringLiteral("Get_ImpostoZ")));
    target.setData(callService(net_, QStringLiteral("GetImposto"), key.withEcf()));
}

void ReducaoZService::GetFormPag(const zds::Table& closings, zds::Table& target)
{
    const ClosingKey key(closings);
    kit::BusyScope busy(kit::MainForm(), kBusyCall, catalog_.Msg(QStringLiteral("Get_FormaPag")));
    target.setData(callService(net_, QStringLiteral("GetFormPag"), key.withEcf()));
}

void ReducaoZService::PreValidAprov(const zds::Table& aux, zds::Table& itens,
                                    zds::Table& findings, QString& nrLista)
{
    PreValidAprov(aux.data(), itens, findings, nrLista);
}

// The answer must be a JSON array of exactly three elements: the items table, the findings table
// and the list number. Its shape is checked before either table is touched.
void ReducaoZService::PreValidAprov(const QByteArray& auxPacket, zds::Table& itens,
                                    zds::Table& findings, QString& nrLista)
{
    kit::BusyScope busy(kit::MainForm(), kBusyCall, catalog_.Msg(QStringLiteral("Pre_Valid_RedZ")));
    const QByteArray payload = callService(net_, QStringLiteral("PreValidAprov"),
                                           {Arg::Variant(auxPacket)});

    const QByteArrayView array = zds::json::trimmed(payload);
    if (!zds::json::isArray(array))
        throw zrpc::RpcError("Resposta inválida do servidor na pré-validação: era esperada uma lista de três elementos.");
    const auto elements = zds::json::elements(array);
    if (elements.size() != 3)
        throw zrpc::RpcError("Resposta inválida do servidor na pré-validação: era esperada uma lista de três elementos.");

    // The list number may come as a string, a number or null. A string is decoded, null gives an
    // empty text, and 1234 is copied digit for digit as "1234" without a numeric conversion.
    const QByteArrayView third = zds::json::trimmed(elements[2]);
    QString lista;
    if (zds::json::isString(third))
        lista = zds::json::toString(third);
    else if (!zds::json::isNull(third))
        lista = QString::fromUtf8(third.data(), third.size());  // a number, as written

    // Both tables or neither: the findings must never describe other closings than the list.
    const QByteArray itensBefore = itens.data();
    itens.setData(QByteArray(elements[0].data(), elements[0].size()));
    // Only the second load needs the rollback, since by then the items are already replaced. The
    // earlier packet is loaded back and the original error goes on to the caller.
    try {
        findings.setData(QByteArray(elements[1].data(), elements[1].size()));
    } catch (...) {
        itens.setData(itensBefore);
        throw;
    }
    // Assigned last, so after any failure the caller still holds the number that belongs to the
    // earlier tables.
    nrLista = lista;
}

void ReducaoZService::AprovRedZ(const zds::Table& aux, const QString& operador,
                                zds::Table& retorno)
{
    AprovRedZ(aux.data(), operador, retorno);
}

// The packet is sent whole, not just its changes, with the operator as second argument. The
// server's result goes to retorno, and the closings list is not reloaded here.
void ReducaoZService::AprovRedZ(const QByteArray& auxPacket, const QString& operador,
                                zds::Table& retorno)
{
    kit::BusyScope busy(kit::MainForm(), kBusyCall, catalog_.Msg(QStringLiteral("Aprv_Redz")));
    retorno.setData(callService(net_, QStringLiteral("AprovRedZ"),
                                {Arg::Variant(auxPacket), Arg::Text(operador)}));
}

void ReducaoZService::CancRedZ(const zds::Table& aux, const QString& operador,
                               zds::Table& retorno)
{
    CancRedZ(aux.data(), operador, retorno);
}

// Mirrors AprovRedZ argument for argument; only the remote method and the busy text differ.
void ReducaoZService::CancRedZ(const QByteArray& auxPacket, const QString& operador,
                               zds::Table& retorno)
{
    kit::BusyScope busy(kit::MainForm(), kBusyCall, catalog_.Msg(QStringLiteral("Canc_Redz")));
    retorno.setData(callService(net_, QStringLiteral("CancRedZ"),
                                {Arg::Variant(auxPacket), Arg::Text(operador)}));
}

void ReducaoZService::SetReducaoZ(zds::Table& closings)
{
    try {
        // Declared inside the try, so the indicator is gone before the handler undoes the changes,
        // and before the merge on success.
        kit::BusyScope busy(screen_, kBusyUpload, catalog_.Msg(QStringLiteral("Atu_Serv")));
        // Only the delta travels. The returned payload is ignored, but callService still checks
        // the answer, so a refusal by the server reaches the handler below.
        callService(net_, QStringLiteral("SetReducaoZ"), {Arg::Variant(closings.delta())});
    } catch (...) {
        // Nothing of the packet was stored: the pending changes (marks included) go too, so
        // the list shows what the server holds.
        if (closings.state() == zds::Table::State::Edit || closings.state() == zds::Table::State::Insert)
            closings.cancel();
        // A row still being edited has to be cancelled first, as above; this call then discards
        // the changes already posted to the log.
        closings.cancelUpdates();
        throw;
    }
    // Reached only after a successful upload. Once merged, the sent changes no longer count as
    // pending, so the next post does not send them again.
    closings.mergeChangeLog();
}

void ReducaoZService::PesqCaixa(QString& stFilialUso, zds::Table& target)
{
    zrpc::Reply reply;
    const QByteArray payload =
        callService(net_, QStringLiteral("PesqCaixa"), {Arg::Text(stFilialUso)}, &reply);
    // Read before the table loads, so a malformed value stops the method with both the pick list
    // and the caller's branch text unchanged.
    QString filial = byRefText(reply, 0, stFilialUso);
    target.setData(payload);
    stFilialUso = std::move(filial);
}

void ReducaoZService::GetMapaMes(const QDate& month, QString& filial, zds::Table& target)
{
    kit::BusyScope busy(kit::MainForm(), kBusyCall, catalog_.Msg(QStringLiteral("Get_MapaMes")));
    zrpc::Reply reply;
    const QByteArray payload = callService(net_, QStringLiteral("GetMapaMes"),
                                           {Arg::Date(oleDate(month.startOfDay())), Arg::Text(filial)}, &reply);
    // The branch text is the second argument, hence index 1. The month sits at index 0 and is
    // passed by value, so a rewritten month is not read back.
    QString nFilial = byRefText(reply, 1, filial);
    target.setData(payload);
    filial = std::move(nFilial);
}

} // namespace zel::data
