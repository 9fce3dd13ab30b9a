// The module frame: package table and loader hooks, the opening functions' create-once rule,
// pointer and close rule, and the small screens of units 97102 to 97105.

#include "frame/Opening.h"
#include "frame/PackageInfo.h"
#include "kit/Application.h"
#include "kit/Dialogs.h"
#include "kit/FormPadrao.h"
#include "kit/TfrmDadosGerRel.h"
#include "screens/Cli_zel97100.h"
#include "screens/Cli_zel97101.h"
#include "screens/Cli_zel97102.h"
#include "screens/Cli_zel97103.h"
#include "screens/Cli_zel97104.h"
#include "screens/Cli_zel97105.h"
#include "dataset/Table.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

// Readable texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

extern "C" {
// C linkage keeps these names unmangled, so the declarations here match the hooks by their plain
// names.
void Initialize();
void Finalize();
const ZelPackageInfo* GetPackageInfoTable();
}

namespace {

// Two places hold the pointer: the kit's own setting and Qt's override cursor. Both are checked,
// because either alone could still show the hour glass. An override of a shape other than the wait
// cursor is accepted.
bool pointerIsDefault()
{
    const QCursor* c = QGuiApplication::overrideCursor();
    return kit::screenCursor() == kit::ScreenCursor::Default &&
           (!c || c->shape() != Qt::WaitCursor);
}

// Runs fn once the next modal loop is running; a watchdog closes any screen left open so
// a failing test cannot hang.
void whenOpen(std::function<void()> fn)
{
    // A zero timer fires when an event loop next runs. The opening functions block, so a test
    // calls whenOpen first and the opening function second; fn then runs inside that function's
    // modal loop. Lambdas may capture the test's locals by reference because the opening function
    // returns only after the screen is closed.
    QTimer::singleShot(0, std::move(fn));
}

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kit::setScreenCursor(kit::ScreenCursor::Default);
        // Gives three made-up layouts for whatever code is asked, for example "ABC layout 1" to
        // "ABC layout 3" for "ABC", each with an empty second member. The provider is static, so
        // TearDown has to reset it.
        kit::TfrmDadosGerRel::setLayoutProvider([](const QString& code) {
            std::vector<kit::ReportLayout> l;
            for (int i = 1; i <= 3; ++i)
                l.push_back({QStringLiteral("%1 layout %2").arg(code).arg(i), QString()});
            return l;
        });
        // The timer repeats every 10 seconds until TearDown deletes it, so a dialog that appears
        // after one round of closing is caught by the next.
        watchdog_ = new QTimer;
        watchdog_->setInterval(10000);
        QObject::connect(watchdog_, &QTimer::timeout, [] {
            // ADD_FAILURE records the failure without leaving the function, so the loop below
            // still closes the dialogs and the blocked test can go on.
            ADD_FAILURE() << "a screen was left open";
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible())
                    d->close();
        });
        watchdog_->start();
    }
    void TearDown() override
    {
        delete watchdog_;
        // A closed screen that is released with deleteLater stays alive until its deferred delete
        // is delivered. Delivering it here keeps such screens from reaching the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        kit::TfrmDadosGerRel::setLayoutProvider({});
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_FALSE(w->isVisible()) << "left behind: " << w->objectName().toStdString();
    }
    // As a member this is constructed before SetUp and destroyed after TearDown, so the scripted
    // dialogs cover the whole of each test.
    kit::ScopedScriptedDialogs boxes;
    QTimer* watchdog_ = nullptr;
};

TEST_F(FrameTest, PackageTableListsTheUnitsInStartUpOrderWithTheirRoutines)
{
    const ZelPackageInfo* info = GetPackageInfoTable();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->version, ZEL_PACKAGE_INFO_VERSION);
    // An assertion and not an expectation, because the loop below reads seven entries and must not
    // run past a shorter table.
    ASSERT_EQ(info->unitCount, 7);
    // The month map's unit starts before the approval screen's, whose screen it loads.
    const char* order[] = {"Cli_zel97105", "Cli_zel97104", "Cli_zel97101", "Cli_zel97102",
                           "Cli_zel97103", "Cli_zel97106", "Cli_zel97100"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_STREQ(info->units[i].name, order[i]);
        EXPECT_NE(info->units[i].finalization, nullptr) << order[i];
    }
}

// Each variable is first given a value, so an empty one afterwards can only come from Finalize.
// Initialize runs first to give the shutdown a start to pair with.
TEST_F(FrameTest, ShutDownReleasesTheTextsAndTheResultPacket)
{
    Initialize();
    Cli_zel97103::Dados = QByteArrayLiteral("{\"fields\":[],\"rows\":[]}");
    Cli_zel97100::stNrLista = QStringLiteral("12");
    Cli_zel97100::StFilial = QStringLiteral("0001");
    Cli_zel97100::stT_ECF = QStringLiteral("T");
    Cli_zel97101::stFilialUso = QStringLiteral("_0001_");
    Cli_zel97101::stIdOrigemRedZ = QStringLiteral("_IMP_");
    Finalize();
    EXPECT_TRUE(Cli_zel97103::Dados.isEmpty());
    EXPECT_TRUE(Cli_zel97100::stNrLista.isEmpty());
    EXPECT_TRUE(Cli_zel97100::StFilial.isEmpty());
    EXPECT_TRUE(Cli_zel97100::stT_ECF.isEmpty());
    EXPECT_TRUE(Cli_zel97101::stFilialUso.isEmpty());
    EXPECT_TRUE(Cli_zel97101::stIdOrigemRedZ.isEmpty());
    EXPECT_FALSE(Cli_zel97103::boStCriado);
    Initialize();  // start again for the tests that follow
}

// The screen and the flag are read through functions because the unit's globals change while its
// screen opens and closes. A pointer copied when the table is built would miss the instance that
// is created later.
struct ModalCase {
    const char* unit;
    std::function<void()> open;
    std::function<kit::TfrmPadrao*()> screen;
    std::function<bool()> created;
    const char* caption;
    const char* code;
};

// The four units declare different screen classes; the casts bring them to the common base, so one
// test body can check them all. The captions hold accented letters and are therefore compared
// through fromUtf8.
std::vector<ModalCase> modalCases()
{
    return {
        {"Cli_zel97102", [] { Cli_zel97102::CriaRelContRedZ(); },
         [] { return static_cast<kit::TfrmPadrao*>(Cli_zel97102::frmRelContRedZ); },
         [] { return Cli_zel97102::boStCriado; }, "Conferência Fechamento de Cupom", "ZEL97102"},
        {"Cli_zel97103", [] { Cli_zel97103::CriaResultOper(QByteArray()); },
         [] { return static_cast<kit::TfrmPadrao*>(Cli_zel97103::frmResultOper); },
         [] { return Cli_zel97103::boStCriado; }, "Resultado da Operação", "ZEL97103"},
        {"Cli_zel97104", [] { Cli_zel97104::CriaPreValidacao(); },
         [] { return static_cast<kit::TfrmPadrao*>(Cli_zel97104::frmPreValidacao); },
         [] { return Cli_zel97104::boIdCriado; }, "Pré-Validação - Fechamento de Cupom", "ZEL97104"},
        {"Cli_zel97105", [] { Cli_zel97105::CriaRelPreValid(); },
         [] { return static_cast<kit::TfrmPadrao*>(Cli_zel97105::frmRelPreValid); },
         [] { return Cli_zel97105::boIdCriado; }, "Pré-Validação - Fechamento de Cupom", "ZEL97105"},
    };
}

// Each screen goes through two rounds. The second shows that the first left nothing behind that
// would stop the opening function from creating its screen again.
TEST_F(FrameTest, ModalScreensOpenOnceAndAreGoneWhenTheirFunctionReturns)
{
    for (const ModalCase& k : modalCases()) {
        SCOPED_TRACE(k.unit);
        QPointer<kit::TfrmPadrao> first;
        bool sawOpen = false;
        for (int round = 0; round < 2; ++round) {
            whenOpen([&] {
                kit::TfrmPadrao* s = k.screen();
                // Inside the lambda this assertion leaves only the lambda. The opening function
                // would then go on waiting until the watchdog closes the dialog.
                ASSERT_NE(s, nullptr);
                sawOpen = true;
                EXPECT_TRUE(k.created());
                EXPECT_TRUE(s->isVisible());
                EXPECT_TRUE(s->isModal());
                EXPECT_EQ(s->windowTitle(), QString::fromUtf8(k.caption));
                EXPECT_EQ(s->lblCodTela()->text(), QString::fromUtf8(k.code));
                EXPECT_TRUE(pointerIsDefault()) << "pointer while the modal screen is open";
                if (round == 0)
                    first = s;
                else
                    EXPECT_NE(s, first.data()) << "a closed screen was reused";
                // Closing ends the modal loop, which lets k.open() below return to the checks.
                s->close();
            });
            k.open();
            // Without this check a function that returned at once, without showing a screen, would
            // pass the checks that follow.
            EXPECT_TRUE(sawOpen);
            EXPECT_EQ(k.screen(), nullptr);
            EXPECT_FALSE(k.created());
            // A QPointer becomes null when its object is destroyed, so this tests the instance
            // itself and not just the unit's global.
            EXPECT_TRUE(first.isNull()) << "the closed screen is still alive";
            EXPECT_TRUE(pointerIsDefault()) << "pointer after the opening function";
            // Reset so that the second round has to prove its own opening.
            sawOpen = false;
        }
    }
}

TEST_F(FrameTest, PointerIsDefaultAfterAnOpeningThatStartedWithTheHourGlass)
{
    // Starting from the hour glass means that a function which merely leaves the pointer as it
    // found it fails here.
    kit::setScreenCursor(kit::ScreenCursor::HourGlass);
    whenOpen([] {
        EXPECT_TRUE(pointerIsDefault());
        Cli_zel97102::frmRelContRedZ->close();
    });
    Cli_zel97102::CriaRelContRedZ();
    EXPECT_TRUE(pointerIsDefault());
}

// Two modal loops are nested. The outer lambda runs in the viewer's loop, queues the inner one and
// opens the print, whose loop runs the inner one. The print closes first and control comes back to
// the outer lambda, which then closes the viewer.
TEST_F(FrameTest, ViewerOpensItsPrintAndBothCloseInTurn)
{
    bool printSeen = false;
    whenOpen([&] {
        ASSERT_NE(Cli_zel97104::frmPreValidacao, nullptr);
        whenOpen([&] {
            printSeen = Cli_zel97105::frmRelPreValid != nullptr;
            EXPECT_TRUE(pointerIsDefault());
            EXPECT_TRUE(Cli_zel97104::boIdCriado);  // the viewer is still open under it
            Cli_zel97105::frmRelPreValid->close();
        });
        // Blocks until the inner lambda has closed the print, so the checks below see the state
        // after the print has gone and before the viewer closes.
        Cli_zel97105::CriaRelPreValid();
        EXPECT_EQ(Cli_zel97105::frmRelPreValid, nullptr);
        EXPECT_FALSE(Cli_zel97105::boIdCriado);
        EXPECT_TRUE(pointerIsDefault());  // still inside the viewer's modal loop
        Cli_zel97104::frmPreValidacao->close();
    });
    Cli_zel97104::CriaPreValidacao();
    EXPECT_TRUE(printSeen);
    EXPECT_EQ(Cli_zel97104::frmPreValidacao, nullptr);
}

// Each pair fills Retorno and FILIAL; the other seven columns are fixed. The values go into the
// JSON unescaped, so they must not contain quotes or backslashes, and their order in a row must
// follow the order of the field list.
QByteArray resultPacket(std::initializer_list<std::pair<const char*, const char*>> rows)
{
    QByteArray p = R"({"fields":[{"name":"Retorno","type":"string","size":20},)"
                   R"({"name":"FILIAL","type":"string","size":20},{"name":"CAIXA","type":"string","size":20},)"
                   R"({"name":"DATA","type":"date"},{"name":"NMFILIAL","type":"string","size":45},)"
                   R"({"name":"NMCAIXA","type":"string","size":20},{"name":"TIPORECEB","type":"string","size":20},)"
                   R"({"name":"ERROS","type":"string","size":20},{"name":"IDERROCTB","type":"string","size":1}],"rows":[)";
    bool first = true;
    for (auto [retorno, filial] : rows) {
        if (!first)
            p += ',';
        first = false;
        // The QByteArray at the front makes every + a concatenation; two plain C strings cannot be
        // added.
        p += QByteArray("[\"") + retorno + "\",\"" + filial + "\",\"001\",\"2026-03-14\",\"Loja\",\"Caixa 1\",\"\",\"\",\"N\"]";
    }
    return p + "]}";
}

TEST_F(FrameTest, ResultScreenOpenedTwiceShowsTheSecondPacket)
{
    // The values are copied while the screen is open, because the screen is gone once
    // CriaResultOper returns. The defaults -1 and true differ from what the test expects, so a
    // callback that never ran shows up as a failure.
    struct Seen {
        QStringList filiais;
        int posicao = -1;
        bool listEnabled = true;
    };
    auto openWith = [](const QByteArray& packet) {
        Seen seen;
        whenOpen([&] {
            auto* s = Cli_zel97103::frmResultOper;
            ASSERT_NE(s, nullptr);
            // Waiting processes events, so the activation that loads the packet can arrive before
            // the table is read.
            EXPECT_TRUE(QTest::qWaitForWindowActive(s));  // the packet is loaded on activation
            zds::Table* t = s->cdsRetorno();
            for (int i = 0; i < t->recordCount(); ++i)
                seen.filiais << t->valueAt(i, t->indexOf(QStringLiteral("FILIAL"))).toString();
            seen.posicao = s->Posicao();
            seen.listEnabled = s->cbxRelatorios()->isEnabled();
            s->close();
        });
        Cli_zel97103::CriaResultOper(packet);
        return seen;
    };

    const QByteArray a = resultPacket({{"S", "0001"}, {"S", "0002"}});
    // Three rows against two, with no branch in common, so rows left over from the first packet
    // would show in the list. The "N" in the middle row is what turns the expected position from 1
    // to 2.
    const QByteArray b = resultPacket({{"S", "0007"}, {"N", "0008"}, {"S", "0009"}});

    const Seen first = openWith(a);
    EXPECT_EQ(first.filiais, QStringList({"0001", "0002"}));
    EXPECT_EQ(first.posicao, 1);  // every closing done
    EXPECT_FALSE(first.listEnabled);

    const Seen second = openWith(b);
    EXPECT_EQ(second.filiais, QStringList({"0007", "0008", "0009"}));
    EXPECT_EQ(second.posicao, 2);  // one closing not done
    EXPECT_FALSE(second.listEnabled);
    // The packet stays in the unit's variable after the screen has closed, and it is the second
    // one.
    EXPECT_EQ(Cli_zel97103::Dados, b);
}

// ---- openChild with a screen of the test's own ----------------------------------------------

class ChildScreen : public kit::TfrmPadrao {
public:
    explicit ChildScreen(QWidget* owner) : kit::TfrmPadrao(owner) { ++made; }
    static inline int made = 0;
    // Points to the flag that FormClose clears. It has to be set before an instance closes,
    // because FormClose writes through it without a check.
    static inline bool* createdFlag = nullptr;
protected:
    // The flag drops as soon as the screen closes, while the object may still be waiting for its
    // deferred delete. That lets the next openChild create a new instance instead of showing the
    // closed one.
    void FormClose() override
    {
        kit::TfrmPadrao::FormClose();
        *createdFlag = false;
    }
};

// The pointer and the flag form the pair that openChild works on, in the same shape as the globals
// of the units tested above.
ChildScreen* frmChild = nullptr;
bool boChildCriado = false;

TEST_F(FrameTest, ChildScreenIsCreatedOnceShownEachTimeAndNewAfterClosing)
{
    ChildScreen::createdFlag = &boChildCriado;
    std::vector<QWidget*> shown;
    auto saved = kit::app().showChild;
    // Records which widget is handed over and shows it, so the test can compare the two calls. The
    // hook belongs to the application and refers to a local vector, so the saved one is put back
    // at the end.
    kit::app().showChild = [&](QWidget* w) {
        shown.push_back(w);
        w->show();
    };

    // The counter is static and lives longer than a single test, so it starts from zero here.
    ChildScreen::made = 0;
    kit::setScreenCursor(kit::ScreenCursor::HourGlass);
    zel::frame::openChild(frmChild, boChildCriado);
    EXPECT_TRUE(pointerIsDefault());
    zel::frame::openChild(frmChild, boChildCriado);
    EXPECT_EQ(ChildScreen::made, 1);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], shown[1]);
    EXPECT_TRUE(boChildCriado);
    EXPECT_TRUE(frmChild->created()) << "create handling ran";

    // Closed, then reopened before the released instance is gone: the new one stays in the
    // variable when the old one is destroyed.
    QPointer<ChildScreen> old = frmChild;
    // No event loop runs in this test, so the closed instance stays alive until the deferred
    // deletes are delivered by hand below. This opens the gap in which the second instance is
    // created.
    frmChild->close();
    EXPECT_FALSE(boChildCriado);
    zel::frame::openChild(frmChild, boChildCriado);
    EXPECT_EQ(ChildScreen::made, 2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
    ASSERT_NE(frmChild, nullptr);
    EXPECT_NE(frmChild, old.data());
    EXPECT_TRUE(boChildCriado);

    frmChild->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // This time the variable still points to the instance being destroyed, so it must become null.
    // In the step before, it already pointed to the newer instance and had to be kept.
    EXPECT_EQ(frmChild, nullptr);
    EXPECT_FALSE(boChildCriado);
    kit::app().showChild = saved;
}

} // namespace
