#pragma once

#include "models/agence.h"
#include "models/client.h"
#include "models/colis.h"
#include "services/write_key.h"

#include <QColor>
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class AsyncPage;
class Form;
class FormField;
class PickerField;
class QLabel;
class QPushButton;

// The details screen's labels and colours of a parcel status (absent counts as "record").
QString detailsStatusLabel(const std::optional<QString> &code);
QColor detailsStatusColor(const std::optional<QString> &code);
// True when the ISO date-time text falls on today's local date (wall clock as written).
bool isSameDay(const std::optional<QString> &createdAt);

// One parcel of the agency's list, with its corrections, print and share.
class DetailsEnvoiScreen : public QWidget {
    Q_OBJECT
public:
    explicit DetailsEnvoiScreen(qint64 colisId, QWidget *parent = nullptr);
    ~DetailsEnvoiScreen() override;

    AsyncPage *page() const { return m_page; }
    const std::optional<Colis> &shownColis() const { return _colis; }
    QPushButton *printButton() const { return m_print; }
    QPushButton *shareButton() const { return m_share; }
    QPushButton *modifyButton() const { return m_modify; }

    QCoro::Task<void> _tryModify();
    QCoro::Task<void> _printColis();
    QCoro::Task<void> _shareColis();
    QCoro::Task<void> _openBottomSheetClient(Clients client, QString role);

    // The sheet open now, if any, with its inputs (by object name) and its save button.
    QWidget *openSheet() const { return m_sheet; }

private:
    QWidget *buildContent(const Colis &c);
    void updateHeader(const Colis *c);
    QCoro::Task<void> _openBottomSheet(Colis colis);
    QCoro::Task<void> _selectDestination();
    QCoro::Task<void> _updateColis(Colis colis);
    QCoro::Task<void> _updateClient(Clients client);
    // Shows an edit sheet: the title, the content, then "Enregistrer", which runs save
    // once the sheet's form passes (never while a save runs).
    QCoro::Task<void> _showModernSheet(QString title, QWidget *content, std::function<void()> save);

    qint64 m_colisId;
    std::optional<Colis> _colis;
    AsyncPage *m_page = nullptr;
    QLabel *m_reference;
    QLabel *m_badge;
    QPushButton *m_modify;
    QPushButton *m_print;
    QPushButton *m_share;
    bool m_faded = false;

    // The edit sheets' state, kept while the screen lives.
    qint64 m_editDestinationId = 0;
    PickerField *m_destinationInput = nullptr;
    FormField *m_natureInput = nullptr;
    FormField *m_countInput = nullptr;
    FormField *m_valueInput = nullptr;
    FormField *m_feeInput = nullptr;
    FormField *m_nameInput = nullptr;
    FormField *m_phoneInput = nullptr;
    Form *m_sheetForm = nullptr;
    QPointer<QWidget> m_sheet;
    bool m_sheetSaving = false;
    // One per correction: a sheet saved again with the same values sends the same key.
    api::WriteKey m_colisKey;
    api::WriteKey m_clientKey;
};
