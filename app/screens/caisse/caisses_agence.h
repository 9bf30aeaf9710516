#pragma once

#include "models/caisse.h"
#include "platform/widgets/form.h"

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <optional>

class AsyncPage;
class CaisseDayChip;
class QVBoxLayout;

// "Caisses de l'agence", for managers: the tills of one day (and those still open), each
// with its clerk, state, total and difference, and the details of the one chosen beside
// the list on a wide window, under it on a narrow one. A manager closes another clerk's
// open till with the count he made, and prints the day's summary.
class CaissesAgenceScreen : public QWidget {
    Q_OBJECT
public:
    explicit CaissesAgenceScreen(QWidget *parent = nullptr);
    ~CaissesAgenceScreen() override;

    QDate day() const { return m_day; }
    void setDay(QDate day);
    CaisseDayChip *dayChip() const { return m_chip; }
    AsyncPage *page() const { return m_page; }
    const std::optional<CaissesDuJour> &caisses() const { return m_data; }
    qint64 selectedId() const { return m_selected; }
    void select(qint64 caisseId);
    // The rows of the list, in its order ("caisseRow", property "caisseId").
    QList<QWidget *> rows() const;
    // In the details of an open till of another clerk; null otherwise.
    FormField *compteField() const { return m_compte; }
    QPushButton *closeButton() const { return m_close; }
    QPushButton *printButton() const { return m_print; }

    QCoro::Task<void> reload();
    QCoro::Task<void> _pickDate();
    QCoro::Task<void> _fermerCaisse();
    QCoro::Task<void> _imprimerRecapitulatif();

private:
    QWidget *buildContent(bool wide);
    QWidget *buildRow(const Caisse &c);
    void showDetails();
    void restyleRows();
    const Caisse *selected() const;
    bool isMine(const Caisse &c) const;

    QDate m_day;
    CaisseDayChip *m_chip;
    QPushButton *m_print;
    AsyncPage *m_page;
    std::optional<CaissesDuJour> m_data;
    QString m_error;
    bool m_loading = true;
    int m_generation = 0; // of the replies: one for another day is not shown
    qint64 m_selected = 0;
    bool m_busy = false;
    QList<QPointer<QWidget>> m_rows;
    QPointer<QVBoxLayout> m_details;
    QPointer<FormField> m_compte;
    QPointer<QPushButton> m_close;
};
