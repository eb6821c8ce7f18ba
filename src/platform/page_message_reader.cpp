/*
 * Runs one worker thread that takes label and text pairs from a queue, parses each text and passes
 * the outcome, message or error, to the callback. submit only queues a pair and wakes the worker.
 */
#include "platform/page_message_reader.hpp"

namespace quorvale::platform {

PageMessageReader::PageMessageReader(Deliver deliver)
    : deliver_(std::move(deliver)), thread_([this](const std::stop_token& stop) { run(stop); }) {}

PageMessageReader::~PageMessageReader() {
    thread_.request_stop();
    thread_.join();
}

void PageMessageReader::submit(std::string label, std::string text) {
    {
        std::lock_guard lock(mutex_);
        queue_.emplace_back(std::move(label), std::move(text));
    }
    // Notified after the lock is released, so the woken worker does not at once block on a mutex
    // still held here.
    ready_.notify_one();
}

void PageMessageReader::run(const std::stop_token& stop) {
    while (true) {
        std::pair<std::string, std::string> next;
        {
            std::unique_lock lock(mutex_);
            if (!ready_.wait(lock, stop, [this] { return !queue_.empty(); })) {
                return;
            }
            next = std::move(queue_.front());
            queue_.pop_front();
        }
        Read message = parse_page_message(next.second);
        next.second = std::string();
        deliver_(std::move(next.first), std::move(message));
    }
}

}  // namespace quorvale::platform
