/*
 * Declares a fixed-size spinner that needs no start or stop call, since showing and hiding it
 * drive the animation.
 */
#pragma once

#include "platform/widgets/theme.h"

#include <QColor>
#include <QWidget>

class QVariantAnimation;

// A spinning circular progress indicator.
class ProgressIndicator : public QWidget {
    Q_OBJECT
public:
    explicit ProgressIndicator(int diameter = 36, QColor color = palette::blue,
                               QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    int m_diameter;
    QColor m_color;
    QVariantAnimation *m_anim;
    // In degrees from 0 to 360, written by the animation and read by paintEvent.
    int m_angle = 0;
};
