#pragma once

#include <stdexcept>

#include "db.hpp"

namespace ovra::server {

constexpr int kSchemaVersion = 13;

class SchemaTooNew : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Sets WAL and brings the schema to the current version; refuses a newer one.
void openSchema(Db &db);
int schemaVersion(Db &db);

} // namespace ovra::server
