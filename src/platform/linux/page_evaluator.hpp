#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "platform/linux/main_queue.hpp"
#include "platform/linux/pending_evaluation.hpp"

namespace quorvale::platform {

// Runs tests' scripts in the pages and waits for their answers.
//
// Threading: evaluate may be called from any thread; the view is found and the script started on the main
// thread through the queue, and a caller on the main thread turns the main loop while it waits. stop
// runs on the main thread, once the queue has stopped.
class PageEvaluator {
public:
    explicit PageEvaluator(MainQueue& queue) : queue_(queue) {}

    // `find_view` runs on the main thread and answers the page's view, or null when there is no such window
    // (answered as `missing`).
    base::Result<std::string> evaluate(const std::function<WebKitWebView*()>& find_view,
                                       std::string_view script, const base::AppError& missing);
    // A script that can no longer answer leaves no thread waiting for it.
    void stop();

private:
    void start(WebKitWebView* view, const std::string& script,
               const std::shared_ptr<PendingEvaluation>& pending);

    MainQueue& queue_;
    std::vector<std::weak_ptr<PendingEvaluation>> pending_;  // scripts not yet answered; main thread
};

}  // namespace quorvale::platform
