/*
 * Runs a script in a page of the GTK shell and blocks the caller until its JSON answer is there.
 * WebKit is called on the main thread only: a caller already there starts the script itself and
 * turns the main loop, while another thread posts the start as a task and waits twice, first for
 * whether the window was found and then for the answer. Both sides share a PendingEvaluation,
 * which is finished by the script's completion or by the destruction of the view, whichever comes
 * first.
 */
#include "support/gtk_page_probe.hpp"

#include <webkit2/webkit2.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/linux/glib_ptr.hpp"
#include "platform/linux/gtk_page_view.hpp"
#include "platform/linux/main_queue.hpp"
#include "platform/main_thread_wait.hpp"
#include "platform/page_windows.hpp"

namespace quorvale::testing {
namespace {

base::AppError shell_stopped() {
    return base::AppError(base::AppError::Kind::Io, "the desktop shell has stopped");
}

// The answer of a script run in a page, awaited by the thread that asked for it. finish may be called from
// any thread, first call wins; wait blocks until then. One mutex guards the answer.
class PendingEvaluation {
public:
    void finish(base::Result<std::string> answer) {
        {
            std::lock_guard lock(mutex_);
            // The view's destruction and the script's completion can both report for one script;
            // the later one must not replace an answer the waiter may have read.
            if (done_) {
                return;
            }
            answer_ = std::move(answer);
            done_ = true;
        }
        // Notified after the lock is released, so a woken thread does not run straight into a held
        // mutex.
        finished_.notify_all();
    }

    bool done() {
        std::lock_guard lock(mutex_);
        return done_;
    }

    base::Result<std::string> wait() {
        std::unique_lock lock(mutex_);
        // The predicate covers an answer that came before the wait began as well as spurious
        // wake-ups.
        finished_.wait(lock, [this] { return done_; });
        return answer_;
    }

private:
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    // A placeholder that is never handed out, as wait reads it only after finish has replaced it.
    base::Result<std::string> answer_ = base::fail(shell_stopped());
};

// One script on its way: the answer its caller waits for, and the handler that gives up on it when the view
// is destroyed first.
struct Running {
    std::shared_ptr<PendingEvaluation> pending;
    gulong on_destroy = 0;
};

// Only borrows the pointer: the signal closure owns it, and forget_pending frees it.
void view_destroyed(GtkWidget*, gpointer pending) {
    (*static_cast<std::shared_ptr<PendingEvaluation>*>(pending))->finish(base::fail(shell_stopped()));
}

// GLib calls this when the closure goes, whether by disconnection or with the view, so the heap
// copy is freed once on either path.
void forget_pending(gpointer pending, GClosure*) {
    const std::unique_ptr<std::shared_ptr<PendingEvaluation>> owned(
        static_cast<std::shared_ptr<PendingEvaluation>*>(pending));
}

void answered(GObject* source, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<Running> running(static_cast<Running*>(data));
    // A destroyed view may already have dropped the handler, and disconnecting an unknown id makes
    // GLib complain. Disconnecting frees the closure's copy of the pointer; the one in running
    // keeps the answer alive.
    if (g_signal_handler_is_connected(source, running->on_destroy)) {
        g_signal_handler_disconnect(source, running->on_destroy);
    }
    platform::GErrorSlot error;
    const platform::GObjectPtr<JSCValue> value(
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
    if (!value) {
        running->pending->finish(
            base::fail(base::AppError(base::AppError::Kind::Io, error ? error.message() : "no result")));
        return;
    }
    // A value without a JSON form, such as undefined from a body that returns nothing, gives a
    // null pointer and is answered as the text "null".
    const platform::GCharPtr json(jsc_value_to_json(value.get(), 0));
    running->pending->finish(std::string(json ? json.get() : "null"));
}

// On the main thread: starts the script in the window's view; false when there is no such window.
bool start(platform::Shell& shell, std::string_view label, const std::string& script,
           const std::shared_ptr<PendingEvaluation>& pending) {
    WebKitWebView* view = platform::gtk_page_view(shell, label);
    if (view == nullptr) {
        return false;
    }
    auto running = std::make_unique<Running>(Running{pending});
    // Connected before the script starts, so there is no moment when the view could go unnoticed.
    // The closure gets a heap copy of its own, apart from the one in running.
    running->on_destroy =
        g_signal_connect_data(view, "destroy", G_CALLBACK(&view_destroyed),
                              std::make_unique<std::shared_ptr<PendingEvaluation>>(pending).release(),
                              &forget_pending, GConnectFlags{});
    // The length -1 means the text ends at its NUL. Ownership of running passes to answered, which
    // takes it back into a unique_ptr.
    webkit_web_view_call_async_javascript_function(view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                                   nullptr, &answered, running.release());
    return true;
}

class GtkPageProbe final : public PageProbe {
public:
    explicit GtkPageProbe(platform::Shell& shell) : shell_(shell) {}

    base::Result<std::string> evaluate(std::string_view label, std::string_view script) override;

private:
    platform::Shell& shell_;
};

base::Result<std::string> GtkPageProbe::evaluate(std::string_view label, std::string_view script) {
    auto pending = std::make_shared<PendingEvaluation>();
    const std::string source(script);
    if (platform::MainQueue::on_main_thread()) {
        if (!start(shell_, label, source, pending)) {
            return base::fail(platform::window_not_found(label));
        }
        // The completion is delivered by this thread's main loop, so blocking in wait here would
        // never end. Each turn sleeps until there is an event; once done is true, wait returns at
        // once.
        while (!pending->done()) {
            g_main_context_iteration(nullptr, TRUE);
        }
        return pending->wait();
    }
    platform::expect_may_wait_for_main_thread();
    // A shell that has stopped drops the task, and the promise with it.
    auto started = std::make_shared<std::promise<bool>>();
    std::future<bool> answer = started->get_future();
    // Label and script are copied into the task, so it does not depend on the caller's views.
    shell_.run_on_main([shell = &shell_, label = std::string(label), source, pending, started] {
        started->set_value(start(*shell, label, source, pending));
    });
    try {
        if (!answer.get()) {
            return base::fail(platform::window_not_found(label));
        }
    } catch (const std::future_error&) {
        return base::fail(shell_stopped());
    }
    return pending->wait();
}

}  // namespace

std::unique_ptr<PageProbe> gtk_page_probe(platform::Shell& shell) {
    return std::make_unique<GtkPageProbe>(shell);
}

base::Result<std::string> evaluate_in_page(platform::Shell& shell, std::string_view label,
                                           std::string_view script) {
    // A temporary probe is enough, because evaluate returns only when the answer is in.
    return GtkPageProbe(shell).evaluate(label, script);
}

}  // namespace quorvale::testing
