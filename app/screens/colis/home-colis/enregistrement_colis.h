#pragma once

#include "models/agence.h"
#include "models/api_response.h"
#include "services/write_key.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class Form;
class FormField;
class PaiementChoice;
class PickerField;
class QPushButton;
class QStackedWidget;

// The counter's form: a parcel handed in is registered here, then shown in its details.
class EnregistrementScreen : public QWidget {
    Q_OBJECT
public:
    explicit EnregistrementScreen(QWidget *parent = nullptr);
    ~EnregistrementScreen() override;

    enum class Input {
        ExpediteurTelephone,
        ExpediteurName,
        DestinataireTelephone,
        DestinataireName,
        Nature,
        Contenu,
        Nombre,
        Valeur,
        Tarif
    };
    FormField *input(Input which) const;
    PickerField *destinationField() const { return m_destination; }
    qint64 destinationId() const { return m_destinationId; }
    bool isSaving() const { return m_saving; }
    QPushButton *saveButton() const { return m_save; }
    PaiementChoice *paiementChoice() const { return m_paiement; }

    // What the picker gives back.
    void setDestination(const Agence &agence);
    QCoro::Task<void> _selectDestination();
    // Looks up the clients of the sender's (or the receiver's) telephone.
    QCoro::Task<void> _searchClient(bool expediteur);
    // Validates, then sends.
    void submit();

private:
    QCoro::Task<void> _storeColis();
    void _showOutcome(const ApiResponse &r);
    QCoro::Task<void> _showConflictDialog(ApiResponse r);
    void _clearForm();
    void setSaving(bool saving);

    Form *m_form;
    PickerField *m_destination;
    QList<FormField *> m_inputs;
    PaiementChoice *m_paiement;
    QStackedWidget *m_saveSlot;
    QPushButton *m_save;
    qint64 m_destinationId = 0;
    bool m_saving = false;
    // Kept with the form: pressing again after a failure sends the same key.
    api::WriteKey m_saveKey;
};
