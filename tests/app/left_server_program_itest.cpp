// The real program and its local writer's server across a kill -9. The program is a copy of the built one,
// with the stand-in server as its "llama-server" beside it, where it looks for its own: killed while it
// writes, it takes its server with it; started after a run left a server without the parent's death signal
// (as a build before it had one did), it ends that server and leaves alone a server another program runs.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_process.hpp"
#include "storage/pipeline_state.hpp"
#include "storage/settings.hpp"
#include "support/child_process.hpp"
#include "support/desktop_session.hpp"
#include "support/m4a_files.hpp"
#include "support/process_probe.hpp"
#include "support/signal.hpp"
#include "support/temp_dir.hpp"
#include "support/time_limits.hpp"
#include "support/wait_until.hpp"
#include "support/whisper_models.hpp"

namespace quorvale::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string text_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The parent of a process; none once it is gone.
std::optional<pid_t> parent_of(pid_t pid) {
    const std::string stat = text_of("/proc/" + std::to_string(pid) + "/stat");
    const auto after_name = stat.rfind(')');
    if (after_name == std::string::npos || after_name + 4 >= stat.size()) {
        return std::nullopt;
    }
    return static_cast<pid_t>(std::stoi(stat.substr(after_name + 4)));
}

// A run of a program that started the server and was killed: the server's pid, once it is adopted.
std::optional<pid_t> server_left_by_killed_run(const fs::path& server) {
    fs::remove(server.string() + ".pid");
    const pid_t run = ::fork();
    if (run < 0) {
        return std::nullopt;
    }
    if (run == 0) {
        platform::ChildOptions options;
        options.program = server;
        auto child = platform::ChildProcess::spawn(options);
        while (child.has_value()) {
            ::pause();
        }
        ::_exit(1);
    }
    const auto deadline = std::chrono::steady_clock::now() + testing::scaled(10s);
    std::optional<pid_t> pid;
    while (!pid && std::chrono::steady_clock::now() < deadline) {
        // Empty while the server is still writing it.
        const std::string written = text_of(server.string() + ".pid");
        if (!written.empty() && parent_of(std::stoi(written)) == run) {
            pid = std::stoi(written);
        } else {
            std::this_thread::sleep_for(10ms);
        }
    }
    ::kill(run, SIGKILL);
    int status = 0;
    ::waitpid(run, &status, 0);
    return pid;
}

TEST(LeftServerProgram, TheProgramEndsTheServerAKilledRunLeftAndNoneOfAnotherProgram) {
    testing::DesktopSession session;
    if (session.problem()) {
        GTEST_SKIP() << *session.problem();
    }
    const fs::path bin = session.home() / "bin";
    fs::create_directories(bin);
    fs::copy_file(QUORVALE_PROGRAM, bin / "quorvale");
    fs::copy_file(QUORVALE_PEER_FAKE_LLAMA_SERVER, bin / "llama-server");
    testing::write_file(bin / "llama-server.script", "announce=no\n");

    const std::optional<pid_t> left = server_left_by_killed_run(bin / "llama-server");
    ASSERT_TRUE(left.has_value()) << "the killed run's server did not start";
    EXPECT_FALSE(testing::process_ends(*left, 0ms)) << "the server went with its run";
    // A server that a live program runs, as another build or a test may.
    auto other = testing::ChildProcess::start({(bin / "llama-server").string()});
    ASSERT_TRUE(other.has_value()) << other.error();

    auto program =
        testing::ChildProcess::start({(bin / "quorvale").string()}, session.home() / "program.log");
    ASSERT_TRUE(program.has_value()) << program.error();
    EXPECT_TRUE(testing::process_ends(*left)) << "the left server still runs; the program wrote:\n"
                                              << text_of(session.home() / "program.log");
    EXPECT_TRUE(program->running()) << text_of(session.home() / "program.log");
    EXPECT_TRUE(other->running()) << "the program ended another program's server";
    if (!testing::process_ends(*left, 0ms)) {
        ::kill(*left, SIGKILL);
    }
}

// The processes that run the program file.
std::vector<pid_t> processes_running(const fs::path& program) {
    std::vector<pid_t> found;
    std::error_code error;
    const fs::path target = fs::canonical(program, error);
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::error_code unreadable;
        if (fs::read_symlink(entry.path() / "exe", unreadable) == target) {
            found.push_back(static_cast<pid_t>(std::stoi(name)));
        }
    }
    return found;
}

// The program's folder with the models manifest it reads there, naming the test models: the speech models
// of whisper.cpp's tests, and a writing model the stand-in server never reads.
void write_model_manifest(const fs::path& bin, const testing::WhisperTestMaterial& material) {
    const auto entry = [](const fs::path& file, std::uintmax_t size) {
        return R"({"name":")" + file.filename().string() + R"(","url":"https://models.invalid/)" +
               file.filename().string() + R"(","size":)" + std::to_string(size) + R"(,"sha256":null})";
    };
    testing::write_file(bin / "models.json",
                        R"({"whisper":[)" +
                            entry(material.speech_model, fs::file_size(material.speech_model)) + "," +
                            entry(material.vad_speech, fs::file_size(material.vad_speech)) +
                            R"(],"writer":[)" + entry("writer-test.gguf", 16) + "]}");
}

// The program writes up a file from its watch folder with the local writer and is killed while the server
// it started works on the document: the server ends with it, so that the next start finds none to end.
TEST(LeftServerProgram, AServerOfAProgramKilledWhileItWritesEndsWithItAndTheRestartFindsNoneLeft) {
    testing::DesktopSession session;
    if (session.problem()) {
        GTEST_SKIP() << *session.problem();
    }
    const std::optional<fs::path> helper = testing::whisper_helper();
    if (!helper) {
        GTEST_SKIP() << "this build has no speech-engine helper";
    }
    const std::optional<testing::WhisperTestMaterial>& material = testing::whisper_test_material();
    if (!material) {
        GTEST_SKIP() << "the test models could not be made";
    }
    const fs::path bin = session.home() / "bin";
    fs::create_directories(bin);
    fs::copy_file(QUORVALE_PROGRAM, bin / "quorvale");
    fs::copy_file(*helper, bin / helper->filename());
    fs::copy_file(QUORVALE_PEER_FAKE_LLAMA_SERVER, bin / "llama-server");
    // However the test ends, it leaves no server running and the marks off.
    struct Cleanup {
        fs::path server;
        ~Cleanup() {
            for (const pid_t left : processes_running(server)) {
                ::kill(left, SIGKILL);
            }
            ::unsetenv("QUORVALE_STARTUP_MARKS");
        }
    } cleanup{bin / "llama-server"};
    // It answers the document no sooner than the test ends.
    testing::write_file(bin / "llama-server.script", "chat_delay_ms=3600000\n");
    write_model_manifest(bin, *material);

    const fs::path app_data = session.home() / "config" / "app.quorvale.desktop";
    fs::create_directories(app_data / "models" / "writer");
    fs::copy_file(material->speech_model, app_data / "models" / material->speech_model.filename());
    fs::copy_file(material->vad_speech, app_data / "models" / material->vad_speech.filename());
    testing::write_file(app_data / "models" / "writer" / "writer-test.gguf", std::string(16, 'w'));
    const fs::path watch = session.home() / "Watched";
    records::Settings settings = storage::default_settings(session.home() / "Documents");
    settings.onboarded = true;
    settings.transcription = records::TranscriptionEngine::whisper;
    settings.transformProvider = records::TransformProvider::local;
    settings.watchDir = watch;
    settings.watchOn = true;
    testing::write_file(app_data / "settings.json", storage::encode_settings_file(settings).value());
    fs::create_directories(settings.root / "Standups");
    fs::create_directories(watch);
    // Start-up marks its steps on standard error: "core" comes after the left servers are ended.
    ::setenv("QUORVALE_STARTUP_MARKS", "1", 1);

    auto program = testing::ChildProcess::start({(bin / "quorvale").string()}, session.home() / "first.log");
    ASSERT_TRUE(program.has_value()) << program.error();
    ASSERT_TRUE(testing::wait_until([&] { return fs::is_directory(watch / "Standups"); }, 30s))
        << text_of(session.home() / "first.log");
    const fs::path call = session.home() / "call.m4a";
    (void)testing::encode_m4a(call, testing::sine(440, 0.5, 48000, 3 * 48000));
    fs::rename(call, watch / "Standups" / "call.m4a");

    // The document has been asked for: the program is writing.
    ASSERT_TRUE(testing::wait_until([&] { return fs::exists(bin / "llama-server.request1"); }, 120s))
        << text_of(session.home() / "first.log");
    const pid_t server = std::stoi(text_of(bin / "llama-server.pid"));
    EXPECT_EQ(parent_of(server), program->pid());
    const auto killed = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(program->pid(), SIGKILL), 0);
    (void)program->wait_for_exit(testing::scaled(10s));  // killed: no exit status
    ASSERT_FALSE(program->running()) << "the program was not killed";
    const bool ended = testing::process_ends(server, testing::scaled(10s));
    const auto lived =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killed);
    std::printf("the local writer's server %s %lld ms after the program's kill -9\n",
                ended ? "ended" : "still ran", static_cast<long long>(lived.count()));
    EXPECT_TRUE(ended) << "the server outlived the program";
    const std::vector<fs::path> recordings = testing::recordings_with_audio(settings.root / "Standups");
    ASSERT_EQ(recordings.size(), 1U);
    const auto state = storage::read_pipeline_state(recordings.front());
    ASSERT_TRUE(state);
    EXPECT_EQ(state->stage, records::PipelineStage::transforming);

    auto restarted =
        testing::ChildProcess::start({(bin / "quorvale").string()}, session.home() / "second.log");
    ASSERT_TRUE(restarted.has_value()) << restarted.error();
    EXPECT_TRUE(testing::wait_until(
        [&] {
            return text_of(session.home() / "second.log").find("quorvale-startup-mark core") !=
                   std::string::npos;
        },
        30s))
        << text_of(session.home() / "second.log");
    EXPECT_EQ(text_of(session.home() / "second.log").find("local model server(s) left"), std::string::npos)
        << text_of(session.home() / "second.log");
    EXPECT_TRUE(processes_running(bin / "llama-server").empty());
    EXPECT_TRUE(restarted->running()) << text_of(session.home() / "second.log");
    restarted->stop();
}

}  // namespace
}  // namespace quorvale::app
