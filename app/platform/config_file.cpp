/*
 * Reads settings from a system file and a user file of "key = value" lines, and writes single
 * settings to the user's. Lookups go through a cache of both files, guarded by g_mutex and filled
 * on first use or when a path changes. A file with one malformed line counts as having no settings
 * at all. Saving edits the lines in place, so comments and other sections survive, then drops the
 * cache for the next lookup to read the files again.
 */
#include "platform/config_file.h"

#include "platform/preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QtDebug>

#include <stdexcept>

namespace configfile {
namespace {

// A configuration file is a few lines; anything this big is not one.
constexpr qint64 kMaxBytes = 256 * 1024;

// The outcome of parsing one line. Comments count as Blank, and only Pair uses value.
struct Line {
    enum Kind { Blank, Section, Pair, Bad } kind = Blank;
    QString name; // section or key
    QString value;
};

// Unquotes "..." with \" and \\ escapes; what follows may only be a ; comment.
std::optional<QString> unquote(const QString &text) {
    QString out;
    for (qsizetype i = 1; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            // A backslash keeps whichever character follows it, so \n inside quotes gives the
            // letter n, not a line break.
            out += text[++i];
        } else if (c == QLatin1Char('"')) {
            // "a;b" ; note gives a;b, while "a" b is refused.
            const QString rest = text.mid(i + 1).trimmed();
            if (rest.isEmpty() || rest.startsWith(QLatin1Char(';'))) return out;
            return std::nullopt;
        } else {
            out += c;
        }
    }
    return std::nullopt; // no closing quote
}

Line parseLine(const QString &raw) {
    const QString t = raw.trimmed();
    if (t.isEmpty() || t.startsWith(QLatin1Char('#')) || t.startsWith(QLatin1Char(';'))) return {};
    if (t.startsWith(QLatin1Char('['))) {
        // The bracket must end the line, so a section header followed by a comment is malformed.
        if (!t.endsWith(QLatin1Char(']'))) return {Line::Bad, {}, {}};
        return {Line::Section, t.mid(1, t.size() - 2).trimmed(), {}};
    }
    const qsizetype eq = t.indexOf(QLatin1Char('='));
    // Refuses a line without = as well as one with nothing before it. Only the first = separates:
    // a = b = c gives key a and value b = c.
    if (eq <= 0) return {Line::Bad, {}, {}};
    const QString key = t.left(eq).trimmed();
    QString value = t.mid(eq + 1).trimmed();
    if (value.startsWith(QLatin1Char('"'))) {
        const auto v = unquote(value);
        if (!v) return {Line::Bad, {}, {}};
        value = *v;
    } else {
        // As in Qt's INI files, ; starts a comment after a value.
        const qsizetype semi = value.indexOf(QLatin1Char(';'));
        if (semi >= 0) value = value.left(semi).trimmed();
    }
    return {Line::Pair, key, value};
}

// Keys before any section and under [General] are the application's.
bool isOurSection(const QString &name) {
    // Case matters here: [general] is a section of someone else's.
    return name == QLatin1String("General");
}

// A missing file has both flags false and an unusable one has only exists set; setUserValue()
// relies on the difference to decide whether to move a file aside.
struct Text {
    bool exists = false;
    bool ok = false; // read and decoded
    QStringList lines;
};

Text readText(const QString &path) {
    Text out;
    QFile f(path);
    if (!f.exists()) return out;
    out.exists = true;
    if (QFileInfo(path).isDir() || !f.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << path << "cannot be read; its settings are ignored";
        return out;
    }
    // Asks for one byte over the limit, so that a file of exactly 262144 bytes is accepted and a
    // longer one is noticed without reading it whole.
    const QByteArray bytes = f.read(kMaxBytes + 1);
    if (bytes.size() > kMaxBytes || bytes.contains('\0')) {
        qWarning().noquote() << path << "is not a configuration file; its settings are ignored";
        return out;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (utf8.hasError()) {
        qWarning().noquote() << path << "is not UTF-8 text; its settings are ignored";
        return out;
    }
    // A byte order mark left in place would become part of the first key or hide the first
    // section's bracket.
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    text.remove(QLatin1Char('\r'));
    out.lines = text.split(QLatin1Char('\n'));
    out.ok = true;
    return out;
}

// The pairs of the lines; nothing when a line is malformed.
std::optional<QHash<QString, QString>> pairs(const QStringList &lines, const QString &path) {
    QHash<QString, QString> out;
    bool ours = true;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Line l = parseLine(lines[i]);
        // Malformed lines count in every section, not only in the application's own.
        if (l.kind == Line::Bad) {
            qWarning().noquote() << path << "line" << i + 1
                                 << "is malformed; the file's settings are ignored";
            return std::nullopt;
        }
        if (l.kind == Line::Section) ours = isOurSection(l.name);
        // A key given twice keeps its last value.
        if (l.kind == Line::Pair && ours) out.insert(l.name, l.value);
    }
    return out;
}

// The paths are stored with the contents because either can change while running, through the
// environment or a newly set session folder.
struct Cache {
    bool loaded = false;
    QString systemPath;
    QString userPath;
    QHash<QString, QString> system;
    QHash<QString, QString> user;
};

QMutex g_mutex;
Cache g_cache;

std::optional<QString> lookUp(bool user, const QString &key) {
    const QString sp = systemPath();
    const QString up = userPath();
    QMutexLocker lock(&g_mutex);
    if (!g_cache.loaded || g_cache.systemPath != sp || g_cache.userPath != up) {
        // Both files are read while the lock is held, which works because read() does not take it.
        g_cache = {true, sp, up, read(sp), read(up)};
    }
    QString v = (user ? g_cache.user : g_cache.system).value(key).trimmed();
    // A key with an empty value counts as not set.
    if (v.isEmpty()) return std::nullopt;
    return v;
}

QString quoted(const QString &value) {
    // Left bare only if parseLine() would return it unchanged: a;b would lose its end to a comment
    // and outer spaces would be trimmed, so such values are quoted.
    const bool plain = value == value.trimmed() && !value.contains(QLatin1Char(';')) &&
                       !value.contains(QLatin1Char('"')) && !value.contains(QLatin1Char('\\')) &&
                       !value.contains(QLatin1Char('\n'));
    if (plain) return value;
    QString out = QStringLiteral("\"");
    for (const QChar c : value) {
        // A setting has to fit on one line, so line breaks are dropped.
        if (c == QLatin1Char('\n')) continue;
        if (c == QLatin1Char('"') || c == QLatin1Char('\\')) out += QLatin1Char('\\');
        out += c;
    }
    return out + QLatin1Char('"');
}

} // namespace

QString systemPath() {
    const QString env = qEnvironmentVariable("OVRA_SYSTEM_CONFIG");
    return env.isEmpty() ? QStringLiteral("/etc/ovra/ovra.conf") : env;
}

QString userPath() {
    // Where a person looks for it: ~/.config/ovra/ovra.conf, beside the folder Qt
    // gives the application (~/.config/ovra/ovra/, the session's). A folder set for
    // the session holds it too.
    if (preferences::hasDirectorySet())
        return preferences::directory() + QStringLiteral("/ovra.conf");
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/ovra/ovra.conf");
}

QHash<QString, QString> read(const QString &path) {
    const Text t = readText(path);
    // Missing, unreadable and malformed files all give an empty table; the last two also log a
    // warning.
    if (!t.ok) return {};
    return pairs(t.lines, path).value_or(QHash<QString, QString>());
}

std::optional<QString> userValue(const QString &key) {
    return lookUp(true, key);
}

std::optional<QString> systemValue(const QString &key) {
    return lookUp(false, key);
}

void reload() {
    QMutexLocker lock(&g_mutex);
    g_cache = {};
}

void setUserValue(const QString &key, const QString &value) {
    const QString path = userPath();
    Text t = readText(path);
    if (t.exists && (!t.ok || !pairs(t.lines, path))) {
        // Kept aside rather than lost: it was ignored anyway.
        QFile::remove(path + QStringLiteral(".bak"));
        // rename() does not overwrite, hence the removal first; only the latest backup is kept.
        // The new file then starts empty and receives just this setting.
        QFile::rename(path, path + QStringLiteral(".bak"));
        t = {};
    }
    // The final line break leaves an empty last line after splitting; kept, it would add one more
    // blank line with each save.
    while (!t.lines.isEmpty() && t.lines.last().trimmed().isEmpty())
        t.lines.removeLast();

    const QString line = key + QStringLiteral(" = ") + quoted(value);
    bool ours = true;
    qsizetype insertAt = -1; // after the last line of the application's keys
    bool replaced = false;
    for (qsizetype i = 0; i < t.lines.size(); ++i) {
        const Line l = parseLine(t.lines[i]);
        if (l.kind == Line::Section) {
            // With [General], a = 1, [Other], b = 2, the position is first 0, reset to -1 by
            // [General], then 2 at [Other], so a new key goes just before [Other].
            if (ours && insertAt < 0) insertAt = i; // before the first other section
            ours = isOurSection(l.name);
            if (ours) insertAt = -1;
        } else if (l.kind == Line::Pair && ours && l.name == key) {
            // There is no early exit: every repeat of the key is rewritten, so the last one, which
            // wins on reading, has the new value too. A comment at the end of the line is replaced
            // with it.
            t.lines[i] = line;
            replaced = true;
        }
    }
    if (!replaced) {
        // When the file ends inside the application's own keys, the end is the right place;
        // appending after another section would put the key in that section.
        if (insertAt < 0 || ours)
            t.lines.append(line);
        else
            t.lines.insert(insertAt, line);
    }

    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw std::runtime_error("cannot create the configuration folder");
    // QSaveFile writes to a temporary file and replaces the real one only in commit(), so a failed
    // write leaves the earlier settings intact; commit() also reports errors from write().
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the configuration file");
    f.write((t.lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    if (!f.commit()) throw std::runtime_error("cannot write the configuration file");
    // Takes the mutex itself, so it must not be called with g_mutex held.
    reload();
}

} // namespace configfile
