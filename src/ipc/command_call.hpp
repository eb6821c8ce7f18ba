#pragma once

#include <string>

#include "ipc/arguments.hpp"
#include "ipc/reply.hpp"
#include "platform/shell.hpp"

namespace quorvale::ipc {

// One call from a page, owned by the door from the moment it is handed over: the command's name, its body
// (the argument object, or raw bytes), the calling window and its application, and the one-shot reply.
struct Call {
    std::string name;
    CallBody body;
    std::string window;
    platform::ShellHandle app;
    Reply reply;
};

// The call body of a page's argument text: the parsed value, or the text as raw bytes when it is not JSON.
CallBody call_body_from_text(std::string_view text);

}  // namespace quorvale::ipc
