#pragma once
// Base grid screen.
//
//   panMenu          toolbar panel: sbtIncluir, sbtAlterar, sbtExcluir, sbtPesquisar,
//                    sbtConfirmar, sbtCancelar, sbtImprimir, sbtVerificar, [screen buttons],
//                    sbtAjuda, sbtFechar; then the record caption dbtRegistro, the navigator
//                    navPadrao and lblCodTela on the right.
//   mnuManutencao    menu "&Manutenção" (in the menu bar mmnPadrao) with, in order:
//                    mnuIncluir, mnuAlterar, mnuExcluir, mnuConfirmar, mnuCancelar,
//                    mnuPesquisar, mnuVerificar, mnuImprimir, separator, mnuFechar.
//                    Each entry runs its button's handler and is enabled and visible
//                    exactly while its button is (set the button; the entry follows);
//                    while mnuManutencao itself is disabled every entry stays disabled.
//                    Screens insert their entries with
//                    insertMenuAction(index, ...) (index 6 = seventh entry) or appendMenuAction.
//   pgcPadrao        page control; its first page tshPadrao holds the panel panPadrao with
//                    the grid dbgPadrao on the data source dtsPadrao.
//   msgPadrao        the screen's catalogue; msgMensagensPadroes the base's own texts.
//   dbtRegistro      record caption: a TDBText on dtsPadrao (setRecordCaptionField).
//   navPadrao        navigator on dtsPadrao's table.
//
// Handlers (virtual, run through the guard): one per button, the grid's dbgPadraoKeyDown and
// dbgPadraoKeyPress, and FormCreate / FormActivate / FormClose (kit/FormPadrao.h).
// Base behaviour: sbtFecharClick closes the screen; sbtPesquisarClick (also mnuPesquisar,
// Ctrl+F) opens the search bar panPesquisaGrade over the current grid (kit/GridSearch.h;
// F3 / Shift+F3 find the next / previous match while it is open); sbtAjudaClick (also F1,
// action actAjuda, which follows sbtAjuda) shows the help page of the screen code
// (kit/HelpViewer.h) with helpPictures(), or "Não há ajuda disponível para esta tela.";
// dbgPadraoKeyDown swallows Insert and Delete (the grid never inserts or deletes rows); the
// other handlers do nothing.
// Toolbar icons get a plainly greyed disabled look (kit/Icons.h); sbtAjuda shows a "?".
// Every component carries its name as objectName.

#include "kit/FormPadrao.h"

#include <QIcon>
#include <QPointer>
#include <QStyle>

#include <QImage>

#include <functional>
#include <utility>
#include <vector>

class QAction;
class QHBoxLayout;
class QMenu;
class QMenuBar;
class QTabWidget;
class QToolButton;
class QVBoxLayout;

namespace kit {

class TGridSearchBar;
class TDataSource;
class TDBGrid;
class TDBNavigator;
class TDBText;

class ZKIT_EXPORT TfrmPadraoGrid : public TfrmPadrao {
    Q_OBJECT
public:
    explicit TfrmPadraoGrid(QWidget* owner = nullptr);
    ~TfrmPadraoGrid() override;

    QWidget* panMenu() const { return panMenu_; }
    QToolButton* sbtIncluir() const { return sbtIncluir_; }
    QToolButton* sbtAlterar() const { return sbtAlterar_; }
    QToolButton* sbtExcluir() const { return sbtExcluir_; }
    QToolButton* sbtPesquisar() const { return sbtPesquisar_; }
    QToolButton* sbtConfirmar() const { return sbtConfirmar_; }
    QToolButton* sbtCancelar() const { return sbtCancelar_; }
    QToolButton* sbtImprimir() const { return sbtImprimir_; }
    QToolButton* sbtVerificar() const { return sbtVerificar_; }
    QToolButton* sbtAjuda() const { return sbtAjuda_; }
    QToolButton* sbtFechar() const { return sbtFechar_; }

    QMenuBar* menuBar() const { return menuBar_; }
    QMenu* mnuManutencao() const { return mnuManutencao_; }
    QAction* mnuIncluir() const { return mnuIncluir_; }
    QAction* mnuAlterar() const { return mnuAlterar_; }
    QAction* mnuExcluir() const { return mnuExcluir_; }
    QAction* mnuConfirmar() const { return mnuConfirmar_; }
    QAction* mnuCancelar() const { return mnuCancelar_; }
    QAction* mnuPesquisar() const { return mnuPesquisar_; }
    QAction* mnuVerificar() const { return mnuVerificar_; }
    QAction* mnuImprimir() const { return mnuImprimir_; }
    QAction* mnuFechar() const { return mnuFechar_; }
    QAction* actAjuda() const { return actAjuda_; }
    TGridSearchBar* searchBar() const { return searchBar_; }

    // The grid the search acts on: the one the keyboard was last in, else the first grid
    // shown on the current page of pgcPadrao; null when none.
    TDBGrid* currentGrid() const;
    // Pictures the help page shows by name (<img src="tela:NAME">), besides the toolbar's
    // buttons (tela:botao-<objectName>).
    virtual std::vector<std::pair<QString, QImage>> helpPictures() const { return {}; }

    QTabWidget* pgcPadrao() const { return pgcPadrao_; }
    QWidget* tshPadrao() const { return tshPadrao_; }
    QWidget* panPadrao() const { return panPadrao_; }     // the grid's panel on tshPadrao
    QVBoxLayout* tshPadraoLayout() const { return tshPadraoLayout_; }
    TDBGrid* dbgPadrao() const { return dbgPadrao_; }
    TDataSource* dtsPadrao() const { return dtsPadrao_; }
    TMessages* msgMensagensPadroes() const { return msgMensagensPadroes_; }
    TDBText* recordCaption() const { return dbtRegistro_; }
    TDBNavigator* navPadrao() const { return navPadrao_; }

    // The record caption shows this field of dtsPadrao's current row ("" = none).
    void setRecordCaptionField(const QString& field);

    // A flat 21 x 21 toolbar button with a tooltip, placed before sbtAjuda; its click runs
    // onClick through the guard.
    QToolButton* addToolButton(const QString& name, const QString& hint, const QIcon& icon,
                               std::function<void()> onClick = {});
    // Menu entries of mnuManutencao; triggering runs onTrigger through the guard.
    QAction* insertMenuAction(int index, const QString& name, const QString& caption,
                              std::function<void()> onTrigger = {});
    QAction* appendMenuAction(const QString& name, const QString& caption,
                              std::function<void()> onTrigger = {});

protected:
    virtual void sbtIncluirClick() {}
    virtual void sbtAlterarClick() {}
    virtual void sbtExcluirClick() {}
    virtual void sbtPesquisarClick();
    virtual void sbtConfirmarClick() {}
    virtual void sbtCancelarClick() {}
    virtual void sbtImprimirClick() {}
    virtual void sbtVerificarClick() {}
    virtual void sbtAjudaClick();
    virtual void sbtFecharClick();
    virtual void dbgPadraoKeyDown(int& key, Qt::KeyboardModifiers modifiers);
    virtual void dbgPadraoKeyPress(QChar& key);

public:
    // For grids of the derived screen whose key events go to the base's handlers.
    void routeKeysToBase(TDBGrid* grid);

    // The control of this screen that last had the keyboard focus (never the menu bar).
    QWidget* lastFocusControl() const { return lastFocus_; }
    // After a toolbar or menu command: the keyboard goes back to that control when the
    // focus was left on the menu bar, the child window's frame or nowhere.
    void giveFocusBack();

private:
    QToolButton* makeButton(const QString& name, const QString& hint, QStyle::StandardPixmap icon,
                            void (TfrmPadraoGrid::*handler)());
    QToolButton* makeButton(const QString& name, const QString& hint, const QIcon& icon,
                            void (TfrmPadraoGrid::*handler)());
    QAction* makeAction(const QString& name, const QString& caption, void (TfrmPadraoGrid::*handler)());
    void runCommand(const std::function<void()>& command);

    QWidget* panMenu_;
    QHBoxLayout* panMenuLayout_;
    int customButtonsAt_ = 0;
    QToolButton *sbtIncluir_, *sbtAlterar_, *sbtExcluir_, *sbtPesquisar_, *sbtConfirmar_,
        *sbtCancelar_, *sbtImprimir_, *sbtVerificar_, *sbtAjuda_, *sbtFechar_;
    QMenuBar* menuBar_;
    QMenu* mnuManutencao_;
    QAction *mnuIncluir_, *mnuAlterar_, *mnuExcluir_, *mnuConfirmar_, *mnuCancelar_,
        *mnuPesquisar_, *mnuVerificar_, *mnuImprimir_, *mnuFechar_;
    QAction* actAjuda_;
    TGridSearchBar* searchBar_;
    QTabWidget* pgcPadrao_;
    QWidget* tshPadrao_;
    QVBoxLayout* tshPadraoLayout_;
    QWidget* panPadrao_;
    TDBGrid* dbgPadrao_;
    TDataSource* dtsPadrao_;
    TMessages* msgMensagensPadroes_;
    TDBText* dbtRegistro_;
    TDBNavigator* navPadrao_;
    QPointer<QWidget> lastFocus_;
};

} // namespace kit
