/*
 * Maps a capture to its fixed camelCase name; an unlisted value reads as "micOnly".
 */
#include "audio/source.hpp"

namespace quorvale::audio {

std::string_view capture_name(Capture capture) {
    switch (capture) {
        case Capture::mic_system:
            return "micSystem";
        case Capture::mic_only:
            return "micOnly";
    }
    return "micOnly";
}

}  // namespace quorvale::audio
