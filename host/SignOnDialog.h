#pragma once
// Sign-on dialog: operator, password and server; "Entrar" signs on against the session
// service and keeps the dialog open with the server's message when it refuses.

#include "SignOn.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace host {

class SignOnDialog : public QDialog {
    Q_OBJECT
public:
    explicit SignOnDialog(QWidget* parent = nullptr);

    void setOperator(const QString& code);
    void setServer(const QString& hostPort);
    void setPassword(const QString& password);
    // The administrator's settings let plain HTTP reach another machine (off by default).
    void setAllowPlainHttp(bool allow) { allowPlainHttp_ = allow; }
    void showError(const QString& text);

    // After accept(): the answer and the server it came from.
    const SignOnAnswer& answer() const { return answer_; }
    QString host() const { return host_; }
    quint16 port() const { return port_; }
    bool tls() const { return tls_; }
    QString operatorCode() const;

    // What "Entrar" runs; also callable directly (the host tries the options first).
    bool trySignOn();

private:
    QLineEdit* edtOperador_;
    QLineEdit* edtSenha_;
    QLineEdit* edtServidor_;
    QLabel* lblErro_;
    QPushButton* btnEntrar_;
    SignOnAnswer answer_;
    QString host_;
    quint16 port_ = 0;
    bool tls_ = false;
    bool allowPlainHttp_ = false;
};

} // namespace host
