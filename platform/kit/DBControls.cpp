/*
 * Ties edit, memo, label and navigator widgets to the current record of a table. A FieldLink turns
 * the data source's various signals into a single changed signal, and each field control answers
 * by reloading its text. Typed text travels back when the control loses focus: it is written
 * through the link under the error guard, then the control reloads what the field holds. Controls
 * on a hidden tab only mark themselves stale and reload when shown. The navigator follows the
 * source directly and moves the table's current record.
 */
#include "kit/DBControls.h"

#include "kit/DataSource.h"
#include "kit/Errors.h"

#include <QHBoxLayout>
#include <QStyle>
#include <QTextCursor>
#include <QTextDocument>

namespace kit {

// ---- FieldLink -------------------------------------------------------------------------------

FieldLink::FieldLink(QObject* parent) : QObject(parent) {}

// Old connections are dropped first, so a replaced source can no longer trigger refreshes. changed
// is emitted even for a null source, which makes the attached controls clear themselves.
void FieldLink::setDataSource(TDataSource* source)
{
    for (const auto& c : conns_)
        disconnect(c);
    conns_.clear();
    source_ = source;
    if (source) {
        for (auto sig : {&TDataSource::reset, &TDataSource::dataChanged, &TDataSource::tableChanged,
                         &TDataSource::stateChanged})
            conns_ << connect(source, sig, this, &FieldLink::changed);
        conns_ << connect(source, &TDataSource::currentChanged, this, [this](int, int) { emit changed(); });
        // Changes to other rows are ignored, because the link shows only the current record.
        conns_ << connect(source, &TDataSource::rowChanged, this, [this](int pos) {
            zds::Table* t = source_ ? source_->table() : nullptr;
            if (t && pos == t->recNo())
                emit changed();
        });
    }
    emit changed();
}

void FieldLink::setDataField(const QString& field)
{
    field_ = field;
    emit changed();
}

// Every access to the field goes through this test, so a missing source, closed table, unknown
// field name or absent current record reads as empty and makes write() do nothing.
bool FieldLink::bound() const
{
    zds::Table* t = source_ ? source_->table() : nullptr;
    return t && t->active() && !field_.isEmpty() && t->fieldIndex(field_) >= 0 && t->recNo() >= 0;
}

QString FieldLink::displayText() const
{
    return bound() ? source_->table()->displayText(field_) : QString();
}

QVariant FieldLink::value() const
{
    return bound() ? source_->table()->value(field_) : QVariant();
}

void FieldLink::write(const QVariant& v)
{
    if (!bound())
        return;
    zds::Table* t = source_->table();
    // From Browse the link opens and posts its own one-field edit. In any other state an edit is
    // already under way, so the value is only set and posting is left to whoever began it. The
    // state is saved beforehand because edit() comes between the two tests.
    const bool browsing = t->state() == zds::Table::State::Browse;
    if (browsing)
        t->edit();
    t->setValue(field_, v);
    if (browsing)
        t->post();
}

namespace {
// The window is on screen but the control is not (another tab): refresh when shown.
bool deferred(const QWidget* w)
{
    // When the whole window is still hidden this is false, so controls fill at once before the
    // first show.
    return !w->isVisible() && w->window()->isVisible();
}
} // namespace

// ---- TDBEdit -----------------------------------------------------------------------------------

TDBEdit::TDBEdit(const QString& objectName, QWidget* parent) : QLineEdit(parent)
{
    setObjectName(objectName);
    setReadOnly(true);
    connect(&link_, &FieldLink::changed, this, &TDBEdit::refresh);
}

void TDBEdit::refresh()
{
    // Assignment is intended: the result is both tested and remembered, and a refresh that goes
    // through clears the mark.
    if ((stale_ = deferred(this)))
        return;
    setText(link_.displayText());
    // Long values show their beginning instead of their end.
    setCursorPosition(0);
}

void TDBEdit::showEvent(QShowEvent* e)
{
    // Qt already reports the widget as visible during its show event, so this refresh is not
    // deferred again.
    if (stale_)
        refresh();
    QLineEdit::showEvent(e);
}

void TDBEdit::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    if (!isReadOnly() && isModified() && link_.bound()) {
        // The flag is cleared and the text copied before writing, since a change signal raised by
        // the write may refresh the control and replace its text. The refresh afterwards also runs
        // when the guard caught an error, so the control shows the field's value and not the
        // rejected text.
        setModified(false);
        const QString typed = text();
        runGuarded([&] { link_.write(typed); });
        refresh();
    }
}

// ---- TDBMemo -----------------------------------------------------------------------------------

TDBMemo::TDBMemo(const QString& objectName, QWidget* parent) : QPlainTextEdit(parent)
{
    setObjectName(objectName);
    setReadOnly(true);
    connect(&link_, &FieldLink::changed, this, &TDBMemo::refresh);
    connect(this, &QPlainTextEdit::textChanged, this, &TDBMemo::enforceMaxLength);
}

void TDBMemo::refresh()
{
    if ((stale_ = deferred(this)))
        return;
    // setPlainText emits textChanged; the flag keeps enforceMaxLength from cutting a stored text
    // longer than the limit and marking it as typed by the user.
    refreshing_ = true;
    setPlainText(link_.displayText());
    document()->setModified(false);
    refreshing_ = false;
}

// Limits typing and pasting by cutting the end of the text, wherever the insertion was. With a
// limit of 5, typing X after "ab" in "abcde" gives "abXcde", cut to "abXcd" with the cursor still
// at 3. A limit of zero or less means none.
void TDBMemo::enforceMaxLength()
{
    if (refreshing_ || maxLength_ <= 0)
        return;
    const QString t = toPlainText();
    if (t.size() <= maxLength_)
        return;
    // Replacing the text below emits textChanged again, which would re-enter this method.
    refreshing_ = true;
    QTextCursor c = textCursor();
    const int pos = qMin(c.position(), maxLength_);
    setPlainText(t.left(maxLength_));
    // setPlainText clears the modified mark and resets the cursor. Without setting the mark again,
    // focusOutEvent would not save the edit.
    document()->setModified(true);
    c = textCursor();
    c.setPosition(pos);
    setTextCursor(c);
    refreshing_ = false;
}

void TDBMemo::showEvent(QShowEvent* e)
{
    if (stale_)
        refresh();
    QPlainTextEdit::showEvent(e);
}

void TDBMemo::focusOutEvent(QFocusEvent* e)
{
    QPlainTextEdit::focusOutEvent(e);
    if (!isReadOnly() && document()->isModified() && link_.bound()) {
        document()->setModified(false);
        const QString typed = toPlainText();
        runGuarded([&] { link_.write(typed); });
        refresh();
    }
}

// ---- TDBText -----------------------------------------------------------------------------------

TDBText::TDBText(const QString& objectName, QWidget* parent) : QLabel(parent)
{
    setObjectName(objectName);
    // Field data that looks like markup is shown literally.
    setTextFormat(Qt::PlainText);
    connect(&link_, &FieldLink::changed, this, &TDBText::refresh);
}

void TDBText::refresh()
{
    if ((stale_ = deferred(this)))
        return;
    setText(link_.displayText());
}

void TDBText::showEvent(QShowEvent* e)
{
    if (stale_)
        refresh();
    QLabel::showEvent(e);
}

// ---- TDBNavigator ------------------------------------------------------------------------------

namespace {
QToolButton* navButton(QWidget* parent, const QString& name, QStyle::StandardPixmap icon, const QString& hint)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(parent->style()->standardIcon(icon));
    b->setToolTip(hint);
    b->setAutoRaise(true);
    // Clicking a button leaves the keyboard focus where it was.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}
} // namespace

TDBNavigator::TDBNavigator(const QString& objectName, QWidget* parent) : QWidget(parent)
{
    setObjectName(objectName);
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    first_ = navButton(this, QStringLiteral("nbFirst"), QStyle::SP_MediaSkipBackward, QStringLiteral("Primeiro"));
    prior_ = navButton(this, QStringLiteral("nbPrior"), QStyle::SP_MediaSeekBackward, QStringLiteral("Anterior"));
    next_ = navButton(this, QStringLiteral("nbNext"), QStyle::SP_MediaSeekForward, QStringLiteral("Próximo"));
    last_ = navButton(this, QStringLiteral("nbLast"), QStyle::SP_MediaSkipForward, QStringLiteral("Último"));
    // The position in this list is the code move() switches on: 0 first, 1 prior, 2 next, 3 last.
    // Each lambda copies its number, so reordering the list means changing the switch too.
    int how = 0;
    for (QToolButton* b : {first_, prior_, next_, last_}) {
        lay->addWidget(b);
        connect(b, &QToolButton::clicked, this, [this, how] { runGuarded([&] { move(how); }); });
        ++how;
    }
    refresh();
}

QToolButton* TDBNavigator::button(const QString& name) const
{
    return findChild<QToolButton*>(name);
}

// Follows only signals that can alter the position or the record count; a change within a row does
// not affect the buttons.
void TDBNavigator::setDataSource(TDataSource* source)
{
    for (const auto& c : conns_)
        disconnect(c);
    conns_.clear();
    source_ = source;
    if (source) {
        for (auto sig : {&TDataSource::reset, &TDataSource::dataChanged, &TDataSource::tableChanged})
            conns_ << connect(source, sig, this, &TDBNavigator::refresh);
        conns_ << connect(source, &TDataSource::currentChanged, this, [this](int, int) { refresh(); });
    }
    refresh();
}

void TDBNavigator::move(int how)
{
    zds::Table* t = source_ ? source_->table() : nullptr;
    if (!t || !t->active() || t->isEmpty())
        return;
    switch (how) {
    case 0: t->first(); break;
    case 1: t->prior(); break;
    case 2: t->next(); break;
    default: t->last(); break;
    }
    refresh();
}

// With three records at position 2, only first and prior are enabled. A single record has position
// and last both 0, so all four are disabled, as they are for an empty or closed table.
void TDBNavigator::refresh()
{
    zds::Table* t = source_ ? source_->table() : nullptr;
    const bool any = t && t->active() && !t->isEmpty();
    const int pos = any ? t->recNo() : -1;
    const int last = any ? t->recordCount() - 1 : -1;
    first_->setEnabled(any && pos > 0);
    prior_->setEnabled(any && pos > 0);
    next_->setEnabled(any && pos < last);
    last_->setEnabled(any && pos < last);
}

} // namespace kit
