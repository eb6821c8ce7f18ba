/*
 * Builds the fixed description that M4A output carries, its brands and its one mono track, varying
 * only in the sample rate.
 */
#include "audio/encoder/m4a_format.hpp"

#include "audio/encoder/aac.hpp"
#include "audio/encoder/aac_config.hpp"

namespace quorvale::audio::encoder {

mp4::FileType m4a_file_type() {
    return {mp4::fourcc("M4A "), 512, {mp4::fourcc("M4A "), mp4::fourcc("mp42"), mp4::fourcc("isom")}};
}

mp4::AacTrackConfig m4a_track_config(std::uint32_t sample_rate, std::uint8_t frequency_index) {
    // The config carries the rate as frequency_index and the track as sample_rate; the caller must
    // pass a pair that agrees.
    const auto config = audio_specific_config(aac_lc_object_type, frequency_index, 1);
    mp4::AacTrackConfig track;
    track.timescale = sample_rate;
    track.language = "und";
    track.bit_rate = aac_bit_rate;
    track.audio_specific_config.assign(config.begin(), config.end());
    track.channel_count = 1;
    track.sample_rate = sample_rate;
    return track;
}

}  // namespace quorvale::audio::encoder
