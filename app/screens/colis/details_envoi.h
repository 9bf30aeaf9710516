#pragma once

#include "models/agence.h"
#include "models/client.h"
#include "models/colis.h"
#include "models/colis_historique.h"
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
class QVBoxLayout;
struct ApiResponse;

// The details screen's labels and colours of a parcel status (absent counts as "record").
QString detailsStatusLabel(const std::optional<QString> &code);
QColor detailsStatusColor(const std::optional<QString> &code);
// True when the ISO date-time text falls on today's local date (wall clock as written).
bool isSameDay(const std::optional<QString> &createdAt);

// One parcel of the agency's lists (departures and arrivals), with its corrections, print
// and share, its history, and the steps of its journey the user may take here: receive
// it, hand it over, cancel it.
class DetailsEnvoiScreen : public QWidget {
    Q_OBJECT
public:
    // `codeRetrait`: the pickup code of a parcel just registered, for its receipts.
    explicit DetailsEnvoiScreen(qint64 colisId, std::optional<QString> codeRetrait = std::nullopt,
                                QWidget *parent = nullptr);
    ~DetailsEnvoiScreen() override;

    AsyncPage *page() const { return m_page; }
    const std::optional<Colis> &shownColis() const { return _colis; }
    qint64 colisId() const { return m_colisId; }
    QPushButton *printButton() const { return m_print; }
    QPushButton *shareButton() const { return m_share; }
    QPushButton *modifyButton() const { return m_modify; }
    // The pickup code printed on its receipts, known only right after registration.
    const std::optional<QString> &codeRetrait() const { return m_codeRetrait; }

    QCoro::Task<void> _tryModify();
    QCoro::Task<void> _printColis();
    QCoro::Task<void> _shareColis();
    QCoro::Task<void> _openBottomSheetClient(Clients client, QString role);

    // The sheet open now, if any, with its inputs (by object name) and its save button.
    QWidget *openSheet() const { return m_sheet; }

    // The journey (details_envoi_parcours.cpp).
    const QList<ColisHistorique> &historique() const { return m_historique; }
    bool historiqueLoaded() const { return m_historiqueState == HistoriqueState::Loaded; }
    QCoro::Task<void> _loadHistorique();
    QCoro::Task<void> _arriverColis();
    QCoro::Task<void> _remettreColis();
    QCoro::Task<void> _annulerColis();

private:
    enum class HistoriqueState { Idle, Loading, Loaded, Failed };
    QWidget *buildContent(const Colis &c);
    // The steps the user may take here, near the top where the counter sees them, and
    // the history under the parcel.
    void addJourneyActions(QVBoxLayout *col, const Colis &c);
    void addHistorique(QVBoxLayout *col);
    QWidget *buildReceptionCard(const Colis &c);
    QWidget *buildRemiseCard(const Colis &c);
    QWidget *buildAnnulationCard();
    QWidget *buildHistoriqueCard();
    void refillHistorique();
    // After a step: the lists that hold the parcel are read again, and its history.
    void afterJourneyStep(const ApiResponse &r);
    void updateHeader(const Colis *c);
    QCoro::Task<void> _openBottomSheet(Colis colis);
    QCoro::Task<void> _selectDestination();
    QCoro::Task<void> _updateColis(Colis colis);
    QCoro::Task<void> _updateClient(Clients client);
    // Shows an edit sheet: the title, the content, then "Enregistrer", which runs save
    // once the sheet's form passes (never while a save runs).
    QCoro::Task<void> _showModernSheet(QString title, QWidget *content, std::function<void()> save);

    qint64 m_colisId;
    std::optional<QString> m_codeRetrait;
    std::optional<Colis> _colis;
    // The parcel as the last step's reply gave it: a parcel handed over leaves the
    // arrivals list, and is still shown.
    std::optional<Colis> m_fromReply;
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

    // The journey's state, kept across rebuilds of the content.
    HistoriqueState m_historiqueState = HistoriqueState::Idle;
    QList<ColisHistorique> m_historique;
    QString m_historiqueError;
    QPointer<QWidget> m_historiqueBody;
    QString m_recuText;
    QString m_receptionError;
    bool m_arriving = false;
    api::WriteKey m_arriveKey;
    QString m_remiseCode;
    QString m_remiseNom;
    QString m_remisePiece;
    bool m_parPiece = false;
    QString m_remiseError;
    QList<QPair<QString, QString>> m_remiseFieldErrors;
    bool m_remising = false;
    api::WriteKey m_remiseKey;
    bool m_canceling = false;
    api::WriteKey m_cancelKey;
};
