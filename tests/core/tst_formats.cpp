// Writing amounts and dates the French way, and reading what the backend and the
// clerks write.
#include "platform/formats.h"

#include <QLocale>
#include <QtTest>

#include <optional>

// Runs the formatting and reading functions of formats against tables of cases: a _data slot fills
// the rows, and the slot of the same name fetches one row per run and compares. Writers are
// checked on exact text, with the separators asked from the French locale. Readers are checked as
// much on what they refuse, shown as an empty optional, -1 or 0.0 depending on the function. No
// state passes between slots. The metatype declarations let the two optionals serve as column
// types.
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// Built from code points because these blanks look like an ordinary space in an editor.
const QString kNbsp = QString(QChar(0x00A0));
const QString kNnbsp = QString(QChar(0x202F));

// "1 234 568" with the separators the French locale itself uses.
QString grouped(const QStringList &groups) {
    // The separator stands between groups only: {"1", "000"} gives "1", one separator, "000".
    // Asking the locale keeps the rows valid whichever no-break space Qt's locale data holds.
    return groups.join(QLocale(QLocale::French, QLocale::France).groupSeparator());
}

} // namespace

// QtTest finds the tests through the meta-object, so a new one must be a private slot to be run.
class TestFormats : public QObject {
    Q_OBJECT

private slots:
    void money_data() {
        // Columns are fetched by name and type at run time: a rename here must be repeated in the
        // QFETCH of money(), since the compiler does not see a mismatch.
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        // Asked from the locale for the same reason as the separator: the sign is a matter of
        // locale data.
        const QString minus = QLocale(QLocale::French, QLocale::France).negativeSign();
        QTest::newRow("rounded up, three groups") << 1234567.6 << grouped({"1", "234", "568"});
        QTest::newRow("zero") << 0.0 << "0";
        // Rounding -0.4 gives a negative zero in floating point; the sign must not reach the text.
        QTest::newRow("small negative rounds to zero") << -0.4 << "0";
        // Rounding to the even neighbour would give 2 here.
        QTest::newRow("half away from zero") << 2.5 << "3";
        // Tells rounding away from zero from adding a half and flooring: floor(-2.5 + 0.5) is -2,
        // while -3 is expected.
        QTest::newRow("negative half away from zero") << -2.5 << minus + "3";
        // 999.5 becomes 1000 and gains a group, so rounding has to come before grouping.
        QTest::newRow("carry into a new group") << 999.5 << grouped({"1", "000"});
        QTest::newRow("negative grouped") << -1234567.6 << minus + grouped({"1", "234", "568"});
        QTest::newRow("below a thousand") << 999.0 << "999";
        QTest::newRow("millions exact") << 25000000.0 << grouped({"25", "000", "000"});
    }
    void money() {
        QFETCH(double, value);
        QFETCH(QString, expected);
        QCOMPARE(formats::amount(value), expected);
        // fcfa() is held to amount() plus the currency, so its sign and rounding need no table of
        // their own.
        QCOMPARE(formats::fcfa(value), expected + " FCFA");
    }

    // The French locale groups with a no-break space: a line never breaks inside an amount.
    void moneyGroupsWithANoBreakSpace() {
        const QString text = formats::amount(1500);
        // Five characters: "1", one separator, "500". Either no-break space takes a single QChar.
        QCOMPARE(text.size(), 5);
        QVERIFY(text[1] == QChar(0x202F) || text[1] == QChar(0x00A0));
    }

    void datePatterns_data() {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("longDay");
        QTest::addColumn<QString>("medium");
        QTest::addColumn<QString>("numeric");
        QTest::addColumn<QString>("day");
        // The texts with a time have two blanks on each side of the middle dot, and the comparison
        // is exact.
        QTest::newRow("december") << QDateTime(QDate(2026, 12, 15), QTime(8, 30))
                                  << "mardi 15 décembre 2026"
                                  << QString::fromUtf8("15 déc. 2026  ·  08:30")
                                  << QString::fromUtf8("15/12/2026  ·  08:30") << "15/12/2026";
        // The day keeps its zero in the long text too, and 23:05 keeps that of its minutes.
        QTest::newRow("padded day and month")
            << QDateTime(QDate(2024, 2, 1), QTime(23, 5)) << "jeudi 01 février 2024"
            << QString::fromUtf8("01 févr. 2024  ·  23:05")
            << QString::fromUtf8("01/02/2024  ·  23:05") << "01/02/2024";
        // "mai" is not shortened, so it takes no point where "déc." does. Midnight is still
        // written, as 00:00.
        QTest::newRow("short month without a point")
            << QDateTime(QDate(2025, 5, 4), QTime(0, 0)) << "dimanche 04 mai 2025"
            << QString::fromUtf8("04 mai 2025  ·  00:00")
            << QString::fromUtf8("04/05/2025  ·  00:00") << "04/05/2025";
    }
    void datePatterns() {
        QFETCH(QDateTime, when);
        QFETCH(QString, longDay);
        QFETCH(QString, medium);
        QFETCH(QString, numeric);
        QFETCH(QString, day);
        // The two functions without a time take the date alone, the others the whole QDateTime.
        QCOMPARE(formats::longDay(when.date()), longDay);
        QCOMPARE(formats::dayTimeMedium(when), medium);
        QCOMPARE(formats::dayTimeNumeric(when), numeric);
        QCOMPARE(formats::dayNumeric(when.date()), day);
    }

    void isoWallClock_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected"); // invalid: does not read
        const QDate d(2026, 12, 15);
        // The zone is read but not applied: 08:30 with a Z stays 08:30.
        QTest::newRow("backend, microseconds, UTC")
            << "2026-12-15T08:30:00.000000Z" << QDateTime(d, QTime(8, 30));
        // Converted to a zone one hour ahead of UTC this would be 00:30 on the 16th; the day must
        // stay the 15th.
        QTest::newRow("late UTC stays on its day")
            << "2026-12-15T23:30:00Z" << QDateTime(d, QTime(23, 30));
        QTest::newRow("space separated") << "2026-12-15 08:30:00" << QDateTime(d, QTime(8, 30));
        QTest::newRow("offset kept as written")
            << "2026-12-15T08:30:00+02:00" << QDateTime(d, QTime(8, 30));
        // The same instant is 03:10 on the 16th in UTC, yet the day and hour of the text are kept.
        QTest::newRow("negative offset past midnight UTC")
            << "2026-12-15T22:10:00-05:00" << QDateTime(d, QTime(22, 10));
        QTest::newRow("offset without colon")
            << "2026-12-15T08:30:00+0200" << QDateTime(d, QTime(8, 30));
        // Of the six decimals .123456, the first three make 123 ms and the rest is dropped.
        QTest::newRow("milliseconds kept")
            << "2026-12-15T08:30:05.123456Z" << QDateTime(d, QTime(8, 30, 5, 123));
        QTest::newRow("minutes only") << "2026-12-15T08:30" << QDateTime(d, QTime(8, 30));
        // A missing time reads as midnight.
        QTest::newRow("date only") << "2026-12-15" << QDateTime(d, QTime(0, 0));
        QTest::newRow("leap day") << "2024-02-29T12:00:00Z"
                                  << QDateTime(QDate(2024, 2, 29), QTime(12, 0));
        // Refused, not rolled over to 2 March as parseDdMMyyyy() would do with such a day.
        QTest::newRow("no such day") << "2026-02-30T08:00:00Z" << QDateTime();
        // Not taken as midnight of the next day.
        QTest::newRow("hour 24") << "2026-12-15T24:00:00Z" << QDateTime();
        QTest::newRow("minute 60") << "2026-12-15T08:60:00Z" << QDateTime();
        QTest::newRow("other separator") << "2026-12-15X08:30:00" << QDateTime();
        QTest::newRow("day first") << "15/12/2026" << QDateTime();
        QTest::newRow("short month") << "2026-1-05" << QDateTime();
        QTest::newRow("text after the zone") << "2026-12-15T08:30:00Zjunk" << QDateTime();
        // +02:00 and +0200 are both read, but an offset of one digit is not.
        QTest::newRow("broken offset") << "2026-12-15T08:30:00+2" << QDateTime();
        QTest::newRow("empty fraction") << "2026-12-15T08:30:00.Z" << QDateTime();
        // Nothing is trimmed here, unlike in the readers of typed amounts and counts.
        QTest::newRow("trailing blank") << "2026-12-15T08:30:00 " << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
    }
    void isoWallClock() {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const auto read = formats::readIsoWallClock(text);
        // Presence is compared first, so a row expecting a refusal fails if anything was read.
        QCOMPARE(read.has_value(), expected.isValid());
        if (read) {
            QCOMPARE(read->date(), expected.date());
            QCOMPARE(read->time(), expected.time());
            // The result is marked as local time even when the text carried a Z or an offset.
            QCOMPARE(read->timeSpec(), Qt::LocalTime);
        }
        // The fast day of the same text agrees with the full reading.
        QCOMPARE(formats::isoDayKey(text), read ? formats::dayKey(expected.date()) : -1);
    }

    // A key is year * 10000 + month * 100 + day, so 15 December 2026 gives 20261215; -1 means the
    // text is refused.
    void dayKey_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("key");
        QTest::newRow("backend UTC") << "2026-12-15T08:30:00.000000Z" << 20261215;
        QTest::newRow("late UTC") << "2026-12-15T23:59:59Z" << 20261215;
        QTest::newRow("date only") << "2026-12-15" << 20261215;
        QTest::newRow("space separated") << "2026-01-05 08:30:00" << 20260105;
        QTest::newRow("leap day") << "2024-02-29T00:00:00Z" << 20240229;
        QTest::newRow("leap century") << "2000-02-29" << 20000229;
        QTest::newRow("no leap day") << "2023-02-29" << -1;
        // 2100 divides by 100 but not by 400, so it has no 29 February, whereas 2000 has one.
        QTest::newRow("no leap century") << "2100-02-29" << -1;
        QTest::newRow("30-day month") << "2026-04-31T08:00:00Z" << -1;
        QTest::newRow("month 13") << "2026-13-01" << -1;
        QTest::newRow("month 0") << "2026-00-10" << -1;
        QTest::newRow("day 0") << "2026-01-00" << -1;
        QTest::newRow("year 0") << "0000-01-01" << -1;
        // A zone is accepted only after a time.
        QTest::newRow("zone right after the date") << "2026-12-15Z" << -1;
        QTest::newRow("slashes") << "2026/12/15" << -1;
        QTest::newRow("short day") << "2026-12-1" << -1;
        QTest::newRow("letters") << "2026-1a-15" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void dayKey() {
        QFETCH(QString, text);
        QFETCH(int, key);
        QCOMPARE(formats::dayKey(text), key);
        // Splits the key back: 20261215 / 10000 is 2026, 202612 % 100 is 12, 20261215 % 100 is 15.
        // The QDate overload must then give the same key; -1 has no date to split.
        if (key != -1)
            QCOMPARE(formats::dayKey(QDate(key / 10000, key / 100 % 100, key % 100)), key);
    }

    void dayKeyOfDates() {
        QCOMPARE(formats::dayKey(QDate(2026, 12, 15)), 20261215);
        QCOMPARE(formats::dayKey(QDate()), -1);
        // Keys order as the days do.
        QVERIFY(formats::dayKey(QDate(2026, 12, 31)) < formats::dayKey(QDate(2027, 1, 1)));
    }

    // Each text goes through both readers: the lenient one rolls days and months over, the strict
    // one refuses whatever is not a calendar date in the expected form.
    void dayFirstDates_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("lenient"); // invalid: none
        QTest::addColumn<QDate>("strict");
        QTest::newRow("plain") << "05/03/2024" << QDate(2024, 3, 5) << QDate(2024, 3, 5);
        // The strict reader also takes a day or month of one digit, though not the three of "005"
        // below.
        QTest::newRow("single digits") << "5/3/2024" << QDate(2024, 3, 5) << QDate(2024, 3, 5);
        QTest::newRow("blanks around parts") << " 05 / 03 / 2024 " << QDate(2024, 3, 5) << QDate();
        // Days count on from the first of the month: 1 March 2024 less one day is 29 February.
        QTest::newRow("day 0 is the last of the month before")
            << "00/03/2024" << QDate(2024, 2, 29) << QDate();
        QTest::newRow("31 April is 1 May") << "31/04/2024" << QDate(2024, 5, 1) << QDate();
        // Months carry into the year: month 13 of 2024 is January 2025, and month 0 is December
        // 2023.
        QTest::newRow("month 13 is next January") << "05/13/2024" << QDate(2025, 1, 5) << QDate();
        QTest::newRow("month 0 is last December") << "05/00/2024" << QDate(2023, 12, 5) << QDate();
        QTest::newRow("no leap day") << "29/02/2023" << QDate(2023, 3, 1) << QDate();
        QTest::newRow("leap day") << "29/02/2024" << QDate(2024, 2, 29) << QDate(2024, 2, 29);
        QTest::newRow("signed day") << "+5/3/2024" << QDate(2024, 3, 5) << QDate();
        QTest::newRow("dashes") << "05-03-2024" << QDate() << QDate();
        QTest::newRow("letters") << "a/b/c" << QDate() << QDate();
        QTest::newRow("two parts") << "05/03" << QDate() << QDate();
        QTest::newRow("four parts") << "05/03/2024/1" << QDate() << QDate();
        QTest::newRow("empty parts") << "//" << QDate() << QDate();
        QTest::newRow("decimal part") << "5.0/3/2024" << QDate() << QDate();
        QTest::newRow("empty") << "" << QDate() << QDate();
        // The year is taken literally, as year 24, with no century added.
        QTest::newRow("two-digit year") << "05/03/24" << QDate(24, 3, 5) << QDate();
        QTest::newRow("three-digit day") << "005/03/2024" << QDate(2024, 3, 5) << QDate();
        QTest::newRow("day past a whole number")
            << "99999999999999999999/03/2024" << QDate() << QDate();
        // The year fits 64 bits but not the int that QDate takes, so it must not be cut down to
        // some other year.
        QTest::newRow("far year") << "01/01/9999999999" << QDate() << QDate();
        // The month is the largest 64-bit value: it reads as a number, but carrying it into years
        // could overflow.
        QTest::newRow("far month") << "01/9223372036854775807/2024" << QDate() << QDate();
        // Two days before 1 March 2024: day 0 is 29 February, day -1 is the 28th.
        QTest::newRow("negative day") << "-1/03/2024" << QDate(2024, 2, 28) << QDate();
    }
    void dayFirstDates() {
        QFETCH(QString, text);
        QFETCH(QDate, lenient);
        QFETCH(QDate, strict);
        // An empty optional becomes an invalid date, which is how the rows write a refusal.
        QCOMPARE(formats::parseDdMMyyyy(text).value_or(QDate()), lenient);
        QCOMPARE(formats::parseDdMMyyyyStrict(text).value_or(QDate()), strict);
    }

    void typedAmounts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<double>>("expected");
        using V = std::optional<double>;
        QTest::newRow("whole") << "1500" << V(1500);
        QTest::newRow("decimal point") << "1500.5" << V(1500.5);
        QTest::newRow("decimal comma") << "1500,5" << V(1500.5);
        QTest::newRow("grouped") << "1 500" << V(1500);
        QTest::newRow("grouped with decimals") << "1 500,50" << V(1500.5);
        QTest::newRow("no-break space") << "1" + kNbsp + "500" << V(1500);
        QTest::newRow("narrow no-break space")
            << "2" + kNnbsp + "000" + kNnbsp + "000,25" << V(2000000.25);
        QTest::newRow("blanks around") << "  25 000  " << V(25000);
        // A comma is a decimal mark whatever follows it: "1,500" is one and a half, not fifteen
        // hundred.
        QTest::newRow("a comma of three decimals is decimal") << "1,500" << V(1.5);
        QTest::newRow("letters") << "abc" << V();
        QTest::newRow("empty") << "" << V();
        QTest::newRow("blank") << "   " << V();
        // With both marks present, neither is guessed to be the grouping one.
        QTest::newRow("point and comma") << "1.500,5" << V();
        QTest::newRow("comma and point") << "1,500.5" << V();
        QTest::newRow("two commas") << "1,5,0" << V();
        // Once blanks group the digits, the first group has one to three digits and the others
        // exactly three.
        QTest::newRow("short group") << "1 50" << V();
        QTest::newRow("long first group") << "1500 000" << V();
        QTest::newRow("two blanks") << "1  500" << V();
        QTest::newRow("group after the decimals") << "1,500 000" << V();
        QTest::newRow("nothing after the mark") << "1500," << V();
        QTest::newRow("nothing before the mark") << ",5" << V();
        // Typed amounts take no sign, while readCount() accepts both.
        QTest::newRow("sign") << "-500" << V();
        QTest::newRow("exponent") << "1e3" << V();
        QTest::newRow("text after") << "1500 FCFA" << V();
    }
    void typedAmounts() {
        QFETCH(QString, text);
        QFETCH(std::optional<double>, expected);
        // Optionals compare with ==, without the tolerance QCOMPARE has for doubles; the expected
        // values, such as 1500.5, are exact in binary.
        QCOMPARE(formats::readAmount(text), expected);
    }

    void typedCounts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<qint64>>("expected");
        using V = std::optional<qint64>;
        QTest::newRow("plain") << "3" << V(3);
        QTest::newRow("blanks around") << "  42 " << V(42);
        QTest::newRow("plus") << "+7" << V(7);
        QTest::newRow("minus") << "-3" << V(-3);
        QTest::newRow("largest") << "9223372036854775807" << V(Q_INT64_C(9223372036854775807));
        // One past the largest qint64 is refused, neither wrapped nor clamped.
        QTest::newRow("too large") << "9223372036854775808" << V();
        QTest::newRow("decimal") << "4.0" << V();
        QTest::newRow("grouped") << "1 000" << V();
        QTest::newRow("sign alone") << "-" << V();
        QTest::newRow("two signs") << "+-3" << V();
        QTest::newRow("empty") << "" << V();
        // Unicode counts U+0663 as a decimal digit, so a check with QChar::isDigit() would let it
        // through.
        QTest::newRow("arabic-indic digit") << QString(QChar(0x0663)) << V();
    }
    void typedCounts() {
        QFETCH(QString, text);
        QFETCH(std::optional<qint64>, expected);
        QCOMPARE(formats::readCount(text), expected);
    }

    // Unreadable text gives 0.0, so a caller cannot tell it from a true zero.
    void backendAmounts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("expected");
        QTest::newRow("integer") << "2500" << 2500.0;
        QTest::newRow("double") << "2500.0" << 2500.0;
        // Exponents, signs and a leading point are read here, though readAmount() refuses them.
        QTest::newRow("exponent") << "2.5e3" << 2500.0;
        QTest::newRow("blanks around") << " 1500.75 " << 1500.75;
        QTest::newRow("plus") << "+5" << 5.0;
        QTest::newRow("negative") << "-12.5" << -12.5;
        QTest::newRow("leading point") << ".5" << 0.5;
        QTest::newRow("absent") << "null" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("comma") << "1,5" << 0.0;
        QTest::newRow("grouped") << "1 500" << 0.0;
        QTest::newRow("letters") << "abc" << 0.0;
        QTest::newRow("two signs") << "+-5" << 0.0;
        QTest::newRow("infinite") << "inf" << 0.0;
        // Beyond the largest double, about 1.8e308, the result is zero and not infinity.
        QTest::newRow("too large") << "1e400" << 0.0;
        QTest::newRow("not a number") << "nan" << 0.0;
    }
    void backendAmounts() {
        QFETCH(QString, text);
        QFETCH(double, expected);
        // QCOMPARE allows doubles a relative tolerance, which vanishes when 0.0 is expected: those
        // rows need exactly zero.
        QCOMPARE(formats::readDecimalLenient(text), expected);
    }
};

// Runs on QCoreApplication, so no display is needed. The .moc is included below because the class
// is declared in a .cpp.
QTEST_GUILESS_MAIN(TestFormats)
#include "tst_formats.moc"
