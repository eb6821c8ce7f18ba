/*
 * Plays the update service from scripted answers and counts or keeps the requests it receives,
 * next to a sink that stores status events and a clock moved by hand. Clients made by the service
 * hold no state of their own: their checks and downloads go back to the service, which guards its
 * records with one mutex. A download can be held at its start, which lets a test act while it is
 * known to be in progress. Chunk callbacks run with that mutex released.
 */
#include "fakes/fake_updater_service.hpp"

namespace quorvale::testing {

using net::update::ServiceResult;

class FakeUpdaterClient final : public net::update::UpdaterClient {
public:
    // Keeps a plain reference, so the service must outlive each client it hands out.
    explicit FakeUpdaterClient(FakeUpdaterService& service) : service_(service) {}

    ServiceResult<std::optional<net::update::UpdateHandle>> check() override { return service_.next_check(); }
    ServiceResult<std::string> download(const net::update::UpdateHandle&,
                                        const net::update::ChunkCallback& on_chunk) override {
        return service_.run_download(on_chunk);
    }

private:
    FakeUpdaterService& service_;
};

ServiceResult<std::unique_ptr<net::update::UpdaterClient>> FakeUpdaterService::make_client(
    const std::optional<net::ProxyEndpoint>& proxy) {
    const std::lock_guard lock(mutex_);
    // Recorded before the error is considered, so client_proxies() also lists attempts that were
    // refused.
    client_proxies_.push_back(proxy);
    if (client_error) {
        return net::update::service_error(*client_error);
    }
    return std::make_unique<FakeUpdaterClient>(*this);
}

ServiceResult<void> FakeUpdaterService::install(const std::string& package,
                                                const net::update::UpdateHandle&) {
    const std::lock_guard lock(mutex_);
    // A package counts as installed only when the scripted result is a success; a failed install
    // leaves no record.
    if (install_result) {
        installed_.push_back(package);
    }
    return install_result;
}

net::update::ServiceError FakeUpdaterService::restart() {
    const std::lock_guard lock(mutex_);
    ++restarts_;
    // Returning at all means the restart did not happen, so the answer is an error each time, with
    // the attempt counted.
    return {restart_error};
}

void FakeUpdaterService::hold_downloads() {
    const std::lock_guard lock(mutex_);
    holding_ = true;
    // Cleared so that wait_for_held_download waits for a download of this hold and is not
    // satisfied by one from an earlier hold.
    held_download_started_ = false;
}

void FakeUpdaterService::release_downloads() {
    {
        const std::lock_guard lock(mutex_);
        holding_ = false;
    }
    // Several downloads may be held at once, and the same condition variable also serves
    // wait_for_held_download, so all waiters are woken to test their own condition.
    changed_.notify_all();
}

void FakeUpdaterService::wait_for_held_download() {
    std::unique_lock lock(mutex_);
    // The flag outlasts the release, so a wait that begins after the download has moved on still
    // returns; with no held download it blocks.
    changed_.wait(lock, [this] { return held_download_started_; });
}

int FakeUpdaterService::checks() const {
    const std::lock_guard lock(mutex_);
    return checks_;
}

int FakeUpdaterService::downloads() const {
    const std::lock_guard lock(mutex_);
    return downloads_;
}

std::vector<std::string> FakeUpdaterService::installed() const {
    const std::lock_guard lock(mutex_);
    return installed_;
}

int FakeUpdaterService::restarts() const {
    const std::lock_guard lock(mutex_);
    return restarts_;
}

std::vector<std::optional<net::ProxyEndpoint>> FakeUpdaterService::client_proxies() const {
    const std::lock_guard lock(mutex_);
    return client_proxies_;
}

FakeUpdaterService::CheckAnswer FakeUpdaterService::next_check() {
    const std::lock_guard lock(mutex_);
    ++checks_;
    // A nullopt inside a successful result means no newer version, so running out of scripted
    // answers is not a failure.
    if (check_answers.empty()) {
        return std::nullopt;
    }
    CheckAnswer answer = std::move(check_answers.front());
    check_answers.pop_front();
    return answer;
}

ServiceResult<std::string> FakeUpdaterService::run_download(const net::update::ChunkCallback& on_chunk) {
    DownloadScript script;
    {
        std::unique_lock lock(mutex_);
        ++downloads_;
        if (holding_) {
            // Set under the mutex before waiting, and the download is already counted, so a test
            // woken here sees it in downloads().
            held_download_started_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return !holding_; });
        }
        // Copied after the hold ends, so a script changed while the download was held takes
        // effect; the copy also lets the callbacks below run unlocked and call the service.
        script = download_script;
    }
    for (std::size_t index = 0; index < script.chunks.size(); ++index) {
        if (script.before_chunk) {
            script.before_chunk(index);
        }
        // Passes the size of this chunk, not a running total: chunks {3, 4} with length 7 give
        // calls (3, 7) and (4, 7).
        on_chunk(script.chunks[index], script.content_length);
    }
    // The result comes after all chunks, so a scripted failure still reports its progress first.
    return script.result;
}

void RecordingUpdateSink::update_status(const records::UpdateStatus& status) {
    const std::lock_guard lock(mutex_);
    events_.push_back(status);
}

std::vector<records::UpdateStatus> RecordingUpdateSink::events() const {
    const std::lock_guard lock(mutex_);
    return events_;
}

std::vector<records::UpdateState> RecordingUpdateSink::states() const {
    const std::lock_guard lock(mutex_);
    std::vector<records::UpdateState> states;
    for (const records::UpdateStatus& status : events_) {
        states.push_back(status.state);
    }
    return states;
}

std::chrono::steady_clock::time_point ManualClock::now() const {
    const std::lock_guard lock(mutex_);
    return now_;
}

void ManualClock::advance(std::chrono::milliseconds step) {
    const std::lock_guard lock(mutex_);
    now_ += step;
}

std::function<std::chrono::steady_clock::time_point()> ManualClock::function() {
    // The returned function refers to this clock and follows later advance() calls, so the clock
    // must outlive it.
    return [this] { return now(); };
}

}  // namespace quorvale::testing
