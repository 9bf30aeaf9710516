/*
 * Lets the user choose between two means of payment and shows two text fields for the second. The
 * index of the selected chip is the only record of the choice, 0 for cash and 1 for mobile money,
 * and the validators and value() read it through isMobileMoney() when they run. The owner adds the
 * fields to its form with addTo(), validates the form, then reads value(), which does not check
 * anything itself.
 */
#include "screens/caisse/paiement_choice.h"

#include "platform/widgets/choice_chip.h"
#include "platform/widgets/form.h"
#include "screens/constants.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace {

FormField *detailField(const QString &label, const QString &icon, const QString &name,
                       int maxLength) {
    FieldDecoration d = inputDecorationMethod(label);
    d.prefixIcon = icon;
    auto *f = new FormField(d);
    f->setObjectName(name);
    f->edit()->setMaxLength(maxLength);
    return f;
}

} // namespace

PaiementChoice::PaiementChoice(QWidget *parent)
    : QWidget(parent),
      m_chips(new ChoiceChipGroup({QStringLiteral("Espèces"), QStringLiteral("Mobile money")})),
      m_details(new QWidget),
      m_operateur(detailField(QStringLiteral("Opérateur"), QStringLiteral("phone_android"),
                              QStringLiteral("operateur"), 40)),
      m_reference(detailField(QStringLiteral("Référence de la transaction"), QStringLiteral("tag"),
                              QStringLiteral("referencePaiement"), 64)) {
    setObjectName(QStringLiteral("paiementChoice"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    m_chips->setObjectName(QStringLiteral("paiementChips"));
    m_chips->setSelectedColor(palette::darkBlue);
    m_chips->chip(0)->setObjectName(QStringLiteral("especesChip"));
    m_chips->chip(1)->setObjectName(QStringLiteral("mobileMoneyChip"));
    // Selected before the handler below is connected, so the handler does not run for it; the
    // details are hidden by hand a few lines down to match.
    m_chips->setSelected(0);
    col->addWidget(m_chips);
    auto *details = new QVBoxLayout(m_details);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(12);
    details->addWidget(m_operateur);
    details->addWidget(m_reference);
    m_details->hide();
    col->addWidget(m_details);

    connect(m_chips, &ChoiceChipGroup::selectionChanged, this, [this](int i) {
        // A second press on the chosen chip keeps it chosen.
        if (i < 0) {
            m_chips->setSelected(0);
            return;
        }
        // The fields are only hidden, not emptied, so an operator typed before a change to cash is
        // there again on the way back.
        m_details->setVisible(i == 1);
    });
    for (FormField *f : {m_operateur, m_reference})
        connect(f->edit(), &QLineEdit::returnPressed, this, &PaiementChoice::submitRequested);
    // The choice is read at validation time, so a hidden field never blocks a cash sale. Spaces
    // alone count as empty, in step with value(), which trims.
    m_operateur->setValidator([this](const QString &t) -> std::optional<QString> {
        if (isMobileMoney() && t.trimmed().isEmpty()) return QStringLiteral("Opérateur requis");
        return std::nullopt;
    });
    m_reference->setValidator([this](const QString &t) -> std::optional<QString> {
        if (isMobileMoney() && t.trimmed().isEmpty()) return QStringLiteral("Référence requise");
        return std::nullopt;
    });
}

bool PaiementChoice::isMobileMoney() const {
    return m_chips->selected() == 1;
}

void PaiementChoice::setMobileMoney(bool mobileMoney) {
    m_chips->setSelected(mobileMoney ? 1 : 0);
}

void PaiementChoice::addTo(Form *form) {
    form->addField(m_operateur);
    form->addField(m_reference);
}

// Texts left in the hidden fields are not copied for cash.
MoyenPaiement PaiementChoice::value() const {
    MoyenPaiement p;
    p.mobileMoney = isMobileMoney();
    if (p.mobileMoney) {
        p.operateur = m_operateur->text().trimmed();
        p.reference = m_reference->text().trimmed();
    }
    return p;
}

void PaiementChoice::reset() {
    m_operateur->clear();
    m_reference->clear();
    setMobileMoney(false);
}

// Each call links one widget to the next, so they must run in order: after, cash chip, mobile
// money chip, operator, reference, before. Hidden fields stay in the chain and Qt passes over
// them.
void PaiementChoice::placeInTabOrder(QWidget *after, QWidget *before) {
    QWidget *previous = after;
    for (QWidget *w : QList<QWidget *>{m_chips->chip(0), m_chips->chip(1), m_operateur->edit(),
                                       m_reference->edit()}) {
        setTabOrder(previous, w);
        previous = w;
    }
    setTabOrder(previous, before);
}
