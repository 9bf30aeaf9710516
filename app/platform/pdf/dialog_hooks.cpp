/*
 * Keeps one pending answer for each of the print dialog, the save dialog and the file opener in
 * process-wide slots. Setting an answer replaces the one still waiting, and taking it empties the
 * slot, so an answer serves one request.
 */
#include "platform/pdf/dialog_hooks.h"

#include <utility>

namespace docui {

namespace {
std::optional<std::pair<bool, std::function<void(QPrinter &)>>> g_print;
// The outer optional says whether an answer is queued; the inner one is empty for a cancel.
std::optional<std::optional<QString>> g_save;
QString g_saveProposal;
std::optional<bool> g_open;
QStringList g_opened;

template <class T> std::optional<T> takeOnce(std::optional<T> &slot) {
    return std::exchange(slot, std::nullopt);
}
} // namespace

void PrintDialogHook::setNextAnswer(bool accept, std::function<void(QPrinter &)> configure) {
    g_print = std::make_pair(accept, std::move(configure));
}
std::optional<std::pair<bool, std::function<void(QPrinter &)>>> PrintDialogHook::take() {
    return takeOnce(g_print);
}
bool PrintDialogHook::queued() {
    return g_print.has_value();
}

void SaveDialogHook::setNextAnswer(std::optional<QString> path) {
    // An empty path is still stored as a value, so a queued cancel differs from no answer.
    g_save = std::move(path);
}
std::optional<std::optional<QString>> SaveDialogHook::take() {
    return takeOnce(g_save);
}
bool SaveDialogHook::queued() {
    return g_save.has_value();
}
QString SaveDialogHook::lastProposal() {
    return g_saveProposal;
}
void SaveDialogHook::setLastProposal(const QString &path) {
    g_saveProposal = path;
}

void OpenerHook::setNextAnswer(bool opened) {
    g_open = opened;
}
std::optional<bool> OpenerHook::take() {
    return takeOnce(g_open);
}
QStringList OpenerHook::requested() {
    return g_opened;
}
void OpenerHook::record(const QString &path) {
    g_opened.push_back(path);
}
void OpenerHook::clear() {
    g_opened.clear();
    // Only the opener's state is reset; queued print and save answers stay.
    g_open.reset();
}

} // namespace docui
