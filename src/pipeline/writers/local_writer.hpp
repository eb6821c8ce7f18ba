#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "net/http_transport.hpp"
#include "pipeline/writers/local_chat.hpp"
#include "pipeline/writers/local_server.hpp"
#include "pipeline/writers/writer.hpp"

namespace quorvale::pipeline {

// Writes the document on this computer: starts its own model server for the run, guarded by a fresh bearer
// key, asks it once (twice when the first answer is cut off) and stops it again.
class LocalWriter final : public Writer {
public:
    struct Config {
        std::filesystem::path server_path;
        std::filesystem::path model_path;
        std::filesystem::path model_dir;  // the folder of model_path; the key file goes there
        std::chrono::nanoseconds load_timeout;
        std::chrono::nanoseconds request_timeout;
        std::uint32_t context;
        float temperature;
        std::shared_ptr<net::HttpTransport> transport;
        std::shared_ptr<ServerSpawner> spawner;
    };

    explicit LocalWriter(Config config) : config_(std::move(config)) {}
    const Config& config() const { return config_; }

    base::Result<std::string> transform(const std::string& instructions,
                                       const std::string& transcript) override;

private:
    // Waits until the server has loaded the model and answers its health check.
    base::Status wait_until_ready(ServerHandle& server);
    base::Result<LocalChatAnswer> chat(const std::string& base, const std::string& key,
                                      const std::string& user_text, std::uint64_t max_tokens, bool retry);

    Config config_;
};

}  // namespace quorvale::pipeline
