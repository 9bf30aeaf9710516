// Every list reply as the services read it; the input is the body of a 200 reply.
#include "fuzz_client.h"

#include "models/agence.h"
#include "models/bus.h"
#include "models/client.h"
#include "models/colis.h"
#include "models/colis_historique.h"
#include "models/route.h"
#include "models/ticket.h"
#include "models/trip.h"
#include "services/agence_service.h"
#include "services/bus_service.h"
#include "services/client_service.h"
#include "services/colis_service.h"
#include "services/voyage/route_service.h"
#include "services/voyage/ticket_service.h"
#include "services/voyage/trip_service.h"

namespace {
// T must be the element type the service stores, since a success for which dataAs() gives null
// aborts the run. A refused body is a normal outcome, provided checkResult() accepts it.
template <class T> void readAs(QCoro::Task<ApiResponse> (*call)()) {
    const ApiResponse r = fuzz::wait(call());
    fuzz::checkResult(r);
    if (r.ok()) fuzz::require(r.dataAs<QList<T>>() != nullptr, "a read list holds its records");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::setUp();
    // Set once for all nine calls, so a body shaped for one list also shows how the other readers
    // take a wrong shape.
    fuzz::nextReply(200, "application/json", fuzz::bytes(data, size));
    readAs<Colis>(getColis);
    readAs<Colis>(getArrivages);
    // The plus turns the lambda into the plain function pointer readAs() takes, with the argument
    // fixed inside.
    readAs<ColisHistorique>(+[] { return getHistorique(42); });
    readAs<Clients>(getClients);
    readAs<Agence>(getAgences);
    readAs<Bus>(getBus);
    readAs<RouteVoyage>(getRoutes);
    readAs<Trip>(getTrips);
    readAs<TicketVoyage>(getTicketsVoyageur);
    return 0;
}
