/*
 * Runs a script in a page and blocks the caller until its JSON answer, or an error, is there.
 * `evaluate` starts the script on the main thread through the queue, and WebKit's callback later
 * finishes the shared pending answer. `pending_` holds only weak references to these answers, so
 * that `stop` can finish those still awaited.
 */
#include "platform/linux/page_evaluator.hpp"

#include "platform/linux/glib_ptr.hpp"

namespace quorvale::platform {

namespace {

base::AppError shell_stopped() {
    return base::AppError(base::AppError::Kind::Io, "the desktop shell has stopped");
}

}  // namespace

base::Result<std::string> PageEvaluator::evaluate(const std::function<WebKitWebView*()>& find_view,
                                                  std::string_view script, const base::AppError& missing) {
    auto pending = std::make_shared<PendingEvaluation>(base::fail(shell_stopped()));
    const bool started = queue_
                             .call([&]() -> bool {
                                 WebKitWebView* view = find_view();
                                 if (view == nullptr) {
                                     return false;
                                 }
                                 start(view, std::string(script), pending);
                                 return true;
                             })
                             .value_or(false);
    // Also false when the queue stopped before the task ran, so that case is answered as `missing`
    // too.
    if (!started) {
        return base::fail(missing);
    }
    // WebKit's callback runs on this same thread, so blocking in `wait` would keep it from ever
    // arriving. Turning the loop lets it run, and `wait` then returns at once.
    if (MainQueue::on_main_thread()) {
        while (!pending->done()) {
            g_main_context_iteration(nullptr, TRUE);
        }
    }
    return pending->wait();
}

void PageEvaluator::stop() {
    for (const auto& each : pending_) {
        if (auto pending = each.lock()) {
            // The first `finish` wins, so a callback that still arrives later changes nothing.
            pending->finish(base::fail(shell_stopped()));
        }
    }
    pending_.clear();
}

void PageEvaluator::start(WebKitWebView* view, const std::string& script,
                          const std::shared_ptr<PendingEvaluation>& pending) {
    std::erase_if(pending_, [](const std::weak_ptr<PendingEvaluation>& each) { return each.expired(); });
    pending_.push_back(pending);
    webkit_web_view_call_async_javascript_function(
        view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes back the heap copy released below, which kept the answer alive until this
            // callback.
            const std::unique_ptr<std::shared_ptr<PendingEvaluation>> owned(
                static_cast<std::shared_ptr<PendingEvaluation>*>(data));
            GErrorSlot error;
            const GObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, error.out()));
            if (!value) {
                (*owned)->finish(base::fail(
                    base::AppError(base::AppError::Kind::Io, error ? error.message() : "no result")));
                return;
            }
            const GCharPtr json(jsc_value_to_json(value.get(), 0));
            (*owned)->finish(std::string(json ? json.get() : "null"));
        },
        std::make_unique<std::shared_ptr<PendingEvaluation>>(pending).release());
}

}  // namespace quorvale::platform
