#pragma once

// Bounded multi-producer channels: blocking and non-blocking send, blocking receive, receive with a
// deadline, receive of a batch, and a select over two receivers. A channel closes for its receiver when
// every sender is gone (after the queued values are taken) and for its senders when the receiver is gone.
//
// Waiting threads are woken after the channel's lock is released, so that a woken thread does not at once
// wait again for the lock that its waker still holds: each hand-over costs one wake-up, not two.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "base/failure.hpp"

namespace quorvale::audio {

// The capacity of every sample-buffer channel of the recording engine.
inline constexpr std::size_t kChannelCapacity = 64;

enum class TrySendError { full, disconnected };
enum class RecvError { empty, timeout, disconnected };

namespace detail {

// Wakes a thread in select when any of the channels it watches changes.
struct Waker {
    std::mutex mutex;
    std::condition_variable cv;
    bool woken = false;

    void wake() {
        {
            std::lock_guard lock(mutex);
            woken = true;
        }
        cv.notify_one();
    }

    void wait() {
        std::unique_lock lock(mutex);
        cv.wait(lock, [this] { return woken; });
        woken = false;
    }
};

template <typename T>
class ChannelState {
public:
    explicit ChannelState(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

    void add_sender() {
        std::lock_guard lock(mutex_);
        ++senders_;
    }

    void remove_sender() {
        std::lock_guard lock(mutex_);
        if (--senders_ == 0) {
            not_empty_.notify_all();
            wake_watchers();
        }
    }

    void remove_receiver() {
        std::deque<T> dropped;
        {
            std::lock_guard lock(mutex_);
            receiver_alive_ = false;
            dropped.swap(queue_);
            not_full_.notify_all();
        }
        // The values are destroyed outside the lock.
    }

    bool send(T value) {
        Wake to_wake;
        {
            std::unique_lock lock(mutex_);
            not_full_.wait(lock, [this] { return !receiver_alive_ || queue_.size() < capacity_; });
            if (!receiver_alive_) {
                return false;
            }
            to_wake = push(std::move(value));
        }
        woken_by_push(to_wake);
        return true;
    }

    std::expected<void, TrySendError> try_send(T value) {
        Wake to_wake;
        {
            std::lock_guard lock(mutex_);
            if (!receiver_alive_) {
                return base::fail(TrySendError::disconnected);
            }
            if (queue_.size() >= capacity_) {
                return base::fail(TrySendError::full);
            }
            to_wake = push(std::move(value));
        }
        woken_by_push(to_wake);
        return {};
    }

    std::expected<T, RecvError> recv() {
        std::unique_lock lock(mutex_);
        not_empty_.wait(lock, [this] { return !queue_.empty() || senders_ == 0; });
        return take(lock);
    }

    std::expected<T, RecvError> try_recv() {
        std::unique_lock lock(mutex_);
        if (queue_.empty() && senders_ > 0) {
            return base::fail(RecvError::empty);
        }
        return take(lock);
    }

    // Waits until `at_least` values are queued (at most the capacity) or every sender is gone, then moves
    // every queued value into `batch`.
    std::expected<void, RecvError> recv_batch(std::size_t at_least, std::vector<T>& batch) {
        batch.clear();
        {
            std::unique_lock lock(mutex_);
            wake_at_ = std::clamp<std::size_t>(at_least, 1, capacity_);
            not_empty_.wait(lock, [this] { return queue_.size() >= wake_at_ || senders_ == 0; });
            wake_at_ = 1;
            if (queue_.empty()) {
                return base::fail(RecvError::disconnected);
            }
            for (T& value : queue_) {
                batch.push_back(std::move(value));
            }
            queue_.clear();
        }
        not_full_.notify_all();
        return {};
    }

    template <typename Clock, typename Duration>
    std::expected<T, RecvError> recv_until(const std::chrono::time_point<Clock, Duration>& deadline) {
        std::unique_lock lock(mutex_);
        if (!not_empty_.wait_until(lock, deadline, [this] { return !queue_.empty() || senders_ == 0; })) {
            return base::fail(RecvError::timeout);
        }
        return take(lock);
    }

    // Registers a watcher and answers whether a receive would not block now.
    bool watch(const std::shared_ptr<Waker>& waker) {
        std::lock_guard lock(mutex_);
        watchers_.push_back(waker);
        return !queue_.empty() || senders_ == 0;
    }

    void unwatch(const std::shared_ptr<Waker>& waker) {
        std::lock_guard lock(mutex_);
        std::erase(watchers_, waker);
    }

    bool ready() {
        std::lock_guard lock(mutex_);
        return !queue_.empty() || senders_ == 0;
    }

    std::size_t size() {
        std::lock_guard lock(mutex_);
        return queue_.size();
    }

private:
    // Shared with the select that watches, so that a watcher woken after the lock is released still lives.
    using Watchers = std::vector<std::shared_ptr<Waker>>;

    struct Wake {
        Watchers watchers;
        bool receiver = false;
    };

    // Called with the mutex held; returns whom to wake once it is released. A receiver waiting for a
    // batch is woken only once the batch is complete.
    Wake push(T value) {
        queue_.push_back(std::move(value));
        return {watchers_, queue_.size() >= wake_at_};
    }

    // Called with the mutex released.
    void woken_by_push(const Wake& to_wake) {
        if (to_wake.receiver) {
            not_empty_.notify_one();
        }
        for (const auto& waker : to_wake.watchers) {
            waker->wake();
        }
    }

    // Called with the mutex held and a value present, or with no sender left; releases it.
    std::expected<T, RecvError> take(std::unique_lock<std::mutex>& lock) {
        if (queue_.empty()) {
            return base::fail(RecvError::disconnected);
        }
        T value = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        not_full_.notify_one();
        return value;
    }

    void wake_watchers() {
        for (const auto& waker : watchers_) {
            waker->wake();
        }
    }

    std::mutex mutex_;
    std::condition_variable not_empty_;
    std::condition_variable not_full_;
    std::deque<T> queue_;
    std::size_t capacity_;
    std::size_t senders_ = 1;
    // The queue length at which a push wakes the receiver: 1 but while it waits for a batch.
    std::size_t wake_at_ = 1;
    bool receiver_alive_ = true;
    Watchers watchers_;
};

}  // namespace detail

template <typename T>
class Receiver;

// The sending end. Copies are further senders of the same channel; a default-constructed sender is
// connected to nothing and every send on it fails.
template <typename T>
class Sender {
public:
    Sender() = default;
    Sender(const Sender& other) : state_(other.state_) {
        if (state_) {
            state_->add_sender();
        }
    }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { reset(); }

    // Waits while the channel is full. False when the receiver is gone; the value is dropped.
    bool send(T value) { return state_ && state_->send(std::move(value)); }

    // Never waits. On failure the value is dropped.
    std::expected<void, TrySendError> try_send(T value) {
        if (!state_) {
            return base::fail(TrySendError::disconnected);
        }
        return state_->try_send(std::move(value));
    }

    // Drops this sender.
    void reset() {
        if (state_) {
            state_->remove_sender();
            state_.reset();
        }
    }

    bool connected() const { return state_ != nullptr; }

private:
    template <typename U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t capacity);

    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    std::shared_ptr<detail::ChannelState<T>> state_;
};

// The one receiving end. A default-constructed receiver is a channel that never delivers: receiving on
// it waits forever and select never picks it.
template <typename T>
class Receiver {
public:
    Receiver() = default;
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            reset();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Receiver() { reset(); }

    // Waits for a value; fails with disconnected once the channel is empty and every sender is gone.
    std::expected<T, RecvError> recv() {
        if (!state_) {
            wait_forever();
        }
        return state_->recv();
    }

    // Fails with empty when nothing is queued and a sender remains.
    std::expected<T, RecvError> try_recv() {
        if (!state_) {
            return base::fail(RecvError::empty);
        }
        return state_->try_recv();
    }

    // Waits until at least `at_least` values (at most the capacity) are queued, or the channel closed, and
    // moves all of them into `batch`, which it empties first. Fails with disconnected once the channel is
    // empty and every sender is gone. Senders wake the receiver only once the batch is complete, so a
    // thread that can take its work in batches wakes once a batch rather than once a value.
    std::expected<void, RecvError> recv_batch(std::size_t at_least, std::vector<T>& batch) {
        if (!state_) {
            wait_forever();
        }
        return state_->recv_batch(at_least, batch);
    }

    // Fails with timeout when the deadline passes with nothing received.
    template <typename Clock, typename Duration>
    std::expected<T, RecvError> recv_until(const std::chrono::time_point<Clock, Duration>& deadline) {
        if (!state_) {
            std::mutex mutex;
            std::condition_variable cv;
            std::unique_lock lock(mutex);
            cv.wait_until(lock, deadline, [] { return false; });
            return base::fail(RecvError::timeout);
        }
        return state_->recv_until(deadline);
    }

    // True when a receive would not wait: a value is queued or the channel is closed.
    bool ready() const { return state_ && state_->ready(); }

    // The number of values queued now.
    std::size_t size() const { return state_ ? state_->size() : 0; }

    // Drops this receiver; the senders then see a closed channel and queued values are discarded.
    void reset() {
        if (state_) {
            state_->remove_receiver();
            state_.reset();
        }
    }

    bool connected() const { return state_ != nullptr; }

private:
    template <typename U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t capacity);
    template <typename A, typename B>
    friend std::size_t select_ready(Receiver<A>& first, Receiver<B>& second, std::size_t start);

    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    [[noreturn]] static void wait_forever() {
        detail::Waker waker;
        for (;;) {
            waker.wait();
        }
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

// A new channel holding at most `capacity` values (at least 1).
template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity = kChannelCapacity) {
    auto state = std::make_shared<detail::ChannelState<T>>(capacity);
    return {Sender<T>(state), Receiver<T>(state)};
}

// Waits until one of the two receivers is ready (a value queued or the channel closed) and answers its
// index, 0 or 1. When both are ready, the one at index `start` wins, so callers can alternate. A
// receiver that never delivers is never picked; with two of them this waits forever.
template <typename A, typename B>
std::size_t select_ready(Receiver<A>& first, Receiver<B>& second, std::size_t start = 0) {
    const auto waker = std::make_shared<detail::Waker>();
    bool first_ready = false;
    bool second_ready = false;
    for (;;) {
        first_ready = first.state_ && first.state_->watch(waker);
        second_ready = second.state_ && second.state_->watch(waker);
        if (!first_ready && !second_ready) {
            waker->wait();
            first_ready = first.state_ && first.state_->ready();
            second_ready = second.state_ && second.state_->ready();
        }
        if (first.state_) {
            first.state_->unwatch(waker);
        }
        if (second.state_) {
            second.state_->unwatch(waker);
        }
        if (first_ready || second_ready) {
            break;
        }
    }
    if (first_ready && second_ready) {
        return start == 1 ? 1 : 0;
    }
    return first_ready ? 0 : 1;
}

}  // namespace quorvale::audio
