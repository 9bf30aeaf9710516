#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace ovra::server {

// A fault in a configuration file, named by file and line.
struct ConfigError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads `key = value` lines: blank lines and lines starting with '#' or ';' are
// skipped, blanks around key and value dropped, and the value runs to the end of
// the line (a path may hold blanks or '#'). A key outside `known`, a key given
// twice, or a line without '=' throws ConfigError naming the line.
struct ConfigValue {
    std::string value;
    int line = 0;
};
std::map<std::string, ConfigValue> readConfigFile(const std::string &path,
                                                  const std::vector<std::string> &known);

} // namespace ovra::server
