/*
 * Builds the failed answers, those whose flag is false: an error becomes its serialized record, a
 * text goes through json_text, and answer_unwritable reuses the text form.
 */
#include "ipc/answers.hpp"

#include "platform/page_messages.hpp"
#include "records/app_error_json.hpp"

namespace quorvale::ipc {

Answer answer_error(const base::AppError& error) {
    return {false, records::serialize_app_error(error)};
}

Answer answer_text(std::string_view text) {
    return {false, platform::json_text(text)};
}

Answer answer_unwritable(std::string_view reason) {
    return answer_text("JSON error: " + std::string(reason));
}

base::AppError background_task_failed() {
    return base::io_error("background task failed");
}

}  // namespace quorvale::ipc
