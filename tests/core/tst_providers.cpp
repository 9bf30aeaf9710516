// The holders: list loads and reloads, the user holder's first load and later fetches,
// the rights map.
#include "platform/preferences.h"
#include "providers/colis_provider.h"
#include "providers/provider_container.h"
#include "providers/ticket_provider.h"
#include "providers/user_provider.h"
#include "providers/user_rights_provider.h"
#include "services/api_client.h"
#include "services/base_service.h"
#include "test_backend.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Differs from the stored user below in username, role and service, so a test can tell from the
// username or the rights which of the two is published.
const QByteArray kUser = R"({"id":7,"username":"awa","role":"manager","service":"tous","agence":{"id":3,"societe_id":2}})";
const QByteArray kStoredUser =
    R"({"id":7,"username":"stored","role":"agent","service":"colis","agence":{"id":3,"societe_id":2}})";

// The parser is static because the parsed element points into memory the parser owns, which the
// next parse overwrites. The User is built before the function returns. Text that is not JSON
// throws from value().
User parseUser(const QByteArray &text) {
    static simdjson::dom::parser p;
    return User::fromJson(json::asObject(p.parse(text.constData(), size_t(text.size())).value()));
}

// Waits until the holder leaves the loading state.
template <class H> bool settle(H &h) {
    // An error ends the wait just as data does, so a caller still has to check which one it got.
    // The wait runs the event loop, and gives false after 5 seconds.
    return QTest::qWaitFor([&] { return !h.value().isLoading(); }, 5000);
}
} // namespace

class TestProviders : public QObject {
    Q_OBJECT
    std::unique_ptr<TestBackend> env;

private slots:
    // Qt Test calls this before each test function and again before each data row, so scripted
    // replies and recorded requests do not carry over from one row to the next.
    void init() {
        env = std::make_unique<TestBackend>();
    }

    void listHolderLoadsOnFirstReadAndReloads() {
        ProviderContainer c;
        // The reply is scripted before the holder is first asked for, because that first call
        // starts the load.
        env->server->reply(500, "{}");
        ColisNotifier &h = colisProvider();
        QVERIFY(h.value().isLoading());
        QVERIFY(!h.read()); // nothing while loading
        QVERIFY(settle(h));
        QCOMPARE(&colisProvider(), &h); // kept for the run
        // One request proves two things: the second colisProvider() call did not load again, and a
        // 500 is not retried.
        QCOMPARE(env->server->requests().size(), 1);
        // A first load that fails has nothing to keep: the error, raised by a one-off read.
        QVERIFY(h.value().hasError());
        QVERIFY(!h.value().value());
        QCOMPARE(h.value().errorText(), messages::genericFailure);
        QCOMPARE(h.value().errorKind(), ApiResponse::Failure::Refused);
        // The same read() gave null while loading and throws now, since there is an error and no
        // earlier list to hand back.
        QVERIFY_THROWS_EXCEPTION(AsyncError, h.read());

        // Its reload shows loading, then the list.
        QSignalSpy spy(&h, &Holder::changed);
        env->server->reply(200, R"({"colis":[{"id":3}]})");
        // The reload is started but not yet awaited, so the next check sees the state published
        // before the first suspension. Awaiting here would hide the loading state.
        auto t = h.getAllColis();
        QVERIFY(h.value().isLoading());
        QCoro::waitFor(std::move(t));
        QCOMPARE(h.value().value()->size(), 1);
        QVERIFY(!h.value().refreshFailed());
        // One publication for loading and one for the list.
        QCOMPARE(spy.count(), 2);
    }

    // Refreshes of a list shown, one after another, each with the publications it makes,
    // whether the list is then kept after a failure, and the list's size.
    void refreshOutcomes_data() {
        // The four columns run in parallel: entry i of each describes step i, so the lists in a
        // row must have the same length.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QList<int>>("published");
        QTest::addColumn<QList<bool>>("failed");
        QTest::addColumn<QList<int>>("sizes");
        QTest::newRow("304: nothing")
            << QStringList{"304"} << QList<int>{0} << QList<bool>{false} << QList<int>{2};
        QTest::newRow("changed: once")
            << QStringList{"changed"} << QList<int>{1} << QList<bool>{false} << QList<int>{3};
        // The second step must send the tag of the changed list. It then gets a 304, publishes
        // nothing and still holds 3 items.
        QTest::newRow("changed, then 304") << QStringList{"changed", "304"} << QList<int>{1, 0}
                                           << QList<bool>{false, false} << QList<int>{3, 3};
        QTest::newRow("503 keeps")
            << QStringList{"503"} << QList<int>{1} << QList<bool>{true} << QList<int>{2};
        QTest::newRow("connection closed keeps")
            << QStringList{"closed"} << QList<int>{1} << QList<bool>{true} << QList<int>{2};
        QTest::newRow("time-out keeps")
            << QStringList{"stall"} << QList<int>{1} << QList<bool>{true} << QList<int>{2};
        // The second 503 leaves the text, the kind and the list as they were, so there is nothing
        // new to publish.
        QTest::newRow("the same failure again: once")
            << QStringList{"503", "503"} << QList<int>{1, 0} << QList<bool>{true, true}
            << QList<int>{2, 2};
        // The list stays the same, but the error goes from refused to transport, which is a change
        // worth publishing.
        QTest::newRow("another failure: again") << QStringList{"503", "closed"} << QList<int>{1, 1}
                                                << QList<bool>{true, true} << QList<int>{2, 2};
        // The first 304 publishes although the list is the same, because the failure mark goes
        // away. The second finds nothing to clear, hence 1, 1, 0.
        QTest::newRow("failure, then 304 clears it")
            << QStringList{"503", "304", "304"} << QList<int>{1, 1, 0}
            << QList<bool>{true, false, false} << QList<int>{2, 2, 2};
        QTest::newRow("failure, then changed")
            << QStringList{"closed", "changed"} << QList<int>{1, 1} << QList<bool>{true, false}
            << QList<int>{2, 3};
    }
    void refreshOutcomes() {
        QFETCH(QStringList, steps);
        QFETCH(QList<int>, published);
        QFETCH(QList<bool>, failed);
        QFETCH(QList<int>, sizes);
        // What the server holds at the moment. A "changed" step alters the tag and the body for
        // good, so the steps after it are answered from the new list.
        struct Script {
            QString step;
            QByteArray etag = "\"v1\"";
            QByteArray body = R"({"colis":[{"id":1},{"id":2}]})";
        };
        // Shared with the handler, which stays installed in the server after this function's
        // locals are gone.
        auto script = std::make_shared<Script>();
        // For the holder's first load the step is still empty, so no branch applies and the reply
        // is the two-item list with its tag.
        env->server->setHandler([script](const ScriptedServer::Request &req) {
            ScriptedServer::Reply r;
            const QString &step = script->step;
            if (step == "503") {
                r.status = 503;
                r.body = "{}";
                r.headers = {{"Retry-After", "0"}}; // its one retry at once
                return r;
            }
            if (step == "closed") r.closeAbruptly = true;
            if (step == "stall") r.stall = true;
            // Runs before the body and the tag are copied into the reply below, so this same reply
            // already carries the third item and the new tag.
            if (step == "changed") {
                script->etag = "\"v2\"";
                script->body = R"({"colis":[{"id":1},{"id":2},{"id":4}]})";
            }
            // A 304 is given just when the client sends back the current tag. Otherwise the full
            // list goes out, and the isSharedWith check in the loop fails because a new list was
            // built.
            if (step == "304" && req.header("If-None-Match") == script->etag) {
                r.status = 304;
                return r;
            }
            r.body = script->body;
            r.headers = {{"ETag", script->etag}};
            return r;
        });
        // Keeps the "stall" step short: it has to run into the time-out. The guard puts the
        // setting back even when a failed check returns early, so later tests do not inherit 400
        // ms.
        api::setTransferTimeout(400);
        const auto restore = qScopeGuard([] { api::setTransferTimeout(60'000); });
        ProviderContainer c;
        ColisNotifier &h = colisProvider();
        QVERIFY(settle(h));
        QCOMPARE(h.value().value()->size(), 2);

        for (int i = 0; i < steps.size(); ++i) {
            const QString &step = steps.at(i);
            script->step = step;
            // Copying a QList shares its storage, which is what isSharedWith tests later. Holding
            // the copy also keeps that storage alive, so a new list cannot take its place in
            // memory.
            const QList<Colis> before = *h.value().value();
            // A new spy per step, so the count covers this refresh alone.
            QSignalSpy spy(&h, &Holder::changed);
            auto t = h.getAllColis();
            QVERIFY2(h.value().hasData(), qPrintable(step)); // no loading while it runs
            QCoro::waitFor(std::move(t));
            QCOMPARE(spy.count(), published.at(i));
            QVERIFY(h.value().hasData());
            QCOMPARE(h.value().refreshFailed(), failed.at(i));
            QCOMPARE(h.value().value()->size(), sizes.at(i));
            QCOMPARE(h.read()->size(), sizes.at(i)); // kept data reads, it does not raise
            // Kept or unchanged, it is the very list held before, not a copy.
            if (step != "changed") QVERIFY(h.value().value()->isSharedWith(before));
            if (failed.at(i)) {
                // The 503 is an answer from the server and counts as refused. A closed connection
                // and a time-out both bring no answer and share the transport kind and text.
                const bool refused = step == "503";
                QCOMPARE(h.value().errorText(),
                         refused ? messages::genericFailure : messages::connectionFailure);
                QCOMPARE(h.value().errorKind(),
                         refused ? ApiResponse::Failure::Refused : ApiResponse::Failure::Transport);
            } else {
                QCOMPARE(h.value().errorKind(), ApiResponse::Failure::None);
            }
        }
    }

    void lastStartedLoadPublishes() {
        env->server->reply(200, R"({"tickets":[]})");
        ProviderContainer c;
        TicketNotifier &h = ticketProvider();
        QVERIFY(settle(h));
        // A refresh begun before a sale is answered after the reload that follows it.
        int n = 0;
        env->server->setHandler([&n](const ScriptedServer::Request &) {
            ScriptedServer::Reply r;
            // Replies go by order of arrival: the first request gets one ticket after 300 ms, the
            // second gets two tickets at once.
            if (++n == 1) {
                r.body = R"({"tickets":[{"id":1}]})";
                r.delayMs = 300;
            } else {
                r.body = R"({"tickets":[{"id":1},{"id":2}]})";
            }
            return r;
        });
        auto slow = h.getAllTicketsVoyage();
        // Without this wait the second load's request could arrive first and take the slow reply,
        // and the test would no longer show an older answer coming in late.
        QVERIFY(QTest::qWaitFor([&] { return n == 1; }, 5000)); // its request is out first
        QCoro::waitFor(h.getAllTicketsVoyage());
        QCOMPARE(h.value().value()->size(), 2);
        // Set up after the newer load has published, so anything it counts comes from the older
        // one.
        QSignalSpy spy(&h, &Holder::changed);
        QCoro::waitFor(std::move(slow)); // the older reply is in: dropped
        QCOMPARE(spy.count(), 0);
        QCOMPARE(h.value().value()->size(), 2);
    }

    void droppedHolderPublishesNothing() {
        int n = 0;
        env->server->setHandler([&n](const ScriptedServer::Request &) {
            ScriptedServer::Reply r;
            // The count goes up here, before the delay is chosen on the next line: request 1 gets
            // one item after 300 ms, request 2 two items at once.
            r.body = ++n == 1 ? R"({"colis":[{"id":1}]})" : R"({"colis":[{"id":2},{"id":3}]})";
            r.delayMs = n == 1 ? 300 : 0;
            return r;
        });
        ProviderContainer c;
        // A QPointer turns null when its object is deleted, which lets the end of the test check
        // that the dropped holder is really gone.
        QPointer<ColisNotifier> old = &colisProvider();
        QSignalSpy oldChanged(old.data(), &Holder::changed);
        QSignalSpy dropped(old.data(), &ListHolder::dropped);
        c.dropLists();
        QCOMPARE(dropped.count(), 1);
        QVERIFY(old && old->isDropped()); // deleted later, not under a running handler
        ColisNotifier &fresh = colisProvider();
        QVERIFY(&fresh != old.data());
        QVERIFY(settle(fresh));
        QCOMPARE(fresh.value().value()->size(), 2);
        // Past the scripted 300 ms the first reply comes in for the dropped holder, and must
        // change nothing: the wait is the check.
        QTest::qWait(400);
        QCOMPARE(fresh.value().value()->size(), 2);
        QCOMPARE(oldChanged.count(), 0);
        QVERIFY(!old);
    }

    void listsDroppedWhenTheSessionChanges_data() {
        QTest::addColumn<QString>("event");
        QTest::newRow("sign-in") << "setUser";
        QTest::newRow("sign-out") << "logoutUser";
        QTest::newRow("token refused at start") << "refused";
    }
    // Each of the three events must drop the list holder exactly once, while the user and rights
    // holders stay the same objects.
    void listsDroppedWhenTheSessionChanges() {
        QFETCH(QString, event);
        const bool refused = event == "refused";
        // Saved before the container exists, because the user holder takes up the stored sign-in
        // as soon as it is created.
        QVERIFY(saveSignIn("tok", parseUser(kStoredUser)));
        env->server->setHandler([refused](const ScriptedServer::Request &req) {
            ScriptedServer::Reply r;
            if (req.path == "/api/user") {
                r.status = refused ? 401 : 200;
                r.body = refused ? "{}" : kUser;
                r.delayMs = 200; // after the list is in
            } else {
                r.body = R"({"colis":[{"id":1}]})";
            }
            return r;
        });
        ProviderContainer c;
        UserNotifier &user = userProvider();
        UserRightsNotifier &rights = userRightsProvider();
        QPointer<ColisNotifier> old = &colisProvider();
        QSignalSpy dropped(old.data(), &ListHolder::dropped);
        QVERIFY(settle(*old));
        // The first load ends: with the fresh user, or with none when the token is refused.
        QVERIFY(QTest::qWaitFor(
            [&] {
                // Having data is not enough to go on, since the stored user is published first.
                // The wait ends on an empty optional, meaning no user, or on the name that just
                // the backend's reply carries.
                const auto *v = user.value().value();
                return v && (!v->has_value() || (*v)->username == QStringLiteral("awa"));
            },
            5000));
        // Replacing the stored user with the fresh one does not drop the lists; a refused token
        // already has.
        QCOMPARE(dropped.count(), refused ? 1 : 0);
        // The refused row takes neither branch: its drop has happened, and the count must stay at
        // 1.
        if (event == "setUser")
            user.setUser(parseUser(kUser));
        else if (event == "logoutUser")
            QCoro::waitFor(user.logoutUser());
        QCOMPARE(dropped.count(), 1);
        // Deletion is deferred to the event loop, so the pointer is polled instead of checked
        // once.
        QTRY_VERIFY(!old);
        QCOMPARE(&userProvider(), &user);
        QCOMPARE(&userRightsProvider(), &rights);
        QVERIFY(colisProvider().value().isLoading()); // a fresh one, loading again
    }

    void containerGoneWhileLoading() {
        env->server->setHandler([](const ScriptedServer::Request &) {
            ScriptedServer::Reply r;
            r.body = R"({"colis":[]})";
            return r;
        });
        {
            ProviderContainer c;
            // The call is made for its effect: it creates the holder and starts the load that the
            // end of this block cuts short.
            colisProvider();
        }
        QTest::qWait(100); // the reply arrives after the holder is gone: the wait is the check
        // The late reply must not bring a container back either.
        QVERIFY(!ProviderContainer::exists());
    }

    // A status of -1 stands for no backend at all; the other values are the HTTP status given to
    // the user request.
    void userFirstLoad_data() {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("endsWithUser");
        QTest::newRow("stored user, backend ok") << true << 200 << true;
        QTest::newRow("stored user, token refused") << true << 401 << false;
        QTest::newRow("no stored user, no backend") << false << -1 << false;
        QTest::newRow("no stored user, backend ok") << false << 200 << true;
    }
    void userFirstLoad() {
        QFETCH(bool, stored);
        QFETCH(int, status);
        QFETCH(bool, endsWithUser);
        if (stored) QVERIFY(saveSignIn("tok", parseUser(kStoredUser)));
        if (status == -1) {
            env->server.reset();
            api::setBaseUrl("http://127.0.0.1:9");
        } else {
            env->server->reply(status, status == 200 ? kUser : QByteArray("{}"));
        }
        ProviderContainer c;
        UserNotifier &u = userProvider();
        UserRightsNotifier &rights = userRightsProvider();
        if (stored) {
            // The stored user is published at once, and the rights follow it.
            QVERIFY(u.value().hasData());
            // Three steps: the pointer to the held value, the optional user in it, and the
            // username, which is itself optional.
            QCOMPARE(*(*u.value().value())->username, QStringLiteral("stored"));
            QVERIFY(rights.read()["isAgentColis"]);
        } else {
            QVERIFY(u.value().isLoading());
        }
        // Ends with data: the fresh user, or none.
        QVERIFY(QTest::qWaitFor([&] {
            const auto *v = u.value().value();
            return v && (!v->has_value() || (*v)->username == QStringLiteral("awa"));
        }, 5000));
        QCOMPARE(u.value().value()->has_value(), endsWithUser);
        if (endsWithUser) {
            QCOMPARE(*(*u.value().value())->username, QStringLiteral("awa"));
            // The fresh user is a manager with service "tous", so this right shows that the map
            // was rebuilt from the reply and not left from the stored agent.
            QVERIFY(rights.read()["canManageTous"]);
        } else {
            QVERIFY(rights.read().isEmpty());
        }
    }

    // The stored text is valid JSON, but its id is a string where the other fixtures have a
    // number. That must end in an error, not in a signed-out state.
    void storedUserUnreadable() {
        preferences::setString("user", "{\"id\":\"7\"}");
        ProviderContainer c;
        UserNotifier &u = userProvider();
        // Checked without waiting: the stored user is read while the holder is being created.
        QVERIFY(u.value().hasError());
        QCOMPARE(u.value().errorKind(), ApiResponse::Failure::Unreadable);
        QTest::qWait(50); // nothing may be sent: the wait is the check
        QVERIFY(env->server->requests().isEmpty()); // the backend is not asked
        QVERIFY(preferences::getString("user")); // the store is not changed
        // The rights holder has no earlier map to fall back on here, so it passes the error on.
        // After a good load it keeps its map, as the next test shows.
        QVERIFY_THROWS_EXCEPTION(AsyncError, userRightsProvider().read());
    }

    void laterFetchFailureKeepsRights() {
        env->server->reply(200, kUser);
        ProviderContainer c;
        UserNotifier &u = userProvider();
        QVERIFY(QTest::qWaitFor([&] { return u.value().hasData() && u.value().value()->has_value(); }, 5000));
        // Changed after the first load is in, so the refusal meets a holder that already has a
        // user.
        env->server->reply(401, "{}");
        QVERIFY(!QCoro::waitFor(u.fetchUser()));
        QVERIFY(u.value().hasError());
        QCOMPARE(u.value().errorText(), messages::authorization);
        QCOMPARE(u.value().errorKind(), ApiResponse::Failure::Unauthorized);
        // The user holder is in error, yet the rights still come from the last good user, a
        // manager with service "tous".
        QVERIFY(userRightsProvider().read()["canManageVoyage"]);

        // Sign-in publishes at once; sign-out clears the store and publishes none.
        u.setUser(parseUser(R"({"id":8,"role":"agent","service":"voyage"})"));
        QVERIFY(userRightsProvider().read()["isAgentVoyage"]);
        // Put in by hand so that the last check has a token to see removed by the sign-out.
        preferences::setString("token", "tok");
        QCoro::waitFor(u.logoutUser());
        QVERIFY(u.value().hasData() && !u.value().value()->has_value());
        QVERIFY(userRightsProvider().read().isEmpty());
        QCOMPARE(getToken(), QString());
    }

    void rightsTable_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("service");
        // One digit per right, 1 for granted. For example "011100" for a manager with service
        // "tous" grants the three canManage rights and neither isAdmin nor an agent right.
        QTest::addColumn<QString>("expected"); // isAdmin canManageTous canManageColis canManageVoyage isAgentColis isAgentVoyage
        // An admin gets isAdmin alone, whatever the service; the other rights are not implied by
        // it.
        QTest::newRow("admin") << "admin" << "colis" << "100000";
        QTest::newRow("admin no service") << "admin" << "" << "100000";
        QTest::newRow("manager colis") << "manager" << "colis" << "001000";
        QTest::newRow("manager voyage") << "manager" << "voyage" << "000100";
        QTest::newRow("manager tous") << "manager" << "tous" << "011100";
        QTest::newRow("manager other") << "manager" << "autre" << "000000";
        QTest::newRow("manager absent") << "manager" << "" << "000000";
        QTest::newRow("agent colis") << "agent" << "colis" << "000010";
        QTest::newRow("agent voyage") << "agent" << "voyage" << "000001";
        QTest::newRow("agent tous") << "agent" << "tous" << "000000";
        // This row and the next fix exact matching: case counts in the role, and a trailing blank
        // in the service is not trimmed.
        QTest::newRow("Manager in capitals") << "Manager" << "tous" << "000000";
        QTest::newRow("service with blank") << "agent" << "colis " << "000000";
        QTest::newRow("no role") << "" << "colis" << "000000";
    }
    void rightsTable() {
        QFETCH(QString, role);
        QFETCH(QString, service);
        QFETCH(QString, expected);
        User u;
        // An empty cell leaves the field unset, so those rows test an absent role or service.
        if (!role.isEmpty()) u.role = role;
        if (!service.isEmpty()) u.service = service;
        const RightsMap m = RightsMap::forUser(u);
        const QStringList keys = {"isAdmin", "canManageTous", "canManageColis",
                                  "canManageVoyage", "isAgentColis", "isAgentVoyage"};
        // A user without rights still has six entries, all false. The order is fixed too, since
        // the loop compares keys by position.
        QCOMPARE(m.entries().size(), 6);
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(m.entries()[i].first, keys[i]);
            QCOMPARE(m[keys[i]], expected[i] == '1');
        }
        QVERIFY(RightsMap::forUser(std::nullopt).isEmpty());
        // Looking up a key in an empty map gives false, so callers can ask for a right with no
        // user signed in.
        QVERIFY(!RightsMap::forUser(std::nullopt)["isAdmin"]);
    }
};

// Runs the tests under a QCoreApplication, which gives the event loop that the waits, timers and
// deferred deletions need, without a display.
QTEST_GUILESS_MAIN(TestProviders)
#include "tst_providers.moc"
