/*
 * Turns one till, or the list of a day's tills, into PDF bytes, laid out on an A4 sheet or on a
 * roll strip. The two build functions at the end check that the user leads to a company, resolve
 * the heading texts, then pick the sheet or the roll builder by format. Amounts become text
 * through the money helpers, then label and value pairs that both closing-report layouts share, so
 * a change to those pairs shows on sheet and strip alike. Nothing is kept between calls: a builder
 * fills a local list of nodes from top to bottom and renders it last.
 */
#include "documents/closing_report_pdf.h"

#include "documents/roll_layout.h"
#include "platform/formats.h"
#include "platform/pdf/doc_text.h"
#include "platform/pdf/pdf_document.h"

using namespace pdf;

namespace {

constexpr Color kGridGrey = Color::argb(0xFFBDBDBD);
constexpr Color kHeadingFill = Color::argb(0xFFE0E0E0);
constexpr Color kTotalFill = Color::argb(0xFFF2F2F2);
constexpr Color kGrey = Color::argb(0xFF757575);

TextStyle st(double size, bool bold = false, Color color = kBlack) {
    return TextStyle{size, bold, color, 0};
}

NodeP centred(const QString &t, const TextStyle &s) {
    return text(t, s, TextAlign::Center);
}

// "10 000 FCFA" in the documents' own font: the locale's narrow no-break space is not in
// it, and would switch the number to the fallback font halfway.
QString money(qint64 centimes) {
    // The swap is one character for one, so the text keeps its length, which figure and
    // signedFigure rely on when they cut the unit off by count.
    QString s = formatCentimesFcfa(centimes);
    s.replace(QChar(0x202F), QChar(0x00A0));
    return s;
}
// The difference with its sign either way: "+500 FCFA", "-500 FCFA", "0 FCFA".
QString signedMoney(qint64 centimes) {
    // Only a gain needs a sign added: a negative amount already has its minus from the formatter,
    // and zero stays bare.
    return centimes > 0 ? QLatin1Char('+') + money(centimes) : money(centimes);
}
// The amount alone, for the columns of a table headed "Montants en FCFA".
QString figure(qint64 centimes) {
    // Cuts the last five characters, the space and the four letters of the unit: "10 000 FCFA"
    // becomes "10 000". If the formatter's unit or its spacing changes, this count must change
    // with it, here and in signedFigure.
    return money(centimes).chopped(5);
}
QString signedFigure(qint64 centimes) {
    return signedMoney(centimes).chopped(5);
}
// A dash marks an amount that is absent, as distinct from a real zero, which prints "0 FCFA".
QString moneyOr(const std::optional<qint64> &centimes) {
    return centimes ? money(*centimes) : QStringLiteral("—");
}
QString signedOr(const std::optional<qint64> &centimes) {
    return centimes ? signedMoney(*centimes) : QStringLiteral("—");
}

// "16/12/2026  08:01" as the text gives it, without time-zone conversion; an unreadable
// text as it was sent.
QString when(const QString &iso) {
    if (iso.isEmpty()) return QStringLiteral("—");
    const auto t = doc::parseIso(iso);
    if (!t) return iso;
    return doc::dayFirst(t->date) + QStringLiteral("  ") +
           t->time.toString(QStringLiteral("HH:mm"));
}

QString clerk(const Caisse &c) {
    if (!c.userName.isEmpty()) return c.userName;
    if (!c.userUsername.isEmpty()) return c.userUsername;
    return QStringLiteral("—");
}

// Prints name and login together only when both are there. With one of them empty, clerk picks the
// other or the dash, which avoids an empty pair of brackets.
QString clerkWithLogin(const Caisse &c) {
    if (c.userName.isEmpty() || c.userUsername.isEmpty()) return clerk(c);
    return c.userName + QStringLiteral(" (") + c.userUsername + QLatin1Char(')');
}

// The number is tested first, so a numbered till gets the closing title, for instance "Rapport de
// clôture — Caisse n° 12", whatever ouverte returns. The open state counts only for a till without
// a number.
QString title(const Caisse &c) {
    if (c.numero) return QStringLiteral("Rapport de clôture — Caisse n° %1").arg(*c.numero);
    if (c.ouverte()) return QStringLiteral("Rapport de caisse — Caisse ouverte");
    return QStringLiteral("Rapport de clôture");
}

// The till's number in the day's list, or "Ouverte" while it is open.
QString tillLabel(const Caisse &c) {
    if (c.numero) return QStringLiteral("n° %1").arg(*c.numero);
    return c.ouverte() ? QStringLiteral("Ouverte") : QStringLiteral("—");
}

// The company's lines that head each document.
struct Heading {
    QString company, agency, address, phone;
};

// Each text has its own fallback chain. A non-empty agencyName wins over the agency's own name;
// with neither, the agency stays empty and the headings leave its line out. The address goes from
// agency to company to a placeholder, while the phone does not look at the company. value_or
// replaces an absent value only, so a present but empty string is kept.
Heading headingOf(const Agence &agence, const Societe &societe, const QString &agencyName) {
    Heading h;
    h.company = societe.name.value_or(QStringLiteral("Société de Transport"));
    h.agency = !agencyName.isEmpty() ? agencyName : agence.name.value_or(QString());
    h.address =
        agence.address ? *agence.address : societe.address.value_or(QStringLiteral("Ville, Pays"));
    h.phone = agence.telephone.value_or(QStringLiteral("+xxx xx xx xx xx"));
    return h;
}

// Must hold before headingOf is called, as the callers dereference all three links without further
// tests. The order matters too: each link is read only once the one before it is known to exist.
bool hasCompany(const std::optional<User> &user) {
    return user && user->agence && user->agence->societe;
}

// A label and its value at the two ends of one line.
struct Line {
    QString label, value;
    // On the sheet this bolds both texts and tints the row; on a roll it bolds the label only, as
    // values there are bold anyway.
    bool strong = false;
};

// ---------------------------------------------------------------- A4

Nodes sheetHeading(const Heading &h, const std::optional<QByteArray> &logo) {
    Nodes c;
    if (logo)
        if (auto img = PdfImage::fromBytes(*logo)) {
            // The gap goes in with the image, so a heading without a readable logo starts straight
            // at the company name.
            c.push_back(align(image(*img, 52, 52), CrossAlign::Center));
            c.push_back(vgap(4));
        }
    c.push_back(align(centred(h.company, st(16, true)), CrossAlign::Center));
    if (!h.agency.isEmpty()) {
        c.push_back(vgap(2));
        c.push_back(align(centred(h.agency, st(11, true)), CrossAlign::Center));
    }
    c.push_back(vgap(2));
    c.push_back(
        align(centred(h.address + QStringLiteral("  ·  ") + h.phone, st(9)), CrossAlign::Center));
    c.push_back(vgap(6));
    c.push_back(rule());
    return c;
}

TableStyle grid() {
    TableStyle g;
    g.borderWidth = 0.5;
    g.borderColor = kGridGrey;
    g.cellPadding = Insets::symmetric(6, 4);
    return g;
}

// A titled two-column table: labels at the left, values at the right.
Nodes section(const QString &heading, const std::vector<Line> &lines) {
    std::vector<TableRow> rows;
    rows.reserve(lines.size());
    for (const Line &l : lines)
        rows.push_back(
            {{text(l.label, st(10, l.strong)), text(l.value, st(10, l.strong), TextAlign::Right)},
             l.strong ? std::optional<Color>(kTotalFill) : std::nullopt});
    // The gap and the title are part of the returned nodes, so sections can be appended one after
    // another with no spacing added by the caller.
    return {vgap(12), text(heading.toUpper(), st(9, true, kGrey)), vgap(4),
            table({TableColumn::flexible(3), TableColumn::flexible(2)}, std::move(rows), grid())};
}

// A one-row table without borders sets the two blocks side by side in equal columns. Its
// horizontal padding of 12 keeps the two signature rules from meeting in the middle.
NodeP signatures(const Caisse &c) {
    auto block = [](const QString &role, const QString &name) {
        return column({text(role, st(11, true)), vgap(2), text(name, st(9)), vgap(40),
                       rule(0.8, kBlack, 2), vgap(2),
                       text(QStringLiteral("Signature"), st(8, false, kGrey))},
                      CrossAlign::Stretch);
    };
    TableStyle none;
    none.borderWidth = 0;
    none.cellPadding = Insets::symmetric(12, 0);
    // Without the flag the name line stays empty, even if fermeeParName holds a name; idLines
    // still prints that name.
    const QString manager = c.fermeeParGerant ? c.fermeeParName : QString();
    return table(
        {TableColumn::flexible(1), TableColumn::flexible(1)},
        {{{block(QStringLiteral("Caissier"), clerk(c)), block(QStringLiteral("Gérant"), manager)},
          std::nullopt}},
        none);
}

// Lines that do not apply are left out: the closing time of an open till, and the closer when no
// name is given. The two tests are separate, so a closed till without a closer's name still shows
// when it was closed.
std::vector<Line> idLines(const Caisse &c, const Heading &h) {
    std::vector<Line> l{
        {QStringLiteral("Agence"), h.agency.isEmpty() ? QStringLiteral("—") : h.agency},
        {QStringLiteral("Caissier"), clerkWithLogin(c)},
        {QStringLiteral("Ouverte le"), when(c.ouverteLe)}};
    if (!c.ouverte()) l.push_back({QStringLiteral("Fermée le"), when(c.fermeeLe)});
    if (!c.fermeeParName.isEmpty()) l.push_back({QStringLiteral("Fermée par"), c.fermeeParName});
    return l;
}

std::vector<Line> meansLines(const CaisseTotaux &t) {
    return {{QStringLiteral("Espèces"), money(t.especes)},
            {QStringLiteral("Mobile money"), money(t.mobileMoney)}};
}
std::vector<Line> serviceLines(const CaisseTotaux &t) {
    return {{QStringLiteral("Colis"), money(t.colis)}, {QStringLiteral("Voyage"), money(t.voyage)}};
}
// The three amounts come from the till as they are: the difference is printed, not worked out from
// the two lines above it. The sheet asks for the long label, the roll for the short one.
std::vector<Line> checkLines(const Caisse &c, bool explained) {
    return {{explained ? QStringLiteral("Attendu (fond + espèces)") : QStringLiteral("Attendu"),
             money(c.attendu)},
            {QStringLiteral("Compté"), moneyOr(c.compte)},
            {QStringLiteral("Écart"), signedOr(c.ecart), true}};
}

std::optional<QByteArray> sheetReport(const Caisse &c, const Heading &h,
                                      const std::optional<QByteArray> &logo) {
    Nodes items = sheetHeading(h, logo);
    items.push_back(vgap(8));
    items.push_back(align(centred(title(c), st(16, true)), CrossAlign::Center));
    if (c.fermeeParGerant) {
        items.push_back(vgap(4));
        items.push_back(
            align(centred(QStringLiteral("Fermée par le gérant ") + c.fermeeParName, st(10, true)),
                  CrossAlign::Center));
    }
    auto add = [&items](Nodes more) {
        for (NodeP &n : more)
            items.push_back(std::move(n));
    };
    add(section(QStringLiteral("Caisse"), idLines(c, h)));
    add(section(QStringLiteral("Fond de caisse"),
                {{QStringLiteral("Fond de caisse"), money(c.fond)}}));
    // Outside this test only the identity lines and the float are printed. The expected amount is
    // inside it as well, so a till that is not full shows neither its takings nor the sum to check
    // the count against.
    if (c.full) {
        add(section(QStringLiteral("Encaissements par moyen de paiement"), meansLines(c.totaux)));
        add(section(QStringLiteral("Encaissements par service"), serviceLines(c.totaux)));
        add(section(QStringLiteral("Total"),
                    {{QStringLiteral("Total encaissé"), money(c.totaux.total), true},
                     {QStringLiteral("Nombre d'opérations"), QString::number(c.operations)}}));
        add(section(QStringLiteral("Contrôle de la caisse"), checkLines(c, true)));
    }
    items.push_back(vgap(36));
    items.push_back(signatures(c));
    return renderFlow(PageFormat::a4(), items);
}

// One row per till, then the day's sums; the heading row repeats on every page.
std::optional<QByteArray> sheetDay(const CaissesDuJour &day, const QDate &date, const Heading &h,
                                   const std::optional<QByteArray> &logo) {
    const TextStyle head = st(8.5, true), body = st(8.5), sum = st(8.5, true);
    auto left = [](const QString &t, const TextStyle &s) { return text(t, s); };
    auto right = [](const QString &t, const TextStyle &s) { return text(t, s, TextAlign::Right); };
    std::vector<TableRow> rows;
    // Eight cells, in the order of the columns set up below; the till rows and the totals row must
    // keep the same count and order. As the heading, it has to be the first row pushed.
    rows.push_back(
        {{left(QStringLiteral("Caissier"), head), left(QStringLiteral("Caisse"), head),
          right(QStringLiteral("Fond"), head), right(QStringLiteral("Espèces"), head),
          right(QStringLiteral("Mobile money"), head), right(QStringLiteral("Total"), head),
          right(QStringLiteral("Compté"), head), right(QStringLiteral("Écart"), head)},
         kHeadingFill});
    // Float, count and difference are added up here from the tills, while the last row takes cash,
    // mobile money and total from day.totaux. A till without a count adds 0: counts of 500, none
    // and 300 sum to 800, and the middle till's own cell shows a dash.
    qint64 fond = 0, compte = 0, ecart = 0;
    for (const Caisse &c : day.caisses) {
        fond += c.fond;
        compte += c.compte.value_or(0);
        ecart += c.ecart.value_or(0);
        rows.push_back(
            {{left(clerk(c), body), left(tillLabel(c), body), right(figure(c.fond), body),
              right(figure(c.totaux.especes), body), right(figure(c.totaux.mobileMoney), body),
              right(figure(c.totaux.total), body),
              right(c.compte ? figure(*c.compte) : QStringLiteral("—"), body),
              right(c.ecart ? signedFigure(*c.ecart) : QStringLiteral("—"), body)},
             std::nullopt});
    }
    // The empty second cell stands in for the till label, so that the sums stay under their
    // columns.
    rows.push_back(
        {{left(QStringLiteral("Total du jour"), sum), left(QString(), sum),
          right(figure(fond), sum), right(figure(day.totaux.especes), sum),
          right(figure(day.totaux.mobileMoney), sum), right(figure(day.totaux.total), sum),
          right(figure(compte), sum), right(signedFigure(ecart), sum)},
         kTotalFill});
    // The weights add up to 2.2 + 1.1 + 6 × 1.5 = 12.3, which gives the clerk's name about 18 %
    // and each amount about 12 %.
    std::vector<TableColumn> cols{TableColumn::flexible(2.2), TableColumn::flexible(1.1)};
    for (int i = 0; i < 6; ++i)
        cols.push_back(TableColumn::flexible(1.5));

    Nodes items = sheetHeading(h, logo);
    items.push_back(vgap(8));
    items.push_back(
        align(centred(QStringLiteral("Caisses du jour"), st(16, true)), CrossAlign::Center));
    items.push_back(vgap(2));
    items.push_back(align(centred(formats::longDay(date), st(11)), CrossAlign::Center));
    items.push_back(vgap(14));
    // Has to stay with the table, whose cells come from figure and signedFigure and so carry no
    // unit.
    items.push_back(
        align(text(QStringLiteral("Montants en FCFA"), st(8, false, kGrey)), CrossAlign::End));
    items.push_back(vgap(3));
    items.push_back(table(std::move(cols), std::move(rows), grid(), 1, true));
    auto add = [&items](Nodes more) {
        for (NodeP &n : more)
            items.push_back(std::move(n));
    };
    add(section(QStringLiteral("Totaux du jour par service"), serviceLines(day.totaux)));
    items.push_back(vgap(36));
    // The manager signs the day's copy.
    TableStyle none;
    none.borderWidth = 0;
    none.cellPadding = Insets::symmetric(12, 0);
    // The empty left cell pushes the manager's block into the right half, where signatures puts it
    // on a closing report.
    items.push_back(table(
        {TableColumn::flexible(1), TableColumn::flexible(1)},
        {{{space(0, 0),
           column({text(QStringLiteral("Gérant"), st(11, true)), vgap(40), rule(0.8, kBlack, 2),
                   vgap(2), text(QStringLiteral("Signature"), st(8, false, kGrey))},
                  CrossAlign::Stretch)},
          std::nullopt}},
        none));
    return renderFlow(PageFormat::a4(), items);
}

// ---------------------------------------------------------------- rolls

Nodes rollHeading(const Heading &h, const std::optional<QByteArray> &logo,
                  const roll::Paper &paper) {
    Nodes c;
    if (NodeP l = roll::logo(logo, paper)) {
        c.push_back(l);
        c.push_back(vgap(4));
    }
    c.push_back(roll::centred(h.company, roll::style(roll::kTitle, true)));
    if (!h.agency.isEmpty()) c.push_back(roll::centred(h.agency, roll::style(roll::kBody, true)));
    c.push_back(roll::centred(h.address, roll::style(roll::kSmall)));
    c.push_back(roll::centred(roll::unbroken(h.phone), roll::style(roll::kSmall)));
    c.push_back(roll::rule());
    return c;
}

// The label at the left and the value at the right; a long label wraps beside its value.
NodeP rollLine(const Line &l) {
    const TextStyle s = roll::style(roll::kBody, l.strong);
    // Aligning at the start keeps the value level with the first line of a label that wraps.
    return row({text(l.label, s),
                text(roll::keepNumbers(l.value), roll::style(roll::kBody, true), TextAlign::Right)},
               MainAlign::SpaceBetween, CrossAlign::Start);
}

void rollLines(Nodes &c, const QString &heading, const std::vector<Line> &lines) {
    c.push_back(vgap(4));
    c.push_back(text(heading, roll::style(roll::kSmall, true)));
    for (const Line &l : lines)
        c.push_back(rollLine(l));
}

// An empty name leaves out its line, so the manager's block is shorter when the manager did not
// close the till. The gap of 30 is the room to sign above the dashes.
NodeP rollSignature(const QString &role, const QString &name) {
    Nodes c{text(role, roll::style(roll::kBody, true))};
    if (!name.isEmpty()) c.push_back(text(name, roll::style(roll::kSmall)));
    c.push_back(vgap(30));
    c.push_back(roll::dashes());
    return column(std::move(c), CrossAlign::Stretch);
}

std::optional<QByteArray> rollReport(const Caisse &c, const Heading &h,
                                     const std::optional<QByteArray> &logo, ReceiptFormat format) {
    const roll::Paper paper = roll::paper(format);
    Nodes items = rollHeading(h, logo, paper);
    items.push_back(roll::centred(title(c), roll::style(11, true)));
    if (c.fermeeParGerant)
        items.push_back(roll::centred(QStringLiteral("Fermée par le gérant ") + c.fermeeParName,
                                      roll::style(roll::kBody, true)));
    items.push_back(vgap(2));
    // The colon is added here because the shared lines hold bare labels, which the sheet prints in
    // a column of their own.
    for (const Line &l : idLines(c, h))
        items.push_back(roll::field(l.label + QStringLiteral(" : "), l.value));
    items.push_back(vgap(2));
    items.push_back(rollLine({QStringLiteral("Fond de caisse"), money(c.fond)}));
    if (c.full) {
        rollLines(items, QStringLiteral("Par moyen de paiement"), meansLines(c.totaux));
        rollLines(items, QStringLiteral("Par service"), serviceLines(c.totaux));
        items.push_back(roll::rule());
        items.push_back(rollLine({QStringLiteral("Total encaissé"), money(c.totaux.total), true}));
        items.push_back(
            rollLine({QStringLiteral("Nombre d'opérations"), QString::number(c.operations)}));
        items.push_back(roll::rule());
        for (const Line &l : checkLines(c, false))
            items.push_back(rollLine(l));
    }
    items.push_back(vgap(12));
    items.push_back(rollSignature(QStringLiteral("Caissier"), clerk(c)));
    items.push_back(vgap(12));
    items.push_back(
        rollSignature(QStringLiteral("Gérant"), c.fermeeParGerant ? c.fermeeParName : QString()));
    return roll::render(paper, std::move(items));
}

// Each till becomes a block of lines under a rule instead of a row of eight cells. Amounts keep
// their unit here, as no caption gives it.
std::optional<QByteArray> rollDay(const CaissesDuJour &day, const QDate &date, const Heading &h,
                                  const std::optional<QByteArray> &logo, ReceiptFormat format) {
    const roll::Paper paper = roll::paper(format);
    Nodes items = rollHeading(h, logo, paper);
    items.push_back(roll::centred(QStringLiteral("Caisses du jour"), roll::style(11, true)));
    items.push_back(roll::centred(formats::longDay(date), roll::style(roll::kBody)));
    // The same sums as in sheetDay, with the same 0 for an absent count or difference. The two
    // loops have to stay in step for strip and sheet to agree.
    qint64 fond = 0, compte = 0, ecart = 0;
    for (const Caisse &c : day.caisses) {
        fond += c.fond;
        compte += c.compte.value_or(0);
        ecart += c.ecart.value_or(0);
        items.push_back(roll::rule());
        // The word goes only before a number: "Caisse n° 3" for one till, plain "Ouverte" or a
        // dash for another.
        items.push_back(
            row({text(clerk(c), roll::style(roll::kBody, true)),
                 text(c.numero ? QStringLiteral("Caisse ") + tillLabel(c) : tillLabel(c),
                      roll::style(roll::kBody, true), TextAlign::Right)},
                MainAlign::SpaceBetween, CrossAlign::Start));
        // The vector built in the loop head is itself the range, so it lives until the loop ends
        // and l stays valid throughout.
        for (const Line &l :
             std::vector<Line>{{QStringLiteral("Fond"), money(c.fond)},
                               {QStringLiteral("Espèces"), money(c.totaux.especes)},
                               {QStringLiteral("Mobile money"), money(c.totaux.mobileMoney)},
                               {QStringLiteral("Total"), money(c.totaux.total)},
                               {QStringLiteral("Compté"), moneyOr(c.compte)},
                               {QStringLiteral("Écart"), signedOr(c.ecart)}})
            items.push_back(rollLine(l));
    }
    items.push_back(roll::rule());
    items.push_back(roll::centred(QStringLiteral("Total du jour"), roll::style(roll::kBody, true)));
    // Unlike a till's own lines, the count and difference here do not turn into dashes: with no
    // counted till they print "0 FCFA". The split into Colis and Voyage is given for the whole day
    // only.
    for (const Line &l :
         std::vector<Line>{{QStringLiteral("Fond"), money(fond)},
                           {QStringLiteral("Espèces"), money(day.totaux.especes)},
                           {QStringLiteral("Mobile money"), money(day.totaux.mobileMoney)},
                           {QStringLiteral("Colis"), money(day.totaux.colis)},
                           {QStringLiteral("Voyage"), money(day.totaux.voyage)},
                           {QStringLiteral("Total"), money(day.totaux.total), true},
                           {QStringLiteral("Compté"), money(compte)},
                           {QStringLiteral("Écart"), signedMoney(ecart), true}})
        items.push_back(rollLine(l));
    items.push_back(vgap(12));
    items.push_back(rollSignature(QStringLiteral("Gérant"), QString()));
    return roll::render(paper, std::move(items));
}

} // namespace

std::optional<QByteArray> buildClosingReportPdf(const Caisse &caisse,
                                                const std::optional<User> &user,
                                                const std::optional<QByteArray> &logo,
                                                ReceiptFormat format) {
    if (!hasCompany(user)) return std::nullopt;
    // The agency name held by the till comes first; the address and phone still come from the
    // user's agency.
    const Heading h = headingOf(*user->agence, *user->agence->societe, caisse.agenceName);
    // A5 is the one value that leads to the sheet; each other format goes to the roll builder.
    if (format != ReceiptFormat::A5) return rollReport(caisse, h, logo, format);
    return sheetReport(caisse, h, logo);
}

std::optional<QByteArray> buildTillsOfDayPdf(const CaissesDuJour &tills, const QDate &day,
                                             const std::optional<User> &user,
                                             const std::optional<QByteArray> &logo,
                                             ReceiptFormat format) {
    if (!hasCompany(user)) return std::nullopt;
    // The empty name makes headingOf take the name of the user's agency, where the closing report
    // tries the till's first.
    const Heading h = headingOf(*user->agence, *user->agence->societe, QString());
    if (format != ReceiptFormat::A5) return rollDay(tills, day, h, logo, format);
    return sheetDay(tills, day, h, logo);
}
