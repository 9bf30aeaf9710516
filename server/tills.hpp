// Tills: each clerk takes money into his own open till, from its opening
// float to the count at closing. Every amount is a payment row of the till in
// whole centimes; the till's figures are integer sums of those rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "http_common.hpp"
#include "store.hpp"
#include "validate.hpp"

namespace ovra::server {

// How an amount was paid: cash unless the request says mobile money, which
// names its operator and the transaction's reference.
struct PaymentMeans {
    std::string moyen = "especes";
    std::optional<std::string> operateur, reference;
};
// Reads moyen_paiement, operateur and reference_paiement; errors go to the validator's list.
PaymentMeans readPaymentMeans(Validator &v, Errors &errors);

// The caller's open till, if any.
std::optional<std::int64_t> openTillOf(Db &db, std::int64_t userId);
// 409 caisse_requise: money is taken only into an open till.
Reply tillRequired();

struct Payment {
    const char *service = "colis"; // or "voyage"
    const char *kind = "";         // what the amount pays for
    std::optional<std::int64_t> colisId, ticketId;
    std::int64_t montant = 0;      // centimes, negative for a refund
    std::string objet;             // "Colis ABC123", "Ticket 12"
};
// A payment row of the till, and its entry in the action log.
void recordPayment(Db &db, const Caller &caller, std::int64_t tillId, std::int64_t now,
                   const Payment &payment, const PaymentMeans &means);

// Opens a till with this float (centimes) for the user; the id. The user must
// have none open (the schema's unique index refuses a second).
std::int64_t openTillFor(Db &db, std::int64_t userId, std::int64_t fond, std::int64_t now);

Reply currentTill(Store &store, const Caller &caller);
Reply openTill(Store &store, Db &db, const Caller &caller, const Fields &fields);
Reply closeTill(Store &store, Db &db, const Caller &caller, std::int64_t tillId,
                const Fields &fields);
Reply tillReply(Store &store, const Caller &caller, std::int64_t tillId);
// The agency's tills of a day and those still open, with their summed totals.
Reply agencyTills(Store &store, const Caller &caller, const Params &query);
Reply agencyTills(Db &db, const Caller &caller, const std::string &from, const std::string &to);

// Counts one more print or share of a receipt: {"numero": n}, 1 for the original.
enum class Receipt { Colis, Ticket };
Reply countPrint(Store &store, Db &db, const Caller &caller, Receipt receipt, std::int64_t id,
                 const Fields &fields);

} // namespace ovra::server
