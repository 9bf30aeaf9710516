// ovra-server's request body readers: the form and JSON bodies of every route, read
// into fields and through each field reader the routes use. The input is a first line
// with the content type and the body after it.
#include "http_common.hpp"
#include "journey.hpp"
#include "json_out.hpp"
#include "tills.hpp"
#include "validate.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {
// Every field a route reads, with the reader it reads it with.
const char *const kTexts[] = {"code",
                              "contenu",
                              "current_password",
                              "customer_name",
                              "customer_telephone",
                              "destinataire_name",
                              "destinataire_telephone",
                              "expediteur_name",
                              "expediteur_telephone",
                              "motif",
                              "name",
                              "nature",
                              "new_password",
                              "new_seat_number",
                              "nom",
                              "operateur",
                              "password",
                              "piece",
                              "reason",
                              "reference_paiement",
                              "seat_number",
                              "support",
                              "telephone",
                              "username"};
const char *const kIds[] = {"agence_arrivee_id", "bus_id",     "colis_id",  "from_stop_id", "id",
                            "route_id",          "schedule_id", "societe_id", "to_stop_id"};
const char *const kIntegers[] = {"nombre", "quantite_envoyee", "recu"};
const char *const kAmounts[] = {"price", "tarif", "valeur"};
// The till's amounts, read to the centime.
const char *const kCentimes[] = {"compte", "fond", "price", "tarif"};
const char *const kDates[] = {"departure_date", "send_date"};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace ovra::server;
    const std::string input(reinterpret_cast<const char *>(data), size);
    const size_t eol = input.find('\n');
    httplib::Request req;
    req.set_header("Content-Type", input.substr(0, eol));
    req.body = eol == std::string::npos ? std::string() : input.substr(eol + 1);
    // What httplib does with a form body before a handler sees it.
    if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
        httplib::detail::parse_query_text(req.body, req.params);

    // A trip's arrival reads its list from the body itself.
    Reply refusal;
    if (!readArrivalCounts(req.body, refusal) && refusal.status != 422) std::abort();

    httplib::Response res;
    const auto fields = readFields(req, res);
    if (!fields) {
        if (res.status != 422) std::abort(); // refused bodies are answered
        return 0;
    }
    Errors errors;
    Validator v(*fields, errors);
    for (const char *name : kTexts)
        v.text(name, name[0] == 'r');
    for (const char *name : kIds)
        v.id(name);
    for (const char *name : kIntegers)
        v.integer(name);
    for (const char *name : kAmounts)
        v.amount(name);
    for (const char *name : kDates)
        v.date(name);
    for (const char *name : kCentimes) {
        // An amount read is whole centimes within the bound, and reads back the
        // same from the text the replies write for it.
        const auto centimes = v.centimes(name);
        if (!centimes) continue;
        if (*centimes < 0 || *centimes > 100'000'000'000'000) std::abort();
        std::string written;
        appendCentimes(written, *centimes);
        if (parseCentimes(written) != centimes) std::abort();
    }
    {
        Errors meansErrors;
        Validator means(*fields, meansErrors);
        const PaymentMeans m = readPaymentMeans(means, meansErrors);
        if (m.moyen != "especes" && m.moyen != "mobile_money") std::abort();
        // Mobile money is never read without its operator and reference.
        if (meansErrors.empty() && m.moyen == "mobile_money" &&
            (!m.operateur || m.operateur->empty() || !m.reference || m.reference->empty()))
            std::abort();
    }
    if (!errors.empty()) errors.toJson();
    return 0;
}
