/*
 * Hands tasks from any thread to the GLib main loop: `post` appends to the queue and schedules one
 * idle source, which takes all that is queued and runs it in order.
 */
#include "platform/linux/main_queue.hpp"

namespace quorvale::platform {

MainQueue::~MainQueue() {
    stop();
    std::lock_guard lock(mutex_);
    if (source_ != 0) {
        g_source_remove(source_);
    }
}

bool MainQueue::on_main_thread() {
    return g_main_context_is_owner(g_main_context_default()) != FALSE;
}

bool MainQueue::post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (stopped_) {
        return false;
    }
    tasks_.push_back(std::move(task));
    if (!scheduled_) {
        scheduled_ = true;
        // g_idle_add is safe from any thread and wakes the main context.
        source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, this, nullptr);
    }
    return true;
}

gboolean MainQueue::drain(gpointer self) {
    static_cast<MainQueue*>(self)->run_queued();
    return G_SOURCE_REMOVE;
}

void MainQueue::run_queued() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(tasks_);
        // Reset before the batch runs, so a task that posts another one schedules a new source for
        // it.
        scheduled_ = false;
        source_ = 0;
    }
    for (auto& task : batch) {
        task();
    }
}

void MainQueue::stop() {
    // Declared before the lock, so the dropped tasks are destroyed after the mutex is released;
    // this wakes threads waiting in `call`.
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(mutex_);
    stopped_ = true;
    dropped.swap(tasks_);
}

}  // namespace quorvale::platform
