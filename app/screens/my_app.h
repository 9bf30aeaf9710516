#pragma once

#include "screens/splash_screen.h"

#include <QCoroTask>
#include <QWidget>

class ScreenStack;

// The application's window: title, theme and the screen stack, starting on the splash.
// With no server address configured, it first asks for one over the bare window.
class MyApp : public QWidget {
    Q_OBJECT
public:
    explicit MyApp(SplashTimings timings = {}, QWidget *parent = nullptr);
    ScreenStack *stack() const { return m_stack; }

    // Blue primary colours on white pages, for the whole application.
    static void applyTheme();
    // Qt's own texts (dialog buttons, date pickers) in French or English, by the
    // system locale.
    static void installTranslations();

signals:
    // The server address was not given: the window closes and the application ends.
    void startCancelled();

protected:
    // The window's size and place are kept for the next start.
    void closeEvent(QCloseEvent *event) override;

private:
    QCoro::Task<void> askServerAddress(SplashTimings timings);
    ScreenStack *m_stack;
};
