#pragma once

#include "services/caisse_service.h"

#include <QWidget>

class ChoiceChipGroup;
class Form;
class FormField;

// How the amount of a sale is paid: "Espèces" (chosen at first) or "Mobile money", which
// asks for the operator and the transaction reference, both required.
class PaiementChoice : public QWidget {
    Q_OBJECT
public:
    explicit PaiementChoice(QWidget *parent = nullptr);

    ChoiceChipGroup *chips() const { return m_chips; }
    FormField *operateurField() const { return m_operateur; }
    FormField *referenceField() const { return m_reference; }
    bool isMobileMoney() const;
    void setMobileMoney(bool mobileMoney);
    // The two fields join the form; they pass while cash is chosen.
    void addTo(Form *form);
    // The texts trimmed; nothing but the means for cash.
    MoyenPaiement value() const;
    // Back to cash with the fields emptied.
    void reset();
    // Puts the chips and the fields in the Tab order between after and before.
    void placeInTabOrder(QWidget *after, QWidget *before);

signals:
    // Enter in one of the fields: the form is sent as from its button.
    void submitRequested();

private:
    ChoiceChipGroup *m_chips;
    QWidget *m_details;
    FormField *m_operateur;
    FormField *m_reference;
};
