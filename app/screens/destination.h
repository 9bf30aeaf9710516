#pragma once

#include "models/agence.h"

#include <QMetaType>
#include <QWidget>

class AsyncPage;
class RecordListView;
template <class T> class RecordListModel;

Q_DECLARE_METATYPE(Agence)

// Chooses the agency a parcel travels to, among the company's agencies but the user's
// own. Pushed for a result: the chosen Agence, or nothing on the back arrow.
class DestinationScreen : public QWidget {
    Q_OBJECT
public:
    explicit DestinationScreen(QWidget *parent = nullptr);
    ~DestinationScreen() override;

    AsyncPage *page() const { return m_page; }
    RecordListView *listView() const { return m_list; }
    // Closes the picker with the agency of this row.
    void choose(int row);

private:
    AsyncPage *m_page;
    RecordListView *m_list = nullptr;
    RecordListModel<Agence> *m_model = nullptr;
    qint64 m_ownAgenceId = 0;
};
