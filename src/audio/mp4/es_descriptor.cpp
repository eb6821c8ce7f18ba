/*
 * Digs the decoder configuration out of nested descriptors, each made of a tag, a length and a
 * body. parse_esds() accepts an outer 0x03 descriptor that holds a 0x04 one, or a bare 0x04, and
 * hands the body of the latter to parse_decoder_config(). Every nested body gets its own Fields,
 * so a read cannot run past its descriptor.
 */
#include "audio/mp4/es_descriptor.hpp"

#include <utility>

#include "audio/mp4/fields.hpp"

namespace quorvale::audio::mp4 {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Each byte gives seven bits and its high bit says that more follow: 81 05 gives (1 << 7) | 5 =
// 133. A fourth byte with the high bit still set yields none.
std::optional<std::uint32_t> read_descriptor_length(Fields& fields) {
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t byte = fields.u8();
        if (!fields.ok()) {
            return std::nullopt;
        }
        length = (length << 7) | (byte & 0x7F);
        if ((byte & 0x80) == 0) {
            return length;
        }
    }
    return std::nullopt;
}

// One descriptor: its tag and body; none when it does not fit.
std::optional<std::pair<std::uint8_t, Bytes>> read_descriptor(Fields& fields) {
    const std::uint8_t tag = fields.u8();
    const auto length = read_descriptor_length(fields);
    if (!fields.ok() || !length || *length > fields.left()) {
        return std::nullopt;
    }
    return std::pair{tag, fields.take(*length)};
}

std::optional<EsDescriptor> parse_decoder_config(Bytes body) {
    Fields fields(body);
    EsDescriptor es;
    es.object_type_indication = fields.u8();
    // The upper six bits are the stream type: 0x15 gives 5.
    es.stream_type = static_cast<std::uint8_t>(fields.u8() >> 2);
    es.buffer_size = fields.u24();
    es.max_bit_rate = fields.u32();
    es.avg_bit_rate = fields.u32();
    if (!fields.ok()) {
        return std::nullopt;
    }
    while (fields.left() > 0) {
        const auto descriptor = read_descriptor(fields);
        if (!descriptor) {
            // A broken descriptor here ends the search but keeps the fixed fields already read.
            break;
        }
        if (descriptor->first == 0x05) {
            es.decoder_specific_info.assign(descriptor->second.begin(), descriptor->second.end());
            break;
        }
    }
    return es;
}

}  // namespace

std::optional<EsDescriptor> parse_esds(Bytes payload) {
    Fields fields(payload);
    fields.skip(4);  // version and flags
    const auto top = read_descriptor(fields);
    if (!top) {
        return std::nullopt;
    }
    if (top->first == 0x04) {
        return parse_decoder_config(top->second);
    }
    if (top->first != 0x03) {
        return std::nullopt;
    }
    Fields es(top->second);
    es.skip(2);  // ES id
    const std::uint8_t flags = es.u8();
    // Each flag announces an optional field that must be skipped to reach the nested descriptors.
    // The middle one starts with its own length byte.
    if ((flags & 0x80) != 0) {
        es.skip(2);
    }
    if ((flags & 0x40) != 0) {
        es.skip(es.u8());
    }
    if ((flags & 0x20) != 0) {
        es.skip(2);
    }
    while (es.ok() && es.left() > 0) {
        const auto descriptor = read_descriptor(es);
        if (!descriptor) {
            return std::nullopt;
        }
        if (descriptor->first == 0x04) {
            return parse_decoder_config(descriptor->second);
        }
    }
    return std::nullopt;
}

}  // namespace quorvale::audio::mp4
