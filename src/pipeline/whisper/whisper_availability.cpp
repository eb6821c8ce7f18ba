#include "pipeline/whisper/whisper_api.hpp"

#ifdef QUORVALE_HAVE_WHISPER
#include "pipeline/whisper/whisper_cpp_api.hpp"
#endif

namespace quorvale::pipeline {

std::shared_ptr<WhisperApi> system_whisper_api() {
#ifdef QUORVALE_HAVE_WHISPER
    return whisper::whisper_cpp_api();
#else
    return nullptr;
#endif
}

bool whisper_available() {
#ifdef QUORVALE_HAVE_WHISPER
    return true;
#else
    return false;
#endif
}

}  // namespace quorvale::pipeline
