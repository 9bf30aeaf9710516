#pragma once

#include "services/write_key.h"

#include <QCoroTask>
#include <QWidget>

class Form;
class FormField;
class ProgressIndicator;
class QPushButton;

// Replaces the signed-in user's password, then signs out.
class ChangePasswordScreen : public QWidget {
    Q_OBJECT
public:
    explicit ChangePasswordScreen(QWidget *parent = nullptr);

    FormField *currentField() const { return m_current; }
    FormField *newField() const { return m_new; }
    FormField *confirmField() const { return m_confirm; }
    QPushButton *saveButton() const { return m_save; }
    bool isBusy() const { return m_busy; }

private:
    QCoro::Task<void> _save();
    QCoro::Task<void> _logoutUser();
    void setBusy(bool busy);

    Form *m_form;
    FormField *m_current;
    FormField *m_new;
    FormField *m_confirm;
    QPushButton *m_save;
    ProgressIndicator *m_progress;
    bool m_busy = false;
    // A change that timed out and is pressed again goes with the same key: the server
    // answers it as done instead of refusing the old password.
    api::WriteKey m_saveKey;
};
