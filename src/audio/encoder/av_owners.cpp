/*
 * Turns FFmpeg's process-wide log off once; racing callers wait until that is done.
 */
#include "audio/encoder/av_owners.hpp"

#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace quorvale::audio {

void quiet_av_log() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

}  // namespace quorvale::audio
