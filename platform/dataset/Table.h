#pragma once
// In-memory client table: typed named fields, rows, a current row, a change log of posted
// changes and an optional filter expression. Filled from and serialised to data packets
// (JSON, see Packet.h).
//
// Values cross the API as QVariant: invalid QVariant = null; QString for text; double for
// float; bool for boolean; QDateTime for date-time; QDate for date.
// Date-times are wall-clock values without a zone: the table hands them out as QDateTime
// with Qt::UTC as a zone-free carrier and keeps only the date and time fields of whatever
// QDateTime it is given (so no daylight-saving shift can ever move a closing's date).

#include "dataset/DatasetError.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QDateTime>

#include <functional>
#include <memory>
#include <vector>

namespace zds {

enum class FieldType { String, FixedString, DateTime, Date, Float, Boolean };

class Table;

// Declaration of one field: storage and presentation.
struct FieldDef {
    QString name;
    FieldType type = FieldType::String;
    int size = 0;                 // declared width of text fields
    bool calculated = false;      // computed by the table's calcFields hook; never in a packet
    QString displayLabel;         // default column title and caption (name when empty)
    QString displayFormat;        // numbers: "0.00", "#,##0.00"; empty = shortest exact form
    QString editFormat;
    QString editMask;
    bool visible = true;
    int displayWidth = 0;         // in characters; 0 = derived from size / type
    bool readOnly = false;
};

// Get-text hook: (table, field index, text to assign, displayText flag). The text starts
// empty; a hook that assigns nothing leaves it empty.
using GetTextHook = std::function<void(const Table&, int field, QString& text, bool display)>;

// Observer of a table, for data sources and bound controls. While controls are disabled
// (disableControls) no observer call is made; the last enableControls sends one call:
// tableReset() when rows came or went meanwhile (load, filter, append, cancel-updates),
// else dataChanged(). Either way an observer re-reads the row count and recNo().
class TableObserver {
public:
    virtual ~TableObserver() = default;
    virtual void tableReset() {}             // open, close, load, empty, filter, layout change
    virtual void currentChanged(int /*oldPos*/, int /*newPos*/) {}  // visible positions
    virtual void rowChanged(int /*pos*/) {}  // a visible row's values changed (post, cancel)
    virtual void dataChanged() {}            // anything may have changed: repaint all
    virtual void stateChanged() {}           // browse/edit/insert
};

class Table : public QObject {
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };

    explicit Table(const QString& objectName = {}, QObject* parent = nullptr);
    ~Table() override;

    // ---- layout -------------------------------------------------------------------------
    void setFieldDefs(std::vector<FieldDef> defs);   // only while closed
    const std::vector<FieldDef>& fieldDefs() const;
    int fieldCount() const;
    int fieldIndex(const QString& name) const;       // -1 when absent
    int indexOf(const QString& name) const;          // throws DatasetError naming the field
    FieldDef& fieldDef(const QString& name);         // presentation attributes are mutable
    FieldDef& fieldDef(int index);                   // (keeps fieldDef(0) unambiguous)
    const FieldDef& fieldDef(int index) const;
    void setGetText(const QString& field, GetTextHook hook);

    // ---- lifecycle ----------------------------------------------------------------------
    void createDataSet();       // open empty with the field defs
    void open();                // open (empty when nothing was loaded)
    void close();               // drops rows and changes
    bool active() const;
    void emptyDataSet();        // removes every row and every pending change; stays open
    State state() const;

    // ---- navigation (over the rows the filter lets through) ------------------------------
    bool isEmpty() const;
    int recordCount() const;
    // Moving while editing posts first. afterScroll runs on every move to another row and
    // on every first()/last() (as bound controls expect), never on an empty table.
    void first();
    void next();                // at the last row: eof() becomes true, no move
    void prior();
    void last();
    bool eof() const;
    bool bof() const;
    int recNo() const;          // visible position of the current row, -1 when empty
    void moveTo(int pos);       // visible position; clamped

    // ---- editing ------------------------------------------------------------------------
    void edit();                // on an empty table: append()
    void append();              // new row at the end; insert() is the same for this table
    void insert();
    void post();                // runs beforePost (may throw: the row stays in editing),
                                // records the change, runs afterPost; no-op in Browse.
                                // With the filter on, a row that no longer passes leaves
                                // the view and the cursor stays at its position.
    void cancel();

    // ---- current row access ---------------------------------------------------------------
    QVariant value(const QString& field) const;
    QVariant value(int field) const;
    bool isNull(const QString& field) const;
    QString asString(const QString& field) const;   // null -> ""
    double asFloat(const QString& field) const;      // null -> 0
    QDateTime asDateTime(const QString& field) const;// null -> invalid
    bool asBoolean(const QString& field) const;      // null -> false
    // Needs Edit/Insert state (or the calcFields hook for a calculated field). The value is
    // converted to the field's type (DatasetError when it cannot be); texts are cut to the
    // declared width; invalid QVariant stores null. Years 1 to 9999.
    void setValue(const QString& field, const QVariant& v);
    void setValue(int field, const QVariant& v);
    void setNull(const QString& field);
    QString displayText(const QString& field) const; // get-text hook, else the display rules
    QString displayText(int field) const;

    // ---- random access for grids (visible position, no cursor move) -------------------------
    QVariant valueAt(int pos, int field) const;
    QString displayTextAt(int pos, int field) const;
    const QString& stringAt(int pos, int field) const;  // text fields; empty for null

    // ---- change log -----------------------------------------------------------------------
    int changeCount() const;    // changed rows (a row posted twice counts once)
    void mergeChangeLog();      // current values become the base; log emptied
    void cancelUpdates();       // log dropped; changed rows back to their base values

    // ---- filter ---------------------------------------------------------------------------
    void setFilter(const QString& expression);       // compiled now; DatasetError with position
    QString filter() const;
    void setFiltered(bool on);
    bool filtered() const;
    // Record filter callback; applies while filtered is on, together with the expression.
    std::function<bool(const Table&)> onFilterRecord;
    // Re-evaluate the filter (e.g. after the record-filter's inputs changed).
    void refilter();

    // ---- packets (see Packet.h for the format) ---------------------------------------------
    QByteArray data() const;    // every row whatever the filter, with pending changes
                                // (a row being inserted and not yet posted is left out)
    void setData(const QByteArray& packet); // replaces content; first row current; on error
                                            // throws and keeps the previous content
    QByteArray delta() const;   // change packet: only the pending changes, before and after
    // Content of another table, as setData(other.data()) would give (same layout rules,
    // pending changes included, a row being inserted there left out), copied straight from
    // its columns. On error throws and keeps the previous content.
    void assign(const Table& other);

    // ---- events ---------------------------------------------------------------------------
    std::function<void(Table&)> afterScroll;   // each new current row (also first after load)
    std::function<void(Table&)> beforePost;
    std::function<void(Table&)> afterPost;
    std::function<void(Table&)> calcFields;    // set calculated fields with setValue

    // ---- bound-control updates --------------------------------------------------------------
    void disableControls();     // nestable
    void enableControls();
    bool controlsDisabled() const;
    void addObserver(TableObserver* o);
    void removeObserver(TableObserver* o);

    // Approximate heap bytes held by rows, dictionaries and change log (benchmarks).
    size_t memoryUsage() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    friend struct Impl;
    friend class CsvFieldBytes;   // exports read the columns directly
    friend struct TableAccess; // read-only view of the storage for benchmarks (TableInternals.h)
};

// Date conversions of the remote-call contract: days since 30 December 1899, time of day
// as the fraction.
double toOleDate(const QDateTime& wallClock);
QDateTime fromOleDate(double days);

} // namespace zds
