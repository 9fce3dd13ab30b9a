/*
 * Turns typed digits and bars into a date and shows the result as text colour and a painted
 * weekday name. The text is the only store of the day, parsed again by parseDate() whenever it is
 * needed, while time_ holds the time of day beside it. A text change, typed or set, refreshes the
 * colour and emits dateChanged(). The database edit loads its field through SetDate() and, on
 * losing focus, writes the parsed date back if the table is being edited.
 */
#include "kit/DateEdit.h"

#include "kit/DataSource.h"
#include "kit/Errors.h"
#include "kit/Icons.h"

#include <QAction>
#include <QCalendarWidget>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QVBoxLayout>

namespace kit {

namespace {

// Takes the first format that gives a real date, so 31/02/2024 fails them all and comes back
// invalid, as does empty text. Accepted are 05/03/2024, 5/3/2024, 05032024, 05/03/24 and 050324.
QDate parseDate(const QString& raw)
{
    const QString t = raw.trimmed();
    if (t.isEmpty())
        return {};
    static const QStringList formats = {QStringLiteral("dd/MM/yyyy"), QStringLiteral("d/M/yyyy"),
                                        QStringLiteral("ddMMyyyy"), QStringLiteral("dd/MM/yy"),
                                        QStringLiteral("ddMMyy")};
    for (const QString& f : formats) {
        QDate d = QDate::fromString(t, f);
        if (d.isValid()) {
            // Qt reads a two-digit year as 19yy, so 05/03/24 first gives 1924 and becomes 2024. A
            // yyyy format also ends in yy, hence the second test.
            if (f.endsWith(QLatin1String("yy")) && !f.endsWith(QLatin1String("yyyy")))
                d = d.addYears(100);   // two-digit years mean this century
            return d;
        }
    }
    return {};
}

const QStringList& defaultWeekdays()
{
    static const QStringList names = {QStringLiteral("Domingo"), QStringLiteral("Segunda"),
                                      QStringLiteral("Terça"), QStringLiteral("Quarta"),
                                      QStringLiteral("Quinta"), QStringLiteral("Sexta"),
                                      QStringLiteral("Sábado")};
    return names;
}

} // namespace

TDateEditPlus::TDateEditPlus(const QString& objectName, QWidget* parent)
    : QLineEdit(parent), weekdayNames_(defaultWeekdays()), validColor_(Qt::blue)
{
    setObjectName(objectName);
    // Limits typing to ten digits and bars but lets half-typed dates through; only parsing tells
    // whether a date is real.
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[0-9/]{0,10}$")), this));
    setPlaceholderText(QStringLiteral("dd/mm/aaaa"));
    QAction* pick = addAction(withDisabledLook(calendarIcon()), QLineEdit::TrailingPosition);
    pick->setObjectName(QStringLiteral("actCalendario"));
    pick->setToolTip(QStringLiteral("Calendário"));
    // QLineEdit makes its own button widget for the action; it is found among the action's
    // associated objects, which also include the edit itself.
    for (QObject* o : pick->associatedObjects())
        if (auto* w = qobject_cast<QWidget*>(o); w && w != this) {
            w->setObjectName(QStringLiteral("btnCalendario"));
            calendarButton_ = w;
        }
    connect(pick, &QAction::triggered, this, guarded([this] { openCalendar(); }));
    connect(this, &QLineEdit::textChanged, this, [this] {
        refreshLook();
        emit dateChanged();
    });
    makeRoomForWeekdays();
    refreshLook();
}

bool TDateEditPlus::isEmptyDate() const
{
    return text().trimmed().isEmpty();
}

bool TDateEditPlus::hasValidDate() const
{
    return parseDate(text()).isValid();
}

QDateTime TDateEditPlus::GetDate() const
{
    const QDate d = parseDate(text());
    if (!d.isValid())
        return {};
    // Typing a new day keeps the stored time: after SetDate() with 05/03/2024 14:30, typing
    // 06/03/2024 gives 14:30 on that day with SaveTime on, midnight with it off.
    const QTime t = (saveTime_ && time_.isValid()) ? time_ : QTime(0, 0);
    return QDateTime(d, t);
}

void TDateEditPlus::SetDate(const QDateTime& date)
{
    if (!date.isValid() || !date.date().isValid()) {
        time_ = QTime();
        setText(QString());
        return;
    }
    // Set before setText(), whose dateChanged() handlers may call GetDate() and must see the
    // matching time.
    time_ = saveTime_ ? date.time() : QTime(0, 0);
    setText(date.date().toString(QStringLiteral("dd/MM/yyyy")));
    setCursorPosition(0);
}

void TDateEditPlus::CheckValidDate()
{
    if (isEmptyDate() || hasValidDate())
        return;
    const QString typed = text();
    // Comes before MensErro(), which throws SilentAbort after its box, so nothing after that call
    // runs.
    setFocus(Qt::OtherFocusReason);
    selectAll();
    MensErro(QStringLiteral("Data inválida: '%1'.").arg(typed), true);
}

void TDateEditPlus::setWeekdayNames(const QStringList& sundayFirst)
{
    weekdayNames_ = sundayFirst.size() == 7 ? sundayFirst : defaultWeekdays();
    makeRoomForWeekdays();
    update();
}

int TDateEditPlus::weekdayWidth() const
{
    int widest = 0;
    for (const QString& n : weekdayNames_)
        widest = std::max(widest, fontMetrics().horizontalAdvance(n));
    return widest;
}

// The typed text stops short of the widest weekday name, which sits just left of the
// calendar button; the edit is never narrower than a full date, that name and the button.
void TDateEditPlus::makeRoomForWeekdays()
{
    // One gap on each side of the name: a widest name of 60 pixels reserves 66.
    const int room = weekdayWidth() + 2 * kWeekdayGap;
    setTextMargins(0, 0, room, 0);
    const int button = calendarButton_ ? std::max(calendarButton_->sizeHint().width(), 22) : 0;
    setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("00/00/0000")) + room + button + 16);
}

QRect TDateEditPlus::weekdayRect() const
{
    int right = width() - kWeekdayGap;
    // Until the button is laid out the edit's own right edge serves. With the button at 130 and a
    // widest name of 60, the rectangle starts at 67.
    if (calendarButton_ && !calendarButton_->geometry().isEmpty())
        right = calendarButton_->geometry().left() - kWeekdayGap;
    const int w = weekdayWidth();
    return QRect(right - w, 0, w, height());
}

void TDateEditPlus::setValidDateColor(const QColor& c)
{
    validColor_ = c;
    refreshLook();
}

void TDateEditPlus::refreshLook()
{
    QPalette p = palette();
    // Taken from the default palette, as the edit's own may already hold the valid colour.
    const QColor normal = QPalette().color(QPalette::Text);
    p.setColor(QPalette::Text, hasValidDate() ? validColor_ : normal);
    setPalette(p);
    update();
}

void TDateEditPlus::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    // A date typed without bars or with a short year is shown in full.
    const QDate d = parseDate(text());
    if (d.isValid()) {
        const QString full = d.toString(QStringLiteral("dd/MM/yyyy"));
        if (full != text())
            setText(full);
    }
    // Sent after the rewrite, so handlers read 05/03/2024 where 050324 was typed; it goes out for
    // unparsable text too.
    emit exited();
}

void TDateEditPlus::paintEvent(QPaintEvent* e)
{
    QLineEdit::paintEvent(e);
    const QDate d = parseDate(text());
    if (!d.isValid())
        return;
    QPainter p(this);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::PlaceholderText));
    // dayOfWeek() runs from Monday 1 to Sunday 7, and the remainder moves Sunday to index 0;
    // 05/03/2024 is a Tuesday, 2, giving Terça.
    p.drawText(weekdayRect(), Qt::AlignRight | Qt::AlignVCenter, weekdayNames_.value(d.dayOfWeek() % 7));
}

void TDateEditPlus::changeEvent(QEvent* e)
{
    QLineEdit::changeEvent(e);
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange)
        makeRoomForWeekdays();
}

void TDateEditPlus::keyPressEvent(QKeyEvent* e)
{
    if ((e->key() == Qt::Key_Down && (e->modifiers() & Qt::AltModifier)) || e->key() == Qt::Key_F4) {
        runGuarded([this] { openCalendar(); });
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void TDateEditPlus::openCalendar()
{
    if (isReadOnly() || !isEnabled())
        return;
    auto* popup = new QWidget(this, Qt::Popup);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setObjectName(QStringLiteral("popCalendario"));
    auto* lay = new QVBoxLayout(popup);
    lay->setContentsMargins(0, 0, 0, 0);
    auto* cal = new QCalendarWidget(popup);
    cal->setObjectName(QStringLiteral("calDatas"));
    cal->setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    cal->setGridVisible(true);
    const QDate current = parseDate(text());
    cal->setSelectedDate(current.isValid() ? current : QDate::currentDate());
    lay->addWidget(cal);
    connect(cal, &QCalendarWidget::clicked, popup, [this, popup](const QDate& d) {
        // Picking a day keeps the stored time of day; with SaveTime off SetDate() turns it into
        // midnight.
        SetDate(QDateTime(d, time_.isValid() ? time_ : QTime(0, 0)));
        popup->close();
        setFocus(Qt::PopupFocusReason);
    });
    popup->adjustSize();
    popup->move(mapToGlobal(QPoint(0, height())));
    popup->show();
}

// ---- TDBDateEditPlus ---------------------------------------------------------------------------

TDBDateEditPlus::TDBDateEditPlus(const QString& objectName, QWidget* parent)
    : TDateEditPlus(objectName, parent), link_(this)
{
    connect(&link_, &FieldLink::changed, this, &TDBDateEditPlus::refresh);
}

void TDBDateEditPlus::showEvent(QShowEvent* e)
{
    // isVisible() is already true when the show event arrives, so refresh() does not defer again.
    if (stale_)
        refresh();
    TDateEditPlus::showEvent(e);
}

void TDBDateEditPlus::refresh()
{
    // Defers only when the edit is hidden inside a visible window, as on an unselected page; with
    // the whole window hidden it loads at once. Each call sets the flag anew, so a completed load
    // clears it.
    if ((stale_ = !isVisible() && window()->isVisible()))
        return;
    if (!link_.bound()) {
        SetDate(QDateTime());
        return;
    }
    const QVariant v = link_.value();
    if (v.metaType().id() == QMetaType::QDate)
        SetDate(QDateTime(v.toDate(), QTime(0, 0)));
    else
        SetDate(v.toDateTime());
}

void TDBDateEditPlus::focusOutEvent(QFocusEvent* e)
{
    TDateEditPlus::focusOutEvent(e);
    TDataSource* source = link_.dataSource();
    zds::Table* t = source ? source->table() : nullptr;
    const QString& field = link_.dataField();
    if (!t || isReadOnly() || field.isEmpty() || t->fieldIndex(field) < 0)
        return;
    if (t->state() != zds::Table::State::Edit && t->state() != zds::Table::State::Insert)
        return;
    const QDateTime d = GetDate();
    // Half-typed text is not written and the field keeps its value; empty text goes on and writes
    // a null QVariant.
    if (!isEmptyDate() && !d.isValid())
        return;
    runGuarded([&] {
        // From 05/03/2024 14:30 a Date field gets the day alone, other types the day and time.
        if (t->fieldDef(t->indexOf(field)).type == zds::FieldType::Date)
            t->setValue(field, d.isValid() ? QVariant(d.date()) : QVariant());
        else
            t->setValue(field, d.isValid() ? QVariant(d) : QVariant());
    });
}

} // namespace kit
