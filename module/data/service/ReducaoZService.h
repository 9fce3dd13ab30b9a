#pragma once
// The calls of the approval service object "ZEL97100.rdmAprvReducZ", as the screens use them.
//
// One object per approval screen; every call: busy indicator with the catalog text, late-bound
// call, CheckResultServ, payload loaded; failure: busy hidden, target table unchanged, error
// raised (to the handler guard of the command that made the call).

#include "frame/Export.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

class QWidget;

namespace kit {
class TNetConnection;
class TMessages;
}
namespace zds {
class Table;
}

namespace zel::data {

class ZEL971_EXPORT ReducaoZService {
public:
    // net: the screen's connection (netAprvRedcZ); catalog: the screen's msgPadrao (busy
    // texts); screen: the approval screen, owner of the release upload's busy indicator.
    ReducaoZService(kit::TNetConnection& net, const kit::TMessages& catalog, QWidget* screen);

    // Filter confirmation: the ten criteria by reference, written back from what the
    // service leaves in them.
    void GetReducZ(QString& filial, QString& caixa, QDateTime& dtIni, QDateTime& dtFim,
                   QString& ecfIni, QString& ecfFin, QString& ecfT, QString& oper,
                   QString& status, QString& origem, zds::Table& target);
    // Reload: the criteria from the current row of cdsGetREDZ; an empty record sends empty
    // texts and the zero date (30 December 1899).
    void GetReducZ(const zds::Table& criteria, zds::Table& target);

    // Detail loads from the current row of cdsReducaoZ.
    void GetVenda(const zds::Table& closings, zds::Table& target);
    void GetRecebe(const zds::Table& closings, zds::Table& target);
    void GetImposto(const zds::Table& closings, zds::Table& target);   // NRECFREDZ fourth
    void GetFormPag(const zds::Table& closings, zds::Table& target);   // NRECFREDZ fourth

    // aux: the working copy cdsReducaoZAux; its whole packet travels. The packet forms let a
    // command that makes two calls with the same copy write its packet once.
    void PreValidAprov(const zds::Table& aux, zds::Table& itens, zds::Table& findings,
                       QString& nrLista);
    void PreValidAprov(const QByteArray& auxPacket, zds::Table& itens, zds::Table& findings,
                       QString& nrLista);
    void AprovRedZ(const zds::Table& aux, const QString& operador, zds::Table& retorno);
    void AprovRedZ(const QByteArray& auxPacket, const QString& operador, zds::Table& retorno);
    void CancRedZ(const zds::Table& aux, const QString& operador, zds::Table& retorno);
    void CancRedZ(const QByteArray& auxPacket, const QString& operador, zds::Table& retorno);

    // Sends closings.delta(); on success the change log is merged, on failure every pending
    // change is cancelled and the error goes on.
    void SetReducaoZ(zds::Table& closings);

    // Register pick list: no busy indicator; stFilialUso by reference.
    void PesqCaixa(QString& stFilialUso, zds::Table& target);

    // The month map: the registers of the branches of the criterion (by reference) and their
    // closings of the month of `month`, per day (layout cdsDiasCaixa). Busy text "Get_MapaMes".
    void GetMapaMes(const QDate& month, QString& filial, zds::Table& target);

private:
    kit::TNetConnection& net_;
    const kit::TMessages& catalog_;
    QWidget* screen_;
};

} // namespace zel::data
