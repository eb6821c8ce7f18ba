// A file dragged from another X client onto the main window in the real shell, under a private Xvfb: the
// test is that other client and speaks the XDND protocol as a file manager does (enter, positions, drop,
// and the file's URI handed over through the XdndSelection), and the page opens its import sheet for the
// project whose row the file was dropped on.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app_commands.hpp"
#include "app/main_window_desktop.hpp"
#include "app/real_program.hpp"
#include "app/startup.hpp"
#include "app/web_asset_table.hpp"
#include "app/worker_pool.hpp"
#include "platform/linux/gtk_shell.hpp"
#include "platform/linux/x11_connection.hpp"
#include "support/desktop_session.hpp"
#include "support/m4a_files.hpp"
#include "support/time_limits.hpp"

namespace quorvale::app {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using testing_page::wait_in_main;

// The drag source's side of XDND (version 5) with one file, as a file manager plays it.
class XdndSource {
public:
    // Takes over the connection and makes the window that stands for the drag source: it owns the
    // selection, and the target sends its status and finished messages to it.
    explicit XdndSource(platform::X11Connection connection) : x_(std::move(connection)) {
        xcb_connection_t* c = x_.get();
        window_ = xcb_generate_id(c);
        // Without this mask the server would not report property changes on the window, and
        // server_time() would wait for an event that never comes.
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // The window is never mapped. It needs only an identity on the server, so one pixel
        // outside the screen is enough.
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, x_.root(), -10, -10, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, x_.screen()->root_visual, XCB_CW_EVENT_MASK,
                          &events);
        // The server hands out atom numbers at run time, so each name is looked up once here and
        // compared as a number afterwards.
        for (auto [atom, name] : {std::pair{&aware_, "XdndAware"},
                                  {&enter_, "XdndEnter"},
                                  {&position_, "XdndPosition"},
                                  {&status_, "XdndStatus"},
                                  {&drop_, "XdndDrop"},
                                  {&finished_, "XdndFinished"},
                                  {&selection_, "XdndSelection"},
                                  {&copy_, "XdndActionCopy"},
                                  {&uri_list_, "text/uri-list"},
                                  {&wm_name_, "WM_NAME"}}) {
            *atom = x_.atom(name);
        }
        xcb_flush(c);
    }

    // The viewable top-level window named `title` that takes drops, with its top-left corner on the screen.
    struct Target {
        xcb_window_t window = 0;
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    // Looks only at the direct children of the root window. A window manager that wraps windows in
    // frames would hide the title from this search, so it relies on a display without one.
    std::optional<Target> find_target(const std::string& title) const {
        xcb_connection_t* c = x_.get();
        platform::XcbReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, x_.root()), nullptr));
        if (!tree) {
            return std::nullopt;
        }
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int index = 0; index < xcb_query_tree_children_length(tree.get()); ++index) {
            const xcb_window_t window = children[index];
            platform::XcbReply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
            // The title must match exactly, and a missing property reads as empty text, so a
            // window that has not announced XdndAware yet is passed over and can be found on a
            // later call.
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
                property(window, wm_name_) != title || property(window, aware_).empty()) {
                continue;
            }
            platform::XcbReply<xcb_get_geometry_reply_t> geometry(
                xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
            // The geometry's own position is relative to the parent and leaves out the border, so
            // the window's point (0, 0) is translated to the root instead.
            platform::XcbReply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
                c, xcb_translate_coordinates(c, window, x_.root(), 0, 0), nullptr));
            // The window may vanish between two requests; then a reply is missing and the search
            // goes on.
            if (geometry && origin) {
                return Target{window, origin->dst_x, origin->dst_y, geometry->width, geometry->height};
            }
        }
        return std::nullopt;
    }

    // Drags the file from outside onto the point (x, y) of the screen and drops it there. Answers what went
    // wrong, or nothing once the target said it finished.
    std::optional<std::string> drop(xcb_window_t target, int x, int y, const fs::path& file) {
        // One real server time serves the ownership, the positions and the drop, so that the
        // target asks for the selection as of the moment this window owned it.
        const xcb_timestamp_t time = server_time();
        xcb_set_selection_owner(x_.get(), window_, selection_, time);
        // Set before the first message, because the target may ask for the data as soon as the
        // drag enters. Lines of a URI list end in CR and LF.
        uri_ = "file://" + file.string() + "\r\n";
        // The top byte of the second word carries the protocol version: 5 << 24 is 0x05000000. Its
        // lowest bit is 0, which says that the types offered, here just one, are all in this
        // message.
        send(target, enter_, {window_, 5u << 24, uri_list_, 0, 0});
        // A few steps of the pointer over the window, as a drag moves; each waits for the target's status.
        for (int step = 3; step >= 0; --step) {
            const auto px = static_cast<std::uint32_t>(x - step * 10);
            // The screen position is packed into one word, x in the upper 16 bits and y in the
            // lower: (400, 300) becomes 0x0190012C.
            send(target, position_, {window_, 0, (px << 16) | static_cast<std::uint32_t>(y), time, copy_});
            // Waiting at each step keeps one status for each position, so the answer left in
            // accepted_ belongs to the final point.
            if (auto problem = wait_for(status_, "XdndStatus")) {
                return problem;
            }
        }
        // Only the last status counts: the target may refuse on the way and still accept at the
        // drop point.
        if (!accepted_) {
            return "the window does not accept the file";
        }
        send(target, drop_, {window_, 0, time, 0, 0});
        // The target usually fetches the file's URI between the drop and its finished message, and
        // this wait answers that request.
        return wait_for(finished_, "XdndFinished");
    }

private:
    // Reads a property of any type as raw bytes. The length is asked for in units of four bytes,
    // so 1024 means at most 4096 bytes; a failed request and a missing property both give an empty
    // string.
    std::string property(xcb_window_t window, xcb_atom_t name) const {
        xcb_connection_t* c = x_.get();
        platform::XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr));
        if (!reply) {
            return {};
        }
        const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
        // The value has no terminating zero, so the string is built from its length.
        const int length = xcb_get_property_value_length(reply.get());
        return std::string(bytes, static_cast<std::size_t>(length));
    }

    // A timestamp of the server's own, from a property change on our window.
    xcb_timestamp_t server_time() {
        // Appending zero bytes leaves the property's content alone but still makes the server send
        // a PropertyNotify event, which carries its time.
        xcb_change_property(x_.get(), XCB_PROP_MODE_APPEND, window_, wm_name_, XCB_ATOM_STRING, 8, 0,
                            nullptr);
        xcb_flush(x_.get());
        // This blocks until an event comes and gives null only when the connection fails. Other
        // events are dropped, which is harmless here because the drag has not begun.
        while (auto* event = xcb_wait_for_event(x_.get())) {
            const platform::XcbReply<xcb_generic_event_t> owned(event);
            // The top bit marks events sent by another client, so it is masked off before the kind
            // is compared.
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                return reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
            }
        }
        return XCB_CURRENT_TIME;
    }

    // Sends one XDND message, whose five 32-bit words mean something different for each type. In
    // each of them the first word is this source's window, so the target knows where to reply.
    void send(xcb_window_t target, xcb_atom_t type, std::array<std::uint32_t, 5> data) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = target;
        message.type = type;
        for (std::size_t index = 0; index < data.size(); ++index) {
            message.data.data32[index] = data[index];
        }
        // With an empty event mask the server delivers the message to the client that created the
        // target window.
        xcb_send_event(x_.get(), 0, target, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        // Requests wait in a local buffer; unflushed, the message might never leave while
        // wait_for() only polls for the reply.
        xcb_flush(x_.get());
    }

    // Serves requests for the dragged data until the message of `type` comes back.
    std::optional<std::string> wait_for(xcb_atom_t type, const char* name) {
        const auto deadline = Clock::now() + testing::scaled(10s);
        while (Clock::now() < deadline) {
            // Polling instead of blocking lets the loop notice the deadline when the target stays
            // silent.
            xcb_generic_event_t* event = xcb_poll_for_event(x_.get());
            if (event == nullptr) {
                // No event can also mean a dead connection, which is reported at once instead of
                // after the whole time limit.
                if (xcb_connection_has_error(x_.get()) != 0) {
                    return "the X connection broke";
                }
                std::this_thread::sleep_for(2ms);
                continue;
            }
            const platform::XcbReply<xcb_generic_event_t> owned(event);
            const std::uint8_t kind = event->response_type & 0x7f;
            if (kind == XCB_SELECTION_REQUEST) {
                // The target may hold back its reply until it has the data, so requests are served
                // in the same loop that waits for the reply.
                answer(*reinterpret_cast<xcb_selection_request_event_t*>(event));
            } else if (kind == XCB_CLIENT_MESSAGE) {
                const auto& message = *reinterpret_cast<xcb_client_message_event_t*>(event);
                if (message.type == type) {
                    if (type == status_) {
                        // Bit 0 of the second word says whether the target would take a drop at
                        // the position just sent.
                        accepted_ = (message.data.data32[1] & 1u) != 0;
                    }
                    return std::nullopt;
                }
            }
        }
        return std::string("no ") + name + " from the window";
    }

    // Replies to a request for the selection. The requestor is told in either case, since it would
    // otherwise keep waiting: a property of NONE means refused, and another value names where the
    // data lies.
    void answer(const xcb_selection_request_event_t& request) {
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = XCB_ATOM_NONE;
        if (request.selection == selection_ && request.target == uri_list_) {
            // Older clients may leave the property out; by convention the target atom then serves
            // as its name.
            const xcb_atom_t property = request.property != XCB_ATOM_NONE ? request.property : request.target;
            // The data must be in place before the notification goes out, as the requestor reads
            // it on that signal. With 8-bit units the count is the number of bytes.
            xcb_change_property(x_.get(), XCB_PROP_MODE_REPLACE, request.requestor, property, uri_list_, 8,
                                static_cast<std::uint32_t>(uri_.size()), uri_.data());
            notify.property = property;
        }
        xcb_send_event(x_.get(), 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&notify));
        xcb_flush(x_.get());
    }

    platform::X11Connection x_;
    xcb_window_t window_ = 0;
    xcb_atom_t aware_ = 0, enter_ = 0, position_ = 0, status_ = 0, drop_ = 0, finished_ = 0, selection_ = 0,
               copy_ = 0, uri_list_ = 0, wm_name_ = 0;
    // Kept as a member because the target asks for it later, from inside wait_for().
    std::string uri_;
    bool accepted_ = false;
};

// A one-second tone, so that the probe finds real audio.
void write_tone(const fs::path& path) {
    std::vector<float> samples(48000);
    for (std::size_t index = 0; index < samples.size(); ++index) {
        // A step of 0.0576 radians over 48000 samples makes about 2765 radians, or 440 full waves
        // in the second.
        samples[index] = 0.3f * std::sin(static_cast<float>(index) * 0.0576f);
    }
    testing::encode_m4a(path, samples);
}

// The program runs on the test's own thread, while a driver thread waits for its shell, performs
// the drag, reads the page and then quits the program. The checks come last, after both have
// ended.
TEST(MainWindowDrop, AFileDroppedOnAProjectRowOpensTheImportSheetForThatProject) {
    testing::DesktopSession session;
    if (session.problem()) {
        GTEST_SKIP() << *session.problem();
    }
    // The library and settings must exist before the program starts, or it would not open straight
    // into the main window.
    testing_page::write_work_and_clients(session.home());
    const fs::path dropped = session.home() / "Downloads" / "Dropped memo.m4a";
    fs::create_directories(dropped.parent_path());
    write_tone(dropped);

    RealProgram program(session.home(), embedded_web_assets());
    const auto& probe = program.probe;
    const auto& pool = program.pool;
    AppRunParts& parts = program.parts;

    // The driver alone writes these, and the test reads them only after the join, so they need no
    // lock.
    std::string listed;
    std::string row;
    std::optional<std::string> problem;
    std::string sheet;
    int painted = 0;
    std::jthread driver([&] {
        // The driver starts before the program does, so it waits here until the shell exists, and
        // gives up if none appears in time.
        const platform::ShellHandle shell = probe->wait(testing::scaled(30s));
        if (!shell) {
            return;
        }
        listed = testing_page::show_main_at_work(*shell);
        // The middle of the row of "Clients", which is not the active project, in the window's pixels.
        row = wait_in_main(
            *shell,
            "const r = document.querySelector('.proj .name[data-project=\"Clients\"]')"
            "?.getBoundingClientRect(); return r ? 'row ' + Math.round((r.left + r.width / 2) *"
            " devicePixelRatio) + ' ' + Math.round((r.top + r.height / 2) * devicePixelRatio) : ''",
            "row ");
        int row_x = 0;
        int row_y = 0;
        // A wait that ran out returns its last answer, whatever it was, so the numbers count only
        // if the marker and both of them are there.
        const std::size_t at = row.find("row ");
        const bool found_row =
            at != std::string::npos && std::sscanf(row.c_str() + at, "row %d %d", &row_x, &row_y) == 2;
        // A connection of its own makes the test a separate client, as a file manager would be.
        auto x = platform::X11Connection::open(session.display());
        if (!x) {
            problem = "no X connection";
        } else {
            XdndSource source(std::move(*x));
            std::optional<XdndSource::Target> target;
            const auto deadline = Clock::now() + testing::scaled(10s);
            // The window may be on the screen before it announces that it takes drops, so the
            // search is repeated.
            while (!(target = source.find_target("Quorvale")) && Clock::now() < deadline) {
                std::this_thread::sleep_for(50ms);
            }
            if (!target) {
                problem = "the main window takes no drops";
            } else if (!found_row) {
                problem = "no row for Clients: " + row;
            } else {
                // The row's place is measured from the page's corner, so the window's origin is
                // added: a window at (100, 50) and a row at (120, 240) give the screen point (220,
                // 290). This holds as long as the page begins at the window's top-left corner.
                problem = source.drop(target->window, target->x + row_x, target->y + row_y, dropped);
            }
        }
        // Read even after a failed drop, so the failure also shows what the page had. The parts
        // are joined with " | ", which lets the checks below tell the title, file and project
        // apart.
        sheet = wait_in_main(*shell,
                             "return [document.querySelector('#import-dialog #import-title')?.textContent,"
                             " document.querySelector('#import-files .meta')?.textContent,"
                             " document.querySelector('#import-project')?.textContent.trim()].join(' | ')",
                             "Dropped memo.m4a");
        // The sheet paints a moment after it is in the page: its fields and file row fill the middle of the
        // window, where the empty recordings column showed one colour.
        const auto deadline = Clock::now() + testing::scaled(10s);
        while (Clock::now() < deadline) {
            // A value here is a problem text, as with session.problem(), so the loop stops when no
            // picture can be taken and painted keeps its last count.
            if (session.screenshot(session.home() / "drop.png")) {
                break;
            }
            // A picture that cannot be read counts as no colours, and the loop tries again.
            painted = testing::distinct_colours(session.home() / "drop.png", 330, 300, 140, 300).value_or(0);
            if (painted > 10) {
                break;
            }
            std::this_thread::sleep_for(100ms);
        }
        // The lambda copies the shell handle because the driver's own may be gone when the pool
        // runs it. Quitting is what lets app_run() below return.
        pool->spawn([shell] { quit_app(*shell); });
    });
    EXPECT_EQ(app_run(std::move(parts)), 0);
    // Joined by hand: the jthread would otherwise join only at the end of the test, after the
    // checks had read its results.
    driver.join();

    EXPECT_NE(listed.find("Work"), std::string::npos) << listed;
    EXPECT_FALSE(problem.has_value()) << *problem;
    EXPECT_NE(sheet.find("Import recording |"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("Dropped memo.m4a"), std::string::npos) << sheet;
    // "Work" is the active project, so "Clients" can be suggested only because of the row under
    // the drop.
    EXPECT_NE(sheet.find("| Clients"), std::string::npos) << "the sheet suggests another project: " << sheet;
    EXPECT_GT(painted, 10) << "the sheet was not drawn on the screen";
}

}  // namespace
}  // namespace quorvale::app
