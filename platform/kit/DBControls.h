#pragma once
// Data-aware controls following one field of a data source's current row.
//
// A control on a page that is not shown (its window is) catches up when it is shown, so a
// row move costs nothing for the controls of hidden tabs.
//
// TDBEdit and TDBMemo show the field's display text (read-only by default). Made writable
// (setReadOnly(false)), what the user types goes into the field when the control loses the
// focus (edit, set, post); TDBMemo honours maxLength. TDBText is the record caption: a label
// with the field's display text. TDBNavigator moves the current row of the data source's
// table (first, prior, next, last).

#include "kit/DataSource.h"
#include "kit/Export.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

namespace kit {

class TDataSource;

// Common binding of the controls below.
class ZKIT_EXPORT FieldLink : public QObject {
    Q_OBJECT
public:
    explicit FieldLink(QObject* parent = nullptr);
    void setDataSource(TDataSource* source);
    TDataSource* dataSource() const { return source_; }
    void setDataField(const QString& field);
    const QString& dataField() const { return field_; }
    bool bound() const;                  // source, open table, field present, a current row
    QString displayText() const;         // "" when not bound
    QVariant value() const;
    void write(const QVariant& v);       // edit (when browsing), set, post
signals:
    void changed();                      // what the control shows may differ
private:
    QPointer<TDataSource> source_;
    QString field_;
    QList<QMetaObject::Connection> conns_;
};

class ZKIT_EXPORT TDBEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TDBEdit(const QString& objectName = {}, QWidget* parent = nullptr);
    void setDataSource(TDataSource* s) { link_.setDataSource(s); }
    TDataSource* dataSource() const { return link_.dataSource(); }
    void setDataField(const QString& f) { link_.setDataField(f); }
    const QString& dataField() const { return link_.dataField(); }
protected:
    void focusOutEvent(QFocusEvent* e) override;
    void showEvent(QShowEvent* e) override;
private:
    void refresh();
    FieldLink link_;
    bool stale_ = false;
};

class ZKIT_EXPORT TDBMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TDBMemo(const QString& objectName = {}, QWidget* parent = nullptr);
    void setDataSource(TDataSource* s) { link_.setDataSource(s); }
    TDataSource* dataSource() const { return link_.dataSource(); }
    void setDataField(const QString& f) { link_.setDataField(f); }
    const QString& dataField() const { return link_.dataField(); }
    void setMaxLength(int n) { maxLength_ = n; }
    int maxLength() const { return maxLength_; }
protected:
    void focusOutEvent(QFocusEvent* e) override;
    void showEvent(QShowEvent* e) override;
private:
    void refresh();
    void enforceMaxLength();
    FieldLink link_;
    int maxLength_ = 0;   // 0: no limit
    bool refreshing_ = false;
    bool stale_ = false;
};

class ZKIT_EXPORT TDBText : public QLabel {
    Q_OBJECT
public:
    explicit TDBText(const QString& objectName = {}, QWidget* parent = nullptr);
    void setDataSource(TDataSource* s) { link_.setDataSource(s); }
    TDataSource* dataSource() const { return link_.dataSource(); }
    void setDataField(const QString& f) { link_.setDataField(f); }   // "" = none
    const QString& dataField() const { return link_.dataField(); }
protected:
    void showEvent(QShowEvent* e) override;
private:
    void refresh();
    FieldLink link_;
    bool stale_ = false;
};

class ZKIT_EXPORT TDBNavigator : public QWidget {
    Q_OBJECT
public:
    explicit TDBNavigator(const QString& objectName = {}, QWidget* parent = nullptr);
    void setDataSource(TDataSource* source);
    TDataSource* dataSource() const { return source_; }
    // Buttons: objectNames "nbFirst", "nbPrior", "nbNext", "nbLast".
    QToolButton* button(const QString& name) const;
private:
    void refresh();
    void move(int how);
    QPointer<TDataSource> source_;
    QList<QMetaObject::Connection> conns_;
    QToolButton* first_;
    QToolButton* prior_;
    QToolButton* next_;
    QToolButton* last_;
};

} // namespace kit
