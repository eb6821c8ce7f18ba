/*
 * Starts proxy programs on loopback ports and reports a failed start as text. Each starter picks a
 * free port, names its files after it, writes a configuration where the program takes one, and
 * passes the command line to start_peer, which launches it and waits for the port. The returned
 * ProxyPeer takes over the running process. Two helpers stand apart from this: one finds a
 * loopback name in /etc/hosts, the other gives an HTTP server fixed answers.
 */
#include "support/proxy_peers.hpp"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "support/temp_dir.hpp"

namespace quorvale::testing {
namespace {

// Fails in two ways: an error from the launch goes back unchanged, while a program that never
// listens has its log added to the message, so that the test output can show the reason.
std::expected<ProxyPeer, std::string> start_peer(const std::string& name,
                                                 const std::vector<std::string>& argv, std::uint16_t port,
                                                 const std::filesystem::path& log) {
    auto process = ChildProcess::start(argv, log);
    if (!process) {
        return std::unexpected(process.error());
    }
    if (!wait_for_port(port)) {
        // The error code keeps a failing existence check from throwing; without a log the message
        // simply ends empty.
        std::error_code ignored;
        const std::string output = std::filesystem::exists(log, ignored) ? read_file(log) : std::string();
        return std::unexpected(name + " did not start listening on port " + std::to_string(port) + ": " +
                               output);
    }
    return ProxyPeer{std::move(*process), port, log};
}

}  // namespace

std::optional<std::string> hosts_file_loopback_name() {
    std::ifstream hosts("/etc/hosts");
    std::string line;
    while (std::getline(hosts, line)) {
        std::istringstream words(line);
        std::string address;
        std::string name;
        // Only 127.0.0.1, where the loopback peers listen: Debian names the machine itself at 127.0.1.1.
        if (!(words >> address) || address != "127.0.0.1") {
            continue;
        }
        while (words >> name) {
            // A hash starts a comment, so the rest of the line holds no names.
            if (name.starts_with('#')) {
                break;
            }
            if (name != "localhost" && !name.ends_with(".localhost") && name.find('.') == std::string::npos) {
                return name;
            }
        }
    }
    return std::nullopt;
}

std::expected<ProxyPeer, std::string> start_tinyproxy(const std::filesystem::path& folder,
                                                      const std::optional<ProxyCredentials>& credentials) {
    // The port is chosen before the program runs, since the configuration needs it and start_peer
    // waits on it. Having it in the file names keeps several peers in one folder apart.
    const std::uint16_t port = free_port();
    const std::filesystem::path config = folder / ("tinyproxy-" + std::to_string(port) + ".conf");
    std::string text =
        "Port " + std::to_string(port) + "\nListen 127.0.0.1\nTimeout 30\nMaxClients 50\nLogLevel Info\n";
    if (credentials) {
        // The fields are separated by spaces, so neither the user name nor the password may
        // contain one.
        text += "BasicAuth " + credentials->username + " " + credentials->password + "\n";
    }
    write_file(config, text);
    // With -d tinyproxy stays in the foreground, so the child process is the proxy itself and not
    // a launcher that exits at once.
    return start_peer("tinyproxy", {"tinyproxy", "-d", "-c", config.string()}, port,
                      folder / ("tinyproxy-" + std::to_string(port) + ".log"));
}

std::expected<ProxyPeer, std::string> start_microsocks(const std::filesystem::path& folder,
                                                       const ProxyCredentials& credentials) {
    const std::uint16_t port = free_port();
    // All settings go on the command line, so there is no configuration file. Mind the case: -p is
    // the port and -P the password.
    return start_peer("microsocks",
                      {"microsocks", "-i", "127.0.0.1", "-p", std::to_string(port), "-u",
                       credentials.username, "-P", credentials.password},
                      port, folder / ("microsocks-" + std::to_string(port) + ".log"));
}

std::expected<ProxyPeer, std::string> start_dante(const std::filesystem::path& folder) {
    const std::uint16_t port = free_port();
    const std::string stem = "danted-" + std::to_string(port);
    const std::filesystem::path log = folder / (stem + ".log");
    std::string text = "logoutput: " + log.string() + "\ninternal: 127.0.0.1 port = " + std::to_string(port) +
                       "\nexternal: 127.0.0.1\nsocksmethod: none\nclientmethod: none\n";
    // Started as root, danted is told to use root for both roles, so it does not switch to another
    // user; otherwise these lines are left out.
    if (geteuid() == 0) {
        text += "user.privileged: root\nuser.unprivileged: root\n";
    }
    // Danted refuses what no rule passes, so both blocks are needed: the first admits loopback
    // clients, the second allows their requests, limited to TCP connect.
    text +=
        "client pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
        "socks pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n  command: connect\n  protocol: tcp\n}\n";
    const std::filesystem::path config = folder / (stem + ".conf");
    write_file(config, text);
    // Debian puts it in /usr/sbin, which a non-root PATH may lack.
    const std::string program = std::filesystem::exists("/usr/sbin/danted") ? "/usr/sbin/danted" : "danted";
    // Without -D danted stays in the foreground as the child process, and -N 1 keeps it to a
    // single server process.
    return start_peer("danted",
                      {program, "-f", config.string(), "-p", (folder / (stem + ".pid")).string(), "-N", "1"},
                      port, log);
}

std::expected<ProxyPeer, std::string> start_socks4a_peer(
    const std::filesystem::path& folder, const std::filesystem::path& program,
    const std::vector<std::pair<std::string, std::string>>& names) {
    const std::uint16_t port = free_port();
    std::vector<std::string> argv{program.string(), std::to_string(port)};
    for (const auto& [name, address] : names) {
        argv.push_back(name + "=" + address);
    }
    return start_peer("socks4a_peer", argv, port, folder / ("socks4a-" + std::to_string(port) + ".log"));
}

// The models route answers 401, so a client without a valid key can still tell that it reached the
// service. The releases route sets no status and thus answers 200, with an empty list.
void serve_connection_test_routes(LoopbackHttpServer& service) {
    service.routes().Get("/v1/models", [](const httplib::Request&, httplib::Response& res) {
        res.status = 401;
        res.set_content(R"({"error":"no key"})", "application/json");
    });
    service.routes().Get("/releases.json", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("[]", "application/json");
    });
}

}  // namespace quorvale::testing
