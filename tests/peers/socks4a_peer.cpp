// A small SOCKS4 and SOCKS4a proxy for the tests (dante refuses SOCKS4a requests).
//
//   socks4a_peer PORT [NAME=IPV4 ...]
//
// Listens on 127.0.0.1:PORT. A SOCKS4a request names its target; NAME=IPV4 pairs resolve such names
// without DNS, other names go to the system resolver. Runs until it is terminated.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>

namespace {

// main fills this map before the first accept, and the serving threads only look names up
// afterwards, so it needs no lock. Adding names later would need one.
std::map<std::string, in_addr> names;

// Loops because recv may hand over fewer bytes than asked for. End of stream and errors both give
// false, even after part of the buffer has been filled.
bool read_exact(int fd, void* buffer, std::size_t length) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (length > 0) {
        const ssize_t got = recv(fd, bytes, length, 0);
        if (got <= 0) {
            return false;
        }
        bytes += got;
        length -= static_cast<std::size_t>(got);
    }
    return true;
}

// Reads one byte at a time so that nothing past the terminating zero byte is taken: the host name
// or the client's first payload may follow at once. The longest text accepted is 255 bytes; a
// 256th byte that isn't zero gives nullopt.
std::optional<std::string> read_text(int fd) {
    std::string text;
    while (text.size() < 256) {
        char c = 0;
        if (!read_exact(fd, &c, 1)) {
            return std::nullopt;
        }
        if (c == '\0') {
            return text;
        }
        text.push_back(c);
    }
    return std::nullopt;
}

// The command-line mappings win over the system resolver. Only IPv4 is asked for, and the first
// address found is used.
std::optional<in_addr> resolve(const std::string& name) {
    if (const auto found = names.find(name); found != names.end()) {
        return found->second;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &result) != 0 || result == nullptr) {
        return std::nullopt;
    }
    // Copied out before freeaddrinfo, which releases the list the address lies in.
    const in_addr address = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr;
    freeaddrinfo(result);
    return address;
}

// Carries both directions on one thread until either side ends or fails. It closes neither socket;
// that is left to serve().
void relay(int a, int b) {
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    char buffer[16384];
    while (poll(fds, 2, -1) > 0) {
        for (int i = 0; i < 2; ++i) {
            // Hang-ups and errors go through recv too: it then returns zero or less and ends the
            // loop, where ignoring them would make poll return at once again and again.
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t got = recv(fds[i].fd, buffer, sizeof(buffer), 0);
                if (got <= 0 ||
                    send(fds[1 - i].fd, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL) != got) {
                    return;
                }
            }
        }
    }
}

// Owns the client socket and closes it at the end. The fixed part of a request is version 4,
// command 1 (connect), two bytes of port and four of address; the user text follows, then the name
// in a SOCKS4a request.
void serve(int client) {
    unsigned char request[8];
    const bool read = read_exact(client, request, sizeof(request)) && request[0] == 4 && request[1] == 1;
    std::optional<std::string> user = read ? read_text(client) : std::nullopt;
    std::optional<in_addr> target;
    std::uint16_t port = 0;
    if (user) {
        // The port stays in network byte order from the request through to sin_port, so it is
        // never converted.
        std::memcpy(&port, request + 2, 2);
        in_addr address{};
        std::memcpy(&address, request + 4, 4);
        const std::uint32_t host_order = ntohl(address.s_addr);
        if (host_order != 0 && host_order < 256) {
            if (const std::optional<std::string> name = read_text(client)) {
                target = resolve(*name);
            }
        } else {
            target = address;
        }
    }
    int upstream = -1;
    if (target) {
        upstream = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = port;
        address.sin_addr = *target;
        if (connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            close(upstream);
            upstream = -1;
        }
    }
    // 0x5A grants the request and 0x5B refuses it. A malformed request, an unknown name and a
    // failed connect get the same refusal.
    unsigned char reply[8] = {0, static_cast<unsigned char>(upstream >= 0 ? 0x5A : 0x5B), 0, 0, 0, 0, 0, 0};
    send(client, reply, sizeof(reply), MSG_NOSIGNAL);
    if (upstream >= 0) {
        relay(client, upstream);
        close(upstream);
    }
    close(client);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: socks4a_peer PORT [NAME=IPV4 ...]\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    for (int i = 2; i < argc; ++i) {
        const std::string pair = argv[i];
        // Splits at the first equals sign. A name given twice keeps its last address.
        const std::size_t equals = pair.find('=');
        in_addr address{};
        if (equals == std::string::npos || inet_pton(AF_INET, pair.c_str() + equals + 1, &address) != 1) {
            std::fprintf(stderr, "socks4a_peer: bad name mapping %s\n", argv[i]);
            return 2;
        }
        names[pair.substr(0, equals)] = address;
    }

    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[1])));
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listener, 64) != 0) {
        std::perror("socks4a_peer: listen");
        return 1;
    }
    while (true) {
        const int client = accept(listener, nullptr, nullptr);
        if (client >= 0) {
            // One detached thread for each connection, so a long relay doesn't hold up the next
            // accept.
            std::thread(serve, client).detach();
        }
    }
}
