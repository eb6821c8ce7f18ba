#pragma once

#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/page_messages.hpp"

namespace quorvale::platform {

// Reads the pages' messages on a thread of its own, so that a large one never holds up the main thread:
// one at a time, in the order they came, each handed to `deliver` with its window's label once read.
//
// Threading: submit may be called from any thread; `deliver` runs on the reader's thread (it posts the
// message on to the main thread). The destructor stops the thread and joins it; messages not yet read are
// dropped. One mutex guards the queue and is never held while a message is read or delivered.
class PageMessageReader {
public:
    using Read = std::expected<PageMessage, std::string>;
    using Deliver = std::function<void(std::string label, Read message)>;

    explicit PageMessageReader(Deliver deliver);
    ~PageMessageReader();
    PageMessageReader(const PageMessageReader&) = delete;
    PageMessageReader& operator=(const PageMessageReader&) = delete;

    void submit(std::string label, std::string text);

private:
    void run(const std::stop_token& stop);

    Deliver deliver_;
    std::mutex mutex_;
    std::condition_variable_any ready_;
    std::deque<std::pair<std::string, std::string>> queue_;
    std::jthread thread_;  // last: it starts once the rest is in place
};

}  // namespace quorvale::platform
