/*
 * Runs LocalWriter from start to finish with a fake server that plays back prepared answers and
 * records what it was given. The fixture lays out a model folder and a server folder, and a test
 * writes its script and answers there before calling run(), which builds a writer and does one
 * transform. Afterwards the test reads the records back: arguments, key, health checks and request
 * bodies. expect_nothing_left() then checks that neither the key file nor the process outlived the
 * run.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <thread>

#include "pipeline/writers/local_chat.hpp"
#include "pipeline/writers/local_writer.hpp"
#include "pipeline/writers/writer_prompt.hpp"
#include "support/peer_records.hpp"
#include "support/process_probe.hpp"
#include "support/service_answers.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::pipeline {
namespace {

using namespace std::chrono_literals;
using base::AppError;
using Kind = AppError::Kind;
using testing::read_file;
using testing::split_at_nul;
using testing::write_file;

// Builds an answer file: the status on the first line, the JSON body after it. For "stop" and "Hi"
// the body is {"choices":[{"finish_reason":"stop","message":{"content":"Hi"}}]}. The content is
// escaped but the finish reason is inserted as it stands, so it must need no escaping.
std::string chat_answer(std::string_view finish_reason, std::string_view content) {
    std::string quoted;
    json::append_quoted(quoted, content);
    return "200\n" + std::string(R"({"choices":[{"finish_reason":")") + std::string(finish_reason) +
           R"(","message":{"content":)" + quoted + "}}]}";
}

// The fake server installed beside a writer model, and a writer that runs it.
class LocalWriterRun : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(model_dir());
        write_file(model_path(), "GGUF model weights");
        std::filesystem::create_directories(server_path().parent_path());
        std::filesystem::copy_file(QUORVALE_PEER_FAKE_LLAMA_SERVER, server_path());
    }

    std::filesystem::path model_dir() const { return folder_ / "models" / "writer"; }
    std::filesystem::path model_path() const { return model_dir() / "writer.gguf"; }
    std::filesystem::path server_path() const { return folder_ / "bin" / "llama-server"; }
    std::string peer_file(const std::string& suffix) const { return server_path().string() + suffix; }
    void script(const std::string& text) const { write_file(peer_file(".script"), text); }
    // The index counts chat requests from 1, so 2 is the answer to the retry. Without a file the
    // fake answers "# Notes\n", which several tests rely on. Answers stay in place between runs of
    // one test.
    void answer(int index, const std::string& text) const {
        write_file(peer_file(".answer" + std::to_string(index)), text);
    }
    std::string record(const std::string& suffix) const { return read_file(peer_file(suffix)); }
    bool recorded(const std::string& suffix) const { return std::filesystem::exists(peer_file(suffix)); }

    // The limits are read when this is called, so a test changes load_timeout_ or request_timeout_
    // before run(). The 32768 comes back as the server's "-c" argument.
    LocalWriter::Config config() const {
        return {server_path(),
                model_path(),
                model_dir(),
                load_timeout_,
                request_timeout_,
                32768,
                0.3f,
                testing::direct_transport(),
                std::make_shared<ProcessServerSpawner>()};
    }
    // The writer is destroyed before the caller sees the result, so later checks look at what is
    // left after its destructor as well.
    base::Result<std::string> run(const std::string& transcript = "hello there") {
        LocalWriter writer(config());
        return writer.transform("Summarise.", transcript);
    }

    // Nothing of the run is left: no key file and no server process.
    void expect_nothing_left() const {
        // The key file's name holds a process id and a number, so it is searched for by its
        // prefix.
        bool key_files = false;
        for (const auto& entry : std::filesystem::directory_iterator(model_dir())) {
            key_files = key_files || entry.path().filename().string().starts_with(".writer-key-");
        }
        EXPECT_FALSE(key_files);
        // A server that never started wrote no id, and then only the key file matters.
        if (recorded(".pid")) {
            EXPECT_TRUE(testing::process_ends(std::stoi(record(".pid"))));
        }
    }

    testing::TempDir folder_;
    std::chrono::nanoseconds load_timeout_ = 20s;
    std::chrono::nanoseconds request_timeout_ = 60s;
};

TEST_F(LocalWriterRun, StartsTheServerWithItsKeyAndWritesTheDocument) {
    answer(1, chat_answer("stop", "# Notes\n\nDone.\n"));
    EXPECT_EQ(run("hello there"), "# Notes\n\nDone.\n");

    // The arguments are recorded with NUL between them. The program and 21 arguments make 22, and
    // index 8 is the value after "--api-key-file"; the size is asserted first so that indexing
    // stays in range.
    const std::vector<std::string> argv = split_at_nul(record(".argv"));
    ASSERT_EQ(argv.size(), 22u);
    EXPECT_EQ(argv[0], server_path().string());
    const std::filesystem::path key_file = argv[8];
    EXPECT_EQ(key_file.parent_path(), model_dir());
    // The number in the name cannot be known beforehand, so the name is matched by pattern and the
    // path found is then used in the exact comparison below.
    EXPECT_TRUE(std::regex_match(key_file.filename().string(),
                                 std::regex("\\.writer-key-" + std::to_string(::getpid()) + "-[0-9]+")));
    // The thread count depends on the machine, so the expected value is worked out with the
    // writer's own function.
    const std::string threads = std::to_string(local_server_threads(std::thread::hardware_concurrency()));
    const std::vector<std::string> expected({"-m", model_path().string(), "--host", "127.0.0.1", "--port",
                                             "0", "--api-key-file", key_file.string(), "-c", "32768", "-ngl",
                                             "99", "-fa", "auto", "--reasoning", "off", "-np", "1",
                                             "--no-webui", "-t", threads});
    EXPECT_EQ(std::vector<std::string>(argv.begin() + 1, argv.end()), expected);

    // The key is 48 lowercase hex digits, which is 24 bytes. Its file may be read and written by
    // the owner alone, and the same key must come back in the chat request's header.
    const std::string key = record(".key");
    EXPECT_TRUE(std::regex_match(key, std::regex("[0-9a-f]{48}"))) << key;
    EXPECT_EQ(record(".key-mode"), "600");
    EXPECT_EQ(record(".authorization1"), "Bearer " + key);
    EXPECT_EQ(record(".request1"),
              local_chat_body(escape_transcript("Summarise.", "hello there"), 2048, 0.3f, false).value());
    // A finish reason of "stop" marks a complete answer, so there is no second request.
    EXPECT_FALSE(recorded(".request2"));
    // The key file was there for the first healthy answer and not a moment longer.
    EXPECT_EQ(record(".health"), "200 key\n");
    expect_nothing_left();
}

TEST_F(LocalWriterRun, AsksAgainWhileTheModelLoads) {
    script("health_503=2\n");
    EXPECT_EQ(run(), "# Notes\n");
    // One line for each health check. The key file has to survive both 503 answers, because the
    // server is still loading.
    EXPECT_EQ(record(".health"), "503 key\n503 key\n200 key\n");
    expect_nothing_left();
}

TEST_F(LocalWriterRun, RetriesWithPenaltiesOnlyWhenTheFirstAnswerIsCutOff) {
    answer(1, chat_answer("length", "first, cut"));
    answer(2, chat_answer("stop", "second, whole"));
    // A transcript of 20,000 characters moves the second argument of the body from the 2048 of a
    // short one to 2500, and the retry keeps that number.
    const std::string transcript(20000, 'w');
    EXPECT_EQ(run(transcript), "second, whole");
    const std::string user_text = escape_transcript("Summarise.", transcript);
    EXPECT_EQ(record(".request1"), local_chat_body(user_text, 2500, 0.3f, false).value());
    // The retry differs from the first request only in the last flag, which turns the penalties
    // on.
    EXPECT_EQ(record(".request2"), local_chat_body(user_text, 2500, 0.3f, true).value());
    expect_nothing_left();
}

// Both answers must end with "length" to get here. The second one is used, and what was written in
// the first is dropped.
TEST_F(LocalWriterRun, TwoCutOffAnswersLoseTheirRepeatedTail) {
    answer(1, chat_answer("length", "first"));
    std::string repeated = "# Notes\n\n";
    for (int copy = 0; copy < 5; ++copy) {
        repeated += "- The same point once more.\n";
    }
    // Five whole copies and a piece of a sixth: one copy stays, the other four and the piece go,
    // and the note is added.
    answer(2, chat_answer("length", repeated + "- The sa"));
    EXPECT_EQ(run(), "# Notes\n\n- The same point once more." + std::string(repetition_note));

    // The first answer file is still the cut-off one, so this run also retries. With nothing
    // repeated only the blank end is trimmed, but the note still follows.
    answer(2, chat_answer("length", "No repetition here.\n\n"));
    EXPECT_EQ(run(), "No repetition here." + std::string(repetition_note));
    expect_nothing_left();
}

TEST_F(LocalWriterRun, ChatFailuresAreWriterFailures) {
    struct Case {
        const char* name;
        std::string answer;
        std::string text;
    };
    // The context error is recognised whatever its upper and lower case. Another error gives just
    // its status, without the server's text, and an answer of nothing but white space counts as
    // empty.
    const Case cases[] = {
        {"context", "400\n{\"error\":{\"message\":\"Request Exceeds The Available Context Size\"}}",
         "the transcript is too long for this computer's writer; choose another writer in Settings"},
        {"other error", "500\n{\"error\":{\"message\":\"slot unavailable\"}}", "HTTP 500"},
        {"no choices", "200\n{\"choices\":[]}", "malformed answer"},
        {"blank", chat_answer("stop", " \n"), "empty answer"},
    };
    for (const Case& test : cases) {
        answer(1, test.answer);
        EXPECT_EQ(run(), base::fail(Kind::WriterFailed, test.text)) << test.name;
        // A failed first request is not retried.
        EXPECT_FALSE(recorded(".request2")) << test.name;
    }
    expect_nothing_left();
}

TEST_F(LocalWriterRun, AServerThatStopsAnsweringOrTakesTooLong) {
    script("chat_exit=yes\n");
    EXPECT_EQ(run(), base::fail(Kind::WriterFailed, "the engine stopped answering"));
    expect_nothing_left();

    // This replaces the earlier script, so the server no longer exits on a chat request but
    // answers after 5 s, well past the 1 s limit set next.
    script("chat_delay_ms=5000\n");
    request_timeout_ = 1s;
    // The limit is shown in whole minutes, so 1 s reads as 0.
    EXPECT_EQ(run(), base::fail(Kind::WriterFailed, "no answer within 0 min"));
    expect_nothing_left();
}

TEST_F(LocalWriterRun, AServerThatNeverAnnouncesItsPortRunsIntoTheLoadLimit) {
    script("announce=no\n");
    load_timeout_ = 1s;
    EXPECT_EQ(run(), base::fail(Kind::WriterFailed, "the model did not load within 1 s"));
    expect_nothing_left();
}

TEST_F(LocalWriterRun, AServerThatExitsAtOnceStoppedWhileLoading) {
    script("exit=1\n");
    EXPECT_EQ(run(), base::fail(Kind::WriterFailed, "the engine stopped while loading the model"));
    // No port was ever announced, so there was nowhere to send a health check.
    EXPECT_FALSE(recorded(".health"));
    expect_nothing_left();
}

TEST_F(LocalWriterRun, AMissingModelOrServerStopsBeforeAnythingRuns) {
    std::filesystem::remove(model_path());
    EXPECT_EQ(run(), base::fail(Kind::WriterModelMissing));
    // The missing model is noticed before the server is started, so no arguments were recorded.
    EXPECT_FALSE(recorded(".argv"));

    // With the model back in place, the missing server is the only thing that can fail.
    write_file(model_path(), "GGUF");
    std::filesystem::remove(server_path());
    EXPECT_EQ(run(), base::fail(Kind::WriterFailed, "could not start the engine (entity not found)"));
    expect_nothing_left();
}

TEST_F(LocalWriterRun, TheModelFolderIsMadeWhenMissing) {
    // The model may be anywhere; the key file goes into its folder, made when needed.
    LocalWriter::Config with_new_folder = config();
    with_new_folder.model_dir = folder_ / "fresh" / "folder";
    LocalWriter writer(with_new_folder);
    EXPECT_EQ(writer.transform("Summarise.", "words"), "# Notes\n");
    EXPECT_EQ(std::filesystem::path(split_at_nul(record(".argv"))[8]).parent_path(),
              folder_ / "fresh" / "folder");
    // The folder itself stays, but the key file in it must be gone.
    EXPECT_TRUE(std::filesystem::is_empty(folder_ / "fresh" / "folder"));
}

}  // namespace
}  // namespace quorvale::pipeline
