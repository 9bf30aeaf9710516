#pragma once

#include "platform/server_check.h"

#include <QCoroTask>
#include <QDialog>

#include <chrono>

class FormField;
class ProgressIndicator;
class QPushButton;

// Asks for the company's server address when none is configured. "Continuer" checks
// the address (its /healthz) without blocking the window, saves it into the user's
// configuration file and accepts; "Annuler" and Esc reject.
class ServerAddressDialog : public QDialog {
    Q_OBJECT
public:
    explicit ServerAddressDialog(QWidget *parent = nullptr,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // The address checked and saved, once accepted.
    QString address() const { return m_address; }
    FormField *field() const { return m_field; }
    QPushButton *continueButton() const { return m_continue; }
    QPushButton *cancelButton() const { return m_cancel; }
    bool isChecking() const { return m_checking; }
    // The message under the field, empty when none.
    QString message() const { return m_message; }

signals:
    // A check ended without closing the dialog (its message is shown).
    void refused(ServerCheck result);

private:
    QCoro::Task<void> submit();
    void setChecking(bool checking);
    void showMessage(const QString &message);
    void fitHeight();

    std::chrono::milliseconds m_timeout;
    FormField *m_field;
    QPushButton *m_cancel;
    QPushButton *m_continue;
    ProgressIndicator *m_progress;
    QString m_message;
    QString m_address;
    bool m_checking = false;
};
