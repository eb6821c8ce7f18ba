#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/linux/desktop_launcher.hpp"
#include "storage/launchers.hpp"
#include "support/dbus_daemon.hpp"
#include "support/temp_dir.hpp"
#include "support/time_limits.hpp"

namespace quorvale::storage {
namespace {

namespace fs = std::filesystem;
using platform::LinuxDesktopLauncher;
using testing::PrivateDbusDaemon;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// An opener that writes its arguments to "opened", one per line.
fs::path fake_opener(const TempDir& dir) {
    const fs::path program = dir / "fake-open";
    const fs::path out = dir / "opened";
    write_file(program, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + out.string() +
                            ".tmp'\nmv '" + out.string() + ".tmp' '" + out.string() + "'\n");
    fs::permissions(program, fs::perms::owner_all);
    return program;
}

std::string wait_for_file(const fs::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + testing::scaled(std::chrono::seconds(10));
    while (!fs::exists(path) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return fs::exists(path) ? read_file(path) : std::string("<nothing opened>");
}

constexpr const char* file_manager_xml =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' name='uris' direction='in'/>"
    "<arg type='s' name='startup' direction='in'/></method>"
    "<method name='ShowFolders'><arg type='as' name='uris' direction='in'/>"
    "<arg type='s' name='startup' direction='in'/></method>"
    "</interface></node>";

// A file manager on the bus that records the calls it gets.
class FakeFileManager {
public:
    explicit FakeFileManager(const std::string& address) {
        thread_ = std::jthread([this, address] { run(address); });
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return started_; });
    }
    ~FakeFileManager() {
        if (loop_ != nullptr) {
            g_main_loop_quit(loop_);
        }
    }

    bool serving() const { return serving_; }
    std::vector<std::string> calls() {
        const std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    void run(const std::string& address) {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        loop_ = g_main_loop_new(context, FALSE);
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (connection != nullptr) {
            GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(file_manager_xml, nullptr);
            static const GDBusInterfaceVTable vtable = {&FakeFileManager::on_call, nullptr, nullptr, {}};
            g_dbus_connection_register_object(connection, "/org/freedesktop/FileManager1",
                                              info->interfaces[0], &vtable, this, nullptr, nullptr);
            GVariant* reply = g_dbus_connection_call_sync(
                connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), nullptr,
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            serving_ = reply != nullptr;
            if (reply != nullptr) {
                g_variant_unref(reply);
            }
            g_dbus_node_info_unref(info);
        }
        {
            const std::lock_guard lock(mutex_);
            started_ = true;
        }
        ready_.notify_all();
        if (serving_) {
            g_main_loop_run(loop_);
        }
        if (connection != nullptr) {
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        g_main_context_pop_thread_default(context);
        g_main_loop_unref(loop_);
        g_main_context_unref(context);
    }

    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        auto* manager = static_cast<FakeFileManager*>(self);
        GVariant* uris = g_variant_get_child_value(parameters, 0);
        std::string call = method;
        for (gsize i = 0; i < g_variant_n_children(uris); ++i) {
            GVariant* uri = g_variant_get_child_value(uris, i);
            call += std::string(" ") + g_variant_get_string(uri, nullptr);
            g_variant_unref(uri);
        }
        g_variant_unref(uris);
        {
            const std::lock_guard lock(manager->mutex_);
            manager->calls_.push_back(call);
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    bool started_ = false;
    bool serving_ = false;
    std::vector<std::string> calls_;
    GMainLoop* loop_ = nullptr;
    std::jthread thread_;
};

class Launchers : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bus_.running()) {
            GTEST_SKIP() << "dbus-daemon could not be started";
        }
        fs::create_directories(dir_ / "Library" / "Work" / "20250305-0907");
    }

    LinuxDesktopLauncher launcher() {
        return LinuxDesktopLauncher({fake_opener(dir_), bus_.address(), 5000});
    }
    fs::path recording() const { return dir_ / "Library" / "Work" / "20250305-0907"; }

    PrivateDbusDaemon bus_;
    TempDir dir_;
};

TEST_F(Launchers, FileManagerOnTheBusShowsTheItem) {
    FakeFileManager manager(bus_.address());
    ASSERT_TRUE(manager.serving());
    auto opener = launcher();

    ASSERT_TRUE(reveal_in_file_manager(opener, recording()));
    ASSERT_TRUE(open_in_file_manager(opener, recording()));

    const std::string uri = "file://" + recording().string();
    EXPECT_EQ(manager.calls(), (std::vector<std::string>{"ShowItems " + uri, "ShowFolders " + uri}));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(dir_ / "opened"));
}

TEST_F(Launchers, WithoutAFileManagerTheOpenerGetsTheFolder) {
    auto opener = launcher();
    ASSERT_TRUE(reveal_in_file_manager(opener, recording()));
    EXPECT_EQ(wait_for_file(dir_ / "opened"), (dir_ / "Library" / "Work").string() + "\n");

    fs::remove(dir_ / "opened");
    ASSERT_TRUE(open_in_file_manager(opener, recording()));
    EXPECT_EQ(wait_for_file(dir_ / "opened"), recording().string() + "\n");
}

TEST_F(Launchers, FolderOpenerOpensOnlyFolders) {
    auto opener = launcher();
    write_file(recording() / "summary.md", "x");
    fs::create_directory_symlink(recording(), dir_ / "link");
    for (const fs::path& path : {recording() / "summary.md", dir_ / "link", dir_ / "missing"}) {
        auto result = open_in_file_manager(opener, path);
        ASSERT_FALSE(result) << path;
        EXPECT_EQ(result.error(), base::io_error("Could not open the file manager: not a folder"));
    }
}

// Where nothing can show folders, xdg-open ends at once with a failure of its own.
TEST_F(Launchers, AnOpenerThatFailsIsReported) {
    const fs::path failing = dir_ / "failing-open";
    write_file(failing, "#!/bin/sh\nexit 3\n");
    fs::permissions(failing, fs::perms::owner_all);
    LinuxDesktopLauncher opener({failing.string(), bus_.address(), 5000,
                                 static_cast<int>(testing::scaled(std::chrono::seconds(10)).count())});
    const auto failure =
        base::io_error("Could not open the file manager: " + failing.string() + " ended with status 3");
    for (const auto& shown :
         {reveal_in_file_manager(opener, recording()), open_in_file_manager(opener, recording())}) {
        ASSERT_FALSE(shown) << "the failure was taken for success";
        EXPECT_EQ(shown.error(), failure);
    }
}

TEST_F(Launchers, MissingOpenerIsReported) {
    LinuxDesktopLauncher opener({"quorvale-no-such-opener", bus_.address(), 5000});
    EXPECT_EQ(open_in_file_manager(opener, recording()).error(),
              base::io_error("Could not open the file manager: No such file or directory"));
    EXPECT_EQ(open_https_url(opener, "https://example.com").error(),
              base::io_error("Could not open quorvale-no-such-opener: No such file or directory"));
}

TEST_F(Launchers, AnAddressNoApplicationOpensIsReportedAndOneStillBeingOpenedIsNot) {
    // As xdg-open ends when no application answers for the address.
    const fs::path refusing = dir_ / "refusing-open";
    write_file(refusing, "#!/bin/sh\nexit 3\n");
    fs::permissions(refusing, fs::perms::owner_all);
    const int settle = static_cast<int>(testing::scaled(std::chrono::seconds(10)).count());
    LinuxDesktopLauncher refused({refusing.string(), bus_.address(), 5000, settle});
    EXPECT_EQ(open_https_url(refused, "https://example.com").error(),
              base::io_error("Could not open " + refusing.string() + ": " + refusing.string() +
                             " ended with status 3"));

    // An opener that runs the application itself until it is closed has opened it.
    const fs::path staying = dir_ / "staying-open";
    const fs::path closed = dir_ / "closed";
    write_file(staying, "#!/bin/sh\nwhile [ ! -e '" + closed.string() + "' ]; do sleep 0.05; done\n");
    fs::permissions(staying, fs::perms::owner_all);
    LinuxDesktopLauncher running({staying.string(), bus_.address(), 5000, 100});
    EXPECT_TRUE(open_https_url(running, "https://example.com"));
    write_file(closed, "");
}

TEST_F(Launchers, AddressesNeedTheirExactBeginning) {
    auto opener = launcher();
    EXPECT_EQ(open_https_url(opener, "HTTPS://x").error(), base::io_error("not an https URL"));
    EXPECT_EQ(open_https_url(opener, "http://x").error(), base::io_error("not an https URL"));
    EXPECT_EQ(open_mailto_url(opener, "MAILTO:a@b").error(), base::io_error("not a mailto: URL"));
    EXPECT_EQ(open_mailto_url(opener, "https://x").error(), base::io_error("not a mailto: URL"));

    ASSERT_TRUE(open_https_url(opener, "https://example.com/a?b=1&c=$(x)"));
    EXPECT_EQ(wait_for_file(dir_ / "opened"), "https://example.com/a?b=1&c=$(x)\n");
    fs::remove(dir_ / "opened");
    ASSERT_TRUE(open_mailto_url(opener, "mailto:"));
    EXPECT_EQ(wait_for_file(dir_ / "opened"), "mailto:\n");
}

}  // namespace
}  // namespace quorvale::storage
