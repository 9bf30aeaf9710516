// Body decoding and the status mapping. The input is a first line "STATUS
// CONTENT-TYPE" and the reply body after it.
#include "fuzz_client.h"

#include "services/api_client.h"
#include "services/auth_service.h"
#include "services/client_service.h"
#include "services/colis_depart_partiel_service.h"
#include "services/colis_service.h"
#include "services/user_service.h"
#include "services/voyage/ticket_service.h"

#include <QList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::setUp();
    const QByteArray input = fuzz::bytes(data, size);
    const qsizetype eol = input.indexOf('\n');
    const QByteArray head = eol < 0 ? input : input.left(eol);
    const QByteArray body = eol < 0 ? QByteArray() : input.mid(eol + 1);
    const qsizetype space = head.indexOf(' ');
    bool number = false;
    const int status = head.left(space < 0 ? head.size() : space).toInt(&number);
    if (!number || status < 100 || status > 599) return 0;
    fuzz::nextReply(status, space < 0 ? QByteArray() : head.mid(space + 1), body);

    // Calls with every kind of named status: texts, validation messages, conflicts.
    const QList<QCoro::Task<ApiResponse> (*)()> calls = {
        [] { return login("awa", "secret"); },
        [] { return logoutUser(); },
        [] { return changePassword("old", "newpass", "newpass"); },
        [] { return storeColis("Kofi", "0701", "Ama", "0502", 5, "Carton", 0, 2500, "Habits", 3); },
        [] { return updateClient(11, "Ama K", "0502"); },
        [] { return addSentColis(42, 1, 2, 3, 2, "15/12/2026"); },
        [] {
            return storeTicketVoyageur(1, 2, 3, "15/12/2026", 10, 12, 5000, "Yao", "0709", "07");
        },
    };
    for (auto call : calls) {
        const ApiResponse r = fuzz::wait(call());
        fuzz::checkResult(r);
        if (status != 200) fuzz::require(!r.ok(), "only a 200 succeeds");
    }
    // The decoder alone, on any charset the content type names.
    api::decodeBody(body, head);
    return 0;
}
