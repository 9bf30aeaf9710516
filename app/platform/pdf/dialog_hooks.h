#pragma once
// Seams in front of modal windows and the system opener: a test queues the next answer
// and nothing modal is shown.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QPrinter;

namespace docui {

// The print dialog. An answer of true prints on the printer as `configure` leaves it.
struct PrintDialogHook {
    static void setNextAnswer(bool accept, std::function<void(QPrinter &)> configure = {});
    // Takes the queued answer, if any.
    static std::optional<std::pair<bool, std::function<void(QPrinter &)>>> take();
    // An answer waits to be taken.
    static bool queued();
};

// The save dialog. An answer is the chosen path, or nothing for a cancel.
struct SaveDialogHook {
    static void setNextAnswer(std::optional<QString> path);
    static std::optional<std::optional<QString>> take();
    static bool queued();
    // What the last dialog proposed (folder and file name), shown or answered by a hook.
    static QString lastProposal();
    static void setLastProposal(const QString &path);
};

// Opening a file with the system's default application. With a queued answer the
// system is not asked; every path asked for is recorded.
struct OpenerHook {
    static void setNextAnswer(bool opened);
    static std::optional<bool> take();
    static QStringList requested();
    static void record(const QString &path);
    static void clear();
};

} // namespace docui
