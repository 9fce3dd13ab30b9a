#pragma once
// The pick list of the search unit: a modal dialog listing a data source's rows, a check
// mark each, with a search box, "Marcar todos", OK and Cancel.
//
// PesquisaLista(source, keyField, "title|empty text", single, list):
//   - pre-ticks the rows whose key is in list;
//   - OK writes the ticked rows' keys, in the source's row order, as "_" + key + "_" joined
//     without separators (the branch-binding form "_0001_" reads alike); nothing ticked
//     writes an empty list; answers true;
//   - Cancel (or the close box) leaves list as it was; answers false;
//   - a source without rows shows the empty text in an information box and answers false.
//   single true allows one ticked row at a time; false any number.
//
// boPrimVez: the search unit's shared flag. It starts true; the kit never changes it (the
// filter dialog sets and reads it).
//
// Tests: setPickListDriver() installs a function that receives the dialog after it has been
// filled and shown (modeless) in place of the modal loop; it ticks rows (setChecked, or the
// widgets by objectName) and ends with accept() or reject(). Clear it with {}.

#include "kit/Export.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace kit {

class TDataSource;
class PickListModel;

ZKIT_EXPORT extern bool boPrimVez;

// objectNames: "frmPesquisaLista"; "edtPesquisa" search box; "grdPesquisa" list;
// "chkMarcarTodos" (ticked, partly ticked or not as the rows shown are); "btnOk"; "btnCancelar".
class ZKIT_EXPORT TfrmPesquisaLista : public QDialog {
    Q_OBJECT
public:
    TfrmPesquisaLista(TDataSource* source, const QString& keyField, const QString& title,
                      bool single, const QString& list, QWidget* parent = nullptr);
    ~TfrmPesquisaLista() override;

    int rowCount() const;                       // rows of the source
    QString keyAt(int row) const;
    bool isChecked(int row) const;
    void setChecked(int row, bool on);
    void setChecked(const QString& key, bool on);
    void markAll(bool on);                      // the rows the search shows
    void search(const QString& text);           // rows holding the text in a shown column,
                                                // accents and case aside
    int shownCount() const;
    QString chosenList() const;                 // the list that OK writes

private:
    void showTickState();
    PickListModel* model_;
    QLineEdit* edtPesquisa_;
    QTableView* grid_;
    QCheckBox* chkMarcarTodos_;
    QPushButton* btnOk_;
    QPushButton* btnCancelar_;
};

ZKIT_EXPORT bool PesquisaLista(TDataSource* source, const QString& keyField, const QString& texts,
                               bool single, QString& list);

ZKIT_EXPORT void setPickListDriver(std::function<void(TfrmPesquisaLista&)> driver);

} // namespace kit
