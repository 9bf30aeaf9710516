/*
 * Builds one line of the agency's log from its JSON object, keeping the details both as a value
 * and as text.
 */
#include "models/journal_entry.h"

JournalEntry JournalEntry::fromJson(json::Object o) {
    return json::record<JournalEntry>(o);
}

void JournalEntry::read(JournalEntry &r, json::Object o) {
    for (auto [k, v] : o) {
        if (k == "id") {
            r.id = json::wholeNumberOf(v, k);
        } else if (k == "at") {
            r.at = json::textOf(v, k);
        } else if (k == "kind") {
            r.kind = json::textOf(v, k);
        } else if (readWhoAndWhere(r, k, v)) {
        } else if (k == "objet") {
            r.objet = json::textOf(v, k);
        } else if (k == "details") {
            if (!v.is_null()) json::asObject(v); // an object or nothing
            r.details = json::toWriter(v);
            // Dumped from the copy made just above, so it must come after it; null gives an empty
            // string, not "null".
            r.detailsText = v.is_null() ? QString() : QString::fromStdString(r.details.dump());
        }
    }
}
