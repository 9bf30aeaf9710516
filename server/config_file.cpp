/*
 * Reads a settings file line by line into a map and stops with ConfigError at the first fault.
 * Each value keeps its line number, so a caller can still name the line when it rejects the value
 * later.
 */
#include "config_file.hpp"

#include <algorithm>
#include <fstream>

namespace ovra::server {
namespace {

std::string_view trim(std::string_view s) {
    // The carriage return counts as blank, so files with CRLF line ends read the same.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

} // namespace

std::map<std::string, ConfigValue> readConfigFile(const std::string &path,
                                                  const std::vector<std::string> &known) {
    std::ifstream in(path);
    if (!in) throw ConfigError("cannot read the configuration file " + path);
    std::map<std::string, ConfigValue> values;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string where = path + ":" + std::to_string(number) + ": ";
        if (line.find('\0') != std::string::npos) throw ConfigError(where + "not a text line");
        const std::string_view text = trim(line);
        if (text.empty() || text.front() == '#' || text.front() == ';') continue;
        // Only the first '=' splits the line: "a = b=c" gives key a and value b=c.
        const auto eq = text.find('=');
        if (eq == std::string_view::npos)
            throw ConfigError(where + "expected key = value, not \"" +
                              std::string(text.substr(0, 40)) + "\"");
        // Key and value are copied because text points into line, which the next getline
        // overwrites.
        const std::string key(trim(text.substr(0, eq)));
        const std::string value(trim(text.substr(eq + 1)));
        if (std::find(known.begin(), known.end(), key) == known.end())
            throw ConfigError(where + "unknown setting \"" + key.substr(0, 40) + "\"");
        if (value.empty()) throw ConfigError(where + key + " has no value");
        // emplace leaves an existing entry alone and reports false, which is how a repeated key is
        // noticed.
        if (!values.emplace(key, ConfigValue{value, number}).second) throw ConfigError(where + key + " is set twice");
    }
    // getline ends the loop on a read error as well as at the end of the file; without this test a
    // partly read file would pass as complete.
    if (in.bad()) throw ConfigError("cannot read the configuration file " + path);
    return values;
}

} // namespace ovra::server
