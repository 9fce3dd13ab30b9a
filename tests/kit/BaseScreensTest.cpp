// The base screens: components by name, handlers through the guard, lifecycle, release.
#include "KitTest.h"

#include "kit/DBControls.h"
#include "kit/DBGrid.h"
#include "kit/DataSource.h"
#include "kit/Icons.h"
#include "kit/Messages.h"
#include "kit/PickList.h"
#include "kit/TfrmDadosGerRel.h"
#include "kit/TfrmFiltroPadrao.h"
#include "kit/TfrmPadraoGrid.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QStyle>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace kittest;

namespace {

// One log for every TfrmTeste instance, so it outlives a test. Tests that check it clear it before
// creating their screen; otherwise handler names from an earlier test would end up in their
// counts.
QStringList calls;

// Writes each handler's name to calls as it runs, so a test can check both that a handler ran and
// in what order. The inherited constructors let kit::createForm build it like any other screen.
class TfrmTeste : public kit::TfrmPadraoGrid {
public:
    using TfrmPadraoGrid::TfrmPadraoGrid;
    // Extra work for sbtVerificarClick, such as throwing. It may stay empty: the handler tests it
    // first, because calling an empty std::function throws std::bad_function_call.
    std::function<void()> onVerificar;

protected:
    void FormCreate() override { calls << "FormCreate"; }
    void FormActivate() override { calls << "FormActivate"; }
    void FormClose() override
    {
        // The base handler runs before the entry is logged, so "FormClose" in calls also means
        // that the base part returned without throwing.
        TfrmPadraoGrid::FormClose();
        calls << "FormClose";
    }
    void sbtVerificarClick() override
    {
        calls << "sbtVerificarClick";
        if (onVerificar)
            onVerificar();
    }
};

// Filter screen with two edits for the focus and key tests. It keeps what its handlers received
// instead of using the shared calls list.
class TfrmFiltroTeste : public kit::TfrmFiltroPadrao {
public:
    explicit TfrmFiltroTeste(QWidget* owner = nullptr) : TfrmFiltroPadrao(owner)
    {
        // The layout and both edits belong to the group box and are freed with it. edtA is created
        // before edtB, which puts edtB next in Qt's default tab order; the Enter test relies on
        // that.
        auto* lay = new QVBoxLayout(grbFiltroPadrao());
        edtA = new QLineEdit(grbFiltroPadrao());
        edtA->setObjectName("edtA");
        edtB = new QLineEdit(grbFiltroPadrao());
        edtB->setObjectName("edtB");
        lay->addWidget(edtA);
        lay->addWidget(edtB);
    }
    QLineEdit* edtA;
    QLineEdit* edtB;
    // One entry per FormKeyDown call, so a key delivered twice, once through the control and once
    // through the form, would show as a count of 2.
    QList<int> keysDown;
    int confirmations = 0;

protected:
    void FormKeyDown(int& key, Qt::KeyboardModifiers) override
    {
        keysDown << key;
        // Clicks the button instead of calling sbtConfirmaClick directly, so the key takes the
        // same route as the mouse, including the display of an error thrown by the handler.
        if (key == Qt::Key_F9)
            sbtConfirma()->click();
    }
    void sbtConfirmaClick() override
    {
        // Counted before the throw, so a failed confirmation still counts as one attempt.
        ++confirmations;
        if (edtA->text() == "erro")
            throw std::runtime_error("confirmação falhou");
    }
};

// Mean opacity (0..255) of an icon's 16-pixel pixmap in a mode, and whether every visible
// pixel of it is grey.
struct IconLook {
    double alpha = 0;
    bool grey = true;
};
// Adds up the alpha of the pixels and divides by their number. With 64 of 256 pixels opaque and
// the rest clear, alpha is 64 * 255 / 256 = 63.75.
IconLook lookOf(const QIcon& icon, QIcon::Mode mode)
{
    // The fixed ratio of 1.0 asks for 16 real pixels whatever the screen's scaling, and ARGB32
    // gives colours not premultiplied by alpha, so looks can be compared between icons.
    const QImage img = icon.pixmap(QSize(16, 16), 1.0, mode).toImage().convertToFormat(QImage::Format_ARGB32);
    IconLook l;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            l.alpha += qAlpha(c);
            // Fully transparent pixels are skipped, since their stored colour is never seen. A
            // single visible pixel with unequal channels is enough to clear grey.
            if (qAlpha(c) > 0 && (qRed(c) != qGreen(c) || qGreen(c) != qBlue(c)))
                l.grey = false;
        }
    // The lower bound of 1 avoids a division by zero for an icon without a pixmap, which comes out
    // as alpha 0 and grey true.
    l.alpha /= std::max(1, img.width() * img.height());
    return l;
}

// Delivers pending deleteLater() requests at once. A test body runs outside an event loop, where
// processEvents() alone does not carry them out.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// Looks the components up by object name and type, as code that only knows the names would.
// Renaming one, or changing its class, breaks this test.
TEST(TfrmPadraoGrid, ComponentsCarryTheirNames)
{
    auto* f = kit::createForm<TfrmTeste>();
    for (const char* name : {"panMenu", "sbtIncluir", "sbtAlterar", "sbtExcluir", "sbtPesquisar", "sbtConfirmar",
                             "sbtCancelar", "sbtImprimir", "sbtVerificar", "sbtAjuda", "sbtFechar", "pgcPadrao",
                             "tshPadrao", "panPadrao", "dbgPadrao", "lblCodTela", "dbtRegistro", "navPadrao"})
        EXPECT_NE(f->findChild<QWidget*>(name), nullptr) << name;
    EXPECT_NE(f->findChild<kit::TDataSource*>("dtsPadrao"), nullptr);
    EXPECT_NE(f->findChild<kit::TMessages*>("msgPadrao"), nullptr);
    EXPECT_NE(f->findChild<kit::TMessages*>("msgMensagensPadroes"), nullptr);
    EXPECT_NE(f->findChild<QMenu*>("mnuManutencao"), nullptr);
    for (const char* name : {"mnuIncluir", "mnuAlterar", "mnuExcluir", "mnuConfirmar", "mnuCancelar", "mnuPesquisar",
                             "mnuVerificar", "mnuImprimir", "mnuFechar"})
        EXPECT_NE(f->findChild<QAction*>(name), nullptr) << name;
    EXPECT_EQ(f->dbgPadrao()->dataSource(), f->dtsPadrao());
    EXPECT_EQ(f->pgcPadrao()->widget(0), f->tshPadrao());
    f->setCodTela("ZEL97100");
    EXPECT_EQ(f->findChild<QLabel*>("lblCodTela")->text(), "ZEL97100");
    delete f;
}

// Drives the same throwing handler from the button and from the menu. Each run must log its call
// and show its error, and no exception may escape through Qt's signal delivery.
TEST(TfrmPadraoGrid, ButtonsAndMenuEntriesRunTheirHandlersThroughTheGuard)
{
    ErrorDisplaySpy errors;
    calls.clear();
    auto* f = kit::createForm<TfrmTeste>();
    f->onVerificar = [] { throw std::runtime_error("recarga falhou"); };
    f->sbtVerificar()->click();
    f->mnuVerificar()->trigger();
    EXPECT_EQ(calls, (QStringList{"FormCreate", "sbtVerificarClick", "sbtVerificarClick"}));
    EXPECT_EQ(errors.shown, (QStringList{"recarga falhou", "recarga falhou"}));

    // Screen entries: a button before sbtAjuda, a menu entry as the seventh.
    int filtros = 0;
    QToolButton* b = f->addToolButton("sbtFiltro", "Filtrar", QIcon(), [&] { ++filtros; });
    // The index counts from 0, so 6 is the seventh place. The entry clicks the new button, so a
    // trigger passes through both handlers and raises filtros to 1.
    QAction* a = f->insertMenuAction(6, "mnuFiltro", "&Filtro", [&] { b->click(); });
    EXPECT_EQ(f->mnuManutencao()->actions().indexOf(a), 6);
    EXPECT_EQ(b->size(), QSize(21, 21));
    EXPECT_EQ(b->toolTip(), "Filtrar");
    a->trigger();
    EXPECT_EQ(filtros, 1);
    EXPECT_EQ(f->findChild<QToolButton*>("sbtFiltro"), b);
    delete f;
}

TEST(TfrmPadraoGrid, MenuEntriesFollowTheEnabledAndVisibleStateOfTheirButtons)
{
    calls.clear();
    auto* f = kit::createForm<TfrmTeste>();
    // Pairs each menu entry with the button it must mirror. A new command with both needs a row
    // here to be covered.
    const std::pair<QAction*, QToolButton*> entries[] = {
        {f->mnuIncluir(), f->sbtIncluir()},     {f->mnuAlterar(), f->sbtAlterar()},
        {f->mnuExcluir(), f->sbtExcluir()},     {f->mnuConfirmar(), f->sbtConfirmar()},
        {f->mnuCancelar(), f->sbtCancelar()},   {f->mnuPesquisar(), f->sbtPesquisar()},
        {f->mnuVerificar(), f->sbtVerificar()}, {f->mnuImprimir(), f->sbtImprimir()},
        {f->mnuFechar(), f->sbtFechar()},
    };
    // before the screen is shown and while it is
    for (bool shown : {false, true}) {
        // In the first pass the window is still hidden, and there isVisible() is false for every
        // child. The menu entries must therefore follow the button's own hidden flag, not its
        // visibility on screen.
        if (shown) {
            f->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(f));
        }
        for (const auto& [action, button] : entries) {
            const QString name = button->objectName();
            EXPECT_TRUE(action->isEnabled()) << name.toStdString();
            EXPECT_TRUE(action->isVisible()) << name.toStdString();
            // The order matters: the button is disabled, hidden and shown again while still
            // disabled. Showing it must bring the entry back without enabling it, which proves
            // that the two states are tracked apart.
            button->setEnabled(false);
            EXPECT_FALSE(action->isEnabled()) << name.toStdString();
            button->setVisible(false);
            EXPECT_FALSE(action->isVisible()) << name.toStdString();
            button->setVisible(true);
            EXPECT_TRUE(action->isVisible()) << name.toStdString();
            EXPECT_FALSE(action->isEnabled()) << name.toStdString();
            button->setEnabled(true);
            EXPECT_TRUE(action->isEnabled()) << name.toStdString();
        }
    }
    // a switched-off command cannot run from the menu
    f->sbtVerificar()->setEnabled(false);
    // QAction::trigger() does nothing on a disabled action, so the handler must not appear in
    // calls. The list may hold activation entries from show(), hence the check for one name only.
    f->mnuVerificar()->trigger();
    EXPECT_FALSE(calls.contains("sbtVerificarClick"));
    delete f;
}

TEST(KitIcons, DisabledToolbarButtonsLookGreyedAndAjudaShowsItsOwnIcon)
{
    auto* f = kit::createForm<TfrmTeste>();
    kit::TfrmFiltroPadrao filtro;
    kit::TfrmDadosGerRel rel;
    QList<QToolButton*> buttons = f->panMenu()->findChildren<QToolButton*>();
    // Added after findChildren has run, so this button is not collected twice. Its icon comes from
    // the style, which checks that greying also works for icons handed in by a screen.
    buttons << f->addToolButton("sbtFiltro", "Filtrar", f->style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    buttons << filtro.findChild<QToolButton*>("sbtConfirma") << rel.findChild<QToolButton*>("sbtImprimir");
    int checked = 0;
    for (QToolButton* b : buttons) {
        // Drops failed lookups, buttons without an icon and buttons whose names lack the sbt
        // prefix.
        if (!b || b->icon().isNull() || !b->objectName().startsWith("sbt"))
            continue;
        ++checked;
        const IconLook normal = lookOf(b->icon(), QIcon::Normal);
        const IconLook disabled = lookOf(b->icon(), QIcon::Disabled);
        // A blank normal icon would make the comparison below meaningless. With a normal mean of
        // 100, the disabled one must stay under 50.
        ASSERT_GT(normal.alpha, 0) << b->objectName().toStdString();
        EXPECT_LT(disabled.alpha, normal.alpha * 0.5) << b->objectName().toStdString();
        EXPECT_TRUE(disabled.grey) << b->objectName().toStdString();
    }
    // Keeps the loop from passing because it skipped too much: ten sbt buttons of the base screen,
    // plus sbtFiltro, sbtConfirma and the report screen's sbtImprimir, make 13.
    EXPECT_GE(checked, 13);
    // Ajuda: a coloured icon of the kit's own, not the style's help pixmap
    const QIcon ajuda = f->sbtAjuda()->icon();
    EXPECT_FALSE(lookOf(ajuda, QIcon::Normal).grey);
    EXPECT_NE(ajuda.pixmap(QSize(16, 16), 1.0).toImage().convertToFormat(QImage::Format_ARGB32),
              f->style()->standardIcon(QStyle::SP_DialogHelpButton).pixmap(QSize(16, 16), 1.0).toImage()
                  .convertToFormat(QImage::Format_ARGB32));
    delete f;
}

TEST(TfrmPadraoGrid, CloseRunsTheHandlersAndReleasesTheScreen)
{
    calls.clear();
    // QPointer turns null when the screen is destroyed, which lets the test observe the release
    // without touching a dead object.
    QPointer<TfrmTeste> f = kit::createForm<TfrmTeste>();
    f->show();
    f->Activate();
    f->sbtFechar()->click();
    EXPECT_EQ(calls, (QStringList{"FormCreate", "FormActivate", "FormClose"}));
    ASSERT_FALSE(f.isNull());   // released on the next turn of the event loop
    flushDeletes();
    EXPECT_TRUE(f.isNull());
    EXPECT_EQ(visibleTopLevels(), 0);
}

TEST(TfrmPadraoGrid, ActivationAsAWindowAndAsAHostChildWindow)
{
    calls.clear();
    QPointer<TfrmTeste> f = kit::createForm<TfrmTeste>();
    f->show();
    f->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f));
    EXPECT_EQ(calls.count("FormActivate"), 1);
    f->hide();

    calls.clear();
    QMdiArea area;
    // The child window becomes the screen's parent, so from here on the screen no longer stands as
    // a window of its own.
    QMdiSubWindow* sub = area.addSubWindow(f);
    area.show();
    sub->showMaximized();
    area.setActiveSubWindow(sub);
    QCoreApplication::processEvents();
    // Showing, maximizing and selecting the child window may each activate the screen, so only a
    // lower bound is checked.
    EXPECT_GE(calls.count("FormActivate"), 1);
    EXPECT_TRUE(sub->isMaximized());
    f->close();   // closing the screen releases it, inside the child window too
    EXPECT_EQ(calls.count("FormClose"), 1);
    // Taken before the deferred deletions run, while sub still points to a live window. The child
    // window must go together with its screen, leaving no empty frame in the area.
    QPointer<QMdiSubWindow> holder = sub;
    QCoreApplication::processEvents();
    flushDeletes();
    EXPECT_TRUE(f.isNull());
    EXPECT_TRUE(holder.isNull());
    EXPECT_TRUE(area.subWindowList().isEmpty());
}

TEST(TfrmPadraoGrid, EscapeLeavesAHostChildWindowOpenAndClosesAModalScreen)
{
    calls.clear();
    QPointer<TfrmTeste> f = kit::createForm<TfrmTeste>();
    QMdiArea area;
    QMdiSubWindow* sub = area.addSubWindow(f);
    area.show();
    sub->showMaximized();
    f->dbgPadrao()->setFocus();
    // Escape is sent once to the focused grid and once to the screen itself, because the key can
    // arrive by either route.
    QTest::keyClick(f->dbgPadrao(), Qt::Key_Escape);
    QTest::keyClick(f.data(), Qt::Key_Escape);
    flushDeletes();
    // Stops the test here if Escape released the screen, since the next lines dereference it.
    ASSERT_FALSE(f.isNull());
    EXPECT_TRUE(f->isVisible());
    EXPECT_FALSE(calls.contains("FormClose"));
    f->close();
    flushDeletes();

    // Modal: Escape means what the close box means.
    calls.clear();
    QPointer<TfrmTeste> modal = kit::createForm<TfrmTeste>();
    // A zero timer fires only once an event loop runs, here the one inside execModal, so the key
    // arrives when the screen is already modal.
    QTimer::singleShot(0, modal, [modal] { QTest::keyClick(modal->dbgPadrao(), Qt::Key_Escape); });
    // Keeps a failure from hanging the run: the loop would end with 99, which differs from
    // QDialog::Rejected. With the screen as context, the timer is dropped once the screen is
    // destroyed.
    QTimer::singleShot(2000, modal, [modal] { modal->done(99); });   // only if Escape failed
    const int result = kit::execModal(*modal);
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_TRUE(calls.contains("FormClose"));
    flushDeletes();
    EXPECT_TRUE(modal.isNull());
}

TEST(TfrmPadraoGrid, ActivatedAgainWhenAModalScreenOrPickListOverItClosesNotAfterABox)
{
    calls.clear();
    // Lives on the stack, so Create() is called by hand and the test ends with hide(). Closing
    // would schedule the deletion of an object that was not allocated with new.
    TfrmTeste f;
    f.Create();
    f.show();
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    ASSERT_EQ(calls.count("FormActivate"), 1);

    QDialog modal(&f);
    int activationsWhenExecReturned = -1;
    QTimer::singleShot(0, &modal, [&] { modal.accept(); });
    kit::execModal(modal);
    // Read before any further events are processed, so the second activation must come from
    // execModal itself and not from a later window message.
    activationsWhenExecReturned = int(calls.count("FormActivate"));
    EXPECT_EQ(activationsWhenExecReturned, 2);   // before the opening command goes on
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &f);
    EXPECT_EQ(calls.count("FormActivate"), 2);   // the window system's own activation adds none

    auto table = makeTable(numberedRows(2));
    kit::TDataSource dts("dtsPick");
    dts.setTable(table.get());
    // Accepts the pick list without a user. The driver stays installed until replaced, so it is
    // reset right after the call.
    kit::setPickListDriver([](kit::TfrmPesquisaLista& d) { d.accept(); });
    QString list;
    kit::PesquisaLista(&dts, "CODIGO", "t|v", false, list);
    kit::setPickListDriver({});
    EXPECT_EQ(calls.count("FormActivate"), 3);

    // A message box over the screen is no new activation.
    QTimer::singleShot(0, [] {
        if (QWidget* box = QApplication::activeModalWidget())
            box->close();
    });
    kit::InformationBox("Operação realizada com sucesso.");
    // Leaves time for a late activation to arrive, so that the unchanged count of 3 means
    // something.
    QTest::qWait(20);
    EXPECT_EQ(calls.count("FormActivate"), 3);
    f.hide();
}

TEST(TfrmPadraoGrid, ModalScreenIsReleasedAfterItsLoop)
{
    calls.clear();
    QPointer<TfrmTeste> f = kit::createForm<TfrmTeste>();
    kit::SetWaitCursor();
    QTimer::singleShot(0, f, [f] { f->close(); });
    kit::execModal(*f);
    // The hourglass set before the modal loop must be back in place afterwards, since the opening
    // command is still at work. The next line resets it for later tests.
    EXPECT_EQ(kit::screenCursor(), kit::ScreenCursor::HourGlass);
    kit::SetDefaultCursor();
    EXPECT_TRUE(calls.contains("FormClose"));
    flushDeletes();
    EXPECT_TRUE(f.isNull());
}

TEST(TfrmPadraoGrid, RecordCaptionAndNavigatorFollowDtsPadrao)
{
    auto* f = kit::createForm<TfrmTeste>();
    // The source gets only a raw pointer from table.get(). The screen is deleted at the end of the
    // body, before the table goes out of scope.
    auto table = makeTable(numberedRows(3));
    f->dtsPadrao()->setTable(table.get());
    f->setRecordCaptionField("NOME");
    EXPECT_EQ(f->recordCaption()->text(), "Linha 1");
    // recNo() counts from 0: the first record is 0 with "Linha 1", so one step gives 1 and "Linha
    // 2", and the last of three rows is 2.
    f->navPadrao()->button("nbNext")->click();
    EXPECT_EQ(table->recNo(), 1);
    EXPECT_EQ(f->recordCaption()->text(), "Linha 2");
    f->navPadrao()->button("nbLast")->click();
    EXPECT_EQ(table->recNo(), 2);
    EXPECT_FALSE(f->navPadrao()->button("nbNext")->isEnabled());
    EXPECT_EQ(f->dbgPadrao()->currentIndex().row(), 2);
    // Caption cleared before the source changes table.
    f->setRecordCaptionField(QString());
    f->dtsPadrao()->setTable(nullptr);
    EXPECT_EQ(f->recordCaption()->text(), "");
    // The base grid handler swallows Delete; other keys move.
    f->dtsPadrao()->setTable(table.get());
    // Starts again from record 0, so a final recNo() of 1 means that exactly one of the two keys
    // moved the cursor.
    table->first();
    QTest::keyClick(f->dbgPadrao(), Qt::Key_Delete);
    QTest::keyClick(f->dbgPadrao(), Qt::Key_Down);
    EXPECT_EQ(table->recNo(), 1);
    delete f;
}

TEST(TfrmFiltroPadrao, FormLevelKeysAndConfirmation)
{
    ErrorDisplaySpy errors;
    auto* f = kit::createForm<TfrmFiltroTeste>();
    for (const char* name : {"grbFiltroPadrao", "sbtConfirma", "btfSaveOpc", "btfLoadOpc", "lblCodTela"})
        EXPECT_NE(f->findChild<QWidget*>(name), nullptr) << name;
    f->show();
    f->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f));
    f->edtA->setFocus();
    // Every key reaches FormKeyDown once, whichever control has the focus.
    QTest::keyClick(f->edtA, Qt::Key_X);
    EXPECT_EQ(f->keysDown.count(Qt::Key_X), 1);
    EXPECT_EQ(f->edtA->text(), "x");
    // Base key press: Enter moves to the next control.
    QTest::keyClick(f->edtA, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), f->edtB);
    EXPECT_EQ(f->keysDown.count(Qt::Key_Return), 1);
    // Removed: Enter stays where it is.
    f->removeFormKeyPress();
    QTest::keyClick(f->edtB, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), f->edtB);
    // A form-level key that confirms; the error of the confirmation is shown once.
    f->edtA->setText("erro");
    // Runs the whole chain: FormKeyDown clicks the button, sbtConfirmaClick throws and the guard
    // reports it. The click is nested in the key handler, so a second guard around it could show
    // the message twice.
    QTest::keyClick(f->edtB, Qt::Key_F9);
    EXPECT_EQ(f->confirmations, 1);
    EXPECT_EQ(errors.shown, QStringList{"confirmação falhou"});
    f->close();
    flushDeletes();
}

TEST(TfrmDadosGerRel, LayoutsOfTheReportCodeAndPositions)
{
    // Provider and runner are static and serve every report screen until replaced. The runner also
    // captures locals by reference, so both must be cleared before this test returns.
    kit::TfrmDadosGerRel::setLayoutProvider([](const QString& code) {
        std::vector<kit::ReportLayout> l;
        if (code == "ZEL971")
            for (const char* n : {"Resultado", "Resultado com erros", "Pré-validação"})
                l.push_back({n, QString("/r/%1").arg(n)});
        return l;
    });
    QString printed;
    QVariant filial;
    kit::TfrmDadosGerRel::setReportRunner([&](kit::TfrmDadosGerRel& screen, const kit::ReportLayout& layout) {
        printed = layout.name;
        // Declares only two names. The override sets P_CDFILIAL because ExistParam finds it, and
        // skips P_DATAINI because it is not declared.
        kit::QueryParams params({"P_CDFILIAL", "P_CDCAIXA"});
        screen.fillQueryParams(params);
        filial = params.value("P_CDFILIAL");
    });
    struct Rel : kit::TfrmDadosGerRel {
        void rpddPadraoBeforeGetQueryParams(kit::QueryParams& p) override
        {
            if (p.ExistParam("P_CDFILIAL"))
                p.setValue("P_CDFILIAL", "0001");
            if (p.ExistParam("P_DATAINI"))
                p.setValue("P_DATAINI", "never");
        }
    };
    auto* f = kit::createForm<Rel>();
    f->setCodRel("ZEL971");
    EXPECT_EQ(f->findChild<QLabel*>("lblCodRel")->text(), "ZEL971");
    f->Activate();
    auto* combo = f->findChild<QComboBox*>("cbxRelatorios");
    ASSERT_EQ(combo->count(), 3);
    // Posicao counts from 1: with three layouts, 3 selects the last. 9 is out of range and leaves
    // 0, meaning that none is selected.
    f->setPosicao(3);
    EXPECT_EQ(f->Posicao(), 3);
    EXPECT_EQ(combo->currentText(), "Pré-validação");
    f->setPosicao(9);
    EXPECT_EQ(f->Posicao(), 0);
    f->setPosicao(2);
    f->sbtImprimir()->click();
    EXPECT_EQ(printed, "Resultado com erros");
    EXPECT_EQ(filial.toString(), "0001");
    kit::TfrmDadosGerRel::setLayoutProvider({});
    kit::TfrmDadosGerRel::setReportRunner({});
    delete f;
}

namespace {

// A report screen with a data source "dtsDados" over a table that opens on demand, and a
// runner that records what it was asked to run.
struct RelComDados : kit::TfrmDadosGerRel {
    RelComDados()
    {
        setCodRel("ZEL971");
        setCodTela("ZEL99999");
        // Defines the fields without creating the data set, so the table stays inactive until a
        // test calls createDataSet().
        dados.setFieldDefs(testFields());
        fonte.setTable(&dados);
    }
    zds::Table dados{"cdsDados"};
    // Declared after dados and so destroyed before it, which keeps its table pointer valid. Having
    // the screen as parent makes it findable by name; as a member it leaves the parent's child
    // list before the base destructor runs.
    kit::TDataSource fonte{"dtsDados", this};
};

std::vector<kit::ReportLayout> layoutsComFonte(const QString&)
{
    // Covers a source this screen has, one it lacks, and a layout whose dataSource stays empty
    // because it needs none.
    return {{"Da tela", "/r/1", "dtsDados"}, {"De outra tela", "/r/2", "dtsRetorno"}, {"Consulta", "/r/3"}};
}

} // namespace

TEST(TfrmDadosGerRel, RunsOnlyLayoutsWhoseDataSourceIsOpenHere)
{
    kit::ScopedScriptedDialogs boxes;
    kit::TfrmDadosGerRel::setLayoutProvider(&layoutsComFonte);
    QStringList ran;
    kit::TfrmDadosGerRel::setReportRunner([&](kit::TfrmDadosGerRel& s, const kit::ReportLayout& l) {
        if (!l.dataSource.isEmpty()) {
            EXPECT_TRUE(s.ReportDataSource(l, l.dataSource).active());
        }
        ran << l.name;
    });
    auto* f = kit::createForm<RelComDados>();
    f->Activate();

    struct Case {
        int posicao;
        bool open;
        const char* runs;      // "" = refused with a message naming the layout
        const char* named;
    };
    // The order matters: the table is opened by the second row and never closed, so the row that
    // needs it closed must come first. An open of false means "do not open it", not "close it".
    const Case cases[] = {
        {1, false, "", "\"Da tela\""},    // its table is not open yet
        {1, true, "Da tela", nullptr},
        {2, true, "", "\"De outra tela\""}, // this screen has no dtsRetorno
        {3, false, "Consulta", nullptr},  // its own queries: no source needed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.posicao);
        ran.clear();
        boxes->clear();
        if (c.open && !f->dados.active())
            f->dados.createDataSet();
        f->setPosicao(c.posicao);
        f->sbtImprimir()->click();
        // An empty runs string ends at its first character and selects the refusal branch. Only
        // that branch reads named, which is null in the rows that run.
        if (*c.runs) {
            EXPECT_EQ(ran, QStringList{c.runs});
            EXPECT_TRUE(boxes->boxes().empty());
        } else {
            EXPECT_TRUE(ran.isEmpty());
            ASSERT_EQ(boxes->boxes().size(), 1u);
            EXPECT_EQ(boxes->boxes()[0].kind, kit::DialogRequest::Kind::Error);
            EXPECT_TRUE(boxes->boxes()[0].text.contains(c.named)) << boxes->boxes()[0].text.toStdString();
            EXPECT_TRUE(boxes->boxes()[0].text.contains("ZEL99999"));
        }
    }
    // The engine asks for a source by name: the same refusal, as an error.
    const kit::ReportLayout outra{"De outra tela", "/r/2", "dtsRetorno"};
    EXPECT_THROW(f->ReportDataSource(outra, "dtsRetorno"), std::runtime_error);
    // The name passed as second argument decides, not the layout's own dataSource: outra refers to
    // dtsRetorno, yet asking for dtsDados returns this screen's source.
    EXPECT_EQ(&f->ReportDataSource(outra, "dtsDados"), &f->fonte);
    kit::TfrmDadosGerRel::setLayoutProvider({});
    kit::TfrmDadosGerRel::setReportRunner({});
    delete f;
}

TEST(TfrmDadosGerRel, MissingLayoutFolderShowsTheCatalogTextAndLeavesTheListEmpty)
{
    kit::ScopedScriptedDialogs boxes;
    // The return type must be spelled out: a body that only throws would be deduced as void and
    // would not convert to the provider's function type.
    kit::TfrmDadosGerRel::setLayoutProvider([](const QString& code) -> std::vector<kit::ReportLayout> {
        throw kit::LayoutFolderMissing(code, "/opt/zel/reports/" + code);
    });
    auto* f = kit::createForm<kit::TfrmDadosGerRel>();
    f->setCodRel("ZEL971");
    f->Activate();
    ASSERT_EQ(boxes->boxes().size(), 1u);
    EXPECT_EQ(boxes->boxes()[0].kind, kit::DialogRequest::Kind::Error);
    EXPECT_EQ(boxes->boxes()[0].text,
              "O arquivo contendo a definição do relatório de código 'ZEL971' não foi encontrado no "
              "diretório '/opt/zel/reports/ZEL971'.");
    EXPECT_EQ(f->cbxRelatorios()->count(), 0);
    EXPECT_EQ(f->Posicao(), 0);
    // Printing then says that there is nothing to print.
    boxes->clear();
    // With an empty list and Posicao at 0, the click must end in a single box that names the
    // report code.
    f->sbtImprimir()->click();
    ASSERT_EQ(boxes->boxes().size(), 1u);
    EXPECT_TRUE(boxes->boxes()[0].text.contains("ZEL971"));

    // Without a provider the base looks beside the application: no folder for this code.
    kit::TfrmDadosGerRel::setLayoutProvider({});
    boxes->clear();
    f->setCodRel("ZZZ999");
    // A second activation reads the layouts again, now for the new code and through the default
    // lookup.
    f->Activate();
    ASSERT_EQ(boxes->boxes().size(), 1u);
    const QString folder = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/reports/ZZZ999");
    EXPECT_TRUE(boxes->boxes()[0].text.contains("'ZZZ999'"));
    EXPECT_TRUE(boxes->boxes()[0].text.contains("'" + folder + "'")) << boxes->boxes()[0].text.toStdString();
    delete f;
}

TEST(TfrmDadosGerRel, CatalogStartsWithTheBaseRows)
{
    // Built without Create(), so the rows checked here must already be in place after
    // construction. The comparison covers their order as well as their keys.
    kit::TfrmDadosGerRel f;
    QStringList keys;
    for (int i = 0; i < f.msgPadrao()->count(); ++i)
        keys << f.msgPadrao()->keyAt(i);
    EXPECT_EQ(keys, (QStringList{"Arq_Rel_Err", "NovoCaption", "NovoPrompt", "VD_TRAD"}));
    EXPECT_EQ(f.msgPadrao()->Msg("NovoPrompt"), "Informe o título do relatório:");
}

TEST(QueryParams, NamesMatchWithoutCaseAndValuesKeepTheDeclaredName)
{
    kit::QueryParams p({"p_cdfilial", "P_DATAINI"});
    EXPECT_TRUE(p.ExistParam("P_CDFILIAL"));
    EXPECT_FALSE(p.ExistParam("P_CDCAIXA"));
    p.setValue("P_CDFILIAL", "0001");
    EXPECT_EQ(p.value("p_cdfilial").toString(), "0001");
    // Setting the value through "P_CDFILIAL" must fill the declared entry, not add a second one
    // that differs only in case. P_DATAINI, never set, is absent from values().
    EXPECT_EQ(p.values().keys(), QStringList{"p_cdfilial"});
}
