/*
 * Declares the sign-in screen: its accessors expose the form's widgets and the loading state,
 * while the private steps lead from the request to the saved session.
 */
#pragma once

#include "models/user.h"

#include <QCoroTask>
#include <QUrl>
#include <QWidget>

#include <optional>

class Form;
class FormField;
class ProgressIndicator;
class QPushButton;

// Sign-in with the user name and password issued by the company.
class LoginScreen : public QWidget {
    Q_OBJECT
public:
    explicit LoginScreen(QWidget *parent = nullptr);

    FormField *usernameField() const { return m_username; }
    FormField *passwordField() const { return m_password; }
    QPushButton *loginButton() const { return m_button; }
    QPushButton *forgotButton() const { return m_forgot; }
    bool isLoading() const { return m_loading; }

    // Opens the support chat with the forgotten-password message.
    void redirectToWhatsApp();
    static QUrl whatsAppUrl();

private:
    QCoro::Task<void> _loginUser();
    // Needs m_user set; false means the session was not saved and this screen stays.
    bool _saveAndRedirectToHome();
    void setLoading(bool loading);

    Form *m_form;
    FormField *m_username;
    FormField *m_password;
    QPushButton *m_button;
    QPushButton *m_forgot;
    ProgressIndicator *m_progress;
    bool m_loading = false;
    // Filled from a successful answer, before the session is saved.
    std::optional<User> m_user;
    std::optional<QString> m_token;
};
