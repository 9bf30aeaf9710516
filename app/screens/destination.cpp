/*
 * Lets the user pick an agency from a list and returns it to the screen that opened this one. The
 * page follows agenceProvider() through its loading, error, empty and list states, and each change
 * of the holder describes the page afresh. The list and its model are made once and then given new
 * records, until another state discards them. A filter hides the user's own agency. Opening a row
 * goes through choose(), which closes the screen with that record.
 */
#include "screens/destination.h"

#include "platform/widgets/app_bar.h"
#include "platform/widgets/async_page.h"
#include "platform/widgets/pull_to_refresh.h"
#include "platform/widgets/record_list.h"
#include "platform/widgets/screen_stack.h"
#include "providers/agences_provider.h"
#include "services/base_service.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Takes the agency's own city first, then the name in the linked city record, then a fixed text.
// Empty strings count as missing at each step, so a row never has a blank title.
QString cityOf(const Agence &a) {
    if (a.city && !a.city->isEmpty()) return *a.city;
    if (a.citie && a.citie->name && !a.citie->name->isEmpty()) return *a.citie->name;
    return QStringLiteral("Ville inconnue");
}

QString nameOf(const Agence &a) { return a.name && !a.name->isEmpty() ? *a.name : QStringLiteral("Agence sans nom"); }

// City as the title, the agency's name under it, a thin line between rows.
class AgenceDelegate : public RowDelegate {
public:
    // The model is only borrowed. Both it and the delegate are children of the list view, so
    // neither outlives the view.
    AgenceDelegate(const RecordListModel<Agence> *model, QObject *parent) : RowDelegate(parent), m_model(model) {}
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return {200, 64}; }
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        p->save();
        paintBackground(p, option);
        const Agence &a = m_model->record(index.row());
        // A row of 64 loses 10 above and below, which leaves 44: two bands of 22, the city in the
        // upper one and the agency's name in the lower.
        const QRect r = option.rect.adjusted(16, 10, -16, -10);
        p->setFont(theme::font(theme::type::title, QFont::DemiBold));
        p->setPen(palette::text);
        const QRect top(r.left(), r.top(), r.width(), r.height() / 2);
        // The cut is measured with the painter's current font, so the font has to be set before
        // this call.
        p->drawText(top, Qt::AlignLeft | Qt::AlignVCenter,
                    p->fontMetrics().elidedText(cityOf(a), Qt::ElideRight, top.width()));
        p->setFont(theme::font(theme::type::body));
        p->setPen(palette::grey600);
        const QRect bottom(r.left(), r.top() + r.height() / 2, r.width(), r.height() / 2);
        p->drawText(bottom, Qt::AlignLeft | Qt::AlignVCenter,
                    p->fontMetrics().elidedText(nameOf(a), Qt::ElideRight, bottom.width()));
        // The last row has no line under it; the count is asked of the model at each paint, so
        // this holds after a reload.
        if (index.row() + 1 < m_model->rowCount()) {
            p->setPen(palette::grey300);
            p->drawLine(option.rect.left() + 16, option.rect.bottom(), option.rect.right() - 16, option.rect.bottom());
        }
        p->restore();
    }

private:
    const RecordListModel<Agence> *m_model;
};

QWidget *centredText(const QString &text, const QString &name) {
    auto *w = new QWidget;
    w->setObjectName(name);
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(24, 24, 24, 24);
    col->addStretch();
    auto *l = new QLabel(text);
    l->setObjectName(QStringLiteral("centredText"));
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(QStringLiteral("color: #616161; font-size: %1px;").arg(theme::type::bodyLarge));
    col->addWidget(l);
    col->addStretch();
    return w;
}

QCoro::Task<void> reloadAgences() {
    // Not awaited by the pull: the page shows the loading view until the reload ends.
    agenceProvider().getAllAgences();
    co_return;
}

} // namespace

DestinationScreen::DestinationScreen(QWidget *parent) : QWidget(parent), m_page(nullptr) {
    setObjectName(QStringLiteral("DestinationScreen"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#DestinationScreen { background: white; }"));
    // The own agency is known before the first list is drawn, so it never shows.
    m_ownAgenceId = getAgenceId();
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new AppBar(QStringLiteral("Choisir une destination"), true));
    // Describes the page for the current state of the holder. Every state but the list sets m_list
    // and m_model to null, so that no later step uses widgets the page has replaced.
    m_page = new AsyncPage([this] {
        AsyncPage::Page p;
        const auto &v = agenceProvider().value();
        p.reload = reloadAgences;
        if (v.isLoading()) {
            p.indicator = palette::orange;
            m_list = nullptr;
            m_model = nullptr;
            return p;
        }
        if (v.hasError()) {
            p.kind = AsyncPage::Kind::Error;
            p.key = QStringLiteral("error");
            p.errorText = QStringLiteral("Erreur: ") + v.errorText();
            m_list = nullptr;
            m_model = nullptr;
            return p;
        }
        p.kind = AsyncPage::Kind::Content;
        if (v.value()->isEmpty()) {
            p.key = QStringLiteral("empty");
            p.build = [] { return centredText(QStringLiteral("Aucune agence déjà enregistré."), QStringLiteral("emptyView")); };
            m_list = nullptr;
            m_model = nullptr;
            return p;
        }
        p.key = QStringLiteral("list");
        p.scrolls = false; // the list view scrolls itself
        const QList<Agence> agences = *v.value();
        // When the list is already on show, only its records change and no build is given. The
        // view itself is kept instead of being made again.
        if (m_list) {
            m_model->setRecords(agences);
            return p;
        }
        p.build = [this, agences] {
            // Gives each record a single text, the city and the name joined, such as "Dakar,
            // Gare", with the same fallbacks as the painted row.
            m_model = new RecordListModel<Agence>([](const Agence &a) { return cityOf(a) + QStringLiteral(", ") + nameOf(a); });
            const qint64 own = m_ownAgenceId;
            // An own id of 0 means that none is known, and then nothing is hidden. With an own id
            // of 7, agency 7 is left out, while agency 3 and one without an id, counted as 0, both
            // stay.
            m_model->setFilter([own](const Agence &a) { return own == 0 || a.id.value_or(0) != own; });
            m_model->setRecords(agences);
            m_list = new RecordListView;
            m_list->setObjectName(QStringLiteral("agenceList"));
            // The model goes with the list view that shows it, which is why both pointers are
            // cleared together above.
            m_model->setParent(m_list);
            m_list->setModel(m_model);
            m_list->setRowDelegate(new AgenceDelegate(m_model, m_list));
            connect(m_list, &RecordListView::opened, this, &DestinationScreen::choose);
            // Starts the keyboard on the first row; the test matters because the filter can leave
            // no rows.
            if (m_model->rowCount() > 0) m_list->setCurrentIndex(m_model->index(0));
            auto *pull = new PullToRefresh(m_list, reloadAgences);
            pull->setFocusProxy(m_list);
            return static_cast<QWidget *>(pull);
        };
        return p;
    });
    m_page->watch(&agenceProvider(), &Holder::changed);
    col->addWidget(m_page, 1);
    setFocusProxy(m_page);
}

DestinationScreen::~DestinationScreen() = default;

// Can be called from outside, also while no list is shown, so a missing model or a row out of
// range is ignored and the screen stays open. Rows are counted as the list shows them, after the
// filter.
void DestinationScreen::choose(int row) {
    if (!m_model || row < 0 || row >= m_model->rowCount()) return;
    // The variant holds its own copy of the agency, so the result remains valid once this screen
    // and its model are gone.
    ScreenStack::finish(this, QVariant::fromValue(m_model->record(row)));
}
