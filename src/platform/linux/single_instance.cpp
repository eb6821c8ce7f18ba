/*
 * Lets one process per folder be the primary instance: a file lock decides which, and a Unix
 * socket carries requests to it. claim_single_instance either takes the lock and binds the socket,
 * or asks the holder to show itself. serve then starts a thread that answers such requests and
 * runs the callback. The lock file also holds a note with the holder's process id and whether it
 * serves, which tells a later start how long to wait. The lock stays held until the Listener is
 * destroyed.
 */
#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "base/failure.hpp"
#include "platform/unique_fd.hpp"

namespace quorvale::platform {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view lock_name = "instance.lock";
constexpr std::string_view socket_name = "instance.sock";
constexpr std::string_view show_request = "show\n";
constexpr std::string_view show_answer = "ok\n";
// How long one exchange with the running instance may take.
constexpr int exchange_timeout_ms = 2000;

base::AppError io_failure(std::string what) {
    return base::AppError(base::AppError::Kind::Io, std::move(what));
}

base::AppError errno_failure(std::string_view what) {
    return io_failure(std::string(what) + ": " + std::strerror(errno));
}

std::optional<sockaddr_un> socket_address(const fs::path& folder) {
    const std::string path = (folder / socket_name).native();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating null: with Linux's 108-byte sun_path, 107 bytes fit
    // and 108 are refused. Cutting the path short instead would name a different socket.
    if (path.size() >= sizeof(address.sun_path)) {
        return std::nullopt;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// Sends one short message; a peer that has gone gives an error, not a signal.
bool send_text(int fd, std::string_view text) {
    ssize_t sent;
    do {
        sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    // A partial send counts as failure; the messages are a few bytes, so there is no loop for the
    // rest.
    return sent == static_cast<ssize_t>(text.size());
}

// Reads one line of at most a few bytes within the timeout.
std::optional<std::string> receive_line(int fd, int timeout_ms) {
    std::string line;
    // Sixteen bytes without a newline end the read with none, so a peer cannot make the line grow
    // without limit. Both messages of this exchange are far shorter.
    while (line.size() < 16) {
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, timeout_ms);
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        if (polled <= 0) {
            return std::nullopt;
        }
        char byte = 0;
        const ssize_t count = ::recv(fd, &byte, 1, 0);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return std::nullopt;
        }
        line += byte;
        if (byte == '\n') {
            return line;
        }
    }
    return std::nullopt;
}

// Asks the kernel who is at the other end, so the answer does not depend on anything the peer
// sends. Both sides of the exchange use it, and a failed query counts as another user.
bool peer_is_this_user(int fd) {
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
           credentials.uid == ::geteuid();
}

// Tells the running instance to show itself; false when it cannot be reached or does not answer.
bool ask_running_instance(const sockaddr_un& address, int timeout_ms) {
    UniqueFd connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!connection) {
        return false;
    }
    if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        return false;
    }
    if (!peer_is_this_user(connection.get()) || !send_text(connection.get(), show_request)) {
        return false;
    }
    // A timeout or a closed connection gives an empty optional, which compares unequal to the
    // answer and so yields false.
    return receive_line(connection.get(), timeout_ms) == show_answer;
}

// What the lock file says of its holder, for a later start.
void write_holder(int lock, bool serving) {
    const std::string text = std::to_string(::getpid()) + (serving ? " serving\n" : "\n");
    // Emptied first because pwrite does not shorten a file: "812\n" written over "4077 serving\n"
    // would leave " serving" behind, and starting_holder would take a starting process for a
    // serving one.
    if (::ftruncate(lock, 0) == 0) {
        (void)::pwrite(lock, text.data(), text.size(), 0);  // the note is a hint for a later start
    }
}

// The holder's process id while it is still starting; none once it serves, or when the lock file names
// no process that is there.
std::optional<pid_t> starting_holder(int lock) {
    // Reads at most 63 bytes into a zeroed buffer, so strtol finds a terminating null.
    char text[64] = {};
    const ssize_t count = ::pread(lock, text, sizeof(text) - 1, 0);
    if (count <= 0 ||
        std::string_view(text, static_cast<std::size_t>(count)).find(" serving") != std::string_view::npos) {
        return std::nullopt;
    }
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    // Signal 0 delivers nothing and just tests whether the process exists; EPERM means it does but
    // may not be signalled. Text without a leading number, such as a damaged note, gives none.
    if (end == text || pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)) {
        return std::nullopt;
    }
    return static_cast<pid_t>(pid);
}

// Call it with the lock held, since it deletes the socket file that it finds. That removal has to
// come before bind, which fails on a path that already exists.
base::Result<UniqueFd> listen_on(const fs::path& folder, const sockaddr_un& address) {
    // The lock is ours, so a socket left here belongs to an instance that has ended.
    std::error_code ignored;
    fs::remove(folder / socket_name, ignored);
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener) {
        return base::fail(errno_failure("Could not open the instance socket"));
    }
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener.get(), 8) != 0) {
        return base::fail(errno_failure("Could not listen on the instance socket"));
    }
    return listener;
}

}  // namespace

// What a primary instance owns. It sits behind a unique_ptr, so its address stays the same when
// PrimaryInstance is moved while the thread uses it.
struct PrimaryInstance::Listener {
    fs::path folder;
    // The flock lasts as long as this descriptor's open file; closing it lets another start take
    // over.
    UniqueFd lock;
    UniqueFd socket;
    // An eventfd that the destructor writes to, to get the thread out of its endless poll.
    UniqueFd wake;
    std::jthread thread;

    void answer(int connection, const std::function<void()>& on_second_launch) {
        UniqueFd owned(connection);
        if (!peer_is_this_user(connection)) {
            return;
        }
        if (receive_line(connection, exchange_timeout_ms) != show_request) {
            return;
        }
        (void)send_text(connection, show_answer);  // a caller gone away needs no answer
        // Runs on the listener thread, and after the answer, so that the asking process does not
        // wait for the callback. The next connection is accepted once it returns.
        on_second_launch();
    }

    void run(const std::function<void()>& on_second_launch) {
        while (true) {
            pollfd ready[2] = {{socket.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
            const int polled = ::poll(ready, 2, -1);
            if (polled < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            // Checked before the socket, so a stop wins over connections that are still queued.
            if (ready[1].revents != 0) {
                return;
            }
            if ((ready[0].revents & POLLIN) != 0) {
                const int connection = ::accept4(socket.get(), nullptr, nullptr, SOCK_CLOEXEC);
                if (connection >= 0) {
                    answer(connection, on_second_launch);
                }
            }
        }
    }

    // The order matters. The thread must be woken and joined before the descriptors it polls are
    // closed. The socket file is removed while the lock is still held, as members are destroyed
    // after this body; released earlier, the lock could go to a new instance whose fresh socket
    // would then be deleted here.
    ~Listener() {
        if (thread.joinable()) {
            (void)::eventfd_write(wake.get(), 1);  // one write cannot overflow the counter
            thread.join();
        }
        socket.reset();
        std::error_code ignored;
        fs::remove(folder / socket_name, ignored);
    }
};

PrimaryInstance::PrimaryInstance(std::unique_ptr<Listener> listener) : listener_(std::move(listener)) {}
PrimaryInstance::PrimaryInstance(PrimaryInstance&&) noexcept = default;
PrimaryInstance& PrimaryInstance::operator=(PrimaryInstance&&) noexcept = default;
PrimaryInstance::~PrimaryInstance() = default;

void PrimaryInstance::serve(std::function<void()> on_second_launch) {
    // Does nothing on a moved-from object or when the thread already runs.
    if (!listener_ || listener_->thread.joinable()) {
        return;
    }
    Listener* listener = listener_.get();
    // From now on later starts stop extending their deadline for this process and ask it over the
    // socket.
    write_holder(listener->lock.get(), true);
    listener->thread =
        std::jthread([listener, callback = std::move(on_second_launch)] { listener->run(callback); });
}

// Has three outcomes: a PrimaryInstance when the lock was taken, an empty optional when the
// running instance answered, and an error otherwise. The loop tries the lock again on each round,
// so a holder that ends meanwhile is replaced.
base::Result<std::optional<PrimaryInstance>> claim_single_instance(
    const fs::path& folder, std::chrono::milliseconds patience,
    const std::function<void(const std::string&)>& waiting) {
    const auto address = socket_address(folder);
    if (!address) {
        return base::fail(io_failure("The instance folder's path is too long: " + folder.native()));
    }
    // O_CLOEXEC matters beyond tidiness: a child that inherited the descriptor would keep the lock
    // after this process ends. O_NOFOLLOW makes the open fail if the name is a symbolic link.
    UniqueFd lock(::open((folder / lock_name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock) {
        return base::fail(errno_failure("Could not open the instance lock"));
    }
    auto deadline = std::chrono::steady_clock::now() + patience;
    bool told_waiting = false;
    while (true) {
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
            write_holder(lock.get(), false);
            auto socket = TRY(listen_on(folder, *address));
            auto listener = std::make_unique<PrimaryInstance::Listener>();
            listener->folder = folder;
            listener->lock = std::move(lock);
            listener->socket = std::move(socket);
            listener->wake = UniqueFd(::eventfd(0, EFD_CLOEXEC));
            if (!listener->wake) {
                return base::fail(errno_failure("Could not set up the instance listener"));
            }
            return std::optional<PrimaryInstance>(PrimaryInstance(std::move(listener)));
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return base::fail(errno_failure("Could not take the instance lock"));
        }
        if (const auto starting = starting_holder(lock.get())) {
            // A first start takes seconds on a busy machine; it answers once it serves. Asking before
            // would only fill its socket's queue.
            if (!told_waiting && waiting) {
                waiting("Quorvale is still starting (process " + std::to_string(*starting) +
                        "); this start waits until it answers, to bring its window forward.");
            }
            told_waiting = true;
            // Starts the patience afresh on each round that sees the holder starting, so it counts
            // from the last such sighting.
            deadline = std::chrono::steady_clock::now() + patience;
            std::this_thread::sleep_for(50ms);
            continue;
        }
        // Another instance holds the lock and serves, or is just ending, so keep trying both.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Keeps the wait between 50 and 2000 ms: with 5000 left it is 2000, with 10 left or a
        // deadline already past it is 50, so the last try still gets a moment.
        const int wait_ms = static_cast<int>(std::clamp<std::int64_t>(left.count(), 50, exchange_timeout_ms));
        if (ask_running_instance(*address, wait_ms)) {
            return std::optional<PrimaryInstance>();
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return base::fail(io_failure("Quorvale is already running but does not answer"));
        }
        std::this_thread::sleep_for(50ms);
    }
}

// Finds or creates the folder for the lock and socket. With an absolute XDG_RUNTIME_DIR it lies
// there; otherwise identifier "app" and user id 1000 give /tmp/app-1000, the id keeping users
// apart in the shared folder.
base::Result<fs::path> instance_folder(std::string_view identifier) {
    fs::path base;
    std::string name(identifier);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        base = runtime;
    } else {
        base = "/tmp";
        name += "-" + std::to_string(::geteuid());
    }
    const fs::path folder = base / name;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return base::fail(errno_failure("Could not create " + folder.native()));
    }
    struct stat facts {};
    // lstat does not follow a symbolic link, so a link under this name fails the directory test
    // below.
    if (::lstat(folder.c_str(), &facts) != 0) {
        return base::fail(errno_failure("Could not read " + folder.native()));
    }
    // An existing folder passes mkdir whatever its owner or mode, hence this check. Mode 0700 &
    // 077 is 0 and passes; 0750 & 077 is 050 and is refused.
    if (!S_ISDIR(facts.st_mode) || facts.st_uid != ::geteuid() || (facts.st_mode & 077) != 0) {
        return base::fail(io_failure(folder.native() + " is not a private folder of this user"));
    }
    return folder;
}

}  // namespace quorvale::platform
