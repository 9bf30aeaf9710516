/*
 * Turns icon names into characters of one icon font, and these into labels or icons. label() and
 * icon() both take the character from glyph() and the typeface from font(), which loads the font
 * file on first use. The family name and both name tables are kept for the whole process once they
 * are there.
 */
#include "platform/widgets/icons.h"

#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>

namespace icons {
namespace {

const char *const kFontFile =
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";
// The code point list shipped with the same font package.
const char *const kCodepointsFile =
    "/usr/share/fonts-material-design-icons-iconfont/scss/_variables.scss";

// Empty until the font has loaded, which is how loadFont() knows whether work is left.
QString g_family;

const QHash<QString, char16_t> &builtin() {
    static const QHash<QString, char16_t> table = {
        {"account_circle", 0xe853}, {"add", 0xe145}, {"add_box", 0xe146},
        {"add_circle_outline", 0xe148}, {"apartment", 0xea40}, {"arrow_back", 0xe5c4},
        {"bar_chart", 0xe26b}, {"business", 0xe0af}, {"calendar_today", 0xe935},
        {"check", 0xe5ca}, {"check_circle", 0xe86c}, {"chevron_right", 0xe5cc},
        {"close", 0xe5cd}, {"confirmation_number", 0xe638}, {"delete", 0xe872},
        {"delete_outline", 0xe92e}, {"directions_bus", 0xe530}, {"edit", 0xe3c9},
        {"error", 0xe000}, {"error_outline", 0xe001}, {"event", 0xe878},
        {"event_seat", 0xe903}, {"exit_to_app", 0xe879}, {"format_list_bulleted", 0xe241},
        {"info", 0xe88e}, {"insert_chart", 0xe24b}, {"insert_chart_outlined", 0xe26a},
        {"inventory_2", 0xe1a1}, {"list", 0xe896}, {"local_shipping", 0xe558},
        {"lock", 0xe897}, {"lock_outline", 0xe899}, {"login", 0xea77}, {"logout", 0xe9ba},
        {"people", 0xe7fb}, {"people_outline", 0xe7fc}, {"person", 0xe7fd},
        {"person_outline", 0xe7ff}, {"phone", 0xe0cd}, {"print", 0xe8ad},
        {"refresh", 0xe5d5}, {"save", 0xe161}, {"search", 0xe8b6}, {"share", 0xe80d},
        {"signal_cellular_alt", 0xe202}, {"store", 0xe8d1}, {"storefront", 0xea12},
        {"tire_repair", 0xebc8}, {"visibility", 0xe8f4}, {"visibility_off", 0xe8f5},
        {"wifi", 0xe63e}, {"wifi_lock", 0xe1e1}, {"wifi_off", 0xe648},
    };
    return table;
}

// Names outside the built-in table come from the package's code point list.
const QHash<QString, char16_t> &fromPackage() {
    // Filled once, on the first name missing from the built-in table. If the file cannot be
    // opened, the table stays empty for the rest of the run.
    static const QHash<QString, char16_t> table = [] {
        QHash<QString, char16_t> t;
        QFile f(QString::fromLatin1(kCodepointsFile));
        if (!f.open(QIODevice::ReadOnly)) return t;
        // A text such as "add": e145 gives the name add and the value 0xe145.
        static const QRegularExpression re(QStringLiteral("\"([a-z0-9_]+)\":\\s*([0-9a-f]+)"));
        const QString text = QString::fromUtf8(f.readAll());
        for (auto it = re.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            t.insert(m.captured(1), char16_t(m.captured(2).toUInt(nullptr, 16)));
        }
        return t;
    }();
    return table;
}

} // namespace

bool loadFont() {
    if (!g_family.isEmpty()) return true;
    const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(kFontFile));
    // A failure leaves g_family empty, so the next call of font() tries again.
    if (id < 0) return false;
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) return false;
    g_family = families.first();
    return true;
}

QFont font(int pixelSize) {
    loadFont();
    // If loading failed, the family is asked for by name, which helps when the system has it
    // installed.
    QFont f(g_family.isEmpty() ? QStringLiteral("Material Icons") : g_family);
    f.setPixelSize(pixelSize);
    // Keeps Qt from borrowing a missing glyph from another font.
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

// The built-in table wins over the package's list. An unknown name gives an empty string, so
// label() shows blank and icon() stays transparent.
QString glyph(const QString &name) {
    auto it = builtin().constFind(name);
    if (it != builtin().constEnd()) return QString(QChar(*it));
    auto pt = fromPackage().constFind(name);
    if (pt != fromPackage().constEnd()) return QString(QChar(*pt));
    return {};
}

QLabel *label(const QString &name, int pixelSize, const QColor &color, QWidget *parent) {
    auto *l = new QLabel(glyph(name), parent);
    l->setFont(font(pixelSize));
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
    // Leaves 2 pixels on each side: size 24 gives a box of 28 by 28.
    l->setFixedSize(pixelSize + 4, pixelSize + 4);
    return l;
}

QIcon icon(const QString &name, const QColor &color, int pixelSize) {
    // Drawn at double density to stay sharp on high-density screens, while the painter works in
    // logical units: size 22 makes a pixmap of 44 by 44 that is painted as a 22 by 22 rectangle.
    QPixmap pm(pixelSize * 2, pixelSize * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setFont(font(pixelSize));
    p.setPen(color);
    p.drawText(QRect(0, 0, pixelSize, pixelSize), Qt::AlignCenter, glyph(name));
    return QIcon(pm);
}

} // namespace icons
