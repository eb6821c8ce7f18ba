#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/update/update_events.hpp"
#include "net/update/update_service.hpp"

namespace quorvale::testing {

// An updater service that answers from a script and records what it was asked. Any thread.
class FakeUpdaterService final : public net::update::UpdaterService {
public:
    using CheckAnswer = net::update::ServiceResult<std::optional<net::update::UpdateHandle>>;

    struct DownloadScript {
        std::vector<std::size_t> chunks;
        std::optional<std::uint64_t> content_length;
        net::update::ServiceResult<std::string> result = std::string("package");
        std::function<void(std::size_t index)> before_chunk;  // runs before each chunk is counted
    };

    std::string origin_text = "https://updates.test/";
    std::optional<std::string> client_error;
    std::deque<CheckAnswer> check_answers;  // empty: no newer version
    DownloadScript download_script;
    net::update::ServiceResult<void> install_result;
    std::string restart_error = "restart refused by the fake";

    std::string origin() const override { return origin_text; }
    net::update::ServiceResult<std::unique_ptr<net::update::UpdaterClient>> make_client(
        const std::optional<net::ProxyEndpoint>& proxy) override;
    net::update::ServiceResult<void> install(const std::string& package,
                                             const net::update::UpdateHandle& handle) override;
    net::update::ServiceError restart() override;

    // Makes the next downloads wait inside the service until release_downloads().
    void hold_downloads();
    void release_downloads();
    // Waits until a held download has started.
    void wait_for_held_download();

    int checks() const;
    int downloads() const;
    std::vector<std::string> installed() const;  // the packages installed, in order
    int restarts() const;
    std::vector<std::optional<net::ProxyEndpoint>> client_proxies() const;

private:
    friend class FakeUpdaterClient;
    CheckAnswer next_check();
    net::update::ServiceResult<std::string> run_download(const net::update::ChunkCallback& on_chunk);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = false;
    bool held_download_started_ = false;
    int checks_ = 0;
    int downloads_ = 0;
    int restarts_ = 0;
    std::vector<std::string> installed_;
    std::vector<std::optional<net::ProxyEndpoint>> client_proxies_;
};

// Keeps every "update-status" event.
class RecordingUpdateSink final : public net::update::UpdateEventSink {
public:
    void update_status(const records::UpdateStatus& status) override;
    std::vector<records::UpdateStatus> events() const;
    std::vector<records::UpdateState> states() const;

private:
    mutable std::mutex mutex_;
    std::vector<records::UpdateStatus> events_;
};

// A steady clock that moves only when told. Any thread.
class ManualClock {
public:
    std::chrono::steady_clock::time_point now() const;
    void advance(std::chrono::milliseconds step);
    std::function<std::chrono::steady_clock::time_point()> function();

private:
    mutable std::mutex mutex_;
    std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
};

}  // namespace quorvale::testing
