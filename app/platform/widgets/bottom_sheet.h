#pragma once

#include <QCoroTask>
#include <QList>
#include <QVariant>
#include <QWidget>

#include <optional>

class QVariantAnimation;

struct SheetOptions {
    // The sheet never rises above this distance from the window's top.
    int minTopMargin = 64;
    // Heights as fractions of the window height between which the sheet can be dragged
    // (empty: the content's own height). The first is the opening height.
    QList<double> snapFractions;
    bool dismissible = true; // scrim click, Esc and dragging down close it
    QString title;           // recorded for tests
};

// A modal sheet rising from the bottom of the window over a scrim.
class BottomSheet : public QWidget {
    Q_OBJECT
public:
    BottomSheet(QWidget *content, const SheetOptions &opt, QWidget *window);

    // Closes the sheet holding this widget with a result.
    static void finish(QWidget *inside, const QVariant &result);
    // Closes the topmost sheet of the window without a result; false when none is open.
    static bool closeTop(QWidget *window);
    static void closeAll(QWidget *window);
    static BottomSheet *top(const QWidget *window);
    // The sheet holding this widget, or nullptr.
    static BottomSheet *of(QWidget *inside);

    QWidget *content() const { return m_content; }
    // On a wide window the sheet is a dialog of the readable column's width, centred.
    bool isDialog() const;
    void close(const std::optional<QVariant> &result);

signals:
    void closed(bool hasResult, QVariant result);

protected:
    bool eventFilter(QObject *o, QEvent *e) override;
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    void layoutPanel(int height);
    int targetHeight(double fraction) const;
    int maxHeight() const;
    QWidget *m_panel;
    QWidget *m_content;
    SheetOptions m_opt;
    int m_height = 0;
    int m_shown = 0; // how much of the sheet has risen
    int m_dragStartY = -1;
    int m_dragStartHeight = 0;
    bool m_closing = false;
    QVariantAnimation *m_anim;
};

// Shows the content in a sheet and resolves with the result given to finish(), or
// nothing when dismissed. A queued test answer resolves it at once (the content is
// then deleted without being shown).
QCoro::Task<std::optional<QVariant>> showBottomSheet(QWidget *context, QWidget *content,
                                                     SheetOptions opt = {});
