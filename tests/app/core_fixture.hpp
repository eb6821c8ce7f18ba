#pragma once

// An AppCore over temporary folders and a FakeShell: the real construction, with the key store, the log,
// the providers and the job spawner replaced where a test needs to hold them.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "app/app_core.hpp"
#include "app/window_event_sink.hpp"
#include "fakes/fake_shell.hpp"
#include "fakes/memory_key_store.hpp"
#include "support/memory_log_sink.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::testing {

// A writer that runs the test's function for every document.
class ScriptedWriter final : public pipeline::Writer {
public:
    using Body = std::function<base::Result<std::string>(const std::string& transcript)>;
    explicit ScriptedWriter(Body body) : body_(std::move(body)) {}
    base::Result<std::string> transform(const std::string&, const std::string& transcript) override {
        return body_(transcript);
    }

private:
    Body body_;
};

// Providers whose writer is the test's; no transcriber is ever made (the recordings have transcripts).
class ScriptedProviders final : public pipeline::Providers {
public:
    explicit ScriptedProviders(ScriptedWriter::Body body) : body_(std::move(body)) {}
    base::Result<std::unique_ptr<pipeline::Transcriber>> make_transcriber(
        const pipeline::TranscriberChoice&) override {
        return base::fail(base::AppError::Kind::Transcription, "no transcriber in this test");
    }
    std::unique_ptr<pipeline::Writer> make_writer(const pipeline::WriterChoice&) override {
        return std::make_unique<ScriptedWriter>(body_);
    }

private:
    ScriptedWriter::Body body_;
};

class CoreFixture : public ::testing::Test {
protected:
    CoreFixture() {
        shell->folders.documents_folder = dir / "Documents";
        shell->folders.roaming_folder = dir / "config";
        std::filesystem::create_directories(dir / "Documents" / "Quorvale");
        keys->set_key(base::Provider::anthropic, "sk-ant-test-key-0001").value();
    }
    ~CoreFixture() override { shell->states().clear(); }

    // The parts as start-up builds them, over the fixture's sink, keys and log.
    app::AppCoreParts parts(std::shared_ptr<app::JobSpawner> jobs) {
        auto built = app::app_core_new(shell->folders, sink);
        EXPECT_TRUE(built) << built.error().text_form();
        built->keys = keys;
        built->redactor = std::make_shared<base::Redactor>(std::make_unique<MemoryLogSink>(log));
        built->jobs = std::move(jobs);
        return std::move(*built);
    }

    // The registered core, its documents written by `writer`.
    std::shared_ptr<app::AppCore> make_core(
        std::shared_ptr<app::JobSpawner> jobs, ScriptedWriter::Body writer = [](const std::string&) {
            return base::Result<std::string>("# Summary\n");
        }) {
        auto built = parts(std::move(jobs));
        built.providers = std::make_shared<ScriptedProviders>(std::move(writer));
        auto core = app::app_core_arc(std::move(built));
        shell->states().manage(core);
        return core;
    }

    std::filesystem::path root() const { return dir / "Documents" / "Quorvale"; }

    // A finished recording with its transcript, ready to be written up.
    pipeline::PipelineJob recording(const std::string& project, const std::string& folder) const {
        const auto path = root() / project / folder;
        std::filesystem::create_directories(path);
        write_file(path / "transcript.md", "# Transcript\n\nWe agreed to ship on Friday.\n");
        return {root(), project, folder, std::nullopt, records::RecordingType::meeting};
    }

    TempDir dir;
    std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
    std::shared_ptr<app::WindowEventSink> sink = std::make_shared<app::WindowEventSink>(shell);
    std::shared_ptr<MemoryKeyStore> keys = std::make_shared<MemoryKeyStore>();
    std::shared_ptr<MemoryLogSink::State> log = std::make_shared<MemoryLogSink::State>();
};

}  // namespace quorvale::testing
