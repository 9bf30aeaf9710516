/*
 * Asks for a server address, checks it over the network and saves it. One string, m_message, holds
 * the error shown: the field's validator returns it, an edit clears it, and the dialog's height is
 * fitted again after each change. submit() is a coroutine that runs from the click to the outcome:
 * it completes the typed text, locks the field, waits for the check, then either saves and accepts
 * or shows why not and emits refused().
 */
#include "screens/server_address_dialog.h"

#include "platform/config_file.h"
#include "platform/settings.h"
#include "platform/widgets/form.h"
#include "platform/widgets/icons.h"
#include "platform/widgets/progress.h"
#include "platform/widgets/theme.h"
#include "services/api_client.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <stdexcept>

namespace {

// Ok shares the general text only to keep the switch complete: submit() leaves before calling this
// when the check succeeds.
QString messageFor(ServerCheck result) {
    switch (result) {
    case ServerCheck::Refused:
        return QStringLiteral(
            "Adresse refusée : utilisez https://, ou http:// seulement pour ce poste.");
    case ServerCheck::Certificate:
        return QStringLiteral(
            "Le certificat du serveur n'est pas reconnu. Vérifiez l'adresse ou contactez "
            "votre service informatique.");
    case ServerCheck::NoServer:
    case ServerCheck::Ok:
        break;
    }
    return QStringLiteral("Aucun serveur Ovra ne répond à cette adresse. Vérifiez-la ou contactez "
                          "votre service informatique.");
}

// A bare host name is taken as an https address.
QString withScheme(const QString &typed) {
    QString t = typed.trimmed();
    if (t.isEmpty() || t.contains(QStringLiteral("://"))) return t;
    return QStringLiteral("https://") + t;
}

} // namespace

ServerAddressDialog::ServerAddressDialog(QWidget *parent, std::chrono::milliseconds timeout)
    : QDialog(parent), m_timeout(timeout), m_progress(new ProgressIndicator(22, palette::blue)) {
    setObjectName(QStringLiteral("serverAddressDialog"));
    setWindowTitle(QStringLiteral("Adresse du serveur"));
    setStyleSheet(QStringLiteral("QDialog { background: white; }"));
    // Narrow enough for the narrow window; the height follows the message.
    setFixedWidth(400);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 20, 14);
    col->setSpacing(14);

    auto *head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(icons::label(QStringLiteral("dns"), 24, palette::blue));
    auto *title = new QLabel(windowTitle());
    title->setObjectName(QStringLiteral("dialogTitle"));
    title->setStyleSheet(QStringLiteral("font-size: 19px; font-weight: 600; color: #212121;"));
    head->addWidget(title);
    head->addStretch();
    col->addLayout(head);

    auto *text = new QLabel(QStringLiteral("Indiquez l'adresse du serveur de votre compagnie "
                                           "(fournie par votre service informatique)."));
    text->setObjectName(QStringLiteral("dialogText"));
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("font-size: 14px; color: #424242;"));
    col->addWidget(text);

    FieldDecoration deco;
    deco.hint = QStringLiteral("https://ovra.exemple.com");
    deco.prefixIcon = QStringLiteral("link");
    m_field = new FormField(deco);
    m_field->setObjectName(QStringLiteral("serverAddressField"));
    // Its message may take three lines: the field's height follows its width.
    m_field->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    m_field->edit()->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
    // The field shows the last check's message the way a form shows a refused entry.
    m_field->setValidator([this](const QString &) -> std::optional<QString> {
        // The typed text is ignored here: validity depends on m_message alone, so validate() must
        // be called after each change made to it by the code.
        if (m_message.isEmpty()) return std::nullopt;
        return m_message;
    });
    // The field hides its message on an edit (connected first): the dialog shrinks back.
    connect(m_field->edit(), &QLineEdit::textChanged, this, [this] {
        if (m_message.isEmpty()) return;
        m_message.clear();
        fitHeight();
    });
    col->addWidget(m_field);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch();
    row->addWidget(m_progress);
    // Hidden explicitly, or showing the dialog would show the indicator with its other children.
    m_progress->hide();
    m_cancel = new QPushButton(QStringLiteral("Annuler"));
    m_cancel->setObjectName(QStringLiteral("dialogButton_annuler"));
    m_cancel->setCursor(Qt::PointingHandCursor);
    // A push button in a QDialog is auto-default unless told otherwise, and Enter would then press
    // "Annuler" when it has the focus. With this off, Enter goes to the default button,
    // "Continuer".
    m_cancel->setAutoDefault(false);
    m_cancel->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; color: %1; border: none;"
                       " padding: 8px 12px; font-weight: 600; }")
            .arg(palette::grey800.name()));
    row->addWidget(m_cancel);
    m_continue = new QPushButton(QStringLiteral("Continuer"));
    m_continue->setObjectName(QStringLiteral("dialogButton_continuer"));
    m_continue->setCursor(Qt::PointingHandCursor);
    m_continue->setDefault(true);
    m_continue->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                       " border-radius: 8px; padding: 8px 16px; font-weight: 600; }"
                       "QPushButton:disabled { background: %2; }")
            .arg(palette::blue.name(), palette::grey400.name()));
    row->addWidget(m_continue);
    col->addLayout(row);

    setTabOrder(m_field->edit(), m_cancel);
    setTabOrder(m_cancel, m_continue);
    setFocusProxy(m_field->edit());
    fitHeight();
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_continue, &QPushButton::clicked, this, [this] {
        if (!m_checking) submit();
    });
}

void ServerAddressDialog::setChecking(bool checking) {
    m_checking = checking;
    m_continue->setEnabled(!checking);
    m_field->edit()->setReadOnly(checking);
    m_progress->setVisible(checking);
}

void ServerAddressDialog::showMessage(const QString &message) {
    m_message = message;
    // The validator reads m_message, so the text is stored first; the height is measured last,
    // once the field shows or hides it. An empty message clears the error.
    m_field->validate();
    fitHeight();
}

void ServerAddressDialog::fitHeight() {
    // A dialog does not grow by itself: without this a message squeezes the field.
    layout()->activate();
    // Wrapped labels make the height depend on the width, which is fixed at 400, so the layout is
    // asked for its height at that width. The minimum is set again on each call, which lets the
    // dialog shrink as well as grow.
    const int h = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width())
                                                : sizeHint().height();
    setMinimumHeight(h);
    resize(width(), h);
}

QCoro::Task<void> ServerAddressDialog::submit() {
    QPointer<ServerAddressDialog> self(this);
    const QString typed = withScheme(m_field->text());
    if (typed.isEmpty()) {
        showMessage(QStringLiteral("Indiquez l'adresse du serveur."));
        emit refused(ServerCheck::Refused);
        co_return;
    }
    // Clears the previous error, so that it is not read as the result of the check now starting.
    showMessage(QString());
    setChecking(true);
    const ServerCheck result = co_await checkServer(api::networkAccessManager(), typed, m_timeout);
    // The dialog can be destroyed during the wait; no member may be touched before this test.
    if (!self) co_return;
    setChecking(false);
    if (result == ServerCheck::Ok) {
        // The check ran on the address as typed, with its scheme added; the trimmed form is the
        // one stored and returned by address().
        const QString address = settings::trimBaseUrl(typed);
        try {
            settings::saveBaseUrl(address);
        } catch (const std::runtime_error &) {
            showMessage(QStringLiteral("L'adresse n'a pas pu être enregistrée dans %1.")
                            .arg(configfile::userPath()));
            // The result is still Ok here: the server answered but the file could not be written.
            // A listener of refused() must therefore not take Ok to mean that the dialog closed.
            emit refused(result);
            co_return;
        }
        // Set once the save has succeeded and before accept(), so that address() is ready for
        // whoever reacts to the acceptance.
        m_address = address;
        accept();
        co_return;
    }
    showMessage(messageFor(result));
    m_field->edit()->setFocus();
    emit refused(result);
}
