/*
 * Answers a page's command directly from the managed states: it finds the core, writes its
 * recording status as JSON and replies once on every path.
 */
#include "app/stand_in_commands.hpp"

#include "app/app_core.hpp"
#include "records/app_error_json.hpp"
#include "json/json.hpp"
#include "records/records.hpp"
#include "platform/page_messages.hpp"

namespace quorvale::app {

void answer_stand_in_command(const platform::ShellHandle& app, const platform::CommandCall& call) {
    if (call.command == "recording_status") {
        // The core is found only after app_setup has managed it and until app_run clears the
        // states.
        auto core = app->states().get<AppCore>();
        if (!core) {
            call.reply(false,
                       records::serialize_app_error(base::AppError(base::AppError::Kind::Io, "the core is not running")));
            return;
        }
        auto answer = json::to_compact(core->recording_status());
        if (!answer) {
            call.reply(false, records::serialize_app_error(base::AppError(base::AppError::Kind::Io, "unwritable answer")));
            return;
        }
        call.reply(true, std::move(*answer));
        return;
    }
    // This refusal is JSON text, whereas the failures above send a serialized AppError.
    call.reply(false, platform::json_text("unknown command " + call.command));
}

}  // namespace quorvale::app
