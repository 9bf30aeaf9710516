#pragma once

#include <QLabel>

// One line of text cut with an ellipsis when it does not fit; the full text stays in
// fullText() and the tooltip.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString &text, QWidget *parent = nullptr);
    QString fullText() const { return m_full; }
    void setFullText(const QString &text);
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    void elide();
    QString m_full;
};
