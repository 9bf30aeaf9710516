#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

// Building blocks of the account pages.
namespace compte {

// The initials of the badge: "?" without a name; the first letters of the first two
// words; the first letter alone for a one-word name.
QString initials(const std::optional<QString> &fullName);

// One line of an information card; an absent value shows "—".
struct InfoRow {
    QString label;
    std::optional<QString> value;
    bool highlighted = false; // value in a small blue pill
    bool multiLine = false;   // label above a wrapped, justified value
};
QWidget *buildInfoRow(const InfoRow &row);

struct ActionItem {
    QString icon;
    QColor iconColor;
    QString label;
    std::optional<QColor> labelColor;
    std::function<void()> action;
    bool separator = true;
};
QWidget *buildActionItem(const ActionItem &item);

// The card of the printed receipts' paper: "Format du reçu" with the chips "A5",
// "80 mm", "58 mm". A choice is saved at once; the chips are greyed when the
// environment sets the format for the machine.
QWidget *buildReceiptFormatCard();

struct RolePill {
    QString text;
    std::optional<QColor> background;
};
QWidget *buildRolePill(const RolePill &pill);

// A label that cuts its text with an ellipsis to fit, right-aligned.
class ElidedLabel : public QWidget {
public:
    explicit ElidedLabel(const QString &text, QWidget *parent = nullptr);
    QString text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_text;
};

// The pinned header on a blue gradient: initials badge, name and pills. Its height
// follows the scroll position between 180 and 56.
class CollapsingHeader : public QWidget {
public:
    static constexpr int kExpanded = 180;
    static constexpr int kCollapsed = 56;
    CollapsingHeader(const QString &initials, const QString &name, const QList<RolePill> &pills,
                     QWidget *parent = nullptr);
    void setScroll(int offset);

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    QLabel *m_badge;
    QLabel *m_name;
    QWidget *m_pills;
};

} // namespace compte
