// The filter dialog TfrmFiltAprRedcZ, offscreen, against a real appserver with a small
// database: defaults, radio pairs, pick lists over the host database and the server,
// validators, the confirmation with its exact arguments, the criteria record, the restore,
// branch mode, keys and the failure paths.

#include "CountingFilterDialog.h"
#include "FilterHarness.h"

#include "screens/Cli_zel97100.h"
#include "screens/Cli_zel97101.h"

#include "AppServer.h"
#include "Seed.h"
#include "dataset/Table.h"
#include "kit/Application.h"
#include "kit/Busy.h"
#include "kit/DataSource.h"
#include "kit/DateEdit.h"
#include "kit/Dialogs.h"
#include "kit/Errors.h"
#include "kit/HostDb.h"
#include "kit/Messages.h"
#include "kit/PickList.h"
#include "kit/Session.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Cli_zel97101;
using filtertest::ApprovalStandIn;
using filtertest::SentCall;

namespace {

const QString kOper = zeltest::seed::kAdmin;          // branch 0001, not bound
const QString kBoundOper = zeltest::seed::kBound;     // bound to 0002
const QString kPassword = zeltest::seed::kPassword;
const QString kBoundBranch = QStringLiteral("0002");

// The five origin tokens in the order the dialog writes them, which does not depend on the order
// of ticking: the tests tick chkKor first, yet _IMP_ leads.
const QString kAllOrigins = QStringLiteral("_IMP__KOR__VSK__NFCE__SAT_");

// Gives a day's midnight as an OLE date number, the form in which the period travels to the
// server. Such a number is whole at midnight, so the tests can compare it for equality. UTC is
// used because local midnight need not exist on a day when the clocks change.
double ole(const QDate& d)
{
    return zds::toOleDate(QDateTime(d, QTime(0, 0), Qt::UTC));
}

// Reads the first column of each row from the host database, so expected values come from the
// seeded data and not from literals. A failing query records a failure and gives an empty list,
// which is why the tests that index into the result assert its size first.
QStringList column(const QString& sql)
{
    QStringList out;
    QSqlQuery q(kit::dtmDBGeral().database());
    EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
    while (q.next())
        out << q.value(0).toString();
    return out;
}

// The criteria are variables of the dialog's unit and outlive the dialog, so what one test left
// there would reach the next. The two dates are cleared here beside what finalizeUnit() does.
void clearCriteria()
{
    finalizeUnit();
    DtInicial = QDateTime();
    DtFinal = QDateTime();
}

// Lets a failed comparison print readable text, as gtest knows how to show a std::string but not a
// QString.
std::string str(const QString& s)
{
    return s.toStdString();
}

} // namespace

class FilterDialog : public ::testing::Test {
public:
    static inline zeltest::AppServer* server = nullptr;
    static inline QString token;
    static inline QString boundToken;
    static inline QDate firstDay;   // the seeded closings' period
    static inline QDate lastDay;

    // The steps depend on each other: the data is seeded before the server starts, the logins need
    // the running server, and the period is read once the host database is open on the server's
    // own file. Two tokens are kept, one per operator, so that setSession can switch without
    // logging in again.
    static void SetUpTestSuite()
    {
        server = new zeltest::AppServer;
        server->seedSmall();
        server->start();
        token = server->login(kOper, kPassword);
        boundToken = server->login(kBoundOper, kPassword);
        kit::dtmDBGeral().open(server->dbPath());
        // The first 10 characters of DTREDUCAOZ are its ISO date. UNION ALL keeps both rows even
        // when the first and last day are the same; a plain UNION would merge them into one and
        // the size check below would fail.
        const QStringList days = column(QStringLiteral(
            "SELECT MIN(SUBSTR(DTREDUCAOZ, 1, 10)) FROM REDUCAOZ UNION ALL "
            "SELECT MAX(SUBSTR(DTREDUCAOZ, 1, 10)) FROM REDUCAOZ"));
        ASSERT_EQ(days.size(), 2);
        firstDay = QDate::fromString(days[0], Qt::ISODate);
        lastDay = QDate::fromString(days[1], Qt::ISODate);
        ASSERT_TRUE(firstDay.isValid() && lastDay.isValid()) << "the small data set holds closings";
    }

    // The connection is closed before the server goes, because it is open on the server's database
    // file.
    static void TearDownTestSuite()
    {
        kit::dtmDBGeral().close();
        delete server;
        server = nullptr;
    }

    // Starts each test outside branch mode with no criteria. boPrimVez is set to true because an
    // activation that finds it false puts the chosen lists back to T. The transport passes calls
    // on to the real server until a test installs an intercept.
    void SetUp() override
    {
        setSession(false);
        clearCriteria();
        kit::boPrimVez = true;
        transport = std::make_shared<zeltest::ScriptedTransport>();
        transport->forwardToServer();
        approval = std::make_unique<ApprovalStandIn>(transport);
    }

    void TearDown() override
    {
        kit::setPickListDriver({});
        delete dialog_.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        approval.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_FALSE(w->isVisible()) << "window left open: " << str(w->objectName());
        EXPECT_EQ(boxes->unanswered(), 0);
    }

    // The session is global, so branch, branch flag, operator and token are switched together: the
    // token belongs to the operator who logged in. It has to be called before open() for the
    // dialog to see the new mode. Host and port are set again as well, which undoes a port changed
    // by an earlier test.
    static void setSession(bool branchMode)
    {
        kit::Session& s = kit::session();
        s.filiProc = branchMode ? kBoundBranch : QStringLiteral("0001");
        s.moduFili = branchMode;
        s.operador = branchMode ? kBoundOper : kOper;
        s.webUrl = server->host();
        s.webPort = server->port();
        s.token = branchMode ? boundToken : token;
    }

    // A new dialog on the stand-in, shown and active (its activation has run).
    TfrmFiltAprRedcZ* open()
    {
        // Just one dialog exists at a time; a previous one is deleted outright, and deleting null
        // is harmless when it has already gone.
        delete dialog_.data();
        auto* d = kit::createForm<TfrmFiltAprRedcZ>(nullptr);
        // Given before show(), because the first activation restores the stored criteria from the
        // approval screen's record.
        d->setApprovalScreen(approval.get());
        dialog_ = d;
        d->show();
        d->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(d));
        return d;
    }

    // Activation again, as when a window opened from the dialog has gone: another window
    // takes the activation and the dialog gets it back.
    void reactivate()
    {
        // Lives until the end of the function, so the dialog gets the activation back from a
        // window that is still open and not as a side effect of one closing.
        QWidget other;
        other.setObjectName(QStringLiteral("otherWindow"));
        other.show();
        other.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&other));
        dialog_->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog_.data()));
    }

    // Finds a child by object name and type, and a failure names the control asked for. The names
    // must be spelled exactly as on the form, which is not regular: rtbTodFil stands beside
    // rbtTodCaix, and DepPeriodDe beside depPeriodAte.
    template <class T>
    T* get(const char* name) const
    {
        T* w = dialog_ ? dialog_->findChild<T*>(QLatin1String(name)) : nullptr;
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QRadioButton* radio(const char* name) const { return get<QRadioButton>(name); }
    QToolButton* button(const char* name) const { return get<QToolButton>(name); }
    QCheckBox* check(const char* name) const { return get<QCheckBox>(name); }
    QLineEdit* edit(const char* name) const { return get<QLineEdit>(name); }
    kit::TDateEditPlus* date(const char* name) const { return get<kit::TDateEditPlus>(name); }

    void setPeriod(const QDate& from, const QDate& to)
    {
        date("DepPeriodDe")->setDate(from);
        date("depPeriodAte")->setDate(to);
    }

    void confirm() { get<QToolButton>("sbtConfirma")->click(); }

    // Confirms and expects the dialog to have closed and gone.
    void confirmAndClose()
    {
        // The click runs the whole confirmation before it returns, but the closed dialog is
        // destroyed by a deferred delete. No event loop runs here to carry that out, so it is sent
        // explicitly before looking at dialog_. The assert leaves just this helper, so the calling
        // test continues after a failure.
        confirm();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(dialog_.isNull()) << "dialog still open; last box: " << str(lastBox());
    }

    // The pick list that opens next: the driver receives it filled and ends it.
    void onPickList(std::function<void(kit::TfrmPesquisaLista&)> driver)
    {
        // The count starts at zero with each driver installed, so pickListsShown tells how many
        // lists opened since the latest call of onPickList. The driver stays in force for later
        // lists until it is replaced or TearDown removes it.
        pickListsShown = 0;
        kit::setPickListDriver([this, driver](kit::TfrmPesquisaLista& d) {
            ++pickListsShown;
            driver(d);
        });
    }

    // Empty when no box has been shown, so the text can go into failure messages without a check.
    QString lastBox() const { return boxes->boxes().empty() ? QString() : boxes->boxes().back().text; }
    bool lastBoxIsError() const
    {
        return !boxes->boxes().empty() && boxes->boxes().back().kind == kit::DialogRequest::Kind::Error;
    }
    // Asks the dialog for its own focus child, which Qt remembers even while another window has
    // the activation. Empty when the dialog has gone or nothing in it holds the focus.
    QString focusName() const
    {
        QWidget* f = dialog_ ? dialog_->focusWidget() : nullptr;
        return f ? f->objectName() : QString();
    }

    // Leaves out the other calls, such as PesqCaixa from the register pick list, so that its size
    // is the number of confirmations that reached the transport.
    std::vector<SentCall> getReducZ() const { return transport->callsOf(QStringLiteral("GetReducZ")); }

    // A sentinel closing in the list, to see whether a failed confirmation touched it.
    void putSentinelClosing()
    {
        // Branch 9999 is not among the seeded ones, so the row cannot be mistaken for a server
        // answer. Merging the change log makes it plain stored data instead of a pending
        // insertion.
        zds::Table& t = *approval->cdsReducaoZ;
        t.append();
        t.setValue(QStringLiteral("CDFILIAL"), QStringLiteral("9999"));
        t.setValue(QStringLiteral("CDCAIXA"), QStringLiteral("999"));
        t.post();
        t.mergeChangeLog();
    }

    mutable kit::ScopedScriptedDialogs boxes;
    std::shared_ptr<zeltest::ScriptedTransport> transport;
    std::unique_ptr<ApprovalStandIn> approval;
    // A QPointer becomes null when the dialog deletes itself, which is how the tests see that it
    // has gone and why they check it before use.
    QPointer<TfrmFiltAprRedcZ> dialog_;
    int pickListsShown = 0;
};

// ---- creation and activation ------------------------------------------------------------------

TEST_F(FilterDialog, OpensWithTodayTodosAndItsFixedFrame)
{
    EXPECT_FALSE(open()->findChild<QLabel*>(QStringLiteral("lblFilialUso"))->isVisibleTo(dialog_.data()))
        << "outside branch mode the group names no branch";
    TfrmFiltAprRedcZ* d = open();
    const QDate today = QDate::currentDate();

    EXPECT_EQ(d->windowTitle(), QStringLiteral("Filtro de Fechamento de Cupom"));
    EXPECT_EQ(d->lblCodTela()->text(), QStringLiteral("ZEL97101"));
    EXPECT_EQ(d->msgPadrao()->count(), 18);
    EXPECT_EQ(d->msgPadrao()->Msg(QStringLiteral("DataIni>Fin")),
              QStringLiteral("Data Inicial não pode ser maior do que a Data Final."));
    EXPECT_EQ(d->msgPadrao()->Msg(QStringLiteral("OPERADOR_N_CAD")),
              QStringLiteral("Não há responsável cadastrado."));

    const Qt::WindowFlags f = d->windowFlags();
    EXPECT_TRUE(f & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(f & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(f & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(f & Qt::WindowContextHelpButtonHint);
    // Equal minimum and maximum sizes are what keeps a Qt window from being resized.
    EXPECT_EQ(d->minimumSize(), d->maximumSize()) << "fixed border";

    for (const char* b : {"btfSaveOpc", "btfLoadOpc"}) {
        EXPECT_FALSE(button(b)->isEnabled()) << b;
        EXPECT_FALSE(button(b)->isVisible()) << b;
    }
    EXPECT_FALSE(d->hasFormKeyPress());

    for (const char* todos : {"rtbTodFil", "rbtTodCaix", "rbtTodResp"})
        EXPECT_TRUE(radio(todos)->isChecked()) << todos;
    for (const char* lista : {"rbtListFil", "rbtListCaix", "rbtListResp"})
        EXPECT_FALSE(radio(lista)->isChecked()) << lista;
    for (const char* pick : {"btpListFil", "btpListCaix", "btpResp"}) {
        EXPECT_FALSE(button(pick)->isEnabled()) << pick;
        EXPECT_EQ(button(pick)->toolTip(), QStringLiteral("Pesquisar")) << pick;
    }
    EXPECT_EQ(date("DepPeriodDe")->date(), today);
    EXPECT_EQ(date("depPeriodAte")->date(), today);
    EXPECT_FALSE(date("DepPeriodDe")->SaveTime());
    EXPECT_EQ(date("DepPeriodDe")->GetDate().time(), QTime(0, 0));
    // The names begin with Sunday, so Saturday is at index 6.
    EXPECT_EQ(date("depPeriodAte")->weekdayNames().at(6), QStringLiteral("Sábado"));
    for (const char* e : {"EdtEcfDe", "EdtEcfAte"}) {
        EXPECT_TRUE(edit(e)->text().isEmpty()) << e;
        EXPECT_EQ(edit(e)->maxLength(), 7) << e;
    }
    for (const char* c : {"chkAprovado", "chkPendente", "chkErro", "chkKor", "chkVsk", "chkFis",
                          "chkNFCe", "ckcCFeSAT"})
        EXPECT_FALSE(check(c)->isChecked()) << c;
    EXPECT_EQ(check("chkErro")->text(), QStringLiteral("Com Erro"));
    EXPECT_EQ(check("chkFis")->text(), QStringLiteral("Impressora Fiscal"));
    EXPECT_EQ(check("ckcCFeSAT")->text(), QStringLiteral("CF-e SAT"));

    // The operator group is hidden but still works: its radio buttons, validator and pick list
    // take part in the tests below, which is why it is switched there from code.
    EXPECT_FALSE(get<QGroupBox>("grbResponsa")->isVisible());
    const std::pair<const char*, const char*> captions[] = {
        {"grbFilial", "Filial"},  {"grbCaixa", "Caixa"},     {"grbResponsa", "Responsável"},
        {"grbECF", "Nr.ECF"},     {"grbPeriodo", "Periodo"}, {"grbStatus", "Status"},
        {"GroupBox1", "Origem"}};
    for (const auto& [name, caption] : captions) {
        QGroupBox* g = get<QGroupBox>(name);
        EXPECT_EQ(g->title(), QString::fromUtf8(caption));
        EXPECT_TRUE(g->font().bold()) << name;
    }
    // In Qt a widget's font passes to its children, so a bold group caption would make the boxes
    // inside bold too unless they are given their own weight.
    EXPECT_FALSE(check("chkKor")->font().bold()) << "only the captions are bold";

    // The host database queries, line by line.
    EXPECT_EQ(get<kit::TADOIBQuery>("qryFilial")->SQL(),
              QStringList({"SELECT", "   CDFILIAL, NMFILIAL, CDSEGMER, CDEMPRESA", "FROM", "   FILIAL",
                           " ORDER BY", "CDFILIAL"}));
    EXPECT_EQ(get<kit::TADOIBQuery>("adqPesqOper")->SQL(),
              QStringList({"SELECT CDOPERADOR, NMOPERADOR ", "    FROM OPERADOR   ", " ORDER BY CDOPERADOR "}));
    for (const char* source : {"dtsFilial", "dtsPesqOper", "dtsPesqCaixa"})
        EXPECT_NE(d->findChild<kit::TDataSource*>(QLatin1String(source)), nullptr) << source;
    EXPECT_TRUE(kit::boPrimVez);
}

TEST_F(FilterDialog, TabOrderFollowsTheGroups)
{
    open();
    const QStringList expected{"rtbTodFil",   "rbtListFil",  "btpListFil", "rbtTodCaix",  "rbtListCaix",
                               "btpListCaix", "rbtTodResp",  "rbtListResp", "btpResp",    "EdtEcfDe",
                               "EdtEcfAte",   "DepPeriodDe", "depPeriodAte", "chkAprovado", "chkPendente",
                               "chkErro",     "chkKor",      "chkVsk",     "chkFis",      "chkNFCe",
                               "ckcCFeSAT"};
    QStringList chain;
    // The focus chain is a ring through the window's widgets, so one walk from the first control
    // back to itself sees them all. Names outside the expected list, such as labels, group boxes
    // and inner parts of the date edits, are skipped, which leaves the order of the listed
    // controls to compare.
    QWidget* w = radio("rtbTodFil");
    do {
        if (expected.contains(w->objectName()) && !chain.contains(w->objectName()))
            chain << w->objectName();
        w = w->nextInFocusChain();
    } while (w && w != radio("rtbTodFil"));
    EXPECT_EQ(chain, expected);
}

TEST_F(FilterDialog, RadioPairsEnableTheirPickButtonExactlyWhileListIsSelected)
{
    open();
    struct Pair {
        const char *todos, *lista, *pick;
    };
    for (const Pair& p : {Pair{"rtbTodFil", "rbtListFil", "btpListFil"},
                          Pair{"rbtTodCaix", "rbtListCaix", "btpListCaix"},
                          Pair{"rbtTodResp", "rbtListResp", "btpResp"}}) {
        // A mouse click cannot reach a hidden radio button, so the operator pair is switched by
        // setChecked instead, which still fires the toggle that the pick button follows.
        if (radio(p.lista)->isVisible())
            QTest::mouseClick(radio(p.lista), Qt::LeftButton);
        else
            radio(p.lista)->setChecked(true);   // the operator group is never shown
        EXPECT_TRUE(radio(p.lista)->isChecked()) << p.lista;
        // Checked explicitly because the two must exclude each other: ticking one has to release
        // its partner, and the pick button follows the pair in both directions.
        EXPECT_FALSE(radio(p.todos)->isChecked()) << p.todos;
        EXPECT_TRUE(button(p.pick)->isEnabled()) << p.pick;

        if (radio(p.todos)->isVisible())
            QTest::mouseClick(radio(p.todos), Qt::LeftButton);
        else
            radio(p.todos)->setChecked(true);
        EXPECT_TRUE(radio(p.todos)->isChecked()) << p.todos;
        EXPECT_FALSE(radio(p.lista)->isChecked()) << p.lista;
        EXPECT_FALSE(button(p.pick)->isEnabled()) << p.pick;
    }
}

TEST_F(FilterDialog, PrimVezFoundFalseResetsTheChosenLists)
{
    open();
    stFilial = QStringLiteral("_0001_");
    stCaixa = QStringLiteral("_0001001_");
    reactivate();
    EXPECT_EQ(stFilial, QStringLiteral("_0001_")) << "flag true: nothing happens";

    // With the flag false, the next activation puts both lists back to T. It does not raise the
    // flag itself, as the last check shows.
    kit::boPrimVez = false;
    reactivate();
    EXPECT_EQ(stFilial, QStringLiteral("T"));
    EXPECT_EQ(stCaixa, QStringLiteral("T"));
    EXPECT_FALSE(kit::boPrimVez);
}

// ---- validators -------------------------------------------------------------------------------

struct FailureCase {
    const char* name;
    // Enters the failing input once the dialog is open and active, so that the activation's
    // restore cannot overwrite it.
    std::function<void(FilterDialog&)> enter;
    QString message;          // empty: only check that it starts with `prefix`
    QString prefix;
    const char* focus;        // nullptr: the focus stays where it was
    // Checks the unit's variables after the refusal; left empty where the message and the focus
    // say enough.
    std::function<void()> variables;
};

// A suite of its own to gtest, so the shared server is set up again for these tests and torn down
// after them.
class FilterValidators : public FilterDialog {};

TEST_F(FilterValidators, EachFailureShowsItsMessageMovesTheFocusAndSendsNothing)
{
    const std::vector<FailureCase> cases = {
        {"branch list, none chosen", [](FilterDialog& f) { f.radio("rbtListFil")->click(); },
         QStringLiteral("Filial deve ser informada."), {}, "rbtListFil", [] {
             EXPECT_TRUE(stFilialUso.isEmpty());
         }},
        {"register list, none chosen", [](FilterDialog& f) { f.radio("rbtListCaix")->click(); },
         QStringLiteral("Caixa deve ser Informado."), {}, "rbtListCaix", [] {
             EXPECT_EQ(stFilialUso, QStringLiteral("T")) << "the branch validator ran before";
             EXPECT_TRUE(stCaixaUso.isEmpty());
         }},
        {"branch list of blanks", [](FilterDialog& f) {
             // A list made of blanks counts as no list, so the refusal is the same as with nothing
             // chosen.
             stFilial = QStringLiteral("   ");
             f.radio("rbtListFil")->click();
         },
         QStringLiteral("Filial deve ser informada."), {}, "rbtListFil", {}},
        // The operator group is hidden; the focus goes to its "Lista" all the same.
        {"operator list, none chosen", [](FilterDialog& f) { f.radio("rbtListResp")->setChecked(true); },
         QStringLiteral("Responsável deve ser informado."), {}, "rbtListResp", [] {
             EXPECT_EQ(stCaixaUso, QStringLiteral("T"));
             EXPECT_TRUE(stOper.isEmpty());
         }},
        {"only the upper ECF", [](FilterDialog& f) { f.edit("EdtEcfAte")->setText(QStringLiteral("5")); },
         QStringLiteral("ECF inicial deve ser informado."), {}, "EdtEcfDe", [] {
             EXPECT_EQ(stOper, QStringLiteral("T"));
             EXPECT_TRUE(stTodEcf.isEmpty());
         }},
        {"only the lower ECF", [](FilterDialog& f) { f.edit("EdtEcfDe")->setText(QStringLiteral("5")); },
         QStringLiteral("ECF final deve ser informado."), {}, "EdtEcfAte", {}},
        {"ECF 10 to 9", [](FilterDialog& f) {
             // As texts "10" sorts before "9" and the range would pass, so this refusal shows that
             // the bounds are compared as numbers. It is also the case with no focus of its own:
             // the focus stays on the control the loop put it on.
             f.edit("EdtEcfDe")->setText(QStringLiteral("10"));
             f.edit("EdtEcfAte")->setText(QStringLiteral("9"));
         },
         QStringLiteral("ECF final deve ser maior ou igual ao ECF inicial."), {}, nullptr, [] {
             EXPECT_TRUE(StECFini.isEmpty());
             EXPECT_TRUE(stECFFin.isEmpty());
         }},
        {"pasted letters in the lower ECF", [](FilterDialog& f) {
             // Known values are planted in both bounds to show that a text which is no number is
             // refused before either of them is written. setText goes round the key filter, just
             // as pasting does.
             StECFini = QStringLiteral("001");
             stECFFin = QStringLiteral("002");
             stTodEcf = QString();
             f.edit("EdtEcfDe")->setText(QStringLiteral("12a"));
             f.edit("EdtEcfAte")->setText(QStringLiteral("20"));
         },
         {}, QStringLiteral("O ECF inicial \"12a\" não é um número válido"), "EdtEcfDe", [] {
             EXPECT_EQ(StECFini, QStringLiteral("001"));
             EXPECT_EQ(stECFFin, QStringLiteral("002"));
             EXPECT_TRUE(stTodEcf.isEmpty());
         }},
        {"a pasted minus in the upper ECF", [](FilterDialog& f) {
             // The lower bound is valid, so the refusal comes from the upper one. A converted -5
             // would merely fail the range check; the message about an invalid number shows that
             // the sign itself is refused.
             f.edit("EdtEcfDe")->setText(QStringLiteral("1"));
             f.edit("EdtEcfAte")->setText(QStringLiteral("-5"));
         },
         {}, QStringLiteral("O ECF final \"-5\" não é um número válido"), "EdtEcfAte", [] {
             EXPECT_TRUE(StECFini.isEmpty());
             EXPECT_TRUE(stTodEcf.isEmpty());
         }},
        {"both dates empty", [](FilterDialog& f) {
             // With both dates empty just the first one is reported, because the validation ends
             // at its first failure.
             f.date("DepPeriodDe")->clearDate();
             f.date("depPeriodAte")->clearDate();
         },
         QStringLiteral("Data Inicial deve ser Informada."), {}, "DepPeriodDe", [] {
             EXPECT_EQ(stTodEcf, QStringLiteral("T")) << "the ECF validator ran before";
         }},
        {"last day empty", [](FilterDialog& f) { f.date("depPeriodAte")->clearDate(); },
         QStringLiteral("Data Final deve ser Informada."), {}, "depPeriodAte", {}},
        {"last day before the first", [](FilterDialog& f) {
             // The last day is a single day before the first, the closest pair that must be
             // refused. Neither date variable is set, although each date is valid by itself.
             f.setPeriod(QDate(2026, 11, 10), QDate(2026, 11, 9));
         },
         QStringLiteral("Data Inicial não pode ser maior do que a Data Final."), {}, "depPeriodAte", [] {
             EXPECT_FALSE(DtInicial.isValid());
             EXPECT_FALSE(DtFinal.isValid());
         }},
        {"a first day that is no date", [](FilterDialog& f) {
             // February has no 31st, so the text has the form of a date without being one. The
             // refusal comes from reading the edit, before the two days are compared.
             f.date("DepPeriodDe")->setText(QStringLiteral("31/02/2026"));
         },
         {}, QStringLiteral("Data inválida"), "DepPeriodDe", [] { EXPECT_FALSE(DtInicial.isValid()); }},
    };

    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Variables, boxes, calls, list and dialog are all renewed, so what a case finds
        // afterwards comes from its own confirmation and not from the case before it.
        clearCriteria();
        boxes->clear();
        transport->calls.clear();
        approval->cdsReducaoZ->emptyDataSet();
        putSentinelClosing();
        open();
        // Parks the focus on a control that no validator names, so that a focus which did not move
        // can be told from one that was moved.
        check("chkAprovado")->setFocus();
        c.enter(*this);

        confirm();

        ASSERT_FALSE(dialog_.isNull()) << "the dialog stays open";
        EXPECT_TRUE(dialog_->isVisible());
        ASSERT_TRUE(lastBoxIsError());
        if (!c.message.isEmpty())
            EXPECT_EQ(str(lastBox()), str(c.message));
        else
            EXPECT_TRUE(lastBox().startsWith(c.prefix)) << str(lastBox());
        EXPECT_EQ(boxes->boxes().size(), 1u) << "one message";
        EXPECT_EQ(str(focusName()), c.focus ? c.focus : "chkAprovado");
        EXPECT_TRUE(getReducZ().empty()) << "nothing sent";
        // The sentinel row is still the only one, so a refused confirmation neither empties nor
        // reloads the closings list, and the criteria record gets no row.
        EXPECT_EQ(approval->cdsReducaoZ->recordCount(), 1);
        EXPECT_EQ(approval->cdsReducaoZ->asString(QStringLiteral("CDFILIAL")), QStringLiteral("9999"));
        EXPECT_TRUE(approval->cdsGetREDZ->isEmpty());
        EXPECT_FALSE(kit::busyVisible());
        if (c.variables)
            c.variables();
    }
}

TEST_F(FilterValidators, EcfRangesThatPassBecomeAdjustedBounds)
{
    struct Case {
        const char *from, *to, *ini, *fin, *all;
    };
    // Bounds shorter than three digits are filled with zeros on the left, so 7 becomes 007 and 10
    // becomes 010, while 0010 and 1234 stay as typed. The last column is T when both bounds are
    // empty and an empty text as soon as there is a range.
    const Case cases[] = {
        {"", "", "", "", "T"},
        {"7", "7", "007", "007", ""},
        {"9", "10", "009", "010", ""},        // numeric, not textual, comparison
        {"0010", "10", "0010", "010", ""},    // equal numbers; a longer text stays whole
        {"1234", "1234567", "1234", "1234567", ""},
    };
    TfrmFiltAprRedcZ* d = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from + std::string("..") + c.to);
        // Planted values that no case expects, so each of the three results must have been written
        // by this run, the empty ones included.
        StECFini = QStringLiteral("x");
        stECFFin = QStringLiteral("y");
        stTodEcf = QStringLiteral("z");
        edit("EdtEcfDe")->setText(QString::fromLatin1(c.from));
        edit("EdtEcfAte")->setText(QString::fromLatin1(c.to));
        // The validator is called by itself, so no request is sent and the dialog stays open for
        // the next case.
        EXPECT_TRUE(kit::runGuarded([&] { d->Vd_ECF(); }));
        EXPECT_EQ(StECFini, QString::fromLatin1(c.ini));
        EXPECT_EQ(stECFFin, QString::fromLatin1(c.fin));
        EXPECT_EQ(stTodEcf, QString::fromLatin1(c.all));
    }
    EXPECT_TRUE(boxes->boxes().empty());
}

TEST_F(FilterValidators, ListsAndDatesThatPass)
{
    TfrmFiltAprRedcZ* d = open();
    // A list chosen before (an earlier opening) is used without opening the pick list.
    stFilial = QStringLiteral("_0003_");
    stCaixa = QStringLiteral("_0003002_");
    radio("rbtListFil")->click();
    radio("rbtListCaix")->click();
    EXPECT_TRUE(kit::runGuarded([&] { d->Vd_Filial(); d->Vd_Caixa(); d->Vd_Resp(); }));
    EXPECT_EQ(stFilialUso, QStringLiteral("_0003_"));
    EXPECT_EQ(stCaixaUso, QStringLiteral("_0003002_"));
    EXPECT_EQ(stOper, QStringLiteral("T"));

    // "Todos" again: the criterion to send is "T" and the chosen list is kept.
    radio("rtbTodFil")->click();
    EXPECT_TRUE(kit::runGuarded([&] { d->Vd_Filial(); }));
    EXPECT_EQ(stFilialUso, QStringLiteral("T"));
    EXPECT_EQ(stFilial, QStringLiteral("_0003_"));

    // A one-day period.
    setPeriod(QDate(2026, 11, 5), QDate(2026, 11, 5));
    // Equal days pass, since just a last day before the first is refused. The start is held at
    // midnight of the day.
    EXPECT_TRUE(kit::runGuarded([&] { d->Vd_Datas(); }));
    EXPECT_EQ(DtInicial.date(), QDate(2026, 11, 5));
    EXPECT_EQ(DtInicial.time(), QTime(0, 0));
    EXPECT_EQ(DtFinal.date(), QDate(2026, 11, 5));
    EXPECT_TRUE(boxes->boxes().empty());
}

// ---- keys -------------------------------------------------------------------------------------

TEST_F(FilterDialog, EcfEditsTakeDigitsBackspaceAndSevenCharacters)
{
    open();
    QLineEdit* de = edit("EdtEcfDe");
    de->setFocus();
    // Of the seven keys the 1 and the 2 get through. Each refused key is dropped alone, and the
    // typing goes on after it.
    QTest::keyClicks(de, QStringLiteral("1a -2x+"));
    EXPECT_EQ(de->text(), QStringLiteral("12"));
    QTest::keyClick(de, Qt::Key_Backspace);
    EXPECT_EQ(de->text(), QStringLiteral("1"));
    // The edit still holds "1", so these seven digits would make eight; the last one does not fit
    // the maximum length of 7.
    QTest::keyClicks(de, QStringLiteral("2345678"));
    EXPECT_EQ(de->text(), QStringLiteral("1234567")) << "an eighth digit is refused";

    QLineEdit* ate = edit("EdtEcfAte");
    ate->setFocus();
    // The event carries the text é itself, so the filter judges the character that would be
    // inserted and not the key code.
    QTest::sendKeyEvent(QTest::Click, ate, Qt::Key_Eacute, QStringLiteral("é"), Qt::NoModifier);
    QTest::keyClicks(ate, QStringLiteral("9,"));
    EXPECT_EQ(ate->text(), QStringLiteral("9"));
    EXPECT_TRUE(getReducZ().empty());
}

using filtertest::CountingFilterDialog;

TEST_F(FilterDialog, EachKeyOfAnEcfEditRunsTheFormKeyHandlingOnceAndEditingKeysWork)
{
    // Built here instead of by open(), because the test needs the subclass that counts
    // FormKeyDown. The QPointer shows at the end that the closed dialog has deleted itself.
    QPointer<CountingFilterDialog> d = kit::createForm<CountingFilterDialog>(nullptr);
    d->setApprovalScreen(approval.get());
    d->show();
    auto* de = d->findChild<QLineEdit*>(QStringLiteral("EdtEcfDe"));
    ASSERT_NE(de, nullptr);
    de->setFocus();
    QTest::keyClicks(de, QStringLiteral("12a3"));
    EXPECT_EQ(de->text(), QStringLiteral("123"));
    // Four keys for three digits: the refused "a" passes through the form's handling as well.
    EXPECT_EQ(d->keysDown, 4);
    QTest::keyClick(de, Qt::Key_Home);
    // Delete as X11 sends it: the key carries the text 0x7F.
    QTest::sendKeyEvent(QTest::Click, de, Qt::Key_Delete, QString(QChar(0x7F)), Qt::NoModifier);
    EXPECT_EQ(de->text(), QStringLiteral("23"));
    QTest::keyClick(de, Qt::Key_End);
    // Selects the "3" of "23", so the Backspace that follows deletes the selection and leaves "2".
    // The modifier is a key press of its own, which is why this line adds two to the count: 4 so
    // far plus Home, Delete, End, Shift, Left and Backspace make 10.
    QTest::keyClick(de, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(de, Qt::Key_Backspace);
    EXPECT_EQ(de->text(), QStringLiteral("2"));
    EXPECT_EQ(d->keysDown, 10) << "Home, Delete, End, Shift, Left, Backspace: once each";
    d->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(d.isNull());
}

TEST_F(FilterDialog, PastedTextEndsTheConfirmationWithAMessage)
{
    open();
    // Planted to show that the refused confirmation does not overwrite the lower bound.
    StECFini = QStringLiteral("prev");
    QLineEdit* de = edit("EdtEcfDe");
    de->setFocus();
    QGuiApplication::clipboard()->setText(QStringLiteral("7b"));
    QTest::keyClick(de, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(de->text(), QStringLiteral("7b")) << "paste is not typing";
    // A valid upper bound, so the pasted lower one is the only thing the confirmation can refuse.
    edit("EdtEcfAte")->setText(QStringLiteral("9"));

    QTest::keyClick(de, Qt::Key_Return);

    ASSERT_FALSE(dialog_.isNull());
    EXPECT_TRUE(lastBoxIsError());
    EXPECT_TRUE(lastBox().contains(QStringLiteral("\"7b\""))) << str(lastBox());
    EXPECT_EQ(StECFini, QStringLiteral("prev"));
    EXPECT_TRUE(getReducZ().empty());
}

TEST_F(FilterDialog, EnterConfirmsFromAnyControl)
{
    // One control of each kind that takes the focus here: line edit, both date edits, check box
    // and radio button. Each might handle Enter itself, so each is tried in a dialog of its own.
    for (const char* name : {"EdtEcfDe", "DepPeriodDe", "depPeriodAte", "chkPendente", "rbtTodCaix"}) {
        SCOPED_TRACE(name);
        transport->calls.clear();
        open();
        setPeriod(firstDay, lastDay);
        // Not to be used after the key below: the confirmation closes the dialog and the widget is
        // destroyed with it. The checks that follow go through dialog_ and the transport.
        QWidget* w = dialog_->findChild<QWidget*>(QLatin1String(name));
        ASSERT_NE(w, nullptr);
        w->setFocus();
        QTest::keyClick(w, Qt::Key_Return);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(getReducZ().size(), 1u) << str(lastBox());
        EXPECT_TRUE(dialog_.isNull());
    }
    EXPECT_TRUE(boxes->boxes().empty());
}

TEST_F(FilterDialog, LeavingADateEditChecksItsDate)
{
    open();
    kit::TDateEditPlus* de = date("DepPeriodDe");
    de->setFocus();
    de->setText(QStringLiteral("32/13/2026"));
    // Moving the focus away is what sets off the check. The error puts the focus back on the date
    // edit, so a bad date cannot be left behind.
    edit("EdtEcfDe")->setFocus();
    ASSERT_TRUE(lastBoxIsError());
    EXPECT_TRUE(lastBox().startsWith(QStringLiteral("Data inválida"))) << str(lastBox());
    EXPECT_EQ(str(focusName()), "DepPeriodDe");

    boxes->clear();
    de->setDate(QDate(2026, 11, 3));
    edit("EdtEcfDe")->setFocus();
    EXPECT_TRUE(boxes->boxes().empty()) << "a valid date passes";
    EXPECT_TRUE(getReducZ().empty()) << "leaving runs nothing else";
}

// ---- confirmation -----------------------------------------------------------------------------

TEST_F(FilterDialog, ConfirmLoadsTheClosingsStoresTheRecordAndCloses)
{
    open();
    setPeriod(firstDay, lastDay);
    confirmAndClose();

    const std::vector<SentCall> calls = getReducZ();
    ASSERT_EQ(calls.size(), 1u);
    // The ten arguments are, in order: branches, registers, first day, last day, lower ECF, upper
    // ECF, the mark for all ECFs, operators, statuses and origins. With nothing restricted, both
    // ECF bounds are empty and the mark for all ECFs is T.
    const SentCall& c = calls[0];
    EXPECT_EQ(c.path, QStringLiteral("/rpc/ZEL97100.rdmAprvReducZ"));
    // The transport noted the busy indicator at the moment of the call. The check further down
    // shows it hidden again once the answer is in.
    EXPECT_TRUE(c.busyVisible);
    EXPECT_EQ(c.busyText, QStringLiteral("Recebendo cupons do servidor..."));
    ASSERT_EQ(c.params.size(), 10u);
    EXPECT_EQ(c.text(0), QStringLiteral("T"));
    EXPECT_EQ(c.text(1), QStringLiteral("T"));
    EXPECT_EQ(c.number(2), ole(firstDay));
    EXPECT_EQ(c.number(3), ole(lastDay));
    EXPECT_EQ(c.text(4), QString());
    EXPECT_EQ(c.text(5), QString());
    EXPECT_EQ(c.text(6), QStringLiteral("T"));
    EXPECT_EQ(c.text(7), QStringLiteral("T"));
    EXPECT_EQ(c.text(8), QStringLiteral("T"));
    EXPECT_EQ(c.text(9), QStringLiteral("T"));
    EXPECT_FALSE(kit::busyVisible());

    // Every closing of the period, as the server holds them.
    const int stored = column(QStringLiteral("SELECT COUNT(*) FROM REDUCAOZ")).value(0).toInt();
    EXPECT_GT(stored, 0);
    // The period runs from the first to the last seeded day, so with no other restriction the list
    // must hold as many rows as the whole table.
    EXPECT_EQ(approval->cdsReducaoZ->recordCount(), stored);

    zds::Table& r = *approval->cdsGetREDZ;
    ASSERT_EQ(r.recordCount(), 1);
    EXPECT_EQ(r.asString(QStringLiteral("CDFILIAL")), QStringLiteral("T"));
    EXPECT_EQ(r.asString(QStringLiteral("CDCAIXA")), QStringLiteral("T"));
    EXPECT_EQ(r.asString(QStringLiteral("ECF_INI")), QString());
    EXPECT_EQ(r.asString(QStringLiteral("ECF_FIN")), QString());
    EXPECT_EQ(r.asString(QStringLiteral("ECF_T")), QStringLiteral("T"));
    EXPECT_EQ(r.asDateTime(QStringLiteral("DATAINI")).date(), firstDay);
    EXPECT_EQ(r.asDateTime(QStringLiteral("DATAFIN")).date(), lastDay);
    EXPECT_EQ(r.asString(QStringLiteral("OPERADOR")), QStringLiteral("T"));
    EXPECT_EQ(r.asString(QStringLiteral("STATUS")), QStringLiteral("T"));
    // The three flags hold the ticks as they were. They are needed beside STATUS, which is T both
    // with no box ticked and with all three.
    EXPECT_FALSE(r.asBoolean(QStringLiteral("STAPROV")));
    EXPECT_FALSE(r.asBoolean(QStringLiteral("STPEND")));
    EXPECT_FALSE(r.asBoolean(QStringLiteral("STERRO")));
    EXPECT_EQ(r.asString(QStringLiteral("IDORIGEMREDZ")), QStringLiteral("T"));
    EXPECT_EQ(r.changeCount(), 1) << "one posted row";

    // The confirmation hands the focus to the closings grid, so the user goes on in the list and
    // not in the toolbar.
    EXPECT_EQ(approval->focusWidget(), approval->dbgReducZ);
    EXPECT_FALSE(boStCriado);
    EXPECT_TRUE(boxes->boxes().empty());
}

// A complete set of criteria as the user enters it, and what must reach the server.
struct CriteriaSet {
    const char* name;
    std::function<void(FilterDialog&)> enter;
    std::vector<QString> texts;   // expected arguments 0, 1, 4..9 (dates checked apart)
    // The expected STAPROV, STPEND and STERRO. They cannot be derived from the status text: the
    // third set has T there and all three flags true.
    bool aprov, pend, erro;
};

TEST_F(FilterDialog, CompleteCriteriaReachTheServerExactlyAndTheRecordKeepsOneRow)
{
    const QStringList branches = column(QStringLiteral("SELECT CDFILIAL FROM FILIAL ORDER BY CDFILIAL"));
    ASSERT_GE(branches.size(), 2);
    const QString b0 = branches[0], b1 = branches[1];
    const QStringList b0Registers =
        column(QStringLiteral("SELECT CDCAIXA FROM CAIXA WHERE CDFILIAL = '%1' ORDER BY CDCAIXA").arg(b0));
    ASSERT_GE(b0Registers.size(), 1);
    // Registers are identified by branch and register code joined without a separator, as 0001 and
    // 001 give 0001001, because register codes repeat from branch to branch.
    const QString key0 = b0 + b0Registers[0];

    const std::vector<CriteriaSet> sets = {
        {"two branches, one register, ECF 1..12, pending and with error, every origin",
         [&](FilterDialog& f) {
             f.radio("rbtListFil")->click();
             f.onPickList([&](kit::TfrmPesquisaLista& d) {
                 // Ticked in reverse on purpose: the expected text names b0 first, so the list
                 // follows the order of the rows and not the order of ticking.
                 d.setChecked(b1, true);
                 d.setChecked(b0, true);
                 d.accept();
             });
             f.button("btpListFil")->click();
             f.radio("rbtListCaix")->click();
             f.onPickList([&](kit::TfrmPesquisaLista& d) {
                 d.setChecked(key0, true);
                 d.accept();
             });
             // The register list depends on the branches, so it is opened after they have been
             // picked; it would otherwise not be limited to them.
             f.button("btpListCaix")->click();
             f.edit("EdtEcfDe")->setText(QStringLiteral("1"));
             f.edit("EdtEcfAte")->setText(QStringLiteral("12"));
             f.check("chkPendente")->setChecked(true);
             f.check("chkErro")->setChecked(true);
             for (const char* o : {"chkKor", "chkVsk", "chkFis", "chkNFCe", "ckcCFeSAT"})
                 f.check(o)->setChecked(true);
         },
         {QLatin1Char('_') + b0 + QStringLiteral("__") + b1 + QLatin1Char('_'),
          QLatin1Char('_') + key0 + QLatin1Char('_'), QStringLiteral("001"), QStringLiteral("012"),
          QString(), QStringLiteral("T"), QStringLiteral("_P__E_"), kAllOrigins},
         false, true, true},
        {"every branch, ECF 7..7, approved only, KOR and NFC-e",
         [](FilterDialog& f) {
             f.edit("EdtEcfDe")->setText(QStringLiteral("7"));
             f.edit("EdtEcfAte")->setText(QStringLiteral("7"));
             f.check("chkAprovado")->setChecked(true);
             f.check("chkKor")->setChecked(true);
             f.check("chkNFCe")->setChecked(true);
         },
         {QStringLiteral("T"), QStringLiteral("T"), QStringLiteral("007"), QStringLiteral("007"), QString(),
          QStringLiteral("T"), QStringLiteral("_A_"), QStringLiteral("_KOR__NFCE_")},
         true, false, false},
        {"all three statuses are no restriction, SAT alone, ECF 9..10",
         [](FilterDialog& f) {
             // With three digits, 9 to 10 is sent as 009 and 010, which also keep their order when
             // compared as texts.
             f.edit("EdtEcfDe")->setText(QStringLiteral("9"));
             f.edit("EdtEcfAte")->setText(QStringLiteral("10"));
             for (const char* s : {"chkAprovado", "chkPendente", "chkErro"})
                 f.check(s)->setChecked(true);
             f.check("ckcCFeSAT")->setChecked(true);
         },
         {QStringLiteral("T"), QStringLiteral("T"), QStringLiteral("009"), QStringLiteral("010"), QString(),
          QStringLiteral("T"), QStringLiteral("T"), QStringLiteral("_SAT_")},
         true, true, true},
    };

    const QDate from = firstDay, to = lastDay;
    for (const CriteriaSet& s : sets) {
        SCOPED_TRACE(s.name);
        transport->calls.clear();
        open();
        // The previous set is restored from the record: start each set from "Todos" and no box.
        radio("rtbTodFil")->click();
        radio("rbtTodCaix")->click();
        for (const char* b : {"chkAprovado", "chkPendente", "chkErro", "chkKor", "chkVsk", "chkFis",
                              "chkNFCe", "ckcCFeSAT"})
            check(b)->setChecked(false);
        // Runs after the reset above, so a set has to state just what differs from no restriction.
        // The ECF edits are not reset there, and for that reason each set fills in both bounds.
        s.enter(*this);
        setPeriod(from, to);
        confirmAndClose();

        const std::vector<SentCall> calls = getReducZ();
        ASSERT_EQ(calls.size(), 1u);
        const SentCall& c = calls[0];
        ASSERT_EQ(c.params.size(), 10u);
        // Maps the eight expected texts to their arguments. Positions 2 and 3 are left out because
        // the dates are sent as numbers and compared just below.
        const size_t textIndex[] = {0, 1, 4, 5, 6, 7, 8, 9};
        for (size_t i = 0; i < 8; ++i)
            EXPECT_EQ(str(c.text(textIndex[i])), str(s.texts[i])) << "argument " << textIndex[i];
        EXPECT_EQ(c.number(2), ole(from));
        EXPECT_EQ(c.number(3), ole(to));

        zds::Table& r = *approval->cdsGetREDZ;
        // The record is rewritten at each confirmation. A second row here would mean that the
        // criteria were appended to those of the previous set.
        ASSERT_EQ(r.recordCount(), 1) << "never more than one row";
        EXPECT_EQ(str(r.asString(QStringLiteral("CDFILIAL"))), str(s.texts[0]));
        EXPECT_EQ(str(r.asString(QStringLiteral("CDCAIXA"))), str(s.texts[1]));
        EXPECT_EQ(str(r.asString(QStringLiteral("ECF_INI"))), str(s.texts[2]));
        EXPECT_EQ(str(r.asString(QStringLiteral("ECF_FIN"))), str(s.texts[3]));
        EXPECT_EQ(str(r.asString(QStringLiteral("ECF_T"))), str(s.texts[4]));
        EXPECT_EQ(str(r.asString(QStringLiteral("OPERADOR"))), str(s.texts[5]));
        EXPECT_EQ(str(r.asString(QStringLiteral("STATUS"))), str(s.texts[6]));
        EXPECT_EQ(str(r.asString(QStringLiteral("IDORIGEMREDZ"))), str(s.texts[7]));
        EXPECT_EQ(r.asBoolean(QStringLiteral("STAPROV")), s.aprov);
        EXPECT_EQ(r.asBoolean(QStringLiteral("STPEND")), s.pend);
        EXPECT_EQ(r.asBoolean(QStringLiteral("STERRO")), s.erro);
        EXPECT_EQ(r.asDateTime(QStringLiteral("DATAINI")).date(), from);
        EXPECT_EQ(r.asDateTime(QStringLiteral("DATAFIN")).date(), to);

        // The list holds what the server selected for those criteria.
        zds::Table& list = *approval->cdsReducaoZ;
        // Checks the rows against the criteria and not their number, so a set that selects nothing
        // passes. The underscores put round a status or origin keep a code from matching part of
        // another one. The origin check needs no test for T because all three sets restrict the
        // origin.
        for (list.first(); !list.eof(); list.next()) {
            if (s.texts[0] != QLatin1String("T")) {
                EXPECT_TRUE(s.texts[0].contains(list.asString(QStringLiteral("CDFILIAL"))));
            }
            if (s.texts[6] != QLatin1String("T")) {
                EXPECT_TRUE(s.texts[6].contains(QLatin1Char('_') + list.asString(QStringLiteral("IDSTATUS"))
                                                + QLatin1Char('_')));
            }
            EXPECT_TRUE(s.texts[7].contains(QLatin1Char('_') + list.asString(QStringLiteral("IDORIGEMREDZ"))
                                            + QLatin1Char('_')));
        }
    }
    EXPECT_TRUE(boxes->boxes().empty()) << str(lastBox());
}

TEST_F(FilterDialog, TheRecordKeepsWhatTheServerWroteBack)
{
    // The service may rewrite by-reference criteria; the record and the variables keep its values.
    transport->rewriteReply = [](const SentCall& c, QByteArray& reply) {
        // Works on the reply's text, so it takes effect just where the server returns argument 9
        // as it was sent. Other methods' replies pass unchanged.
        if (c.method == QLatin1String("GetReducZ"))
            reply.replace("\"9\":\"_KOR_\"", "\"9\":\"_KOR__VSK_\"");
    };
    open();
    check("chkKor")->setChecked(true);
    setPeriod(firstDay, lastDay);
    confirmAndClose();
    ASSERT_EQ(getReducZ().size(), 1u);
    // What was sent stays _KOR_; the wider text can therefore have come from the reply alone.
    EXPECT_EQ(getReducZ()[0].text(9), QStringLiteral("_KOR_"));
    EXPECT_EQ(stIdOrigemRedZ, QStringLiteral("_KOR__VSK_"));
    EXPECT_EQ(approval->cdsGetREDZ->asString(QStringLiteral("IDORIGEMREDZ")), QStringLiteral("_KOR__VSK_"));
}

TEST_F(FilterDialog, ReopeningRestoresTheStoredCriteriaAndResendsThem)
{
    open();
    // Set as though the branch had been picked in an earlier opening, so the test needs no pick
    // list.
    stFilial = QStringLiteral("_0001_");
    radio("rbtListFil")->click();
    edit("EdtEcfDe")->setText(QStringLiteral("3"));
    edit("EdtEcfAte")->setText(QStringLiteral("40"));
    check("chkAprovado")->setChecked(true);
    check("chkErro")->setChecked(true);
    for (const char* o : {"chkKor", "chkVsk", "chkFis", "chkNFCe", "ckcCFeSAT"})
        check(o)->setChecked(true);
    setPeriod(firstDay, lastDay);
    confirmAndClose();
    ASSERT_EQ(getReducZ().size(), 1u);
    ASSERT_EQ(approval->cdsGetREDZ->asString(QStringLiteral("IDORIGEMREDZ")), kAllOrigins);

    open();
    EXPECT_TRUE(radio("rbtListFil")->isChecked());
    EXPECT_TRUE(button("btpListFil")->isEnabled());
    EXPECT_TRUE(radio("rbtTodCaix")->isChecked());
    EXPECT_FALSE(button("btpListCaix")->isEnabled());
    EXPECT_TRUE(radio("rbtTodResp")->isChecked());
    // The record holds the filled bounds, so 3 and 40 come back as 003 and 040. Sending them again
    // changes nothing, because a text of three digits is left as it is; that is what makes the
    // second call equal to the first.
    EXPECT_EQ(edit("EdtEcfDe")->text(), QStringLiteral("003"));
    EXPECT_EQ(edit("EdtEcfAte")->text(), QStringLiteral("040"));
    EXPECT_EQ(date("DepPeriodDe")->date(), firstDay);
    EXPECT_EQ(date("depPeriodAte")->date(), lastDay);
    EXPECT_TRUE(check("chkAprovado")->isChecked());
    EXPECT_FALSE(check("chkPendente")->isChecked());
    EXPECT_TRUE(check("chkErro")->isChecked());
    for (const char* o : {"chkKor", "chkVsk", "chkFis", "chkNFCe", "ckcCFeSAT"})
        EXPECT_TRUE(check(o)->isChecked()) << o;
    // The restore sets the criterion in use as well as the controls, so the dialog is ready to
    // confirm without another pick.
    EXPECT_EQ(stFilialUso, QStringLiteral("_0001_"));

    confirmAndClose();
    const std::vector<SentCall> calls = getReducZ();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].params, calls[0].params) << "the same criteria again";
    // The full 26 characters survive the way through the record; a shorter field there would cut
    // off the last token.
    EXPECT_EQ(calls[1].text(9).size(), 26);
    EXPECT_EQ(approval->cdsGetREDZ->recordCount(), 1);

    // No origin ticked is stored as "T" and reopens with no box ticked.
    open();
    for (const char* o : {"chkKor", "chkVsk", "chkFis", "chkNFCe", "ckcCFeSAT"})
        check(o)->setChecked(false);
    confirmAndClose();
    EXPECT_EQ(getReducZ().back().text(9), QStringLiteral("T"));
    open();
    // T must not be read as a token: with no token found, none of the five boxes is ticked.
    for (const char* o : {"chkKor", "chkVsk", "chkFis", "chkNFCe", "ckcCFeSAT"})
        EXPECT_FALSE(check(o)->isChecked()) << o;
}

TEST_F(FilterDialog, ClosingAPickListKeepsWhatTheUserEnteredSinceTheRestore)
{
    open();
    setPeriod(firstDay, lastDay);
    confirmAndClose();   // stores CDCAIXA "T", no ECF range, no status
    ASSERT_EQ(approval->cdsGetREDZ->asString(QStringLiteral("CDCAIXA")), QStringLiteral("T"));

    open();   // the first activation of this showing restores the stored criteria
    EXPECT_TRUE(radio("rbtTodCaix")->isChecked());
    EXPECT_EQ(date("DepPeriodDe")->GetDate().date(), firstDay);

    // The register choice, the ECF bound and the status tick all differ from the stored row, so a
    // second restore on the next activation would visibly undo them.
    radio("rbtListCaix")->click();
    edit("EdtEcfDe")->setText(QStringLiteral("3"));
    check("chkPendente")->setChecked(true);
    date("DepPeriodDe")->setDate(lastDay);
    QString picked;
    onPickList([&](kit::TfrmPesquisaLista& d) {
        ASSERT_GT(d.rowCount(), 0);
        // Kept so that the check below does not depend on which register the server lists first.
        picked = d.keyAt(0);
        d.setChecked(0, true);
        d.accept();
    });
    button("btpListCaix")->click();
    ASSERT_EQ(pickListsShown, 1);
    // Brings about the activation that the restore must not answer: it belongs to the first
    // activation of a showing, and this one is the second.
    reactivate();   // the dialog is active again once the list has gone

    EXPECT_TRUE(radio("rbtListCaix")->isChecked()) << "the list just picked stays chosen";
    EXPECT_FALSE(radio("rbtTodCaix")->isChecked());
    EXPECT_TRUE(button("btpListCaix")->isEnabled());
    EXPECT_EQ(edit("EdtEcfDe")->text(), QStringLiteral("3"));
    EXPECT_TRUE(check("chkPendente")->isChecked());
    EXPECT_EQ(date("DepPeriodDe")->GetDate().date(), lastDay);
    EXPECT_EQ(stCaixa, QLatin1Char('_') + picked + QLatin1Char('_')) << "the chosen list is kept";

    // A new showing restores again.
    dialog_->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    open();
    // The entries were not confirmed, so the stored row is still that of the first confirmation
    // and the new showing returns to it.
    EXPECT_TRUE(radio("rbtTodCaix")->isChecked());
    EXPECT_TRUE(edit("EdtEcfDe")->text().isEmpty());
    EXPECT_FALSE(check("chkPendente")->isChecked());
}

TEST_F(FilterDialog, ListaShowsTheListItHoldsSoAnEarlierListIsNeverInForceUnseen)
{
    // A list of 0003 once...
    open();
    setPeriod(firstDay, lastDay);
    radio("rbtListFil")->click();
    // "Lista" without a choice shows an empty label, and confirming now would be refused for lack
    // of a branch.
    EXPECT_EQ(get<QLabel>("lblListaFil")->text(), QString()) << "nothing chosen yet";
    onPickList([](kit::TfrmPesquisaLista& d) {
        d.setChecked(QStringLiteral("0003"), true);
        d.accept();
    });
    button("btpListFil")->click();
    ASSERT_EQ(pickListsShown, 1);
    EXPECT_EQ(get<QLabel>("lblListaFil")->text(), QStringLiteral("0003"));
    confirmAndClose();
    ASSERT_EQ(getReducZ().back().text(0), QStringLiteral("_0003_"));

    // ... later Todos: the group shows no list ...
    open();
    EXPECT_EQ(get<QLabel>("lblListaFil")->text(), QStringLiteral("0003")) << "restored as Lista";
    radio("rtbTodFil")->click();
    EXPECT_EQ(get<QLabel>("lblListaFil")->text(), QString());
    confirmAndClose();
    ASSERT_EQ(getReducZ().back().text(0), QStringLiteral("T"));

    // ... then Lista without picking: the list that the confirmation sends is on show.
    open();
    EXPECT_TRUE(radio("rtbTodFil")->isChecked());
    radio("rbtListFil")->click();
    // Ticking "Lista" puts the kept list in force again without a pick. The label must show it at
    // that moment, since the confirmation would send it.
    EXPECT_EQ(get<QLabel>("lblListaFil")->text(), QStringLiteral("0003"));
    EXPECT_EQ(get<QLabel>("lblListaFil")->toolTip(), QStringLiteral("0003"));
    confirmAndClose();
    EXPECT_EQ(getReducZ().back().text(0), QStringLiteral("_0003_")) << "what was shown is what was sent";
}

TEST_F(FilterDialog, ListaOfRegistersAndManyBranchesShowsTheirCodes)
{
    open();
    radio("rbtListFil")->click();
    onPickList([](kit::TfrmPesquisaLista& d) {
        d.markAll(true);
        d.accept();
    });
    button("btpListFil")->click();
    // Three codes still fit the label one by one; from four on it shows a count, as the registers
    // below do.
    EXPECT_EQ(get<QLabel>("lblListaFil")->text(), QStringLiteral("0001, 0002, 0003"));

    radio("rbtListCaix")->click();
    onPickList([](kit::TfrmPesquisaLista& d) {
        d.markAll(true);
        d.accept();
    });
    button("btpListCaix")->click();
    ASSERT_EQ(pickListsShown, 1);
    // Two, three and one registers of the branches make six, too many to spell out, so the codes
    // move to the tooltip in the form branch/register.
    EXPECT_EQ(get<QLabel>("lblListaCaix")->text(), QStringLiteral("6 caixas")) << "every register of the three";
    const QString tip = get<QLabel>("lblListaCaix")->toolTip();
    for (const char* r : {"0001/001", "0001/002", "0001/003", "0002/001", "0002/002", "0003/001"})
        EXPECT_TRUE(tip.contains(QLatin1String(r))) << r << " in " << str(tip);
    radio("rbtTodCaix")->click();
    EXPECT_EQ(get<QLabel>("lblListaCaix")->text(), QString());
    dialog_->close();
}

// ---- pick lists -------------------------------------------------------------------------------

TEST_F(FilterDialog, BranchAndOperatorPickListsReadTheHostDatabase)
{
    TfrmFiltAprRedcZ* d = open();
    const QStringList branches = column(QStringLiteral("SELECT CDFILIAL FROM FILIAL ORDER BY CDFILIAL"));
    ASSERT_GE(branches.size(), 2);

    radio("rbtListFil")->click();
    // Collects the keys in the order the list shows them, so the comparison below covers the
    // sorting as well as the rows.
    QStringList offered;
    onPickList([&](kit::TfrmPesquisaLista& p) {
        for (int i = 0; i < p.rowCount(); ++i)
            offered << p.keyAt(i);
        p.setChecked(branches.last(), true);
        p.accept();
    });
    button("btpListFil")->click();
    EXPECT_EQ(offered, branches) << "every branch, in code order";
    EXPECT_EQ(stFilial, QLatin1Char('_') + branches.last() + QLatin1Char('_'));
    // After the pick the focus goes to "Lista", not back to the pick button.
    EXPECT_EQ(str(focusName()), "rbtListFil");
    EXPECT_TRUE(transport->calls.empty()) << "the branches come from the host database";

    // A branch added meanwhile shows at the next opening: the query is read afresh.
    server->exec(QStringLiteral("INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('9001', 'Filial Nova')"));
    offered.clear();
    onPickList([&](kit::TfrmPesquisaLista& p) {
        for (int i = 0; i < p.rowCount(); ++i)
            offered << p.keyAt(i);
        p.reject();
    });
    button("btpListFil")->click();
    // Taken out again before the checks, because other tests of the suite count on the seeded
    // branches alone.
    server->exec(QStringLiteral("DELETE FROM FILIAL WHERE CDFILIAL = '9001'"));
    EXPECT_TRUE(offered.contains(QStringLiteral("9001")));
    // Rejecting the list keeps the earlier choice. This differs from accepting it with nothing
    // ticked, which empties the choice.
    EXPECT_EQ(stFilial, QLatin1Char('_') + branches.last() + QLatin1Char('_')) << "cancel keeps the list";

    // The hidden operator group still works.
    const QStringList operators = column(QStringLiteral("SELECT CDOPERADOR FROM OPERADOR ORDER BY CDOPERADOR"));
    radio("rbtListResp")->setChecked(true);
    offered.clear();
    onPickList([&](kit::TfrmPesquisaLista& p) {
        for (int i = 0; i < p.rowCount(); ++i)
            offered << p.keyAt(i);
        p.setChecked(kOper, true);
        p.accept();
    });
    // The slot is called directly because its button sits in the hidden group.
    EXPECT_TRUE(kit::runGuarded([&] { d->btpRespClick(); }));
    EXPECT_EQ(offered, operators);
    EXPECT_EQ(stOper, QLatin1Char('_') + kOper + QLatin1Char('_'));

    setPeriod(firstDay, lastDay);
    confirmAndClose();
    // The operators travel as argument 7, in the same underscored form as branches and registers,
    // although the user never sees their group.
    EXPECT_EQ(getReducZ().at(0).text(7), QLatin1Char('_') + kOper + QLatin1Char('_'));
}

TEST_F(FilterDialog, RegisterPickListOffersTheChosenBranchesRegisters)
{
    const QString branch = column(QStringLiteral("SELECT CDFILIAL FROM FILIAL ORDER BY CDFILIAL")).value(1);
    const QStringList registers =
        column(QStringLiteral("SELECT CDFILIAL || CDCAIXA FROM CAIXA WHERE CDFILIAL = '%1' "
                              "ORDER BY CDCAIXA").arg(branch));
    ASSERT_FALSE(registers.isEmpty());

    open();
    // Set directly, as if the branch had been picked before, so the test is about the register
    // list alone.
    stFilial = QLatin1Char('_') + branch + QLatin1Char('_');
    radio("rbtListFil")->click();
    radio("rbtListCaix")->click();
    QStringList offered;
    onPickList([&](kit::TfrmPesquisaLista& p) {
        for (int i = 0; i < p.rowCount(); ++i)
            offered << p.keyAt(i);
        p.accept();   // nothing ticked
    });
    button("btpListCaix")->click();
    EXPECT_EQ(offered, registers);
    EXPECT_TRUE(stCaixa.isEmpty()) << "nothing ticked leaves the list empty";

    const std::vector<SentCall> calls = transport->callsOf(QStringLiteral("PesqCaixa"));
    ASSERT_EQ(calls.size(), 1u);
    // The server receives the branch list in its underscored form and selects the registers from
    // it; the dialog does not filter them itself.
    EXPECT_EQ(calls[0].text(0), stFilial);
    EXPECT_FALSE(calls[0].busyVisible) << "no busy indicator for the register list";
    // The pick runs the branch validator before the query, so the criterion in use is already set
    // although nothing has been confirmed.
    EXPECT_EQ(stFilialUso, stFilial) << "the branch validator ran first";

    // Every register for "Todos".
    radio("rtbTodFil")->click();
    offered.clear();
    onPickList([&](kit::TfrmPesquisaLista& p) {
        for (int i = 0; i < p.rowCount(); ++i)
            offered << p.keyAt(i);
        p.reject();
    });
    button("btpListCaix")->click();
    EXPECT_EQ(offered.size(), column(QStringLiteral("SELECT COUNT(*) FROM CAIXA")).value(0).toInt());
    EXPECT_EQ(transport->callsOf(QStringLiteral("PesqCaixa")).back().text(0), QStringLiteral("T"));

    // A branch without registers: the list tells so and leaves the chosen list alone.
    stFilial = QStringLiteral("_9999_");
    // A choice made earlier, planted to show that an empty answer does not clear it.
    stCaixa = QStringLiteral("_0001001_");
    radio("rbtListFil")->click();
    onPickList([](kit::TfrmPesquisaLista& p) { p.accept(); });
    boxes->clear();
    button("btpListCaix")->click();
    // With no rows to offer, the list does not open at all. The box is an information and not an
    // error, since the query itself succeeded.
    EXPECT_EQ(pickListsShown, 0);
    ASSERT_EQ(boxes->boxes().size(), 1u);
    EXPECT_EQ(boxes->boxes()[0].kind, kit::DialogRequest::Kind::Information);
    EXPECT_EQ(lastBox(), QStringLiteral("Não há caixa cadastrado."));
    EXPECT_EQ(stCaixa, QStringLiteral("_0001001_"));
}

TEST_F(FilterDialog, RegisterPickWithoutABranchStopsBeforeTheServer)
{
    open();
    radio("rbtListFil")->click();   // no branch chosen
    radio("rbtListCaix")->click();
    // Installed so that a list opening against expectation would be counted and closed instead of
    // blocking the test.
    onPickList([](kit::TfrmPesquisaLista& p) { p.accept(); });
    button("btpListCaix")->click();
    EXPECT_EQ(lastBox(), QStringLiteral("Filial deve ser informada."));
    EXPECT_EQ(str(focusName()), "rbtListFil");
    // The branch validator refused first, so not even the register query was sent.
    EXPECT_TRUE(transport->calls.empty());
    EXPECT_EQ(pickListsShown, 0);
}

TEST_F(FilterDialog, RegisterPickRefusedByTheServerOpensNoList)
{
    TfrmFiltAprRedcZ* d = open();
    radio("rbtListCaix")->click();
    onPickList([](kit::TfrmPesquisaLista& p) { p.accept(); });
    button("btpListCaix")->click();   // fills the register rows once
    auto* rows = d->findChild<zds::Table*>(QStringLiteral("cdsPesqCaixa"));
    ASSERT_NE(rows, nullptr);
    // The rows as one block of bytes, so the comparison at the end notices a change in any field
    // and not merely in the number of rows.
    const QByteArray before = rows->data();
    ASSERT_GT(rows->recordCount(), 0);

    // Answers the register query with a refusal; returning nullopt lets other calls go on to the
    // server.
    transport->intercept = [](const SentCall& c, const QByteArray& body) -> std::optional<QByteArray> {
        if (c.method == QLatin1String("PesqCaixa"))
            return zeltest::replies::refusal(body, QStringLiteral("Caixas indisponíveis."));
        return std::nullopt;
    };
    // Installing the driver again sets the count back to zero, so the next check concerns the
    // refused attempt alone and not the list opened above.
    onPickList([](kit::TfrmPesquisaLista& p) { p.accept(); });
    button("btpListCaix")->click();
    EXPECT_EQ(pickListsShown, 0);
    EXPECT_TRUE(lastBoxIsError());
    EXPECT_TRUE(lastBox().contains(QStringLiteral("Caixas indisponíveis."))) << str(lastBox());
    EXPECT_EQ(rows->data(), before);
}

// ---- branch mode ------------------------------------------------------------------------------

TEST_F(FilterDialog, BranchModeFixesTheBranchAndItsRegisters)
{
    // Switched before the dialog opens, because the dialog takes its fixed branch from the
    // session.
    setSession(true);
    open();
    EXPECT_FALSE(get<QGroupBox>("grbFilial")->isEnabled());
    EXPECT_TRUE(radio("rbtListFil")->isChecked());
    EXPECT_FALSE(radio("rtbTodFil")->isEnabled());
    EXPECT_FALSE(radio("rbtListFil")->isEnabled());
    // isEnabledTo leaves the state of the group itself out of account, so this shows that the
    // button is disabled in its own right. Plain isEnabled() would be false under a disabled group
    // in any case.
    EXPECT_FALSE(button("btpListFil")->isEnabledTo(get<QGroupBox>("grbFilial")));
    EXPECT_EQ(stFilial, QLatin1Char('_') + kBoundBranch + QLatin1Char('_'));
    // The disabled group names the branch it is fixed to.
    const QStringList name = column(QStringLiteral("SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = '%1'").arg(kBoundBranch));
    ASSERT_EQ(name.size(), 1);
    auto* fixed = get<QLabel>("lblFilialUso");
    EXPECT_TRUE(fixed->isVisibleTo(dialog_.data()));
    // The label joins code and name with a dash and drops the blanks around the stored name.
    EXPECT_EQ(fixed->text(), kBoundBranch + QStringLiteral(" - ") + name[0].trimmed());
    EXPECT_EQ(button("btpListFil")->toolTip(), QStringLiteral("Filial: ") + fixed->text());

    const QStringList registers =
        column(QStringLiteral("SELECT CDFILIAL || CDCAIXA FROM CAIXA WHERE CDFILIAL = '%1' ORDER BY CDCAIXA")
                   .arg(kBoundBranch));
    radio("rbtListCaix")->click();
    QStringList offered;
    onPickList([&](kit::TfrmPesquisaLista& p) {
        for (int i = 0; i < p.rowCount(); ++i)
            offered << p.keyAt(i);
        // Ticks the first register only if there is one; an empty list is then reported by the
        // assert below, before offered[0] is used.
        if (p.rowCount() > 0)
            p.setChecked(0, true);
        p.accept();
    });
    button("btpListCaix")->click();
    EXPECT_EQ(offered, registers) << "only the session branch's registers";
    ASSERT_FALSE(offered.isEmpty()) << "the small data set has registers in branch " << str(kBoundBranch);
    EXPECT_FALSE(button("btpListFil")->isEnabled());

    setPeriod(firstDay, lastDay);
    confirmAndClose();
    ASSERT_EQ(getReducZ().size(), 1u);
    EXPECT_EQ(getReducZ()[0].text(0), QStringLiteral("_0002_"));
    // The picked key already carries the branch, so the register criterion names 0002 as well and
    // the two arguments agree.
    EXPECT_EQ(getReducZ()[0].text(1), QLatin1Char('_') + offered[0] + QLatin1Char('_'));
    EXPECT_EQ(approval->cdsGetREDZ->asString(QStringLiteral("CDFILIAL")), QStringLiteral("_0002_"));
    zds::Table& list = *approval->cdsReducaoZ;
    // The check is on the rows the server returned, so it covers the restriction on the way back
    // and not just the argument sent.
    for (list.first(); !list.eof(); list.next())
        EXPECT_EQ(list.asString(QStringLiteral("CDFILIAL")), kBoundBranch);

    // Reopened with the stored row: still fixed, the pick button never enabled (not even
    // under its disabled group box).
    open();
    EXPECT_TRUE(radio("rbtListFil")->isChecked());
    EXPECT_FALSE(button("btpListFil")->isEnabledTo(get<QGroupBox>("grbFilial")));
    EXPECT_FALSE(radio("rtbTodFil")->isEnabledTo(get<QGroupBox>("grbFilial")));
    // click() on a disabled button does nothing, so the pair must stay on "Lista" even when
    // switched from code.
    radio("rtbTodFil")->click();
    EXPECT_TRUE(radio("rbtListFil")->isChecked()) << "a disabled pair does not switch";
    EXPECT_TRUE(boxes->boxes().empty()) << str(lastBox());
}

// ---- failures of the query --------------------------------------------------------------------

TEST_F(FilterDialog, ServerRefusalKeepsTheDialogListAndRecord)
{
    open();
    setPeriod(firstDay, lastDay);
    confirmAndClose();
    // Both tables are kept as bytes after a good confirmation, so that the refused one can be
    // shown to leave the list and the record exactly as they were.
    const QByteArray listBefore = approval->cdsReducaoZ->data();
    const QByteArray recordBefore = approval->cdsGetREDZ->data();

    open();
    check("chkPendente")->setChecked(true);
    edit("EdtEcfDe")->setText(QStringLiteral("2"));
    edit("EdtEcfAte")->setText(QStringLiteral("8"));
    // Refuses the query alone. The validators run before it and pass, so the failure comes after
    // the criteria have been built.
    transport->intercept = [](const SentCall& c, const QByteArray& body) -> std::optional<QByteArray> {
        if (c.method == QLatin1String("GetReducZ"))
            return zeltest::replies::refusal(body, QStringLiteral("Banco de dados indisponível."));
        return std::nullopt;
    };
    confirm();

    ASSERT_FALSE(dialog_.isNull());
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_FALSE(kit::busyVisible());
    ASSERT_TRUE(lastBoxIsError());
    EXPECT_TRUE(lastBox().contains(QStringLiteral("Banco de dados indisponível."))) << str(lastBox());
    EXPECT_EQ(approval->cdsReducaoZ->data(), listBefore);
    EXPECT_EQ(approval->cdsGetREDZ->data(), recordBefore);
    // The unit's variables already hold the refused criteria while the record still holds the old
    // ones. The record is written just after a successful query.
    EXPECT_EQ(stStatus, QStringLiteral("_P_")) << "the variables hold the values just built";
    EXPECT_EQ(StECFini, QStringLiteral("002"));

    // Confirming again repeats the whole sequence.
    transport->intercept = {};
    confirmAndClose();
    // The first confirmation, the refused one and its repetition: a refused call is recorded like
    // the others.
    EXPECT_EQ(getReducZ().size(), 3u);
    EXPECT_EQ(approval->cdsGetREDZ->asString(QStringLiteral("STATUS")), QStringLiteral("_P_"));
    EXPECT_EQ(approval->cdsGetREDZ->recordCount(), 1);
}

TEST_F(FilterDialog, UnreachableServerKeepsTheDialogListAndRecord)
{
    putSentinelClosing();
    const QByteArray listBefore = approval->cdsReducaoZ->data();
    quint16 deadPort = 0;
    {
        // Listening on port 0 lets the system pick a free one. The listener closes at the end of
        // the block, which leaves a port number where nothing answers, so that connecting fails.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        deadPort = probe.serverPort();
    }
    kit::session().webPort = deadPort;
    // The existing connection is dropped so that the next call has to connect anew, now to the
    // dead port. The session's port is put right again by the next test's SetUp.
    approval->net->setConnected(false);

    open();
    setPeriod(firstDay, lastDay);
    confirm();

    ASSERT_FALSE(dialog_.isNull());
    EXPECT_FALSE(kit::busyVisible());
    EXPECT_TRUE(lastBoxIsError()) << "the error reaches the user";
    EXPECT_EQ(approval->cdsReducaoZ->data(), listBefore);
    // No row was stored earlier in this test, so the record must still be empty and not hold the
    // criteria of the failed attempt.
    EXPECT_TRUE(approval->cdsGetREDZ->isEmpty());
    dialog_->close();
}

TEST_F(FilterDialog, EntriesSurviveARealErrorBoxOverTheDialog)
{
    open();
    setPeriod(firstDay, lastDay);
    confirmAndClose();   // a stored row, which every activation restores

    open();
    check("chkAprovado")->setChecked(true);
    // An upper bound without a lower one, which makes the confirmation end in an error box.
    edit("EdtEcfAte")->setText(QStringLiteral("5"));

    // A real message box takes the activation while it is open; closing it must not count as
    // the dialog activating anew (which would restore the stored criteria over the entries).
    kit::setDialogs(std::make_shared<kit::QtDialogs>());
    QString shown;
    bool boxWasActive = false;
    // The message box blocks inside confirm(), so it has to be closed from within its own event
    // loop; a timer does that.
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // The box must have taken the activation before it is closed. Otherwise the dialog
            // would never have lost it and the test would prove nothing.
            if (QApplication::activeWindow() != box)
                return;   // not on screen yet
            shown = box->text();
            boxWasActive = true;
            box->accept();
        }
    });
    closer.start();
    confirm();
    closer.stop();
    dialog_->activateWindow();   // what the window manager does once the box has gone
    const bool activeAgain = QTest::qWaitForWindowActive(dialog_.data());
    // The scripted boxes come back before the first assert, so a failure cannot leave real boxes
    // in place. The fixture still owns the object, hence the deleter that does nothing.
    kit::setDialogs(std::shared_ptr<kit::Dialogs>(&*boxes, [](kit::Dialogs*) {}));

    EXPECT_EQ(shown, QStringLiteral("ECF inicial deve ser informado."));
    EXPECT_TRUE(boxWasActive);
    ASSERT_FALSE(dialog_.isNull());
    EXPECT_TRUE(activeAgain) << "the dialog has the activation back";
    EXPECT_TRUE(check("chkAprovado")->isChecked());
    EXPECT_EQ(edit("EdtEcfAte")->text(), QStringLiteral("5"));
    // The one call belongs to the first confirmation; the refused one sent nothing.
    EXPECT_EQ(getReducZ().size(), 1u);
}

// ---- the opening function ---------------------------------------------------------------------

TEST_F(FilterDialog, CriaFiltAprRedcZRunsTheDialogModallyAndReleasesIt)
{
    bool sawDialog = false;
    // CriaFiltAprRedcZ does not return while the dialog is open, so the dialog is handled by a
    // timer of zero delay, which fires once the modal loop is running.
    QTimer::singleShot(0, [&] {
        sawDialog = boStCriado && frmFiltAprRedcZ && frmFiltAprRedcZ->isModal() && frmFiltAprRedcZ->isVisible();
        ASSERT_NE(frmFiltAprRedcZ, nullptr);
        frmFiltAprRedcZ->setApprovalScreen(approval.get());
        auto* de = frmFiltAprRedcZ->findChild<kit::TDateEditPlus*>(QStringLiteral("DepPeriodDe"));
        auto* ate = frmFiltAprRedcZ->findChild<kit::TDateEditPlus*>(QStringLiteral("depPeriodAte"));
        de->setDate(firstDay);
        ate->setDate(lastDay);
        QTest::keyClick(ate, Qt::Key_Enter);   // the keypad's Enter
    });
    CriaFiltAprRedcZ();

    // The state was noted inside the modal loop because it cannot be seen afterwards: by the time
    // the function returns, the flag is down and the pointer is null again.
    EXPECT_TRUE(sawDialog);
    EXPECT_FALSE(boStCriado);
    EXPECT_EQ(frmFiltAprRedcZ, nullptr);
    EXPECT_EQ(kit::screenCursor(), kit::ScreenCursor::Default);
    EXPECT_EQ(getReducZ().size(), 1u);
    EXPECT_EQ(approval->cdsGetREDZ->recordCount(), 1);

    // The close box: nothing is sent, nothing changes.
    const QByteArray recordBefore = approval->cdsGetREDZ->data();
    const QByteArray listBefore = approval->cdsReducaoZ->data();
    QTimer::singleShot(0, [&] {
        ASSERT_NE(frmFiltAprRedcZ, nullptr);
        frmFiltAprRedcZ->setApprovalScreen(approval.get());
        // A change the user makes and then abandons; it must not reach the record or the server
        // when the dialog is closed.
        frmFiltAprRedcZ->findChild<QCheckBox*>(QStringLiteral("chkErro"))->setChecked(true);
        frmFiltAprRedcZ->close();
    });
    CriaFiltAprRedcZ();
    EXPECT_FALSE(boStCriado);
    EXPECT_EQ(frmFiltAprRedcZ, nullptr);
    // Still the one call of the first opening.
    EXPECT_EQ(getReducZ().size(), 1u);
    EXPECT_EQ(approval->cdsGetREDZ->data(), recordBefore);
    EXPECT_EQ(approval->cdsReducaoZ->data(), listBefore);
}

// ---- with the approval screen -------------------------------------------------------------------

TEST_F(FilterDialog, ApprovalScreenReloadResendsTheStoredCriteria)
{
    using Cli_zel97100::frmAprvReducZ;
    // Acts on the filter dialog once it is shown and active (inside its modal loop).
    std::function<void(TfrmFiltAprRedcZ&)> act;
    // The dialog runs in its own modal loop, so a repeating timer looks for it and acts once it is
    // visible and active. Before that, the restore at activation could overwrite what the action
    // enters.
    QTimer driver;
    driver.setInterval(10);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (!act || !frmFiltAprRedcZ || !frmFiltAprRedcZ->isVisible() || !frmFiltAprRedcZ->isActiveWindow())
            return;
        // Taken out and cleared before it runs, because the action may process events and let this
        // timer fire again; the action would then run twice. The explicit reset is needed since a
        // moved-from std::function need not be empty.
        auto a = std::move(act);
        act = {};
        a(*frmFiltAprRedcZ);
    });
    driver.start();
    const char* origins[] = {"chkKor", "chkVsk", "chkFis", "chkNFCe", "ckcCFeSAT"};

    // The screen's first activation opens the dialog; every origin is chosen there.
    act = [&](TfrmFiltAprRedcZ& d) {
        // The approval screen is the real one here and brings its own connection, so the scripted
        // transport is put in before the confirmation; the call would otherwise not be recorded.
        frmAprvReducZ->netAprvRedcZ()->setTransport(transport);
        for (const char* o : origins)
            d.findChild<QCheckBox*>(QLatin1String(o))->setChecked(true);
        d.findChild<kit::TDateEditPlus*>(QStringLiteral("DepPeriodDe"))->setDate(firstDay);
        d.findChild<kit::TDateEditPlus*>(QStringLiteral("depPeriodAte"))->setDate(lastDay);
        d.findChild<QToolButton*>(QStringLiteral("sbtConfirma"))->click();
    };
    Cli_zel97100::CriaAprvReducZ();
    // Waits up to 10 seconds for both the recorded call and the end of the dialog. The call alone
    // is not enough, since it is recorded before the answer has been taken over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return getReducZ().size() == 1 && !frmFiltAprRedcZ; }, 10000))
        << str(lastBox());
    ASSERT_NE(frmAprvReducZ, nullptr);
    EXPECT_EQ(getReducZ()[0].text(9), kAllOrigins);
    EXPECT_EQ(frmAprvReducZ->cdsGetREDZ()->recordCount(), 1);
    EXPECT_EQ(frmAprvReducZ->cdsGetREDZ()->asString(QStringLiteral("IDORIGEMREDZ")), kAllOrigins);
    // The whole seeded period with every origin ticked selects all of the seeded closings.
    EXPECT_EQ(frmAprvReducZ->cdsReducaoZ()->recordCount(), zeltest::seed::kClosings);

    // The screen's reload sends the stored criteria again, the 26 characters included.
    frmAprvReducZ->Atualizar();
    std::vector<SentCall> calls = getReducZ();
    ASSERT_EQ(calls.size(), 2u);
    // The reload takes its arguments from the stored record, without the dialog, so equality shows
    // that the record keeps all ten of them unchanged.
    EXPECT_EQ(calls[1].params, calls[0].params);

    // The filter command reopens the dialog with the five origins ticked.
    int ticked = -1;
    act = [&](TfrmFiltAprRedcZ& d) {
        ticked = 0;
        for (const char* o : origins)
            ticked += d.findChild<QCheckBox*>(QLatin1String(o))->isChecked() ? 1 : 0;
        d.close();
    };
    // Returns once the action has closed the dialog, so the count can be read directly after it.
    frmAprvReducZ->sbtFiltroClick();
    EXPECT_EQ(ticked, 5);
    EXPECT_EQ(getReducZ().size(), 2u) << "closing the dialog sends nothing";

    // Stopped before the screen closes, so the timer cannot fire again during the clean-up.
    driver.stop();
    frmAprvReducZ->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The screen clears its global pointer when the deferred delete destroys it, so a later
    // opening starts from nothing.
    EXPECT_EQ(frmAprvReducZ, nullptr);
}
