/*
 * Builds the sign-on form and runs the whole attempt in trySignOn(), which the Entrar button and
 * direct callers share. Operator, password, server address and the plain HTTP rule are checked in
 * that order, and the first that fails shows its message, takes the focus and returns false before
 * any request is made. The login() call blocks the dialog until the server answers or an error is
 * thrown. Answer, host, port and TLS flag are stored only after login() returns, so their getters
 * are meaningful only once trySignOn() has returned true.
 */
#include "SignOnDialog.h"

#include "HostSettings.h"
#include "kit/Session.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace host {

SignOnDialog::SignOnDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAcesso"));
    setWindowTitle(QStringLiteral("Acesso - Fechamento de Cupom"));
    setModal(true);

    edtOperador_ = new QLineEdit(this);
    edtOperador_->setObjectName(QStringLiteral("edtOperador"));
    edtOperador_->setMaxLength(20);
    edtSenha_ = new QLineEdit(this);
    edtSenha_->setObjectName(QStringLiteral("edtSenha"));
    edtSenha_->setEchoMode(QLineEdit::Password);
    edtSenha_->setMaxLength(200);
    edtServidor_ = new QLineEdit(this);
    edtServidor_->setObjectName(QStringLiteral("edtServidor"));
    edtServidor_->setPlaceholderText(QStringLiteral("https://servidor:porta"));

    lblErro_ = new QLabel(this);
    lblErro_->setObjectName(QStringLiteral("lblErro"));
    lblErro_->setWordWrap(true);
    lblErro_->setStyleSheet(QStringLiteral("color: #b00000;"));
    lblErro_->hide();

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Operador:"), edtOperador_);
    form->addRow(QStringLiteral("&Senha:"), edtSenha_);
    form->addRow(QStringLiteral("Se&rvidor:"), edtServidor_);

    auto* buttons = new QDialogButtonBox(this);
    btnEntrar_ = buttons->addButton(QStringLiteral("Entrar"), QDialogButtonBox::AcceptRole);
    btnEntrar_->setObjectName(QStringLiteral("btnEntrar"));
    btnEntrar_->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancelar"));
    // The accepted signal goes through trySignOn() and not straight to accept(), so Entrar closes
    // the dialog only when answer_ has been filled.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (trySignOn())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(lblErro_);
    layout->addWidget(buttons);
    setMinimumWidth(360);
}

void SignOnDialog::setOperator(const QString& code) { edtOperador_->setText(code); }
void SignOnDialog::setServer(const QString& hostPort) { edtServidor_->setText(hostPort); }
void SignOnDialog::setPassword(const QString& password) { edtSenha_->setText(password); }
// Surrounding blanks are dropped, so a field holding only spaces counts as empty in trySignOn().
// The password is used as typed.
QString SignOnDialog::operatorCode() const { return edtOperador_->text().trimmed(); }

// An empty text hides the label as well as clearing it, so it takes no room in the layout.
void SignOnDialog::showError(const QString& text)
{
    lblErro_->setText(text);
    lblErro_->setVisible(!text.isEmpty());
}

bool SignOnDialog::trySignOn()
{
    showError(QString());
    const QString op = operatorCode();
    if (op.isEmpty()) {
        showError(QStringLiteral("Informe o operador."));
        edtOperador_->setFocus();
        return false;
    }
    if (edtSenha_->text().isEmpty()) {
        showError(QStringLiteral("Informe a senha."));
        edtSenha_->setFocus();
        return false;
    }
    QString h;
    quint16 p = 0;
    bool tls = false;
    if (!parseServer(edtServidor_->text(), h, p, &tls)) {
        showError(QStringLiteral("Servidor inválido: use servidor:porta ou https://servidor:porta (por exemplo "
                                 "127.0.0.1:8400)."));
        edtServidor_->setFocus();
        return false;
    }
    // An empty refusal means the server may be used as typed. Otherwise nothing is sent in this
    // attempt, and the password stays in its field for the next one.
    if (const QString refusal = plainHttpRefusal(h, tls, allowPlainHttp_); !refusal.isEmpty()) {
        // Proposed: the same server over https, for the user to confirm with Entrar.
        QString hostText = h.contains(QLatin1Char(':')) ? QLatin1Char('[') + h + QLatin1Char(']') : h;
        edtServidor_->setText(QStringLiteral("https://%1:%2").arg(hostText).arg(p));
        showError(refusal);
        edtServidor_->setFocus();
        return false;
    }
    // Override cursors stack, so the one set here needs exactly one restoreOverrideCursor() on
    // either way out, or the wait cursor would stay on.
    btnEntrar_->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        kit::session().webTls = tls;   // the transport of the sign-on reads it
        answer_ = login(h, p, op, edtSenha_->text());
        host_ = h;
        port_ = p;
        tls_ = tls;
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        btnEntrar_->setEnabled(true);
        // Only the password has to be typed again; operator and server are kept for the next try.
        edtSenha_->clear();
        edtSenha_->setFocus();
        showError(QString::fromUtf8(e.what()));
        return false;
    }
    QApplication::restoreOverrideCursor();
    btnEntrar_->setEnabled(true);
    edtSenha_->clear();  // the dialog keeps no password once signed on
    return true;
}

} // namespace host
