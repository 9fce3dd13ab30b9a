#pragma once
// A search bar over something the screen shows: the edit "edtPesquisa<subject>", the buttons
// "btnPesquisaAnterior" / "btnPesquisaProxima", the line "lblPesquisa<subject>" ("não
// encontrado" when nothing matches) and "btnFecharPesquisa", in "panPesquisa<subject>".
// Enter and F3 find the next, Shift+Enter and Shift+F3 the previous, Escape closes the bar
// (and nothing else: the window it sits in stays open). What a search looks at is the
// owner's: it is given as a function.
#include "kit/Export.h"

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QToolButton;

namespace kit {

ZKIT_EXPORT extern const char* const kNaoEncontrado;   // "não encontrado"

class ZKIT_EXPORT TSearchBar : public QWidget {
    Q_OBJECT
public:
    // Looks for `text` after (before, when not forward) the last match; false when none.
    using Search = std::function<bool(bool forward, const QString& text)>;

    TSearchBar(const QString& subject, const QString& placeholder, QWidget* parent = nullptr);

    void setSearch(Search search) { search_ = std::move(search); }

    // Shows the bar, the edit focused and its text selected.
    void open();
    void closeBar();   // hides it and says so (closed)

    // The next (previous) match; false, with "não encontrado" on the bar, when none.
    bool findNext();
    bool findPrevious();

    QLineEdit* edit() const { return edit_; }
    QString message() const;   // what the bar's line says ("" after a match)

signals:
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    bool find(bool forward);
    Search search_;
    QLineEdit* edit_;
    QToolButton* previous_;
    QToolButton* next_;
    QToolButton* close_;
    QLabel* message_;
};

}   // namespace kit
