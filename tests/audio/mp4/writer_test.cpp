/*
 * Writes recordings through the MP4 writer and checks them both byte by byte and by reading them
 * back. The usual path is to start a writer on a sink, add a track, enter samples in time order
 * and finish, after which the sink holds the whole file. Other ways of feeding the writer,
 * releasing sample sizes early or putting sample bytes straight into the sink, must give exactly
 * the file of the plain path. Calls made out of order must fail, and a sink that discards sample
 * data lets the 64-bit layout be tested without holding gigabytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "audio/encoder/m4a_format.hpp"
#include "audio/mp4/reader.hpp"
#include "audio/mp4/writer.hpp"

namespace quorvale::audio::mp4 {
namespace {

// Reads a big-endian word without a bounds check, so at + 3 must lie inside the vector.
std::uint32_t be32_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
}

std::string text_at(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t length) {
    return {reinterpret_cast<const char*>(bytes.data() + at), length};
}

// Gives a writer with one track, ready for samples. The tests pass track number 1 because the
// first track added gets that id, which is checked here.
Mp4Writer recording_writer(std::uint32_t rate = 48000) {
    auto writer = Mp4Writer::start(std::make_unique<MemorySink>(), encoder::m4a_file_type(), rate);
    EXPECT_TRUE(writer);
    EXPECT_EQ(writer->add_track(encoder::m4a_track_config(rate, 3)), 1U);
    return std::move(*writer);
}

std::vector<std::uint8_t> finished_bytes(Mp4Writer& writer) {
    EXPECT_TRUE(writer.finish());
    // The cast holds only for writers whose sink is a MemorySink, as recording_writer makes them.
    return static_cast<MemorySink&>(writer.sink()).take_bytes();
}

TEST(Mp4Writer, LaysOutFileTypeMediaDataWideAndMovieLast) {
    Mp4Writer writer = recording_writer();
    const std::vector<std::uint8_t> a(10, 0xAA), b(20, 0xBB), c(30, 0xCC);
    std::uint64_t start = 0;
    for (const auto* unit : {&a, &b, &c}) {
        ASSERT_TRUE(writer.write_sample(1, {start, 1024, 0, true, *unit}));
        start += 1024;
    }
    const auto bytes = finished_bytes(writer);

    // 28 bytes: an 8-byte header, the brand, the version 0x00000200 (512) and three compatible
    // brands of 4 bytes.
    const std::vector<std::uint8_t> ftyp{0, 0, 0,   28,  'f', 't', 'y', 'p', 'M', '4', 'A', ' ', 0,   0,
                                         2, 0, 'M', '4', 'A', ' ', 'm', 'p', '4', '2', 'i', 's', 'o', 'm'};
    ASSERT_GT(bytes.size(), 44U);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 28), ftyp);
    // "mdat" counts from its own header to the end of the last sample, the "wide" header included.
    EXPECT_EQ(be32_at(bytes, 28), 8U + 8U + 60U);
    EXPECT_EQ(text_at(bytes, 32, 4), "mdat");
    EXPECT_EQ(be32_at(bytes, 36), 8U);
    EXPECT_EQ(text_at(bytes, 40, 4), "wide");
    // Sample data starts at 28 + 8 + 8 = 44. The units of 10, 20 and 30 bytes lie back to back, so
    // the next ones start at 54 and 74.
    EXPECT_EQ(bytes[44], 0xAA);
    EXPECT_EQ(bytes[54], 0xBB);
    EXPECT_EQ(bytes[74], 0xCC);
    // The movie box follows the last sample at 28 + 76 = 104, and its size must reach exactly to
    // the end of the file.
    const std::size_t moov = 28 + 76;
    EXPECT_EQ(text_at(bytes, moov + 4, 4), "moov");
    EXPECT_EQ(moov + be32_at(bytes, moov), bytes.size());

    auto movie = read_movie(bytes);
    ASSERT_TRUE(movie) << movie.error().text();
    ASSERT_TRUE(movie->file_type);
    EXPECT_EQ(to_string(movie->file_type->major_brand), "M4A ");
    EXPECT_EQ(movie->file_type->minor_version, 512U);
    EXPECT_EQ(movie->timescale, 48000U);
    EXPECT_EQ(movie->duration, 3U * 1024U);
    ASSERT_EQ(movie->tracks.size(), 1U);
    const Track& track = movie->tracks[0];
    EXPECT_EQ(track.id, 1U);
    EXPECT_EQ(to_string(track.handler), "soun");
    EXPECT_EQ(track.timescale, 48000U);
    EXPECT_EQ(track.language, "und");
    ASSERT_TRUE(track.audio && track.audio->es);
    EXPECT_EQ(track.audio->channel_count, 1);
    EXPECT_EQ(track.audio->sample_size, 16);
    EXPECT_EQ(track.audio->sample_rate, 48000U);
    EXPECT_EQ(track.audio->es->object_type_indication, 0x40);
    EXPECT_EQ(track.audio->es->stream_type, 5);
    EXPECT_EQ(track.audio->es->max_bit_rate, 64000U);
    EXPECT_EQ(track.audio->es->avg_bit_rate, 64000U);
    EXPECT_EQ(track.audio->es->decoder_specific_info, (std::vector<std::uint8_t>{0x11, 0x88}));
    EXPECT_EQ(track.sample_count(), 3U);
    SampleReader samples(track, bytes);
    for (std::uint32_t n = 1; n <= 3; ++n) {
        auto sample = samples.read(n);
        ASSERT_TRUE(sample && *sample);
        EXPECT_EQ((*sample)->start_time, 1024U * (n - 1));
        EXPECT_EQ((*sample)->duration, 1024U);
        EXPECT_TRUE((*sample)->sync);
        EXPECT_EQ((*sample)->bytes.size(), 10U * n);
    }
    // Asking past the last sample is no error: the result succeeds and holds an empty optional.
    EXPECT_FALSE(*samples.read(4));
}

TEST(Mp4Writer, KeepsDurationsOffsetsAndSyncFlagsAcrossManyChunks) {
    Mp4Writer writer = recording_writer(8000);
    std::vector<std::uint8_t> payload(300);
    std::uint64_t start = 0;
    const std::uint32_t count = 200;  // several one-second chunks at 8000 Hz
    for (std::uint32_t n = 0; n < count; ++n) {
        for (std::size_t i = 0; i < payload.size(); ++i) {
            payload[i] = static_cast<std::uint8_t>(n + i);
        }
        // The last sample is shorter, so the time table cannot be one single run.
        const std::uint32_t duration = n == count - 1 ? 300 : 1024;
        // A negative offset checks that the sign survives being written and read.
        const std::int32_t offset = n % 3 == 0 ? -512 : 0;
        ASSERT_TRUE(writer.write_sample(
            1, {start, duration, offset, n % 5 == 0, std::span(payload).first(1 + n % 250)}));
        start += duration;
    }
    const auto bytes = finished_bytes(writer);
    auto movie = read_movie(bytes);
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->duration, 199U * 1024U + 300U);
    const Track& track = movie->tracks.at(0);
    // A chunk run takes 12 bytes: first chunk, samples per chunk and description index.
    EXPECT_GT(track.tables.chunk_runs.size() / 12, 0U);
    // Chunk offsets take 4 bytes each here. Eight samples of 1024 ticks are the first to fill a
    // second of 8000 ticks, so 200 samples make 25 chunks.
    EXPECT_EQ(track.tables.chunks.size() / 4, (count + 7) / 8);
    SampleReader samples(track, bytes);
    start = 0;
    for (std::uint32_t n = 0; n < count; ++n) {
        auto sample = samples.read(n + 1);
        ASSERT_TRUE(sample && *sample) << n;
        EXPECT_EQ((*sample)->start_time, start);
        EXPECT_EQ((*sample)->duration, n == count - 1 ? 300U : 1024U);
        EXPECT_EQ((*sample)->composition_offset, n % 3 == 0 ? -512 : 0);
        EXPECT_EQ((*sample)->sync, n % 5 == 0);
        ASSERT_EQ((*sample)->bytes.size(), 1 + n % 250);
        // The payload of sample n starts with the byte n, so a wrong chunk offset or a wrong size
        // before it would show up here.
        EXPECT_EQ((*sample)->bytes[0], static_cast<std::uint8_t>(n));
        start += (*sample)->duration;
    }
    // Reading backwards starts the walk again.
    auto again = samples.read(7);
    ASSERT_TRUE(again && *again);
    EXPECT_EQ((*again)->start_time, 6U * 1024U);
}

// The samples of the test above with sync flags, composition offsets and a short last one.
void write_mixed_samples(Mp4Writer& writer, std::uint32_t count, std::uint32_t release_every = 0) {
    std::vector<std::uint8_t> payload(300);
    std::uint64_t start = 0;
    for (std::uint32_t n = 0; n < count; ++n) {
        for (std::size_t i = 0; i < payload.size(); ++i) {
            payload[i] = static_cast<std::uint8_t>(n + i);
        }
        const std::uint32_t duration = n == count - 1 ? 300 : 1024;
        ASSERT_TRUE(writer.write_sample(
            1, {start, duration, n % 3 == 0 ? -512 : 0, n % 5 == 0, std::span(payload).first(1 + n % 250)}));
        start += duration;
        if (release_every != 0 && (n + 1) % release_every == 0) {
            ASSERT_TRUE(writer.release_sizes(n + 1));
        }
    }
}

TEST(Mp4Writer, SizesLetGoWhileWritingComeBackIntoTheSameFile) {
    constexpr std::uint32_t count = 200;
    Mp4Writer kept = recording_writer(8000);
    write_mixed_samples(kept, count);
    const auto expected = finished_bytes(kept);

    // Where the released sizes are kept, and how they come back.
    struct Case {
        // Each case alters the sizes on their way back from the store; with fails set, the finish
        // must notice.
        const char* what;
        std::function<void(std::vector<std::uint32_t>&)> change;
        bool fails;
    };
    // The swap exchanges sizes 4 and 5, so the count and the sum stay right and only a check that
    // depends on order can catch it.
    const Case cases[] = {
        {"unchanged", [](std::vector<std::uint32_t>&) {}, false},
        {"one size changed", [](std::vector<std::uint32_t>& sizes) { ++sizes[17]; }, true},
        {"two sizes swapped", [](std::vector<std::uint32_t>& sizes) { std::swap(sizes[3], sizes[4]); }, true},
        {"one short", [](std::vector<std::uint32_t>& sizes) { sizes.pop_back(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mp4Writer writer = recording_writer(8000);
        // A store must be set before sizes can be released, otherwise they would be lost.
        EXPECT_FALSE(writer.release_sizes(0));  // nowhere to keep them yet
        std::vector<std::uint32_t> store;
        std::uint32_t asked = 0;
        // Called with the number of released sizes, it must return that many from the first sample
        // on.
        writer.keep_released_sizes_in([&](std::uint32_t n) -> base::Result<std::vector<std::uint32_t>> {
            asked = n;
            std::vector<std::uint32_t> sizes(store.begin(), store.begin() + n);
            c.change(sizes);
            return sizes;
        });
        // The store is filled up front with the same size rule, 1 + n % 250, that
        // write_mixed_samples uses.
        for (std::uint32_t n = 0; n < count; ++n) {
            store.push_back(1 + n % 250);
        }
        write_mixed_samples(writer, count, 7);
        // Sizes can be released only for samples already entered. Releasing does not lower the
        // sample count, as the next check shows.
        EXPECT_FALSE(writer.release_sizes(count + 1));
        EXPECT_EQ(writer.sample_count(), count);
        if (!c.fails) {
            EXPECT_EQ(finished_bytes(writer), expected);
            // Releases came at every seventh sample, the last at 196, so the writer still holds
            // the final 4 sizes itself and asks only for the others.
            EXPECT_EQ(asked, count / 7 * 7);
            continue;
        }
        EXPECT_FALSE(writer.finish());
        // Nothing was patched or added: the file is as it was before the finish.
        const auto bytes = static_cast<MemorySink&>(writer.sink()).take_bytes();
        // A finished file has the full "mdat" size in this word; 8 shows that it was left
        // unpatched.
        EXPECT_EQ(be32_at(bytes, 28), 8U);
        // Shorter than the good file, as the movie box was not appended.
        EXPECT_LT(bytes.size(), expected.size());
    }

    // A store that cannot answer fails the finish too.
    Mp4Writer writer = recording_writer(8000);
    writer.keep_released_sizes_in([](std::uint32_t) -> base::Result<std::vector<std::uint32_t>> {
        return base::fail(base::AppError::Kind::Encoder, "gone");
    });
    // The second release comes at sample 20, so every size is with the store when the finish asks
    // for them.
    write_mixed_samples(writer, 20, 10);
    EXPECT_FALSE(writer.finish());
}

TEST(Mp4Writer, RefusesSamplesThatLeaveAGapOrComeAfterTheEnd) {
    Mp4Writer writer = recording_writer();
    const std::vector<std::uint8_t> unit(5, 1);
    // The first sample has to start at 0, so starting at 1024 leaves a gap.
    EXPECT_FALSE(writer.write_sample(1, {1024, 1024, 0, true, unit}));
    // Only track 1 was added.
    EXPECT_FALSE(writer.write_sample(2, {0, 1024, 0, true, unit}));
    ASSERT_TRUE(writer.write_sample(1, {0, 1024, 0, true, unit}));
    // Tracks can no longer be added once a sample has been written.
    EXPECT_FALSE(writer.add_track(encoder::m4a_track_config(48000, 3)));
    ASSERT_TRUE(writer.finish());
    // The time would fit on from the last sample, so the refusal is due to the finish alone; a
    // second finish is refused as well.
    EXPECT_FALSE(writer.write_sample(1, {1024, 1024, 0, true, unit}));
    EXPECT_FALSE(writer.finish());
}

TEST(Mp4Writer, SamplesPutStraightIntoTheSinkMakeTheSameFileAsWrittenOnes) {
    constexpr std::uint32_t count = 200;
    Mp4Writer written = recording_writer(8000);
    write_mixed_samples(written, count);
    const auto expected = finished_bytes(written);

    // The same samples, their bytes put into the sink a few at a time ahead of being entered.
    Mp4Writer writer = recording_writer(8000);
    // Asks for one byte of sample data where none has been put into the sink.
    EXPECT_FALSE(writer.add_stored_sample(1, {0, 1024, 0, true, {}}, 1));  // nothing in the sink yet
    std::vector<std::uint8_t> payload(300);
    std::uint64_t start = 0;
    std::vector<Sample> waiting;
    for (std::uint32_t n = 0; n < count; ++n) {
        for (std::size_t i = 0; i < payload.size(); ++i) {
            payload[i] = static_cast<std::uint8_t>(n + i);
        }
        const std::uint32_t duration = n == count - 1 ? 300 : 1024;
        const auto bytes = std::span(payload).first(1 + n % 250);
        ASSERT_TRUE(writer.sink().write(bytes));
        // The sample is noted without its bytes, because the payload buffer is overwritten in the
        // next round; the size is passed separately when it is entered.
        waiting.push_back({start, duration, n % 3 == 0 ? -512 : 0, n % 5 == 0, {}});
        start += duration;
        // 200 is not a multiple of 3, so the last batch holds 2 samples and has to be entered on
        // reaching the end.
        if (waiting.size() == 3 || n == count - 1) {
            // A written sample would land behind bytes not entered yet.
            EXPECT_FALSE(writer.write_sample(1, {waiting.front().start_time, 1024, 0, true, bytes}));
            for (const Sample& sample : waiting) {
                // Every sample before the last lasts 1024 ticks, so the start time gives back the
                // index, and with it the size the sample was stored with.
                const std::uint32_t number = static_cast<std::uint32_t>(sample.start_time / 1024);
                ASSERT_TRUE(writer.add_stored_sample(1, sample, 1 + number % 250));
            }
            waiting.clear();
        }
    }
    // Past the bytes in the sink.
    EXPECT_FALSE(writer.add_stored_sample(1, {start, 1024, 0, true, {}}, 1));
    // Equality also shows that the refused calls above left no trace in the file.
    EXPECT_EQ(finished_bytes(writer), expected);
}

// Counts what is written past the head without keeping it, so a file over 4 GiB costs no memory.
class SparseSink final : public ByteSink {
public:
    base::Status write(std::span<const std::uint8_t> bytes) override {
        // Three phases: the first writes fill the head until it has at least 64 bytes, later ones
        // are only counted, and once the flag is set everything goes to the tail.
        if (keep_tail_) {
            tail_.insert(tail_.end(), bytes.begin(), bytes.end());
        } else if (head_.size() < 64) {
            head_.insert(head_.end(), bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 64));
        }
        // Dropped bytes count as well, so position() reports the offset a real file would have,
        // from which chunk offsets can be taken.
        size_ += bytes.size();
        return {};
    }
    base::Status write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        // A patch may touch only the start of the file, as nothing else was kept to be patched.
        EXPECT_LE(offset + bytes.size(), head_.size());
        std::memcpy(head_.data() + offset, bytes.data(), bytes.size());
        return {};
    }
    base::Status flush() override { return {}; }
    std::uint64_t position() const override { return size_; }

    // Set by the test between the last sample and the finish.
    bool keep_tail_ = false;
    std::vector<std::uint8_t> head_, tail_;
    std::uint64_t size_ = 0;
};

TEST(Mp4Writer, UsesSixtyFourBitSizesAndOffsetsPastFourGibibytes) {
    auto owned = std::make_unique<SparseSink>();
    // The writer takes over the pointer but the object stays where it is, so this reference is
    // good for as long as the writer lives.
    SparseSink& sink = *owned;
    auto writer = Mp4Writer::start(std::move(owned), encoder::m4a_file_type(), 48000);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->add_track(encoder::m4a_track_config(48000, 3)));
    // 1 MiB, written again and again: 4200 of them make 4,404,019,200 bytes, past the
    // 4,294,967,296 that 32 bits can count.
    const std::vector<std::uint8_t> unit(1 << 20);
    const std::uint32_t count = 4200;  // a little over 4 GiB of sample data
    for (std::uint32_t n = 0; n < count; ++n) {
        ASSERT_TRUE(writer->write_sample(1, {1024ULL * n, 1024, 0, true, unit}));
    }
    // From here on the sink keeps what it gets, so the tail holds what the finish appends and none
    // of the sample data.
    sink.keep_tail_ = true;
    ASSERT_TRUE(writer->finish());

    // The 64-bit header takes 16 bytes, as much as the plain header and the "wide" box together,
    // so the samples stay in place when the size outgrows 32 bits.
    const std::uint64_t mdat_size = 16 + std::uint64_t{count} * unit.size();
    // A size of 1 says that the real size follows the type as 64 bits, here at offset 36.
    EXPECT_EQ(be32_at(sink.head_, 28), 1U);
    EXPECT_EQ(text_at(sink.head_, 32, 4), "mdat");
    EXPECT_EQ((std::uint64_t{be32_at(sink.head_, 36)} << 32) | be32_at(sink.head_, 40), mdat_size);

    // The reader gets only the tail, without the file type or media data, which is enough to
    // examine the tables.
    auto movie = read_movie(sink.tail_);
    ASSERT_TRUE(movie);
    const SampleTables& tables = movie->tracks.at(0).tables;
    EXPECT_TRUE(tables.wide_chunks);
    const std::size_t chunks = tables.chunks.size() / 8;
    ASSERT_GT(chunks, 1U);
    std::uint64_t last = 0;
    // Puts together the last 8-byte chunk offset, most significant byte first. The last chunk lies
    // furthest into the file, so its offset is the one that must exceed 32 bits.
    for (int i = 0; i < 8; ++i) {
        last = (last << 8) | tables.chunks[(chunks - 1) * 8 + static_cast<std::size_t>(i)];
    }
    EXPECT_GT(last, 0xFFFFFFFFULL);
    EXPECT_EQ(tables.count, count);
}

}  // namespace
}  // namespace quorvale::audio::mp4
