/*
 * Runs a text search that its owner supplies and shows when nothing matched. The buttons and the
 * keys caught by the edit's event filter all end in find(), which calls search_ and sets or clears
 * the message line. The bar starts hidden; open() shows it and closeBar() hides it and emits
 * closed. The last match is not kept here: search_ gets only the direction and the text.
 */
#include "kit/SearchBar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>

namespace kit {

const char* const kNaoEncontrado = "não encontrado";

namespace {
QToolButton* barButton(QWidget* parent, const char* name, const QString& hint, const QIcon& icon)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(hint);
    b->setIcon(icon);
    b->setAutoRaise(true);
    // A click leaves the focus where it was, so the user can go on typing in the edit and using
    // its keys.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}
}   // namespace

TSearchBar::TSearchBar(const QString& subject, const QString& placeholder, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("panPesquisa") + subject);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(4);
    auto* caption = new QLabel(QStringLiteral("Pesquisar:"), this);
    caption->setObjectName(QStringLiteral("lblTituloPesquisa") + subject);
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("edtPesquisa") + subject);
    edit_->setClearButtonEnabled(true);
    edit_->setPlaceholderText(placeholder);
    edit_->setMaximumWidth(320);
    caption->setBuddy(edit_);
    previous_ = barButton(this, "btnPesquisaAnterior", QStringLiteral("Anterior (Shift+F3)"),
                          style()->standardIcon(QStyle::SP_ArrowUp));
    next_ = barButton(this, "btnPesquisaProxima", QStringLiteral("Próxima (F3)"),
                      style()->standardIcon(QStyle::SP_ArrowDown));
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("lblPesquisa") + subject);
    close_ = barButton(this, "btnFecharPesquisa", QStringLiteral("Fechar a pesquisa (Esc)"),
                       style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    row->addWidget(caption);
    row->addWidget(edit_, 1);
    row->addWidget(previous_);
    row->addWidget(next_);
    row->addWidget(message_);
    row->addStretch();
    row->addWidget(close_);
    edit_->installEventFilter(this);
    connect(next_, &QToolButton::clicked, this, [this] { findNext(); });
    connect(previous_, &QToolButton::clicked, this, [this] { findPrevious(); });
    connect(close_, &QToolButton::clicked, this, [this] { closeBar(); });
    // textEdited comes from the user's typing and not from setText(), so a stale "not found" goes
    // as soon as the text is changed by hand.
    connect(edit_, &QLineEdit::textEdited, this, [this] { message_->clear(); });
    hide();
}

void TSearchBar::open()
{
    message_->clear();
    show();
    edit_->setFocus(Qt::ShortcutFocusReason);
    edit_->selectAll();
}

// closed is emitted last, so a slot connected to it finds the bar already hidden. The text stays
// in the edit, and open() selects it for reuse or overtyping.
void TSearchBar::closeBar()
{
    hide();
    message_->clear();
    emit closed();
}

QString TSearchBar::message() const
{
    return message_->text();
}

bool TSearchBar::findNext()
{
    return find(true);
}
bool TSearchBar::findPrevious()
{
    return find(false);
}

bool TSearchBar::find(bool forward)
{
    // Without a search function, or with a blank text, nothing is looked for and the message stays
    // as it was. The text is trimmed for this test alone; search_ receives it as typed.
    if (!search_ || edit_->text().trimmed().isEmpty())
        return false;
    if (!search_(forward, edit_->text())) {
        message_->setText(QString::fromUtf8(kNaoEncontrado));
        return false;
    }
    message_->clear();
    return true;
}

bool TSearchBar::eventFilter(QObject* watched, QEvent* e)
{
    if (watched != edit_ || (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride))
        return QWidget::eventFilter(watched, e);
    auto* k = static_cast<QKeyEvent*>(e);
    const bool shift = k->modifiers() & Qt::ShiftModifier;
    const int key = k->key();
    const bool ours = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_F3 || key == Qt::Key_Escape;
    if (!ours)
        return QWidget::eventFilter(watched, e);
    // Qt sends ShortcutOverride before it tries shortcuts; accepting it makes the key arrive as a
    // normal KeyPress. The search must wait for that second event, or one key press would search
    // twice.
    if (e->type() == QEvent::ShortcutOverride) {
        e->accept();   // the edit takes these keys before any shortcut of the window
        return true;
    }
    if (key == Qt::Key_Escape)
        closeBar();
    else
        find(!shift);
    // Returning true ends the key here. Otherwise Escape or Enter could travel on to a parent
    // dialog and close it or press its default button.
    return true;
}

}   // namespace kit
