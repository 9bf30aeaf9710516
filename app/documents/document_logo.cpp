/*
 * Follows user, agency and company in turn, stopping at a gap.
 */
#include "documents/document_logo.h"

std::optional<QString> documentLogoPath(const std::optional<User> &user) {
    if (!user || !user->agence || !user->agence->societe) return std::nullopt;
    return user->agence->societe->logo;
}
