// Feeds arbitrary bytes to what the shell reads from its pages: the bridge's messages (through the router,
// with the program's capability) and the addresses of page and asset requests. Any crash, read out of
// bounds or undefined behaviour is a finding; refusing the input is the expected outcome.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/asset_scope.hpp"
#include "platform/page_messages.hpp"
#include "platform/page_router.hpp"
#include "platform/web_assets.hpp"

namespace {

using namespace quorvale::platform;

class AnsweringHost final : public PageHost {
public:
    void send_to_page(std::string_view, const std::string&) override {}
    void invoke_program_command(CommandCall call) override { call.reply(true, call.arguments.dump()); }
    void invoke_shell_command(std::string_view, std::string_view, const nlohmann::json&,
                              PageReply reply) override {
        reply(true, "null");
    }
    void post_to_main(std::function<void()> task) override { task(); }
    bool page_shown(std::string_view) override { return true; }
};

constexpr char index_stream[] = "\x0b\x02\x80<html></html>\x03";
constexpr WebAsset assets[] = {{"/index.html", "text/html", {index_stream, sizeof(index_stream) - 1}, 13}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto host = std::make_shared<AnsweringHost>();
    static PageRouter router(
        WindowCapability(
            {{.identifier = "all", .windows = {"*"}, .commands = {"event.listen", "event.emit"}}}),
        host);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)parse_page_message(text);
    router.receive("main", text);
    const WebAssetTable table{
        .assets = assets, .script_hashes = {}, .page_hashes = {}, .injected_scripts = {}};
    (void)resolve_page_request(table, text);
    (void)percent_decode(text);
    (void)asset_request_file(text);
    return 0;
}
