#pragma once
// What the filter dialog tests share: a stand-in for the approval screen holding the parts the
// dialog reaches by name, talking through the kit's scripted transport (which forwards to the
// real appserver, records every call, and can answer in the server's place).

#include "ScriptedTransport.h"

#include "dataset/Table.h"
#include "kit/Messages.h"
#include "kit/NetConnection.h"
#include "kit/Session.h"
#include "layouts/Layouts.h"
#include "screens/Cli_zel97100_Catalog.h"

#include <QString>
#include <QWidget>

#include <memory>

namespace filtertest {

using zeltest::SentCall;

// The approval screen as the filter dialog sees it: its connection, catalogue, closings,
// criteria record and grid, each under its component name.
class ApprovalStandIn : public QWidget {
public:
    explicit ApprovalStandIn(std::shared_ptr<zeltest::ScriptedTransport> transport)
    {
        setObjectName(QStringLiteral("frmAprvReducZ"));
        net = new kit::TNetConnection(QStringLiteral("netAprvRedcZ"), this, transport);
        net->setServerName(QStringLiteral("ZEL97100.rdmAprvReducZ"));
        net->setThrowException(false);
        net->BeforeConnect = [](kit::TNetConnection& c) {
            c.setHost(kit::WebURL());
            c.setPort(kit::WebPort());
        };
        catalog = new kit::TMessages(QStringLiteral("msgPadrao"), this);
        catalog->setLines(Cli_zel97100::catalogRows());
        cdsReducaoZ = new zds::Table(QStringLiteral("cdsReducaoZ"), this);
        cdsReducaoZ->setFieldDefs(zel::data::layouts::cdsReducaoZ());
        cdsReducaoZ->calcFields = zel::data::layouts::calcVRGTREDZINI;
        cdsReducaoZ->createDataSet();
        cdsGetREDZ = new zds::Table(QStringLiteral("cdsGetREDZ"), this);
        cdsGetREDZ->setFieldDefs(zel::data::layouts::cdsGetREDZ());
        cdsGetREDZ->createDataSet();
        dbgReducZ = new QWidget(this);
        dbgReducZ->setObjectName(QStringLiteral("dbgReducZ"));
        dbgReducZ->setFocusPolicy(Qt::StrongFocus);
    }

    kit::TNetConnection* net;
    kit::TMessages* catalog;
    zds::Table* cdsReducaoZ;
    zds::Table* cdsGetREDZ;
    QWidget* dbgReducZ;
};

} // namespace filtertest
