#pragma once
// The sheet listing the company's clients whose telephone contains what the clerk typed.

#include "models/client.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringView>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class RecordListView;
template <class T> class RecordListModel;

// "?" for no name; else the first letters of the first two words, upper-cased.
QString clientInitials(const std::optional<QString> &name);

// True for a client whose telephone holds the text anywhere (exact characters).
std::function<bool(const Clients &)> phoneContains(QString text);

// What differs between the counters' client searches.
struct ClientSheetLook {
    QString emptyText = QStringLiteral("Aucun client trouvé");
    bool initials = true; // false: a person icon in place of the initials
};

class ClientSelectorSheet : public QWidget {
    Q_OBJECT
public:
    ClientSelectorSheet(QList<Clients> clients, const QString &text, int maxListHeight,
                        QWidget *parent = nullptr, const ClientSheetLook &look = {});

    int matchCount() const;
    RecordListView *listView() const { return m_list; }
    RecordListModel<Clients> *model() const { return m_model; }
    // Closes the sheet with the client of this row.
    void choose(int row);

private:
    RecordListModel<Clients> *m_model;
    RecordListView *m_list = nullptr;
};

// Opens the sheet over the context; the client chosen, or nothing when dismissed.
QCoro::Task<std::optional<Clients>> showClientSelectorSheet(QWidget *context,
                                                            QList<Clients> clients, QString text,
                                                            ClientSheetLook look = {});
// The same over the company's clients as their holder has them; nothing when that
// list failed to load (no sheet is shown then).
QCoro::Task<std::optional<Clients>> pickKnownClient(QWidget *context, QString text,
                                                    ClientSheetLook look = {});
