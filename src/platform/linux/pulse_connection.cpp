/*
 * Connects to the sound server and makes PulseAudio's callback-driven calls look like blocking
 * ones. The caller holds the main loop's lock, starts an operation and sleeps in wait; a callback
 * on the loop's thread writes into a struct on the caller's stack and signals, and wait then tests
 * its condition again. The three device and server queries share this path through run_query,
 * which takes the lock itself, so they must not be called from a callback.
 */
#include "platform/linux/pulse_connection.hpp"

#include <optional>

#include "base/failure.hpp"

namespace quorvale::platform::linux_audio {
namespace {

// Gives up the reference only. An operation still under way goes on, which is why run_query
// cancels explicitly after a failed wait.
struct OperationUnref {
    void operator()(pa_operation* operation) const { pa_operation_unref(operation); }
};
using Operation = std::unique_ptr<pa_operation, OperationUnref>;

// Lives on the stack of wait, which frees its timer before returning, so on_timeout never writes
// to a flag that is gone.
struct TimeoutFlag {
    explicit TimeoutFlag(PulseConnection* connection) : connection(connection) {}

    PulseConnection* connection;
    bool expired = false;
};

// Ends no wait by itself: it wakes the loop in wait, which looks at its condition before the flag,
// so an answer that arrives together with the timeout still counts.
void on_timeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* flag = static_cast<TimeoutFlag*>(userdata);
    flag->expired = true;
    flag->connection->signal();
}

// The new state is not passed on; the signal makes wait read it afresh. PulseInputStream puts a
// callback of its own in this one's place, and that one has to signal too.
void on_context_state(pa_context*, void* userdata) {
    static_cast<PulseConnection*>(userdata)->signal();
}

// Collects the answer of one introspection query.
template <typename Answer>
struct Query {
    explicit Query(PulseConnection* connection) : connection(connection) {}

    PulseConnection* connection;
    std::optional<Answer> answer;
    // Set once no further callback is to come, with or without an answer.
    bool done = false;
    bool failed = false;
};

// Serves sources and sinks alike. A device that is found arrives as one call with eol 0, which
// stores the answer, and then one with eol above 0, which sets done; a negative eol is an error
// and ends the query at once.
template <typename Info>
void on_device_info(pa_context*, const Info* info, int eol, void* userdata) {
    auto* query = static_cast<Query<PulseDeviceInfo>*>(userdata);
    if (eol < 0) {
        query->failed = true;
        query->done = true;
    } else if (eol > 0) {
        query->done = true;
    } else if (info != nullptr && !query->answer) {
        // The strings are copied because the library's info is valid only during the callback.
        PulseDeviceInfo answer;
        answer.name = info->name != nullptr ? info->name : "";
        answer.spec = info->sample_spec;
        // pa_source_info has no such field, so the branch must be dropped at compile time; for a
        // source monitor_source stays empty.
        if constexpr (std::is_same_v<Info, pa_sink_info>) {
            answer.monitor_source = info->monitor_source_name != nullptr ? info->monitor_source_name : "";
        }
        query->answer = std::move(answer);
    }
    query->connection->signal();
}

// Called once, so done is set straight away. A default the server does not name becomes an empty
// string, not a failure.
void on_server_info(pa_context*, const pa_server_info* info, void* userdata) {
    auto* query = static_cast<Query<PulseServerInfo>*>(userdata);
    if (info != nullptr) {
        query->answer =
            PulseServerInfo{info->default_sink_name != nullptr ? info->default_sink_name : "",
                            info->default_source_name != nullptr ? info->default_source_name : ""};
    } else {
        query->failed = true;
    }
    query->done = true;
    query->connection->signal();
}

// The sound server's own description of what went wrong; callers log it at most.
base::AppError error(std::string text) {
    return base::io_error(std::move(text));
}

// Starts one introspection query and waits for its answer.
template <typename Answer, typename Start>
base::Result<Answer> run_query(PulseConnection& connection, Start start, std::string missing) {
    // Held from the start of the operation until its answer is read, except while wait sleeps.
    // Being declared first it goes last, so the operation is released under the lock.
    PulseConnection::Lock lock(connection);
    Query<Answer> query(&connection);
    Operation operation(start(connection.context(), &query));
    if (!operation) {
        return base::fail(error(connection.error_text()));
    }
    if (!connection.wait([&query] { return query.done; }, PulseConnection::kTimeout)) {
        // A cancelled operation never calls back into the query on this stack.
        pa_operation_cancel(operation.get());
        // wait returns false for a lost connection and for a timeout alike; failed() tells them
        // apart.
        return base::fail(
            error(connection.failed() ? connection.error_text() : "the sound server did not answer"));
    }
    if (query.failed || !query.answer) {
        return base::fail(error(std::move(missing)));
    }
    return std::move(*query.answer);
}

}  // namespace

// An early return at any stage leaves the half-built connection to the destructor. Until the loop
// is started it has no thread, so these steps need no lock.
base::Result<std::unique_ptr<PulseConnection>> PulseConnection::open(const std::string& client_name) {
    auto connection = std::make_unique<PulseConnection>(Key{});
    connection->mainloop_ = pa_threaded_mainloop_new();
    if (connection->mainloop_ == nullptr) {
        return base::fail(error("cannot create the PulseAudio main loop"));
    }
    connection->context_ =
        pa_context_new(pa_threaded_mainloop_get_api(connection->mainloop_), client_name.c_str());
    if (connection->context_ == nullptr) {
        return base::fail(error("cannot create a PulseAudio context"));
    }
    // Set before connecting, so that no change of state is missed.
    pa_context_set_state_callback(connection->context_, on_context_state, connection.get());
    if (pa_context_connect(connection->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return base::fail(error(connection->error_text()));
    }
    if (pa_threaded_mainloop_start(connection->mainloop_) < 0) {
        return base::fail(error("cannot start the PulseAudio main loop"));
    }
    connection->running_ = true;

    // Declared after connection, so that a failing return unlocks before the destructor runs,
    // which takes the lock again and joins the loop's thread.
    Lock lock(*connection);
    pa_context* context = connection->context_;
    const bool ready =
        connection->wait([context] { return pa_context_get_state(context) == PA_CONTEXT_READY; }, kTimeout);
    if (!ready) {
        return base::fail(error(connection->failed() ? connection->error_text()
                                                     : "timed out connecting to the sound server"));
    }
    return connection;
}

// Copes with each stage open can stop at: with no context, for example, the loop is merely freed.
PulseConnection::~PulseConnection() {
    if (context_ != nullptr) {
        std::optional<Lock> lock;
        if (running_) {
            lock.emplace(*this);
        }
        // Disconnecting changes the state, which would otherwise call back into an object being
        // destroyed.
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
    }
    if (mainloop_ != nullptr && running_) {
        // Joins the loop's thread, so the lock must be free by now, or a callback waiting for it
        // would block this for good. The context goes before the loop whose API it uses.
        pa_threaded_mainloop_stop(mainloop_);
    }
    if (context_ != nullptr) {
        pa_context_unref(context_);
    }
    if (mainloop_ != nullptr) {
        pa_threaded_mainloop_free(mainloop_);
    }
}

bool PulseConnection::failed() const {
    const pa_context_state_t state = pa_context_get_state(context_);
    return state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
}

std::string PulseConnection::error_text() const {
    return pa_strerror(pa_context_errno(context_));
}

bool PulseConnection::wait(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    if (done()) {
        return true;
    }
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_);
    TimeoutFlag flag(this);
    struct timeval deadline {};
    // pa_gettimeofday returns its argument, which is then moved on in place: 5000 ms become
    // 5,000,000 microseconds from now.
    pa_timeval_add(pa_gettimeofday(&deadline), static_cast<pa_usec_t>(timeout.count()) * PA_USEC_PER_MSEC);
    pa_time_event* timer = api->time_new(api, &deadline, on_timeout, &flag);
    bool result = false;
    for (;;) {
        if (done()) {
            result = true;
            break;
        }
        if (flag.expired || failed()) {
            break;
        }
        // Gives the lock up while asleep and holds it again on return. A signal may be meant for
        // something else, hence the loop.
        pa_threaded_mainloop_wait(mainloop_);
    }
    api->time_free(timer);
    return result;
}

base::Result<PulseServerInfo> PulseConnection::server_info() {
    return run_query<PulseServerInfo>(
        *this,
        [](pa_context* context, Query<PulseServerInfo>* query) {
            return pa_context_get_server_info(context, on_server_info, query);
        },
        "the sound server gave no information");
}

base::Result<PulseDeviceInfo> PulseConnection::source_info(const std::string& name) {
    return run_query<PulseDeviceInfo>(
        *this,
        [&name](pa_context* context, Query<PulseDeviceInfo>* query) {
            return pa_context_get_source_info_by_name(context, name.c_str(), on_device_info<pa_source_info>,
                                                      query);
        },
        "no such source: " + name);
}

base::Result<PulseDeviceInfo> PulseConnection::sink_info(const std::string& name) {
    return run_query<PulseDeviceInfo>(
        *this,
        [&name](pa_context* context, Query<PulseDeviceInfo>* query) {
            return pa_context_get_sink_info_by_name(context, name.c_str(), on_device_info<pa_sink_info>,
                                                    query);
        },
        "no such sink: " + name);
}

}  // namespace quorvale::platform::linux_audio
