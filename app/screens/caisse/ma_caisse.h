#pragma once

#include "models/caisse.h"
#include "platform/widgets/form.h"

#include <QCoroTask>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <optional>

class AsyncPage;

// "Ma caisse": the clerk's own till. Closed, he opens it with a float; open, he sees when
// and with what float, and closes it by counting the drawer blind: nothing the till
// expects is shown before the count is validated, then the result.
class MaCaisseScreen : public QWidget {
    Q_OBJECT
public:
    explicit MaCaisseScreen(QWidget *parent = nullptr);
    ~MaCaisseScreen() override;

    enum class View { Loading, Error, Fermee, Ouverte, Comptage, Resultat };
    View view() const { return m_view; }
    AsyncPage *page() const { return m_page; }
    const std::optional<Caisse> &caisse() const { return m_caisse; }
    // The widgets of the view shown (null in the others).
    FormField *fondField() const { return m_fond; }
    FormField *compteField() const { return m_compte; }
    QPushButton *actionButton() const { return m_action; }
    QPushButton *printButton() const { return m_print; }

    // Asks the server for the clerk's open till (the result shown stays, read again).
    QCoro::Task<void> reload();
    QCoro::Task<void> _ouvrirCaisse();
    void _commencerComptage();
    QCoro::Task<void> _validerComptage();
    QCoro::Task<void> _imprimerRapport();

private:
    void show(View v);
    QWidget *build();
    QWidget *buildFermee();
    QWidget *buildOuverte();
    QWidget *buildComptage();
    QWidget *buildResultat();

    AsyncPage *m_page;
    View m_view = View::Loading;
    std::optional<Caisse> m_caisse;
    QString m_error;
    QString m_typedCompte; // kept when a refused close shows the count again
    bool m_busy = false;
    QPointer<FormField> m_fond;
    QPointer<FormField> m_compte;
    QPointer<QPushButton> m_action;
    QPointer<QPushButton> m_print;
};
