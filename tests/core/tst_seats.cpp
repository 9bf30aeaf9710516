// The seat map of a departure: its layout, its labels, and the fetch that feeds it,
// over real HTTP, including replies that would build an absurd map.
#include "figures/seat_layout.h"
#include "models/api_response.h"
#include "platform/preferences.h"
#include "services/voyage/trip_seat_service.h"
#include "test_backend.h"

#include <QCoroTask>
#include <QtTest>

// Checks the seat map from its smallest part upwards: the label of a seat number, the flat list of
// cells that lays out a coach, and the fetch that supplies the free seats and the capacity. The
// first two call the layout functions directly. The fetch talks to a test backend, rebuilt with a
// stored session before each row, which answers with the status and body the row gives. A refused
// reply must come back as an error with no labels and a capacity of 0.
class TestSeats : public QObject {
    Q_OBJECT
    std::unique_ptr<TestBackend> env;

private slots:
    void init() {
        env = std::make_unique<TestBackend>();
        env->storeSession();
    }

    void labels_data() {
        QTest::addColumn<qint64>("seat");
        QTest::addColumn<QString>("label");
        QTest::newRow("one") << qint64(1) << "01";
        QTest::newRow("nine") << qint64(9) << "09";
        QTest::newRow("ten") << qint64(10) << "10";
        // Two digits is a minimum width: longer numbers are neither padded nor cut.
        QTest::newRow("three digits") << qint64(123) << "123";
    }
    void labels() {
        QFETCH(qint64, seat);
        QFETCH(QString, label);
        QCOMPARE(seats::seatLabel(seat), label);
    }

    void layout_data() {
        QTest::addColumn<int>("capacity");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QList<int>>("lastRow");
        QTest::newRow("empty coach") << 0 << 0 << QList<int>();
        QTest::newRow("full rows") << 12 << 3 << QList<int>{9, 10, 0, 11, 12};
        // Rows take five cells, so the fourth starts at index 15 and holds 13, 14, the aisle as 0,
        // then 15. The list stops at the last seat.
        QTest::newRow("one seat past the aisle") << 15 << 4 << QList<int>{13, 14, 0, 15};
        QTest::newRow("two seats left of the aisle") << 70 << 18 << QList<int>{69, 70, 0};
        // The 0 here is the place of seat 2, not the aisle: the list holds 1 + 1 cells and ends
        // before column 2.
        QTest::newRow("one seat") << 1 << 1 << QList<int>{1, 0};
        QTest::newRow("three seats") << 3 << 1 << QList<int>{1, 2, 0, 3};
    }
    void layout() {
        QFETCH(int, capacity);
        QFETCH(int, rows);
        QFETCH(QList<int>, lastRow);
        const QList<int> cells = seats::seatCells(capacity);
        QCOMPARE(seats::seatRows(capacity), rows);
        // One extra cell for each started row: 15 seats give 15 + 18 / 4 = 19 cells.
        QCOMPARE(cells.size(), qsizetype(capacity + (capacity + 3) / 4));
        // With no rows the start is -5, which QList::mid takes as the whole list, here empty.
        QCOMPARE(cells.mid((rows - 1) * 5), lastRow);
        // Every seat once, in rows of two, the aisle, two; the aisle is always empty.
        QList<int> seen;
        for (qsizetype i = 0; i < cells.size(); ++i) {
            const qsizetype row = i / 5, column = i % 5;
            if (column == 2) {
                QCOMPARE(cells[i], 0);
                continue;
            }
            // Left of the aisle the column counts from 0, so 1 is added; right of it the aisle's
            // own index makes up for that. Index 18 is row 3, column 3, so seat 12 + 3 = 15.
            const int seat = int(4 * row + (column < 2 ? column + 1 : column));
            QCOMPARE(cells[i], seat <= capacity ? seat : 0);
            if (cells[i]) seen << cells[i];
        }
        // Together with the position check above, the count proves that no seat is missing or
        // doubled.
        QCOMPARE(seen.size(), qsizetype(capacity));
    }

    void fetch_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error"); // empty: the map is given
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<int>("capacity");
        const QString conn = messages::connectionFailure;
        // A seat sent as a number becomes its plain text, "2" and not "02"; labels are passed on
        // as received.
        QTest::newRow("good reply")
            << 200 << QByteArray(R"({"available_seats":["01",2,"03"],"capacity":15})") << QString()
            << QStringList{"01", "2", "03"} << 15;
        // 500 is the largest capacity accepted; the row with 501 holds the other side of that
        // limit.
        QTest::newRow("largest coach")
            << 200 << QByteArray(R"({"available_seats":[],"capacity":500})") << QString()
            << QStringList() << 500;
        QTest::newRow("empty coach") << 200 << QByteArray(R"({"available_seats":[],"capacity":0})")
                                     << QString() << QStringList() << 0;
        QTest::newRow("seats not a list")
            << 200 << QByteArray(R"({"available_seats":"01,02","capacity":15})") << conn
            << QStringList() << 0;
        QTest::newRow("seats absent")
            << 200 << QByteArray(R"({"capacity":15})") << conn << QStringList() << 0;
        QTest::newRow("a billion seats")
            << 200 << QByteArray(R"({"available_seats":["01"],"capacity":1000000000})") << conn
            << QStringList() << 0;
        QTest::newRow("one past the largest")
            << 200 << QByteArray(R"({"available_seats":[],"capacity":501})") << conn
            << QStringList() << 0;
        QTest::newRow("fractional capacity")
            << 200 << QByteArray(R"({"available_seats":["01"],"capacity":2.5})") << conn
            << QStringList() << 0;
        QTest::newRow("negative capacity")
            << 200 << QByteArray(R"({"available_seats":["01"],"capacity":-1})") << conn
            << QStringList() << 0;
        QTest::newRow("capacity as text")
            << 200 << QByteArray(R"({"available_seats":["01"],"capacity":"15"})") << conn
            << QStringList() << 0;
        // An error status gives the generic message, while an unusable body under status 200 gives
        // the connection message.
        QTest::newRow("server error") << 500 << QByteArray(R"({"message":"boom"})")
                                      << messages::genericFailure << QStringList() << 0;
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << conn << QStringList() << 0;
    }
    void fetch() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        QFETCH(QStringList, labels);
        QFETCH(int, capacity);
        env->server->reply(status, body);
        const SeatMap map = QCoro::waitFor(fetchSeatMap(1, 2, 3, QStringLiteral("15/12/2026")));
        // Exactly one request, for failing replies as well: the fetch does not try again.
        QCOMPARE(env->server->requests().size(), 1);
        QCOMPARE(env->server->last().path, QByteArray("/api/trips/available-seats"));
        QCOMPARE(map.error.value_or(QString()), error);
        // The line above cannot tell an absent error from an empty one, so presence is checked
        // separately.
        QCOMPARE(map.error.has_value(), !error.isEmpty());
        QCOMPARE(map.labels, labels);
        QCOMPARE(map.capacity, capacity);
    }
};

QTEST_GUILESS_MAIN(TestSeats)
#include "tst_seats.moc"
