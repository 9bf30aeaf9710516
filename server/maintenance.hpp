// Keeping a database safe while it serves: a consistent copy, and its check.
#pragma once

#include <string>
#include <vector>

namespace ovra::server {

// Copies the database at `from` to `to` with SQLite's online backup: consistent
// even while servers write to it (they are waited for a moment, never stopped).
// The copy is written beside `to` and renamed over it only once whole. Throws with
// the reason on failure.
void backupDatabase(const std::string &from, const std::string &to);

// SQLite's integrity check of the database at `path`: nothing when it is sound,
// else the problems it names. Throws when the file cannot be opened as a database.
std::vector<std::string> checkDatabase(const std::string &path);

} // namespace ovra::server
