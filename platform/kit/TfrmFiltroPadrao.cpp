/*
 * Builds a filter dialog with a criteria box above a button bar, and gives the form first sight of
 * every key pressed in it. The constructor wires the buttons to virtual handlers through
 * runGuarded and installs the dialog as an event filter on the whole application. eventFilter then
 * offers each key press in this window to FormKeyDown and, if it carries text, to FormKeyPress,
 * before the focused control sees it. Two file-level variables, shared by all dialogs of this
 * kind, remember the last press handled.
 */
#include "kit/TfrmFiltroPadrao.h"

#include "kit/Errors.h"
#include "kit/Icons.h"
#include "kit/Messages.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace kit {

namespace {
// The key event last handled at form level and where it started, so a key that travels up
// the parents of its first receiver is handled once.
const QEvent* g_lastKey = nullptr;
// A QPointer turns null when the receiver is destroyed, so eventFilter does not cast a dead
// object.
QPointer<QObject> g_lastReceiver;
} // namespace

TfrmFiltroPadrao::TfrmFiltroPadrao(QWidget* owner) : TfrmPadrao(owner)
{
    setObjectName(QStringLiteral("frmFiltroPadrao"));
    auto* main = new QVBoxLayout(this);
    grbFiltroPadrao_ = new QGroupBox(this);
    grbFiltroPadrao_->setObjectName(QStringLiteral("grbFiltroPadrao"));
    main->addWidget(grbFiltroPadrao_, 1);

    panBotoes_ = new QWidget(this);
    panBotoes_->setObjectName(QStringLiteral("panBotoes"));
    auto* bar = new QHBoxLayout(panBotoes_);
    bar->setContentsMargins(0, 0, 0, 0);
    auto makeButton = [this](const QString& name, const QString& text, const QString& hint, QStyle::StandardPixmap icon) {
        auto* b = new QToolButton(panBotoes_);
        b->setObjectName(name);
        b->setText(text);
        b->setToolTip(hint);
        b->setIcon(withDisabledLook(style()->standardIcon(icon)));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        return b;
    };
    btfSaveOpc_ = makeButton(QStringLiteral("btfSaveOpc"), QStringLiteral("Salvar"), QStringLiteral("Salvar opções"), QStyle::SP_DialogSaveButton);
    btfLoadOpc_ = makeButton(QStringLiteral("btfLoadOpc"), QStringLiteral("Carregar"), QStringLiteral("Carregar opções"), QStyle::SP_DialogOpenButton);
    sbtConfirma_ = makeButton(QStringLiteral("sbtConfirma"), QStringLiteral("Confirmar"), QStringLiteral("Confirmar"), QStyle::SP_DialogApplyButton);
    bar->addWidget(btfSaveOpc_);
    bar->addWidget(btfLoadOpc_);
    bar->addStretch(1);
    lblCodTela_->setParent(panBotoes_);
    bar->addWidget(lblCodTela_);
    bar->addWidget(sbtConfirma_);
    main->addWidget(panBotoes_);

    connect(sbtConfirma_, &QToolButton::clicked, this, [this] { runGuarded([this] { sbtConfirmaClick(); }); });
    connect(btfSaveOpc_, &QToolButton::clicked, this, [this] { runGuarded([this] { btfSaveOpcClick(); }); });
    connect(btfLoadOpc_, &QToolButton::clicked, this, [this] { runGuarded([this] { btfLoadOpcClick(); }); });

    // Installed on the application because a filter on the dialog alone would miss keys that a
    // focused child accepts.
    qApp->installEventFilter(this);
}

TfrmFiltroPadrao::~TfrmFiltroPadrao()
{
    qApp->removeEventFilter(this);
}

void TfrmFiltroPadrao::FormKeyDown(int&, Qt::KeyboardModifiers) {}

void TfrmFiltroPadrao::FormKeyPress(QChar& key)
{
    // Enter goes to the next control, as Tab does.
    if (key == QLatin1Char('\r') || key == QLatin1Char('\n')) {
        // Clearing the key makes eventFilter return true, so the control that had the focus does
        // not act on Enter as well.
        focusNextChild();
        key = QChar();
    }
}

bool TfrmFiltroPadrao::eventFilter(QObject* watched, QEvent* e)
{
    // Events are compared by address, and a later press may reuse the address of an earlier one.
    if (e->type() == QEvent::KeyRelease)
        g_lastKey = nullptr;   // the press before it has run its course
    if (e->type() != QEvent::KeyPress || !watched->isWidgetType())
        return TfrmPadrao::eventFilter(watched, e);
    auto* w = static_cast<QWidget*>(watched);
    if (w->window() != this)
        return false;
    // Qt passes an ignored key to each parent as the same event object. An edit inside the group
    // box is recorded first; when the group box then receives that event, it is an ancestor of the
    // edit and the handlers are skipped.
    if (e == g_lastKey && g_lastReceiver && g_lastReceiver != watched && g_lastReceiver->isWidgetType()
        && w->isAncestorOf(static_cast<QWidget*>(g_lastReceiver.data())))
        return false;   // the same key on its way up: already handled
    g_lastKey = e;
    g_lastReceiver = watched;

    auto* k = static_cast<QKeyEvent*>(e);
    int key = k->key();
    // Only zero matters here: changing key to another value does not alter the event the control
    // receives.
    if (!runGuarded([&] { FormKeyDown(key, k->modifiers()); }) || key == 0)
        return true;
    // Keys without text, such as the arrows, skip FormKeyPress.
    if (formKeyPress_ && !k->text().isEmpty()) {
        QChar ch = k->text().at(0);
        if (!runGuarded([&] { FormKeyPress(ch); }) || ch.isNull())
            return true;
    }
    return false;
}

} // namespace kit
