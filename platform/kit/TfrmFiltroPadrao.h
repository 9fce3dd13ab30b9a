#pragma once
// Base filter dialog (modal).
//
//   grbFiltroPadrao  the group box that holds the criteria (its layout is the screen's)
//   sbtConfirma      confirm button: runs sbtConfirmaClick through the guard
//   btfSaveOpc, btfLoadOpc  option buttons (save / load the entered options); run
//                    btfSaveOpcClick / btfLoadOpcClick, which do nothing in the base
//   msgPadrao, lblCodTela   (kit/FormPadrao.h)
//
// Form-level key handling: every key pressed in the dialog, whichever child has the focus,
// first reaches FormKeyDown(key, modifiers) (base: nothing) and then, for a typed character,
// FormKeyPress(key) (base: Enter moves the focus to the next control, like Tab). Either can
// swallow the key (key = 0 / QChar()). removeFormKeyPress() takes the base's key-press
// handler away; FormKeyDown stays.

#include "kit/FormPadrao.h"

class QGroupBox;
class QToolButton;
class QVBoxLayout;

namespace kit {

class ZKIT_EXPORT TfrmFiltroPadrao : public TfrmPadrao {
    Q_OBJECT
public:
    explicit TfrmFiltroPadrao(QWidget* owner = nullptr);
    ~TfrmFiltroPadrao() override;

    QGroupBox* grbFiltroPadrao() const { return grbFiltroPadrao_; }
    QToolButton* sbtConfirma() const { return sbtConfirma_; }
    QToolButton* btfSaveOpc() const { return btfSaveOpc_; }
    QToolButton* btfLoadOpc() const { return btfLoadOpc_; }
    QWidget* panBotoes() const { return panBotoes_; }   // the bar holding the buttons and lblCodTela

    void removeFormKeyPress() { formKeyPress_ = false; }
    bool hasFormKeyPress() const { return formKeyPress_; }

protected:
    virtual void sbtConfirmaClick() {}
    virtual void btfSaveOpcClick() {}
    virtual void btfLoadOpcClick() {}
    virtual void FormKeyDown(int& key, Qt::KeyboardModifiers modifiers);
    virtual void FormKeyPress(QChar& key);

    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QGroupBox* grbFiltroPadrao_;
    QToolButton* sbtConfirma_;
    QToolButton* btfSaveOpc_;
    QToolButton* btfLoadOpc_;
    QWidget* panBotoes_;
    bool formKeyPress_ = true;
};

} // namespace kit
