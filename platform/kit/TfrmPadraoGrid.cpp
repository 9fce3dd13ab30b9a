/*
 * Assembles the common grid screen: menu, toolbar, search bar and a page holding a grid, with the
 * record caption, navigator and grid all on one data source. Buttons and menu entries call the
 * same virtual handlers through runCommand, which guards the call and afterwards returns the
 * keyboard to the control that last had it. MenuFollowsButton copies each button's state to its
 * menu entry, so a screen only has to switch the button. The remembered control, lastFocus_, also
 * decides which grid a search works on.
 */
#include "kit/TfrmPadraoGrid.h"

#include "kit/DataSource.h"
#include "kit/DBControls.h"
#include "kit/DBGrid.h"
#include "kit/Dialogs.h"
#include "kit/Errors.h"
#include "kit/GridSearch.h"
#include "kit/HelpViewer.h"
#include "kit/Icons.h"
#include "kit/Messages.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace kit {

namespace {
QToolButton* flatButton(QWidget* parent, const QString& name, const QString& hint, const QIcon& icon)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(hint);
    b->setStatusTip(hint);
    b->setIcon(withDisabledLook(icon));
    b->setAutoRaise(true);
    b->setFixedSize(21, 21);
    b->setIconSize(QSize(16, 16));
    // A click leaves the focus where it was, so the grid or field in use stays the target of the
    // command.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}
// Keeps a menu entry enabled and visible exactly while its toolbar button is, whoever
// changes the button: an entry whose button is off would run a command the screen has
// switched off. A disabled menu keeps all its entries disabled.
class MenuFollowsButton : public QObject {
public:
    // The button is the parent and so owns this object; callers create it and keep no pointer.
    MenuFollowsButton(QAction* action, QToolButton* button, QMenu* menu)
        : QObject(button), action_(action), button_(button), menu_(menu)
    {
        button->installEventFilter(this);
        if (menu)
            menu->installEventFilter(this);
        // Takes over the present state at once, as events report only later changes.
        sync();
    }

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == menu_ && e->type() == QEvent::EnabledChange)
            sync();
        if (watched == button_) {
            switch (e->type()) {
            case QEvent::EnabledChange:
            // These two events report the button's own showing and hiding within its parent, which
            // is what sync reads.
            case QEvent::ShowToParent:
            case QEvent::HideToParent:
                sync();
                break;
            default:
                break;
            }
        }
        // Returning false lets the button and the menu process their events as usual.
        return false;
    }

private:
    void sync()
    {
        // Both must be on: an enabled button under a disabled menu gives a disabled entry. With a
        // null menu, as for help, the button alone decides.
        action_->setEnabled(button_->isEnabled() && (!menu_ || menu_->isEnabled()));
        // isVisibleTo the parent ignores whether the screen itself is showing. isVisible would be
        // false until the screen is first shown and would hide the entries.
        action_->setVisible(button_->isVisibleTo(button_->parentWidget()));
    }

    QAction* action_;
    QToolButton* button_;
    QMenu* menu_;
};

} // namespace

TfrmPadraoGrid::TfrmPadraoGrid(QWidget* owner) : TfrmPadrao(owner)
{
    setObjectName(QStringLiteral("frmPadraoGrid"));
    resize(960, 640);
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);

    // ---- menu ------------------------------------------------------------------------------
    menuBar_ = new QMenuBar(this);
    menuBar_->setObjectName(QStringLiteral("mmnPadrao"));
    main->setMenuBar(menuBar_);
    mnuManutencao_ = menuBar_->addMenu(QStringLiteral("&Manutenção"));
    mnuManutencao_->setObjectName(QStringLiteral("mnuManutencao"));
    // makeAction appends to mnuManutencao_, so the menu must exist by now and the order of these
    // calls is the order of the entries.
    mnuIncluir_ = makeAction(QStringLiteral("mnuIncluir"), QStringLiteral("&Incluir"), &TfrmPadraoGrid::sbtIncluirClick);
    mnuAlterar_ = makeAction(QStringLiteral("mnuAlterar"), QStringLiteral("&Alterar"), &TfrmPadraoGrid::sbtAlterarClick);
    mnuExcluir_ = makeAction(QStringLiteral("mnuExcluir"), QStringLiteral("&Excluir"), &TfrmPadraoGrid::sbtExcluirClick);
    mnuConfirmar_ = makeAction(QStringLiteral("mnuConfirmar"), QStringLiteral("C&onfirmar"), &TfrmPadraoGrid::sbtConfirmarClick);
    mnuCancelar_ = makeAction(QStringLiteral("mnuCancelar"), QStringLiteral("&Cancelar"), &TfrmPadraoGrid::sbtCancelarClick);
    mnuPesquisar_ = makeAction(QStringLiteral("mnuPesquisar"), QStringLiteral("&Pesquisar"), &TfrmPadraoGrid::sbtPesquisarClick);
    mnuVerificar_ = makeAction(QStringLiteral("mnuVerificar"), QStringLiteral("&Verificar"), &TfrmPadraoGrid::sbtVerificarClick);
    mnuImprimir_ = makeAction(QStringLiteral("mnuImprimir"), QStringLiteral("Im&primir"), &TfrmPadraoGrid::sbtImprimirClick);
    mnuManutencao_->addSeparator()->setObjectName(QStringLiteral("mnuSeparador"));
    mnuFechar_ = makeAction(QStringLiteral("mnuFechar"), QStringLiteral("Fec&har"), &TfrmPadraoGrid::sbtFecharClick);

    // ---- toolbar -----------------------------------------------------------------------------
    auto* pan = new QFrame(this);
    pan->setObjectName(QStringLiteral("panMenu"));
    pan->setFrameShape(QFrame::StyledPanel);
    // makeButton reads panMenu_ and panMenuLayout_, so both must be set before the first button is
    // made.
    panMenu_ = pan;
    panMenuLayout_ = new QHBoxLayout(pan);
    panMenuLayout_->setContentsMargins(4, 2, 4, 2);
    panMenuLayout_->setSpacing(2);
    sbtIncluir_ = makeButton(QStringLiteral("sbtIncluir"), QStringLiteral("Incluir"), QStyle::SP_FileDialogNewFolder, &TfrmPadraoGrid::sbtIncluirClick);
    sbtAlterar_ = makeButton(QStringLiteral("sbtAlterar"), QStringLiteral("Alterar"), QStyle::SP_FileDialogDetailedView, &TfrmPadraoGrid::sbtAlterarClick);
    sbtExcluir_ = makeButton(QStringLiteral("sbtExcluir"), QStringLiteral("Excluir"), QStyle::SP_TrashIcon, &TfrmPadraoGrid::sbtExcluirClick);
    sbtPesquisar_ = makeButton(QStringLiteral("sbtPesquisar"), QStringLiteral("Pesquisar"), QStyle::SP_FileDialogContentsView, &TfrmPadraoGrid::sbtPesquisarClick);
    sbtConfirmar_ = makeButton(QStringLiteral("sbtConfirmar"), QStringLiteral("Confirmar"), QStyle::SP_DialogApplyButton, &TfrmPadraoGrid::sbtConfirmarClick);
    sbtCancelar_ = makeButton(QStringLiteral("sbtCancelar"), QStringLiteral("Cancelar"), QStyle::SP_DialogCancelButton, &TfrmPadraoGrid::sbtCancelarClick);
    sbtImprimir_ = makeButton(QStringLiteral("sbtImprimir"), QStringLiteral("Imprimir"), QStyle::SP_FileIcon, &TfrmPadraoGrid::sbtImprimirClick);
    sbtVerificar_ = makeButton(QStringLiteral("sbtVerificar"), QStringLiteral("Verificar"), QStyle::SP_BrowserReload, &TfrmPadraoGrid::sbtVerificarClick);
    // Eight buttons are in the layout here, so the first button a screen adds goes to position 8,
    // just ahead of sbtAjuda.
    customButtonsAt_ = panMenuLayout_->count();
    sbtAjuda_ = makeButton(QStringLiteral("sbtAjuda"), QStringLiteral("Ajuda"), helpIcon(), &TfrmPadraoGrid::sbtAjudaClick);
    sbtFechar_ = makeButton(QStringLiteral("sbtFechar"), QStringLiteral("Fechar"), QStyle::SP_DialogCloseButton, &TfrmPadraoGrid::sbtFecharClick);
    panMenuLayout_->addStretch(1);
    const std::pair<QAction*, QToolButton*> entries[] = {
        {mnuIncluir_, sbtIncluir_},     {mnuAlterar_, sbtAlterar_},   {mnuExcluir_, sbtExcluir_},
        {mnuConfirmar_, sbtConfirmar_}, {mnuCancelar_, sbtCancelar_}, {mnuPesquisar_, sbtPesquisar_},
        {mnuVerificar_, sbtVerificar_}, {mnuImprimir_, sbtImprimir_}, {mnuFechar_, sbtFechar_},
    };
    // Runs after both sets exist, since each follower reads its button as soon as it is created.
    for (const auto& [action, button] : entries)
        new MenuFollowsButton(action, button, mnuManutencao_);
    mnuPesquisar_->setShortcut(QKeySequence::Find);
    // F1 has no menu entry: it follows the help button alone.
    actAjuda_ = new QAction(QStringLiteral("Ajuda"), this);
    actAjuda_->setObjectName(QStringLiteral("actAjuda"));
    actAjuda_->setShortcut(QKeySequence(Qt::Key_F1));
    actAjuda_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The shortcut covers the screen and its children only because the action is attached to the
    // screen itself.
    addAction(actAjuda_);
    connect(actAjuda_, &QAction::triggered, this, [this] { runCommand([this] { sbtAjudaClick(); }); });
    // No menu is passed, so disabling mnuManutencao leaves F1 working.
    new MenuFollowsButton(actAjuda_, sbtAjuda_, nullptr);
    // F3 / Shift+F3 from anywhere in the screen while the search bar is open.
    for (const bool forward : {true, false}) {
        auto* a = new QAction(this);
        a->setObjectName(forward ? QStringLiteral("actPesquisarProxima") : QStringLiteral("actPesquisarAnterior"));
        a->setShortcut(forward ? QKeySequence(Qt::Key_F3) : QKeySequence(Qt::SHIFT | Qt::Key_F3));
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a);
        // searchBar_ is created further down; that is fine because the lambda reads the member
        // only when the key is pressed.
        connect(a, &QAction::triggered, this, [this, forward] {
            if (searchBar_->isVisible())
                forward ? searchBar_->findNext() : searchBar_->findPrevious();
        });
    }

    // Caption, navigator and grid share this one source, so it has to exist before any of them is
    // connected.
    dtsPadrao_ = new TDataSource(QStringLiteral("dtsPadrao"), this);
    dbtRegistro_ = new TDBText(QStringLiteral("dbtRegistro"), pan);
    QFont bold = dbtRegistro_->font();
    bold.setBold(true);
    dbtRegistro_->setFont(bold);
    dbtRegistro_->setMinimumWidth(120);
    dbtRegistro_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    dbtRegistro_->setDataSource(dtsPadrao_);
    panMenuLayout_->addWidget(dbtRegistro_);
    navPadrao_ = new TDBNavigator(QStringLiteral("navPadrao"), pan);
    navPadrao_->setDataSource(dtsPadrao_);
    panMenuLayout_->addWidget(navPadrao_);
    lblCodTela_->setParent(pan);
    lblCodTela_->setMinimumWidth(80);
    panMenuLayout_->addWidget(lblCodTela_);
    main->addWidget(pan);
    searchBar_ = new TGridSearchBar(this);
    main->addWidget(searchBar_);

    // ---- pages ---------------------------------------------------------------------------------
    pgcPadrao_ = new QTabWidget(this);
    pgcPadrao_->setObjectName(QStringLiteral("pgcPadrao"));
    tshPadrao_ = new QWidget(pgcPadrao_);
    tshPadrao_->setObjectName(QStringLiteral("tshPadrao"));
    tshPadraoLayout_ = new QVBoxLayout(tshPadrao_);
    tshPadraoLayout_->setContentsMargins(0, 0, 0, 0);
    panPadrao_ = new QWidget(tshPadrao_);
    panPadrao_->setObjectName(QStringLiteral("panPadrao"));
    auto* panLay = new QVBoxLayout(panPadrao_);
    panLay->setContentsMargins(0, 0, 0, 0);
    dbgPadrao_ = new TDBGrid(QStringLiteral("dbgPadrao"), panPadrao_);
    dbgPadrao_->setDataSource(dtsPadrao_);
    panLay->addWidget(dbgPadrao_);
    tshPadraoLayout_->addWidget(panPadrao_);
    pgcPadrao_->addTab(tshPadrao_, QString());
    // The stretch of 1 gives the pages all the height that the toolbar and search bar leave.
    main->addWidget(pgcPadrao_, 1);
    routeKeysToBase(dbgPadrao_);

    // The keyboard's place in the screen, to give it back after a command (a menu closed with
    // Escape leaves the focus on the menu bar; a click on a toolbar button, which takes no
    // focus, then moves it to the child window's frame, where no key of the screen works).
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // The signal covers the whole application. isAncestorOf rejects controls of other screens
        // and of separate windows such as dialogs, but counts a widget as its own ancestor, hence
        // the test against this. A null now, when the application loses the focus, keeps the
        // earlier control.
        if (now && now != this && isAncestorOf(now) && !qobject_cast<QMenuBar*>(now) && !qobject_cast<QMenu*>(now))
            lastFocus_ = now;
    });

    msgMensagensPadroes_ = new TMessages(QStringLiteral("msgMensagensPadroes"), this);
    // The part before the bar is the key passed to Msg, as sbtAjudaClick does with Sem_Ajuda.
    msgMensagensPadroes_->setLines({
        QStringLiteral("Conf_Excl|Confirma a exclusão do registro?"),
        QStringLiteral("Conf_Canc|Deseja cancelar as alterações?"),
        QStringLiteral("Reg_Vazio|Não há registro selecionado."),
        QStringLiteral("Sem_Ajuda|Não há ajuda disponível para esta tela."),
    });
}

TfrmPadraoGrid::~TfrmPadraoGrid() = default;

QToolButton* TfrmPadraoGrid::makeButton(const QString& name, const QString& hint, QStyle::StandardPixmap icon,
                                        void (TfrmPadraoGrid::*handler)())
{
    return makeButton(name, hint, style()->standardIcon(icon), handler);
}

QToolButton* TfrmPadraoGrid::makeButton(const QString& name, const QString& hint, const QIcon& icon,
                                        void (TfrmPadraoGrid::*handler)())
{
    QToolButton* b = flatButton(panMenu_, name, hint, icon);
    // The handler points to a virtual method, so calling it through this reaches the derived
    // screen's override without a new connection.
    connect(b, &QToolButton::clicked, this, [this, handler] { runCommand([&] { (this->*handler)(); }); });
    panMenuLayout_->addWidget(b);
    return b;
}

QAction* TfrmPadraoGrid::makeAction(const QString& name, const QString& caption, void (TfrmPadraoGrid::*handler)())
{
    QAction* a = mnuManutencao_->addAction(caption);
    a->setObjectName(name);
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // Besides the menu, the action belongs to the screen, which lets a shortcut set on it work
    // from any child control.
    addAction(a);
    connect(a, &QAction::triggered, this, [this, handler] { runCommand([&] { (this->*handler)(); }); });
    return a;
}

void TfrmPadraoGrid::setRecordCaptionField(const QString& field)
{
    dbtRegistro_->setDataField(field);
}

QToolButton* TfrmPadraoGrid::addToolButton(const QString& name, const QString& hint, const QIcon& icon,
                                           std::function<void()> onClick)
{
    QToolButton* b = flatButton(panMenu_, name, hint, icon);
    // An empty function is not connected, as calling one would throw; the caller can connect the
    // returned button itself.
    if (onClick)
        connect(b, &QToolButton::clicked, this, [this, fn = std::move(onClick)] { runCommand(fn); });
    // The position advances with each call, so added buttons keep the order of the calls: the
    // first at 8, the next at 9.
    panMenuLayout_->insertWidget(customButtonsAt_++, b);
    return b;
}

QAction* TfrmPadraoGrid::insertMenuAction(int index, const QString& name, const QString& caption,
                                          std::function<void()> onTrigger)
{
    const auto existing = mnuManutencao_->actions();
    // The index counts the separator and entries inserted earlier. In the base menu of ten, index
    // 6 lands before mnuVerificar, and a second insert at 6 lands before the first. An index out
    // of range, such as -1 or 10, gives null, which makes insertAction append.
    QAction* before = index >= 0 && index < existing.size() ? existing[index] : nullptr;
    auto* a = new QAction(caption, mnuManutencao_);
    a->setObjectName(name);
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    mnuManutencao_->insertAction(before, a);
    addAction(a);
    if (onTrigger)
        connect(a, &QAction::triggered, this, [this, fn = std::move(onTrigger)] { runCommand(fn); });
    // No follower is created for these entries, so the caller manages their enabled and visible
    // state.
    return a;
}

QAction* TfrmPadraoGrid::appendMenuAction(const QString& name, const QString& caption, std::function<void()> onTrigger)
{
    return insertMenuAction(-1, name, caption, std::move(onTrigger));
}

void TfrmPadraoGrid::runCommand(const std::function<void()>& command)
{
    // The command may destroy this screen; the QPointer then turns null and no member is touched
    // afterwards.
    QPointer<TfrmPadraoGrid> self(this);
    runGuarded(command);
    if (self)
        giveFocusBack();
}

void TfrmPadraoGrid::giveFocusBack()
{
    QWidget* control = lastFocus_;
    // Nothing is done if the remembered control is destroyed, hidden or disabled, or while a modal
    // dialog holds the keyboard.
    if (!control || !control->isVisible() || !control->isEnabled() || QApplication::activeModalWidget())
        return;
    // A command that put the focus on a control of its own choosing keeps it.
    QWidget* now = QApplication::focusWidget();
    // Lost means no focus at all, or focus on the menu bar, on the screen itself, on a widget
    // enclosing it, or elsewhere in the same window outside the screen. The menu bar needs its own
    // test because it lies inside the screen. Focus on another control of the screen, or in
    // another window, is left alone.
    const bool lost = !now || qobject_cast<QMenuBar*>(now) || now == this || now->isAncestorOf(this)
        || (now->window() == window() && !isAncestorOf(now));
    if (lost)
        control->setFocus(Qt::OtherFocusReason);
}

void TfrmPadraoGrid::routeKeysToBase(TDBGrid* grid)
{
    if (!grid)
        return;
    // These assignments replace any callbacks the grid had. They hold this, so the grid must not
    // outlive the screen. The calls are virtual and reach a derived screen's overrides.
    grid->onKeyDown = [this](int& key, Qt::KeyboardModifiers m) { dbgPadraoKeyDown(key, m); };
    grid->onKeyPress = [this](QChar& key) { dbgPadraoKeyPress(key); };
}

TDBGrid* TfrmPadraoGrid::currentGrid() const
{
    // A grid on a tab that is not current is hidden relative to the screen, so a remembered grid
    // fails this test once the user changes page. Null fails it too.
    auto shown = [this](TDBGrid* g) { return g && g->isVisibleTo(this) && isAncestorOf(g); };
    if (auto* g = qobject_cast<TDBGrid*>(lastFocus_.data()); shown(g))
        return g;
    // While the user types in the search bar, lastFocus_ is not a grid, so the grid the bar was
    // opened for stays current.
    if (searchBar_->isVisible() && shown(searchBar_->grid()))
        return searchBar_->grid();
    // Last choice: the first grid found at any depth of the current page, passing over those
    // hidden within it.
    if (QWidget* page = pgcPadrao_->currentWidget())
        for (TDBGrid* g : page->findChildren<TDBGrid*>())
            if (g->isVisibleTo(page))
                return g;
    return nullptr;
}

void TfrmPadraoGrid::sbtPesquisarClick()
{
    // Without a current grid the command does nothing.
    if (TDBGrid* grid = currentGrid())
        searchBar_->openFor(grid);
}

void TfrmPadraoGrid::sbtAjudaClick()
{
    std::vector<std::pair<QString, QImage>> pictures = helpPictures();
    // Looks through the toolbar at the time of the call, so buttons from addToolButton are
    // included. sbtIncluir becomes botao-sbtIncluir, drawn with its normal icon even while
    // disabled. Buttons lacking an icon or a name are left out.
    for (QToolButton* b : panMenu_->findChildren<QToolButton*>())
        if (!b->icon().isNull() && !b->objectName().isEmpty())
            pictures.emplace_back(QStringLiteral("botao-") + b->objectName(), b->icon().pixmap(16, 16).toImage());
    // The screen code shown in lblCodTela_ selects the page; a false result leads to the message
    // that there is no help.
    if (!showHelpPage(this, lblCodTela_->text(), pictures))
        InformationBox(msgMensagensPadroes_->Msg(QStringLiteral("Sem_Ajuda")));
}

void TfrmPadraoGrid::sbtFecharClick()
{
    close();
}

// Reached through the callback set by routeKeysToBase. An override that does not call this version
// lets Insert and Delete through.
void TfrmPadraoGrid::dbgPadraoKeyDown(int& key, Qt::KeyboardModifiers)
{
    // The grids of these screens never insert or delete rows.
    if (key == Qt::Key_Insert || key == Qt::Key_Delete)
        key = 0;
}

void TfrmPadraoGrid::dbgPadraoKeyPress(QChar&) {}

} // namespace kit
