// A stand-in for the local model server. Copied by a test to <folder>/llama-server, it takes the arguments
// the writer passes, announces its port on standard error and serves /health and /v1/chat/completions with
// the bearer key read from --api-key-file. Its script is <self>.script, one "name=value" a line:
//   exit=N          exit with code N at once, before announcing
//   announce=no     never announce the port (and serve nothing)
//   noise=N         write N log lines (with bytes that are not UTF-8) after the announcement
//   decoy=yes       announce a second, wrong port after the real one
//   health_503=N    answer /health with 503 N times before answering 200
//   chat_delay_ms=N wait before each chat answer
//   chat_exit=yes   end the process instead of answering a chat request
// Chat answers: <self>.answer1, <self>.answer2, ...: the status on the first line, then the body. Without
// one the answer is 200 with a short document that stopped normally.
// Records: <self>.argv (NUL-ended entries), <self>.pid, <self>.key (the key file's content at start),
// <self>.key-mode (its permission bits in octal), <self>.health (one line per /health request: the status
// answered and whether the key file still existed), <self>.request<N> (each chat body) and
// <self>.authorization<N> (its Authorization header).
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string read_file(const std::string& path, bool* exists = nullptr) {
    std::ifstream in(path, std::ios::binary);
    if (exists != nullptr) {
        *exists = static_cast<bool>(in);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::string& bytes, bool append = false) {
    std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    out << bytes;
}

std::map<std::string, std::string> read_script(const std::string& path) {
    std::map<std::string, std::string> script;
    std::istringstream lines(read_file(path));
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) {
            script[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return script;
}

void log_line(const std::string& text) {
    std::fputs((text + "\n").c_str(), stderr);
    std::fflush(stderr);
}

std::string argument_after(const std::vector<std::string>& arguments, const std::string& name) {
    for (std::size_t index = 0; index + 1 < arguments.size(); ++index) {
        if (arguments[index] == name) {
            return arguments[index + 1];
        }
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    const std::string self = argv[0];
    std::vector<std::string> arguments(argv, argv + argc);
    std::string recorded;
    for (const std::string& argument : arguments) {
        recorded += argument;
        recorded.push_back('\0');
    }
    write_file(self + ".argv", recorded);
    write_file(self + ".pid", std::to_string(::getpid()));

    auto script = read_script(self + ".script");
    const auto number = [&](const std::string& name) {
        return script.count(name) ? std::stoi(script[name]) : 0;
    };
    if (script.count("exit")) {
        return number("exit");
    }

    const std::string key_path = argument_after(arguments, "--api-key-file");
    bool key_exists = false;
    const std::string key = read_file(key_path, &key_exists);
    write_file(self + ".key", key);
    struct stat key_status {};
    if (key_exists && ::stat(key_path.c_str(), &key_status) == 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%o", key_status.st_mode & 07777);
        write_file(self + ".key-mode", mode);
    }

    log_line("build: 1 (fake) with a test compiler");
    log_line("main: HTTP server is listening on http://0.0.0.0:8080 (another interface)");
    if (script["announce"] == "no") {
        for (;;) {
            ::pause();
        }
    }

    httplib::Server server;
    std::mutex mutex;
    int health_requests = 0;
    std::atomic<int> chat_requests = 0;
    server.Get("/health", [&](const httplib::Request&, httplib::Response& response) {
        std::lock_guard lock(mutex);
        ++health_requests;
        const bool loading = health_requests <= number("health_503");
        response.status = loading ? 503 : 200;
        response.set_content(
            loading ? R"({"error":{"code":503,"message":"Loading model"}})" : R"({"status":"ok"})",
            "application/json");
        struct stat ignored {};
        write_file(self + ".health",
                   std::to_string(response.status) +
                       (::stat(key_path.c_str(), &ignored) == 0 ? " key\n" : " nokey\n"),
                   true);
    });
    server.Post("/v1/chat/completions", [&](const httplib::Request& request, httplib::Response& response) {
        const int index = ++chat_requests;
        write_file(self + ".request" + std::to_string(index), request.body);
        write_file(self + ".authorization" + std::to_string(index),
                   request.get_header_value("Authorization"));
        if (script["chat_exit"] == "yes") {
            std::_Exit(3);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(number("chat_delay_ms")));
        if (request.get_header_value("Authorization") != "Bearer " + key) {
            response.status = 401;
            response.set_content(
                R"({"error":{"code":401,"message":"Invalid API Key","type":"authentication_error"}})",
                "application/json");
            return;
        }
        bool scripted = false;
        const std::string answer = read_file(self + ".answer" + std::to_string(index), &scripted);
        if (!scripted) {
            response.status = 200;
            response.set_content(
                R"({"choices":[{"finish_reason":"stop","index":0,"message":{"content":"# Notes\n","role":"assistant"}}]})",
                "application/json");
            return;
        }
        const std::size_t line_end = answer.find('\n');
        response.status = std::stoi(answer.substr(0, line_end));
        response.set_content(line_end == std::string::npos ? "" : answer.substr(line_end + 1),
                             "application/json");
    });

    const std::string host = argument_after(arguments, "--host");
    const int port = server.bind_to_any_port(host.empty() ? "127.0.0.1" : host);
    if (port <= 0) {
        log_line("main: could not bind");
        return 1;
    }
    log_line("main: server is listening on http://127.0.0.1:" + std::to_string(port) +
             " - starting the main loop");
    if (script["decoy"] == "yes") {
        log_line("main: server is listening on http://127.0.0.1:1 - a second announcement");
    }
    for (int line = 0; line < number("noise"); ++line) {
        log_line("slot update: \xff\xfe not text, line " + std::to_string(line) + std::string(200, '.'));
    }
    server.listen_after_bind();
    return 0;
}
