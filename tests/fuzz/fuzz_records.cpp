// The single-record replies: sign-in (and the session it saves, read back), parcel
// store and update, client update, ticket sale and reschedule, seats. The input is
// the body of a 200 reply.
#include "fuzz_client.h"

#include "models/client.h"
#include "models/colis.h"
#include "models/trip.h"
#include "models/ticket.h"
#include "models/user.h"
#include "platform/preferences.h"
#include "services/auth_service.h"
#include "services/base_service.h"
#include "services/client_service.h"
#include "services/colis_service.h"
#include "services/voyage/ticket_action_service.h"
#include "services/voyage/ticket_service.h"
#include "services/voyage/trip_seat_service.h"
#include "services/voyage/trip_service.h"

namespace {

// The stored user reads back as the record that was saved.
void signIn() {
    const ApiResponse r = fuzz::wait(login("awa", "secret"));
    fuzz::checkResult(r);
    if (!r.ok()) return;
    const User *user = r.dataAs<User>();
    fuzz::require(user != nullptr, "a sign-in holds its user");
    // The checks below apply only to a session that saveSignIn() reports as saved.
    if (!saveSignIn(r.token.value_or(QString()), *user)) return;
    const QByteArray stored = getStoredUser().value_or(QString()).toUtf8();
    // The parsed document lives in the parser's memory, so the parser must outlast doc.
    simdjson::dom::parser parser;
    json::Element doc;
    // get() returns an error code that is zero on success, hence the negation.
    fuzz::require(!parser.parse(stored.constData(), size_t(stored.size())).get(doc),
                  "the stored user is JSON");
    const User back = User::fromJson(json::asObject(doc));
    // Compares the JSON forms, so saving, parsing and writing again must lose or change nothing
    // that toJson() writes.
    fuzz::require(back.toJson() == user->toJson(), "the stored user reads back the same");
    fuzz::require(getToken() == r.token.value_or(QString()), "the token is stored");
    fuzz::require(getAgenceId() == *user->agence->id, "the agency is stored");
    // The next input starts from the same session.
    logout();
    // The same values as in setUp(), which returns early on later inputs and so would not put them
    // back. The other calls made for this input also run after this point.
    preferences::setString("token", "tok-1");
    preferences::setInt("societeId", 2);
}

// Takes a task rather than a function, so calls with different arguments can share the checks. It
// is moved on because wait() takes ownership of it.
template <class T> void single(QCoro::Task<ApiResponse> task) {
    const ApiResponse r = fuzz::wait(std::move(task));
    fuzz::checkResult(r);
    if (r.ok()) fuzz::require(r.dataAs<T>() != nullptr, "a read reply holds its record");
}

// Asks for the same seats twice: first as the plain reply, to look at the raw capacity, then as
// the SeatMap built by fetchSeatMap().
void seats() {
    const ApiResponse r = fuzz::wait(getTripSeats(1, 2, 3, "15/12/2026"));
    fuzz::checkResult(r);
    // The pointer form of any_cast gives null instead of throwing when capacity is empty or holds
    // another type, and the check is then skipped.
    if (const auto *capacity = std::any_cast<json::Writer>(&r.capacity))
        fuzz::require(!capacity->is_number_unsigned(), "whole numbers stay in the signed range");
    const SeatMap map = QCoro::waitFor(fetchSeatMap(1, 2, 3, "15/12/2026"));
    // fetchSeatMap() is not awaited through fuzz::wait(), so its replies have to be cleared here.
    fuzz::settle();
    // The range is required only of a map without an error; both 0 and kMaxSeatCapacity are
    // allowed.
    if (map.error) return;
    fuzz::require(map.capacity >= 0 && map.capacity <= kMaxSeatCapacity, "capacity in range");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::setUp();
    // Every call below gets this one body, whichever record it expects, so a body that suits one
    // reader is malformed input for another.
    fuzz::nextReply(200, "application/json", fuzz::bytes(data, size));
    signIn();
    single<Colis>(storeColis("Kofi", "0701", "Ama", "0502", 5, "Carton", 0, 2500, "Habits", 3));
    single<Colis>(updateColis(42, 5, "Sac", 2, 1500.5, 3000));
    single<Clients>(updateClient(11, "Ama K", "0502"));
    single<TicketVoyage>(
        storeTicketVoyageur(1, 2, 3, "15/12/2026", 10, 12, 5000, "Yao", "0709", "07"));
    single<TicketVoyage>(storeRescheduleTicketVoyageur(9, 1, 2, 3, "16/12/2026", "12"));
    // The journey of a parcel after dispatch.
    single<Colis>(arriverColis(42, 2));
    single<Colis>(remettreColis(42, "Ama", RemisePreuve::Code, "123456"));
    single<Colis>(annulerColis(42, "Erreur de saisie"));
    single<TripDepart>(getTripDepart(7));
    single<qint64>(departTrip(7));
    single<TripArrivee>(arriverTrip(7, {{42, 2}, {43, 1}}));
    seats();
    return 0;
}
