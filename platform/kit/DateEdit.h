#pragma once
// Date edits whose date can be empty.
//
// Text "dd/MM/yyyy"; an empty text means no date (text() is then "", so EmptyString() is
// true for an erased date). A valid date shows in the valid colour (blue by default) with
// its weekday name on the right (names settable, Sunday first), with room kept for the widest
// name. The calendar button on the right ("btnCalendario", action "actCalendario") opens a
// calendar. With SaveTime off the date has no time (midnight); with it on, SetDate keeps
// the time of day it is given and GetDate hands it back.

#include "kit/DBControls.h"
#include "kit/DataSource.h"
#include "kit/Export.h"

#include <QDateTime>
#include <QLineEdit>
#include <QPointer>
#include <QStringList>

namespace kit {

class TDataSource;

class ZKIT_EXPORT TDateEditPlus : public QLineEdit {
    Q_OBJECT
public:
    explicit TDateEditPlus(const QString& objectName = {}, QWidget* parent = nullptr);

    QDateTime GetDate() const;                 // invalid when empty or not a valid date
    void SetDate(const QDateTime& date);       // invalid clears the edit
    QDate date() const { return GetDate().date(); }
    void setDate(const QDate& d) { SetDate(d.isValid() ? QDateTime(d, QTime(0, 0)) : QDateTime()); }
    void clearDate() { SetDate(QDateTime()); }
    bool isEmptyDate() const;                  // nothing typed
    bool hasValidDate() const;                 // a complete, real date is typed

    // An empty edit and a valid date pass. Anything else: error box
    // "Data inválida: '<text>'.", focus back into the edit, silent stop (kit/Errors.h).
    void CheckValidDate();

    bool SaveTime() const { return saveTime_; }
    void setSaveTime(bool on) { saveTime_ = on; }

    void setWeekdayNames(const QStringList& sundayFirst);   // 7 names
    const QStringList& weekdayNames() const { return weekdayNames_; }
    void setValidDateColor(const QColor& c);
    QColor validDateColor() const { return validColor_; }

    // Where the weekday name is painted: as wide as the widest name, left of the button.
    QRect weekdayRect() const;

signals:
    void dateChanged();     // the date (or its absence) changed, typed or set
    void exited();          // the edit lost the focus (the screens' "leave" handlers)

protected:
    void focusOutEvent(QFocusEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    static constexpr int kWeekdayGap = 3;
    int weekdayWidth() const;
    void makeRoomForWeekdays();
    void refreshLook();
    void openCalendar();

    bool saveTime_ = true;
    QTime time_;            // kept time of day when SaveTime is on
    QStringList weekdayNames_;
    QColor validColor_;
    QWidget* calendarButton_ = nullptr;
};

// Follows one field of a data source's current row (display; with the table in edit or
// insert state a typed valid date is written back to the field on leaving). On a page that is
// not shown it catches up when shown.
class ZKIT_EXPORT TDBDateEditPlus : public TDateEditPlus {
    Q_OBJECT
public:
    explicit TDBDateEditPlus(const QString& objectName = {}, QWidget* parent = nullptr);

    void setDataSource(TDataSource* source) { link_.setDataSource(source); }
    TDataSource* dataSource() const { return link_.dataSource(); }
    void setDataField(const QString& field) { link_.setDataField(field); }   // empty unbinds
    const QString& dataField() const { return link_.dataField(); }

protected:
    void focusOutEvent(QFocusEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void refresh();
    bool stale_ = false;
    FieldLink link_;
};

} // namespace kit
