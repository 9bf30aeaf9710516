// The demo company: agencies, users, buses, routes and a few days of activity.
#pragma once

#include <string>
#include <vector>

#include "store.hpp"

namespace ovra::server {

struct DemoAccount {
    std::string username;
    std::string password;
    std::string role;
    std::string service;
    std::string agency;
};

const std::vector<DemoAccount> &demoAccounts();

// Seeds an empty database (throws when it already holds a company). When
// publicDir is given the logo is written there too; it is always kept in
// the database so that it is served either way.
void seedDemo(Store &store, const std::string &publicDir = {});

} // namespace ovra::server
