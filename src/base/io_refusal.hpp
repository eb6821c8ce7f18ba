#pragma once

#include <string_view>

namespace quorvale::base {

// The program's own refusals of a file it was asked to use, beside the system's failures (IoErrorKind).
enum class IoRefusal {
    Symlink,     // a link where a real file or folder must be
    TooLarge,    // more bytes than the reader's cap
    NotRegular,  // a folder, link, pipe or device where a regular file must be
    NotOwner,    // a folder that belongs to another user
};

// The word an error message shows for it ("symlink", "too_large", ...).
std::string_view io_refusal_name(IoRefusal refusal);

}  // namespace quorvale::base
