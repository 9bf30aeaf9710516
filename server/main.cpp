// ovra-server: the company backend of Ovra.
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <thread>

#include <boost/asio/ip/address.hpp>

#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "accounts.hpp"
#include "config_file.hpp"
#include "demo_seed.hpp"
#include "http_server.hpp"
#include "import.hpp"
#include "maintenance.hpp"
#include "schema.hpp"
#include "zone.hpp"

using namespace ovra::server;

namespace {

// Printed by the help command alone; a usage error only points to that command.
const char *kUsage =
    "usage:\n"
    "  ovra-server serve --db FILE --listen HOST:PORT [--public DIR] [--tls-cert FILE --tls-key "
    "FILE] [--demo]\n"
    "                    [--config FILE] [--time-zone ZONE] [--not-collected-days N]\n"
    "                    (--config FILE: the same settings as \"name = value\" lines, without\n"
    "                    the dashes; the command line wins)\n"
    "                    [--threads N] [--trusted-proxy ADDRESS[,ADDRESS...]] [--stop-grace SECONDS]\n"
    "                    [--max-per-address N] [--max-pending-per-address N]\n"
    "  ovra-server import --db FILE COMPANY.json\n"
    "  ovra-server user add --db FILE --username NAME --agence ID --role admin|manager|agent\n"
    "                       --service colis|voyage|tous [--name TEXT] [--email TEXT] [--telephone "
    "TEXT]\n"
    "                       [--job-title TEXT]        (password read from standard input)\n"
    "  ovra-server user passwd --db FILE --username NAME  (password read from standard input)\n"
    "  ovra-server user list --db FILE\n"
    "  ovra-server user disable|enable --db FILE --username NAME\n"
    "  ovra-server backup --db FILE --to FILE   (a consistent copy, while servers run)\n"
    "  ovra-server check --db FILE              (SQLite's integrity check)\n";

// A mistake in how the command was written, as opposed to work that failed. main catches it apart
// from other exceptions: it adds a pointer to the help text and exits with 2 instead of 1.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// --name value pairs and the remaining positional words.
struct Args {
    // Keyed without the dashes. An option given twice keeps its last value, since parse assigns
    // over the earlier one.
    std::map<std::string, std::string> options;
    std::vector<std::string> flags;
    std::vector<std::string> positional;

    // For required settings: an option given with an empty value counts as missing, so callers get
    // a non-empty string or a UsageError.
    std::string need(const std::string &name) const {
        auto it = options.find(name);
        if (it == options.end() || it->second.empty()) throw UsageError("missing --" + name);
        return it->second;
    }
    // An absent option and an empty one both give an empty string here. Code that must tell them
    // apart, as serve does for its numeric settings, looks at options.count instead.
    std::string get(const std::string &name) const {
        auto it = options.find(name);
        return it == options.end() ? std::string() : it->second;
    }
    bool has(const std::string &flag) const {
        return std::find(flags.begin(), flags.end(), flag) != flags.end();
    }
};

// Walks the words from index from, which lets each command skip its own name (2) or its name and
// subcommand (3). Flags stand alone, known options take the next word as their value, and words
// without two leading dashes are kept in order as positional for the caller to accept or refuse.
Args parse(int argc, char **argv, int from, const std::vector<std::string> &known,
           const std::vector<std::string> &knownFlags) {
    Args a;
    for (int i = from; i < argc; ++i) {
        std::string w = argv[i];
        // Searching backward from position 0 can match only at the very start, so this is a prefix
        // test. A word with a single dash is positional.
        if (w.rfind("--", 0) != 0) {
            a.positional.push_back(w);
            continue;
        }
        std::string name = w.substr(2);
        if (std::find(knownFlags.begin(), knownFlags.end(), name) != knownFlags.end()) {
            a.flags.push_back(name);
            continue;
        }
        if (std::find(known.begin(), known.end(), name) == known.end())
            throw UsageError("unknown option " + w);
        // Checked before the increment below, which would otherwise read past the last argument
        // when the option closes the line.
        if (i + 1 >= argc) throw UsageError("option " + w + " needs a value");
        a.options[name] = argv[++i];
    }
    return a;
}

// A value as it may be shown in a message: short, control bytes escaped.
std::string shown(const std::string &value) {
    std::string out = "\"";
    // The limit counts bytes, not characters; the closing dots tell the reader that something was
    // cut.
    for (size_t i = 0; i < value.size() && i < 40; ++i) {
        auto c = static_cast<unsigned char>(value[i]);
        // The quote and the backslash are escaped too, so that the end of the value and the
        // escapes themselves stay unambiguous. A tab comes out as \x09, which is what keeps the
        // tab-separated user list in its columns. Bytes from 0x80 up pass unchanged, so UTF-8 text
        // stays legible.
        if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + (value.size() > 40 ? "...\"" : "\"");
}

// Decimal digits only (no sign, blank or trailing letter), from first to last.
std::int64_t wholeNumber(const std::string &text, const std::string &option, const char *what,
                         std::int64_t first, std::int64_t last) {
    std::int64_t value = 0;
    auto end = text.data() + text.size();
    auto r = std::from_chars(text.data(), end, value);
    // from_chars alone would accept a leading minus, hence the separate look at the characters.
    // The other tests catch the rest: a number too large for 64 bits sets r.ec, and one outside
    // first to last is refused by the comparison.
    bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || r.ec != std::errc() || r.ptr != end || value < first || value > last)
        throw UsageError(option + " takes " + what + ", a whole number from " +
                         std::to_string(first) + " to " + std::to_string(last) + ", not " +
                         shown(text));
    return value;
}

// Reads one line, from a terminal or from a pipe. The prompt appears only on a terminal and goes
// to standard error, which keeps standard output for results. Input that ends at once gives an
// empty password, which is passed on as it is.
std::string readPassword() {
    bool tty = isatty(STDIN_FILENO);
    termios old{};
    if (tty) {
        std::cerr << "Password: " << std::flush;
        // The settings found are kept so that exactly these come back after the line is read; only
        // the echo bit is changed in the copy.
        tcgetattr(STDIN_FILENO, &old);
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSANOW, &old);
        // With echo off the user's own line end was not displayed, so the cursor is moved on here.
        std::cerr << "\n";
    }
    // getline removes the line feed only; a password piped from a file with CRLF endings would
    // otherwise keep a carriage return as its last character.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Every connection takes a descriptor: the soft limit is raised toward the
// hard one, and the connection cap kept under what is granted.
size_t raiseDescriptorLimit(size_t connections) {
    rlimit limit{};
    // With no known limit the cap falls back to 900 connections at most.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::min<size_t>(connections, 900);
    // The extra 128 descriptors are for whatever is not a connection, such as the database files
    // and the listening socket.
    rlim_t wanted = static_cast<rlim_t>(connections) + 128;
    if (limit.rlim_cur < wanted) {
        limit.rlim_cur =
            limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
        // The limit is read again rather than assumed: if the raise was refused, the cap below
        // follows what is really in force.
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted) return connections;
    // For 1000 connections 1128 descriptors are wanted; if only 512 are granted, the cap becomes
    // 384. At 256 or fewer the result stays at 128 instead of shrinking toward zero.
    return limit.rlim_cur > 256 ? static_cast<size_t>(limit.rlim_cur) - 128 : 128;
}

// What serve takes on its command line or from its configuration file.
const std::vector<std::string> kServeSettings = {
    "db",         "listen",          "public",          "tls-cert",
    "tls-key",    "threads",         "trusted-proxy",   "stop-grace",
    "max-per-address", "max-pending-per-address", "time-zone", "not-collected-days"};

// Runs the server until it is stopped. Settings are merged first, then signals are blocked, the
// store opened, the options filled and the address bound; only then does run take over this
// thread, and serve returns when run does.
int serve(int argc, char **argv) {
    // The config option is added for the command line only: the file is read against the list
    // without it, and demo is likewise a command-line flag.
    std::vector<std::string> known = kServeSettings;
    known.emplace_back("config");
    Args a = parse(argc, argv, 2, known, {"demo"});
    if (!a.positional.empty()) throw UsageError("unexpected argument " + a.positional.front());
    // The file fills what the command line leaves out; a value read from it is named
    // by its line when refused.
    std::map<std::string, std::string> origin;
    if (a.options.count("config")) {
        const std::string file = a.get("config");
        try {
            for (auto &[k, v] : readConfigFile(file, kServeSettings)) {
                // Presence decides, not content: an option given empty on the command line still
                // hides the file's value.
                if (a.options.count(k)) continue;
                a.options[k] = v.value;
                origin[k] = file + ":" + std::to_string(v.line) + ": ";
            }
        } catch (const ConfigError &e) {
            throw UsageError(e.what());
        }
    }
    // Names a setting as the user wrote it: --threads from the command line, or something like
    // ovra.conf:12: threads from the file. Every message about a value in this function should go
    // through it.
    const auto name = [&](const std::string &k) {
        auto it = origin.find(k);
        return it == origin.end() ? "--" + k : it->second + k;
    };
    std::string dbPath = a.need("db");
    std::string listen = a.need("listen");
    // The last colon separates host and port, so a host that contains colons itself stays whole. A
    // colon in first place means an empty host and is refused.
    auto colon = listen.rfind(':');
    if (colon == std::string::npos || colon == 0) throw UsageError(name("listen") + " takes HOST:PORT");
    std::string host = listen.substr(0, colon);
    // Port 0 is accepted; the start message therefore prints the port returned by listen, not the
    // one asked for.
    int port = static_cast<int>(
        wholeNumber(listen.substr(colon + 1), name("listen"), "HOST:PORT with a port", 0, 65535));
    // Read before anything is opened, so that a slip costs nothing.
    std::optional<size_t> threads;
    // Values from 1 to 3 are valid but raised to 4. When the setting is absent the optional stays
    // empty and the default of HttpOptions is kept.
    if (a.options.count("threads"))
        threads = static_cast<size_t>(
            std::max<std::int64_t>(4, wholeNumber(a.get("threads"), name("threads"),
                                                  "the number of database threads", 1, 1024)));
    std::string cert = a.get("tls-cert"), key = a.get("tls-key");
    // True when exactly one of the two is given. The message names the one that was given, since
    // only that one can have a line in the configuration file.
    if (cert.empty() != key.empty())
        throw UsageError(name(cert.empty() ? "tls-key" : "tls-cert") +
                         ": --tls-cert and --tls-key go together");
    // Opening each file now turns a wrong path into a plain message before the database is
    // touched. Both empty means plain HTTP.
    for (auto &f : {cert, key})
        if (!f.empty() && !std::ifstream(f)) throw std::runtime_error("cannot read " + f);
    if (a.options.count("time-zone")) {
        auto zone = findZone(a.get("time-zone"));
        if (!zone)
            throw UsageError(name("time-zone") + " takes a time zone of the system's database "
                             "such as Africa/Abidjan or Europe/Paris, not " +
                             shown(a.get("time-zone")));
        setServerZone(*zone);
    }
    if (a.options.count("not-collected-days"))
        setWaitingDays(wholeNumber(a.get("not-collected-days"), name("not-collected-days"),
                                   "the days before an arrived parcel counts as not collected",
                                   1, 365));

    // SIGINT / SIGTERM are blocked before any thread starts (the store starts
    // one), so that they reach only the thread that stops the server.
    // A client gone mid-reply is an error on that connection, not the end of the process.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // New threads inherit this mask, which is why the call stands before the store. The blocked
    // signals stay pending until sigwait collects them in the stopper thread below.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    Store store(dbPath);
    if (a.has("demo")) {
        auto db = store.db();
        auto &st = db->prepare("SELECT COUNT(*) FROM societes");
        st.step();
        // Seeding depends on there being no company at all, so restarting with --demo leaves
        // existing data as it is.
        bool empty = st.i64(0) == 0;
        st.reset();
        if (empty) {
            seedDemo(store, a.get("public"));
            std::cout << "ovra-server: demo company seeded" << std::endl;
        }
    }

    HttpOptions options;
    if (a.options.count("stop-grace"))
        options.stopGrace = std::chrono::seconds(
            wholeNumber(a.get("stop-grace"), name("stop-grace"), "a number of seconds", 0, 3600));
    if (a.options.count("max-per-address"))
        options.maxPerAddress = static_cast<size_t>(wholeNumber(
            a.get("max-per-address"), name("max-per-address"), "a number of connections", 1, 100000));
    if (a.options.count("max-pending-per-address"))
        options.maxPendingPerAddress = static_cast<size_t>(
            wholeNumber(a.get("max-pending-per-address"), name("max-pending-per-address"),
                        "a number of connections", 1, 100000));
    // Cuts the list at its commas: for "a,b" the first turn has at 0 and end 1, the second starts
    // at 2 and finds no comma, which ends the loop. An empty piece, as after a trailing comma, is
    // not an address and is refused.
    for (size_t at = 0, end = 0; a.options.count("trusted-proxy") && end != std::string::npos;
         at = end + 1) {
        const std::string &list = a.options.at("trusted-proxy");
        end = list.find(',', at);
        std::string one = list.substr(at, end == std::string::npos ? end : end - at);
        boost::system::error_code ec;
        auto address = boost::asio::ip::make_address(one, ec);
        if (ec)
            throw UsageError(name("trusted-proxy") + " takes IP addresses separated by commas, not " +
                             shown(one));
        // The address is stored as the library prints it, so different spellings of one IPv6
        // address become the same text.
        options.trustedProxies.push_back(address.to_string());
    }
    options.publicDir = a.get("public");
    if (threads) options.threads = *threads;
    options.tlsCert = cert;
    options.tlsKey = key;
    // Method, path and status only: never bodies, tokens or query strings.
    options.log = [](std::string_view line) { writeLogLine(STDOUT_FILENO, line); };
    // Must come before the options are moved into the server on the next statement, and after the
    // point where their default cap is known.
    options.maxConnections = raiseDescriptorLimit(options.maxConnections);

    HttpServer server(store, std::move(options));
    int bound = server.listen(host, port);
    if (bound < 0) throw std::runtime_error("cannot listen on " + listen);

    // Waits outside signal-handler context, so it may call stop like ordinary code. It takes one
    // signal and ends; a later SIGINT or SIGTERM stays blocked.
    std::thread stopper([&] {
        int sig = 0;
        sigwait(&set, &sig);
        server.stop();
    });
    stopper.detach();

    std::cout << "ovra-server: listening on " << (cert.empty() ? "http://" : "https://") << host
              << ":" << bound << std::endl;
    server.run();
    return 0;
}

int importCmd(int argc, char **argv) {
    Args a = parse(argc, argv, 2, {"db"}, {});
    if (a.positional.size() != 1) throw UsageError("import takes one company file");
    std::ifstream in(a.positional[0]);
    if (!in) throw std::runtime_error("cannot read " + a.positional[0]);
    // With exceptions turned off, bad JSON comes back as a discarded value, which is turned into a
    // message naming the file. This happens before the store is opened, so an unreadable document
    // never reaches the database.
    auto doc = nlohmann::json::parse(in, nullptr, false);
    if (doc.is_discarded()) throw std::runtime_error(a.positional[0] + " is not valid JSON");
    Store store(a.need("db"));
    auto id = importCompany(store, doc);
    std::cout << "ovra-server: company " << id << " imported" << std::endl;
    return 0;
}

// The subcommand sits at index 2, so options are parsed from index 3. Each branch accepts only its
// own options, and a non-empty string from the account functions is the reason of a refusal.
int userCmd(int argc, char **argv) {
    if (argc < 3) throw UsageError("user takes add, passwd, list, disable or enable");
    std::string sub = argv[2];
    if (sub == "add") {
        Args a = parse(argc, argv, 3,
                       {"db", "username", "agence", "role", "service", "name", "email", "telephone",
                        "job-title"},
                       {});
        if (!a.positional.empty()) throw UsageError("unexpected argument " + a.positional.front());
        NewUser u;
        u.username = a.need("username");
        u.agenceId = wholeNumber(a.need("agence"), "--agence", "an agency id", 1,
                                 std::numeric_limits<std::int64_t>::max());
        u.role = a.need("role");
        u.service = a.need("service");
        u.name = a.get("name");
        u.email = a.get("email");
        u.telephone = a.get("telephone");
        u.jobTitle = a.get("job-title");
        // The required options are all fetched before the password is asked for, so a forgotten
        // one is reported without typing it. The store is opened afterwards and is not held while
        // someone types.
        std::string db = a.need("db");
        std::string password = readPassword();
        Store store(db);
        auto err = addUser(store, u, password);
        if (!err.empty()) throw std::runtime_error(err);
        std::cout << "ovra-server: user " << trimmed(u.username) << " added" << std::endl;
        return 0;
    }
    if (sub == "passwd") {
        Args a = parse(argc, argv, 3, {"db", "username"}, {});
        if (!a.positional.empty()) throw UsageError("unexpected argument " + a.positional.front());
        std::string username = a.need("username");
        std::string db = a.need("db");
        std::string password = readPassword();
        Store store(db);
        auto err = setPassword(store, username, password);
        if (!err.empty()) throw std::runtime_error(err);
        std::cout << "ovra-server: password of " << username << " changed" << std::endl;
        return 0;
    }
    if (sub == "list") {
        Args a = parse(argc, argv, 3, {"db"}, {});
        if (!a.positional.empty()) throw UsageError("unexpected argument " + a.positional.front());
        Store store(a.need("db"));
        // One user a line, tab-separated; shown values cannot break the lines.
        for (const UserLine &u : listUsers(store))
            std::cout << shown(u.username) << '\t' << shown(u.name) << '\t' << u.role << '\t'
                      << u.service << '\t' << shown(u.agence) << '\t'
                      << (u.active ? "actif" : "désactivé") << '\n';
        return 0;
    }
    if (sub == "disable" || sub == "enable") {
        Args a = parse(argc, argv, 3, {"db", "username"}, {});
        if (!a.positional.empty()) throw UsageError("unexpected argument " + a.positional.front());
        const std::string username = a.need("username");
        Store store(a.need("db"));
        // One branch serves both words; the subcommand itself decides the state to set.
        const bool enable = sub == "enable";
        auto err = setUserActive(store, username, enable);
        if (!err.empty()) throw std::runtime_error(err);
        std::cout << "ovra-server: user " << trimmed(username) << (enable ? " enabled" : " disabled")
                  << std::endl;
        return 0;
    }
    throw UsageError("user takes add, passwd, list, disable or enable");
}

int backupCmd(int argc, char **argv) {
    Args a = parse(argc, argv, 2, {"db", "to"}, {});
    if (!a.positional.empty()) throw UsageError("unexpected argument " + a.positional.front());
    const std::string from = a.need("db"), to = a.need("to");
    // Throws on failure, so the confirmation below is printed only for a finished copy.
    backupDatabase(from, to);
    std::cout << "ovra-server: " << from << " copied to " << to << std::endl;
    return 0;
}

int checkCmd(int argc, char **argv) {
    Args a = parse(argc, argv, 2, {"db"}, {});
    if (!a.positional.empty()) throw UsageError("unexpected argument " + a.positional.front());
    const std::string path = a.need("db");
    const std::vector<std::string> problems = checkDatabase(path);
    if (problems.empty()) {
        std::cout << "ovra-server: " << path << " is sound" << std::endl;
        return 0;
    }
    // The findings go to standard output, while the summary thrown after them reaches standard
    // error through main and gives exit status 1. A script can thus test the status and keep the
    // list.
    for (const std::string &p : problems)
        std::cout << p << "\n";
    throw std::runtime_error(path + " is damaged: " + std::to_string(problems.size()) +
                             " problem(s) listed above");
}

} // namespace

// Picks the command and turns its outcome into an exit status: 0 for success, 2 for a wrong
// command line, 1 for any other standard exception. Each command receives the full argument list
// and skips its own words.
int main(int argc, char **argv) {
    try {
        if (argc < 2) throw UsageError("a command is required");
        std::string cmd = argv[1];
        if (cmd == "serve") return serve(argc, argv);
        if (cmd == "import") return importCmd(argc, argv);
        if (cmd == "user") return userCmd(argc, argv);
        if (cmd == "backup") return backupCmd(argc, argv);
        if (cmd == "check") return checkCmd(argc, argv);
        if (cmd == "--help" || cmd == "help") {
            std::cout << kUsage;
            return 0;
        }
        throw UsageError("unknown command " + cmd);
    } catch (const UsageError &e) {
        // This handler has to stand before the general one: UsageError derives from std::exception
        // and would otherwise be caught there, losing its status 2.
        std::cerr << "ovra-server: " << e.what() << " (see: ovra-server help)\n";
        return 2;
    } catch (const std::exception &e) {
        std::cerr << "ovra-server: " << e.what() << "\n";
        return 1;
    }
}
