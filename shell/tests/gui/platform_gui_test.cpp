// The GTK + WebKitGTK platform driven for real on a virtual display: fixture
// pages compiled into this binary are served from the app scheme, run their
// checks in the page and report back through the bridge.
#include <gdk/gdk.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/gpu_rendering.hpp"
#include "platform/gtk/gtk_platform.hpp"
#include "platform/platform.hpp"
#include "platform/web_text.hpp"

namespace tavro::platform {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// mkdtemp overwrites the X's in place, so the template must be a writable array and not a string
// literal. The returned pointer refers to that local array; the conversion to fs::path copies the
// text before it goes out of scope.
fs::path make_temp_root() {
  char tmpl[] = "/tmp/tavro-gui-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) throw std::runtime_error("mkdtemp failed");
  return dir;
}

// An ofstream does not create folders, so the parents come first. The stream is a temporary that
// closes at the end of its statement, so the text is on disk before the caller goes on to open a
// page that asks for it.
void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// A file that cannot be opened yields an empty string rather than an error, so the scheme handler
// checks that the file exists before calling this.
std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One platform with the test commands behind its bridge and a second origin
// ("tavro-artifact", as the artifact frames use) serving fixture files.
class Harness {
 public:
  // The folders exist before the platform is given their paths, and the scheme and dispatcher are
  // in place before a test can open a window. Both handlers capture this, so the object has to
  // stay at one address. Each failing step throws, which fails the test that is constructing the
  // harness.
  Harness() : m_root(make_temp_root()) {
    fs::create_directories(home());
    fs::create_directories(m_root / "resources");
    PlatformOptions o;
    o.app_id = "app.tavrowin.desktop.test";
    o.product_name = "tavro";
    o.version = "0.0.0";
    o.page_resource_root = "/app/tavro/test-pages";
    o.paths = AppPaths{home().string(), (m_root / "data").string(), (m_root / "resources").string()};
    // Static storage keeps the argument text and its null-terminated array valid after the
    // constructor returns, in case the toolkit holds on to them.
    static char arg0[] = "platform_gui_tests";
    static char* args[] = {arg0, nullptr};
    int argc = 1;
    char** argv = args;
    auto built = make_platform(o, argc, argv);
    if (!built) throw std::runtime_error(built.error());
    m_platform = std::move(built.value());

    // A page of this origin has no bridge, so it reports by requesting /result with its JSON
    // percent-encoded in the query. A query that cannot be decoded becomes null and text that is
    // not JSON becomes a discarded value, because exceptions are turned off; neither passes the
    // is_object check in the test.
    auto scheme = m_platform->register_scheme("tavro-artifact", [this](SchemeRequest r, SchemeResponder respond) {
      if (r.path == "/result") {
        m_scheme_result = json::parse(percent_decode(r.query.value_or("")).value_or("null"), nullptr, false);
        respond({200, {{"Content-Type", "text/plain"}}, "ok"});
        m_platform->quit();
        return;
      }
      // Answered from a worker, as the artifact handler does.
      std::thread([r = std::move(r), respond] {
        // Only the last component of the request path is used: /top.html and /a/b/top.html both
        // read other/top.html.
        const fs::path file = fs::path(TAVRO_GUI_FIXTURES) / "other" / fs::path(r.path).filename();
        if (!fs::exists(file)) return respond({404, {{"Content-Type", "text/plain"}}, "not found"});
        respond({200, {{"Content-Type", "text/html; charset=utf-8"}}, read_file(file)});
      }).detach();
    });
    if (!scheme) throw std::runtime_error(scheme.error());

    m_platform->set_command_dispatcher([this](CommandCall call, Reply reply) { dispatch(std::move(call), reply); });
  }

  // The platform must go first. Its handlers write to m_calls and m_scheme_result, which are
  // declared after m_platform and would otherwise be destroyed before it, and its folders should
  // not vanish while it is running. The error_code overload keeps a failed removal from throwing
  // out of the destructor.
  ~Harness() {
    m_platform.reset();
    std::error_code ec;
    fs::remove_all(m_root, ec);
  }

  fs::path home() const { return m_root / "home"; }
  fs::path resources() const { return m_root / "resources"; }
  Platform& platform() { return *m_platform; }
  const std::vector<CommandCall>& calls() const { return m_calls; }
  const json& scheme_result() const { return m_scheme_result; }

  // Opens a window on `page` and runs the loop until the page reports (or
  // until the time limit, which leaves the report null).
  json run_page(const std::string& label, const std::string& page, WindowOptions o = {}) {
    // The label and page arguments replace whatever the caller set in the options. The window is
    // not closed afterwards, so a second call on the same harness adds a window beside the first.
    o.label = label;
    o.page = page;
    if (auto w = m_platform->create_window(o); !w) throw std::runtime_error(w.error());
    return run_loop();
  }

  // Clears the last report, arms the time limit and blocks in the platform's loop. Three things
  // end it: a "report" command, a /result request or the timer. Only the first fills m_report, so
  // the result is null after the other two.
  json run_loop() {
    m_report = nullptr;
    m_timer = g_timeout_add_seconds(
        45,
        [](gpointer self) -> gboolean {
          auto* h = static_cast<Harness*>(self);
          // Returning G_SOURCE_REMOVE destroys the source, so its id is cleared here. Otherwise
          // run_loop would try to remove a source that no longer exists, which GLib logs as a
          // critical error.
          h->m_timer = 0;
          h->m_platform->quit();
          return G_SOURCE_REMOVE;
        },
        this);
    m_platform->run();
    if (m_timer) g_source_remove(m_timer);
    m_timer = 0;
    return m_report;
  }

 private:
  void dispatch(CommandCall call, const Reply& reply) {
    m_calls.push_back(call);
    if (call.name == "report") {
      m_report = call.args;
      reply(json(nullptr));
      m_platform->quit();
    } else if (call.name == "echo") {
      reply(json{{"args", call.args}, {"label", call.window_label}});
    } else if (call.name == "echo_later") {
      std::thread([reply, n = call.args.value("n", 0)] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        reply(json{{"n", n + 1}});
      }).detach();
    } else if (call.name == "emit_then_reply") {
      const int n = call.args.value("n", 0);
      m_platform->events().emit_to(call.window_label, "tick", json{{"n", n}});
      reply(json{{"n", n}});
    } else if (call.name == "fail") {
      reply(Error{"boom: cause"});
    } else if (call.name == "emit_native") {
      // From another thread, as host and terminal readers emit.
      Platform* p = m_platform.get();
      std::thread([p, reply] {
        p->events().emit_all("native-event", json{{"text", "a \"quote\" \\ </script><!-- \u2028\u2029 \xff end"}});
        reply(json(nullptr));
      }).join();
    } else if (call.name == "flood") {
      // A terminal reader's pace: far more event text than the page may have
      // queued at once, from another thread, then the reply.
      Platform* p = m_platform.get();
      const int count = call.args.value("count", 0);
      const auto gap = std::chrono::milliseconds(call.args.value("gapMs", 0));
      const std::size_t bytes = call.args.value("bytes", 4000);
      std::thread([p, reply, count, gap, bytes, label = call.window_label] {
        const std::string chunk(bytes, 'x');
        for (int n = 0; n < count; ++n) {
          p->events().emit_to(label, "chunk", json{{"n", n}, {"data", chunk}});
          if (gap.count() > 0) std::this_thread::sleep_for(gap);
        }
        reply(json{{"sent", count}});
      }).detach();
    } else {
      reply(Error{"unknown command: " + call.name});
    }
  }

  fs::path m_root;
  std::unique_ptr<Platform> m_platform;
  // Null means that no page has reported since the latest run_loop began.
  json m_report;
  // Id of the pending time limit; 0 means none, as GLib never gives out 0 as a source id.
  guint m_timer = 0;
  // Set only by a /result request. Unlike m_report it is not cleared between runs.
  json m_scheme_result;
  std::vector<CommandCall> m_calls;
};

TEST(PlatformGui, EmbeddedPageIsServedWithThePolicyHeaderAndThePolicyIsEnforced) {
  Harness h;
  const json r = h.run_page("main", "csp.html");
  // A run that hits the time limit returns null, and value() throws on anything but an object, so
  // the test has to stop here.
  ASSERT_TRUE(r.is_object()) << "page never reported";
  EXPECT_EQ(r.value("error", ""), "");
  EXPECT_EQ(r["status"], 200);
  EXPECT_EQ(r["contentType"], "text/html; charset=utf-8");
  EXPECT_EQ(r["csp"], content_security_policy());
  EXPECT_EQ(r["violation"], "img-src");
  EXPECT_EQ(r["secureContext"], true);
}

TEST(PlatformGui, BridgeRoundTripRepliesEventsAndErrors) {
  Harness h;
  const json r = h.run_page("main", "bridge.html");
  ASSERT_TRUE(r.is_object()) << "page never reported";
  EXPECT_EQ(r.value("error", ""), "");
  EXPECT_EQ(r["label"], "main");
  EXPECT_EQ(r["platform"], "linux");
  EXPECT_EQ(r["frozen"], true);
  // The calling window comes from the shell, never from the page.
  EXPECT_EQ(r["echo"]["label"], "main");
  EXPECT_EQ(r["echo"]["args"]["list"], json::parse(R"([1,"two",{"three":3}])"));
  EXPECT_EQ(r["echo"]["args"]["text"], "quote \" backslash \\ </script> \u2028");
  EXPECT_EQ(r["later"]["n"], 8);
  EXPECT_EQ(r["fail"], "boom: cause");
  // The dispatcher has no such message: the bridge turns away arguments that are not an object
  // before the command is reached.
  EXPECT_EQ(r["badArgs"], "command echo arguments must be an object");
  EXPECT_EQ(r["pageEvent"]["event"], "page-event");
  EXPECT_EQ(r["pageEvent"]["payload"]["from"], "page");
  // Exactly one native event arrived: the second came after unlisten. Its
  // payload survived the trip into the page unchanged (invalid UTF-8 → U+FFFD).
  ASSERT_EQ(r["nativeEvents"].size(), 1u);
  EXPECT_EQ(r["nativeEvents"][0]["payload"]["text"], "a \"quote\" \\ </script><!-- \u2028\u2029 \ufffd end");
}

TEST(PlatformGui, RepliesOfOneTurnReachThePageTogetherAndInOrder) {
  Harness h;
  const json r = h.run_page("main", "batch.html");
  ASSERT_TRUE(r.is_object()) << "page never reported";
  EXPECT_EQ(r.value("error", ""), "");
  // Listeners run as the evaluation reaches each event; settled promises
  // continue right after it, in the order of the calls.
  json expected = json::array();
  // Every third call emits an event, so 100 event lines (0, 3, ... 297) come before the 300
  // settled promises. The calls then go in threes: "reply 0", "reply 1", "error 2 boom: cause".
  for (int n = 0; n < 300; n += 3) expected.push_back("event " + std::to_string(n));
  for (int n = 0; n < 300; ++n) {
    expected.push_back(n % 3 == 2 ? "error " + std::to_string(n) + " boom: cause" : "reply " + std::to_string(n));
  }
  EXPECT_EQ(r["log"], expected);
  // Answered within one turn of the shell's loop, all 300 settle in one task of the page.
  EXPECT_EQ(r["tasks"], 1);
  json order = json::array();
  for (int n = 0; n < 200; ++n) order.push_back(n);
  EXPECT_EQ(r["order"], order);
  EXPECT_EQ(r["tasks2"], 1);
  EXPECT_EQ(r["late"], json::parse(R"([{"n":2},{"args":{"n":2},"label":"main"}])"));
}

TEST(PlatformGui, AFloodOfEventsArrivesWholeInOrderAndInManyScripts) {
  Harness h;
  const json r = h.run_page("main", "flood.html");
  ASSERT_TRUE(r.is_object()) << "page never reported";
  EXPECT_EQ(r.value("error", ""), "");
  EXPECT_EQ(r["sent"], 1500);
  // Counted when the reply settled: the reply, queued after the last event, never overtakes it.
  EXPECT_EQ(r["received"], 1500);
  EXPECT_EQ(r["outOfOrder"], 0);
  EXPECT_EQ(r["bytes"], 1500 * 4000);
  // Six megabytes do not arrive as one script: the page got its turn between them.
  EXPECT_GT(r["tasks"].get<int>(), 20);
}

TEST(PlatformGui, ABusyPageIsHandedAFewScriptsAndTheRestWaitsInTheShell) {
  Harness h;
  const json r = h.run_page("main", "busy.html");
  ASSERT_TRUE(r.is_object()) << "page never reported";
  EXPECT_EQ(r.value("error", ""), "");
  EXPECT_EQ(r["received"], 200);
  EXPECT_EQ(r["outOfOrder"], 0);
  // 199 events came one by one while the page was busy: had each been handed
  // over as it came, they would have run in about as many scripts.
  EXPECT_LE(r["scripts"].get<int>(), 5);
}

TEST(PlatformGui, ArtifactFrameCannotUseTheBridge) {
  Harness h;
  const json r = h.run_page("main", "iframe.html");
  ASSERT_TRUE(r.is_object()) << "page never reported";
  const json frame = r["frame"];
  EXPECT_EQ(frame["hasBridge"], false);
  EXPECT_EQ(frame["parentBridge"], "blocked");
  EXPECT_EQ(frame["call"], "refused: bridge call refused");
  // The list is not empty here, because the top page's own "report" went through the bridge. So
  // the test looks for the frame's command by name.
  for (const auto& c : h.calls()) EXPECT_NE(c.name, "echo") << "a frame's call reached the commands";
}

TEST(PlatformGui, PageOfAnotherOriginGetsNothing) {
  Harness h;
  // The return value is ignored because this page cannot send "report"; its findings come through
  // /result and scheme_result(). That is also why calls() can be expected to be completely empty.
  h.run_page("main", "tavro-artifact://localhost/top.html");
  const json r = h.scheme_result();
  ASSERT_TRUE(r.is_object()) << "page never reported";
  EXPECT_EQ(r["hasBridge"], false);
  EXPECT_EQ(r["hasDispatcher"], false);
  EXPECT_EQ(r["call"], "refused: bridge call refused");
  EXPECT_TRUE(h.calls().empty());
}

TEST(PlatformGui, AssetSchemeServesTheScopeAndRefusesTheRest) {
  Harness h;
  const fs::path home = h.home();
  write_file(home / ".tavro/pets/cat.txt", "meow");
  write_file(home / ".tavro/credentials/token", "secret");
  write_file(home / ".ssh/id_ed25519", "private key");
  write_file(h.resources() / "host/readme.txt", "resource");
  // The link lies in an allowed folder but its target does not, so a check of the written path
  // alone would let it through.
  fs::create_symlink(home / ".ssh/id_ed25519", home / ".tavro/pets/escape.txt");
  // Encoded separately so that "/%2E%2E/" can be appended as it is. Encoding the joined path would
  // turn each % into %25 and the traversal would no longer be tested.
  const std::string pets = percent_encode_path((home / ".tavro/pets").string());
  const json paths{
      {"allowed", percent_encode_path((home / ".tavro/pets/cat.txt").string())},
      {"resource", percent_encode_path((h.resources() / "host/readme.txt").string())},
      {"missing", percent_encode_path((home / ".tavro/pets/none.txt").string())},
      {"denied", percent_encode_path((home / ".tavro/credentials/token").string())},
      {"ssh", percent_encode_path((home / ".ssh/id_ed25519").string())},
      {"symlinkEscape", pets + "/escape.txt"},
      {"encodedTraversal", pets + "/%2E%2E/credentials/token"},
      {"outside", "/etc/hostname"},
  };
  // The paths are encoded already, and the whole JSON text is encoded once more for the fragment.
  // One decoding in the page gives back the JSON with its paths still encoded.
  const json r = h.run_page("main", "asset.html#" + percent_encode_path(paths.dump()));
  ASSERT_TRUE(r.is_object()) << "page never reported";
  EXPECT_EQ(r["allowed"]["status"], 200);
  EXPECT_EQ(r["allowed"]["body"], "meow");
  EXPECT_EQ(r["resource"]["status"], 200);
  EXPECT_EQ(r["missing"]["status"], 404);
  // A refusal is 403 with an empty body, unlike the 404 for a missing file inside the scope.
  for (const char* refused : {"denied", "ssh", "symlinkEscape", "encodedTraversal", "outside"}) {
    EXPECT_EQ(r[refused]["status"], 403) << refused;
    EXPECT_EQ(r[refused]["body"], "") << refused;
  }
}

TEST(PlatformGui, ServiceTableIsEnforcedPerWindow) {
  Harness h;
  // Each entry is a command and its arguments. The outer json::array matters: nlohmann reads a
  // plain brace list of string and value pairs as an object, as the asset test's paths rely on.
  const json pet_calls = json::array({
      json::array({"dialog_open", json::object()}),
      json::array({"dialog_message", json{{"message", "hi"}}}),
      json::array({"shell_open", json{{"path", "https://example.org/"}}}),
      json::array({"websocket_connect", json{{"url", "ws://127.0.0.1:9/"}}}),
      json::array({"window_minimize", json::object()}),
      json::array({"window_close", json::object()}),
      json::array({"window_state", json::object()}),
      json::array({"window_set_position", json{{"x", 40}, {"y", 50}}}),
  });
  WindowOptions overlay;
  overlay.size = {120, 120};
  overlay.decorated = false;
  overlay.transparent = true;
  overlay.focus_on_create = false;
  overlay.skip_taskbar = true;
  const json pet = h.run_page("pet-overlay", "services.html#" + percent_encode_path(pet_calls.dump()), overlay);
  ASSERT_TRUE(pet.is_object()) << "pet page never reported";
  for (const char* refused :
       {"dialog_open", "dialog_message", "shell_open", "websocket_connect", "window_minimize", "window_close"}) {
    EXPECT_EQ(pet[refused]["error"], std::string(refused) + " is not allowed for window pet-overlay");
  }
  EXPECT_EQ(pet["window_state"]["ok"]["label"], "pet-overlay");
  EXPECT_EQ(pet["window_state"]["ok"]["decorated"], false);
  EXPECT_TRUE(pet["window_set_position"].contains("ok"));

  const json main_calls = json::array({
      json::array({"window_set_position", json{{"x", 1}, {"y", 1}}}),
      json::array({"window_set_size", json{{"width", 900}}}),
      json::array({"window_is_maximized", json::object()}),
  });
  const json main = h.run_page("main", "services.html#" + percent_encode_path(main_calls.dump()));
  ASSERT_TRUE(main.is_object()) << "main page never reported";
  EXPECT_EQ(main["window_set_position"]["error"], "window_set_position is not allowed for window main");
  // The complaint about the missing key shows that the call got past the window check, which would
  // have given the "not allowed" text.
  EXPECT_EQ(main["window_set_size"]["error"], "command window_set_size missing required key height");
  EXPECT_EQ(main["window_is_maximized"]["ok"], false);

  // A label that is neither main nor pet-overlay is refused even window_state, which the overlay
  // was just granted.
  const json other = h.run_page("other", "services.html#" + percent_encode_path(json::array({json::array(
                                                                {"window_state", json::object()})})
                                                                                      .dump()));
  ASSERT_TRUE(other.is_object()) << "third page never reported";
  EXPECT_EQ(other["window_state"]["error"], "window_state is not allowed for window other");
}

// The pet's window: a page with a see-through background whose figure moves between frames.
// On the screen nothing of the figure may stay behind at the place it left.
TEST(PlatformGui, SeeThroughWindowLeavesNoTraceOfAFigureThatMoved) {
  Harness h;
  WindowOptions o;
  o.size = {120, 120};
  o.position = Point{300, 200};
  o.decorated = false;
  o.transparent = true;
  o.focus_on_create = false;
  const json report = h.run_page("pet-overlay", "moving.html", o);
  ASSERT_TRUE(report.is_object()) << "page never reported";
  // The page has painted its last frame; let the window show it.
  const gint64 until = g_get_monotonic_time() + 600 * 1000;
  while (g_get_monotonic_time() < until) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Window* window = h.platform().find_window("pet-overlay");
  ASSERT_NE(window, nullptr);
  const Point at = window->inner_position();
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), at.x, at.y, 120, 120);
  ASSERT_NE(shot, nullptr);
  const auto red = [shot](int x, int y) {
    const guchar* p =
        gdk_pixbuf_get_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot) + x * gdk_pixbuf_get_n_channels(shot);
    return p[0] > 200 && p[1] < 60 && p[2] < 60;
  };
  EXPECT_TRUE(red(40, 90)) << "the figure is not at its new place";
  for (const int y : {15, 30, 45}) EXPECT_FALSE(red(40, y)) << "the figure's old place still shows it at y " << y;
  g_object_unref(shot);
}

// Ordinary windows composite only where a GPU renders; see-through ones always (above).
TEST(PlatformGui, WebViewsCompositeOnAGpuOnlyExceptSeeThroughOnes) {
  Harness h;
  for (const bool transparent : {false, true}) {
    WindowOptions o;
    o.label = transparent ? "pet-overlay" : "main";
    o.page = "moving.html";
    o.transparent = transparent;
    ASSERT_TRUE(h.platform().create_window(o));
  }
  auto& gtk = dynamic_cast<gtk::GtkPlatform&>(h.platform());
  const auto policy = [&](const char* label) {
    return webkit_settings_get_hardware_acceleration_policy(
        webkit_web_view_get_settings(gtk.find_gtk_window(label)->web_view()));
  };
  EXPECT_EQ(policy("main"), prefer_gpu_compositing() ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                      : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  EXPECT_EQ(policy("pet-overlay"), WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
}

// An echo server for the WebSocket client.
class EchoServer {
 public:
  EchoServer() : m_server(soup_server_new(nullptr, nullptr)) {
    soup_server_add_websocket_handler(
        m_server, "/ws", nullptr, nullptr,
        [](SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* conn, gpointer) {
          g_object_ref(conn);
          soup_websocket_connection_set_max_incoming_payload_size(conn, 64ull << 20);
          g_signal_connect(conn, "message", G_CALLBACK(+[](SoupWebsocketConnection* c, gint type, GBytes* msg, gpointer) {
                             gsize n = 0;
                             const void* d = g_bytes_get_data(msg, &n);
                             if (type == SOUP_WEBSOCKET_DATA_TEXT) {
                               const std::string text(static_cast<const char*>(d), n);
                               soup_websocket_connection_send_text(c, text.c_str());
                             } else {
                               soup_websocket_connection_send_binary(c, d, n);
                             }
                           }),
                           nullptr);
          g_signal_connect(conn, "closed", G_CALLBACK(+[](SoupWebsocketConnection* c, gpointer) { g_object_unref(c); }),
                           nullptr);
        },
        nullptr, nullptr);
    // A peer that vanishes: the connection is dropped without a close frame, as when the
    // process on the other end is killed.
    soup_server_add_websocket_handler(
        m_server, "/vanish", nullptr, nullptr,
        [](SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* conn, gpointer) {
          g_idle_add(
              [](gpointer data) -> gboolean {
                auto* c = static_cast<SoupWebsocketConnection*>(data);
                g_io_stream_close(soup_websocket_connection_get_io_stream(c), nullptr, nullptr);
                g_object_unref(c);
                return G_SOURCE_REMOVE;
              },
              g_object_ref(conn));
        },
        nullptr, nullptr);
    GError* err = nullptr;
    if (!soup_server_listen_local(m_server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &err)) {
      const std::string message = err->message;
      g_error_free(err);
      throw std::runtime_error(message);
    }
    GSList* uris = soup_server_get_uris(m_server);
    m_port = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~EchoServer() { g_object_unref(m_server); }
  int port() const { return m_port; }

 private:
  SoupServer* m_server;
  int m_port = 0;
};

TEST(PlatformGui, WebSocketClientCarriesTextBinaryLargeFramesAndClose) {
  Harness h;
  EchoServer server;
  const std::string url = "ws://127.0.0.1:" + std::to_string(server.port()) + "/ws";
  const json r = h.run_page("main", "websocket.html#" + percent_encode_path(url));
  ASSERT_TRUE(r.is_object()) << "page never reported";
  EXPECT_EQ(r.value("error", ""), "");
  // The id is taken from the report itself, so the check covers the shape of the message without
  // fixing a connection number.
  EXPECT_EQ(r["text"], json({{"id", r["id"]}, {"type", "text"}, {"data", "hello"}}));
  // Binary data travels as base64 text, not as a JSON array of numbers.
  EXPECT_EQ(r["binary"]["encoding"], "base64");
  EXPECT_EQ(r["binary"]["data"], "AAH+/w==");
  // Larger than libsoup's default 128 KiB incoming limit.
  EXPECT_EQ(r["bigLength"], 300 * 1024);
  EXPECT_EQ(r["close"]["type"], "close");
  EXPECT_EQ(r["close"]["code"], 1000);
  EXPECT_EQ(r["refused"], "websocket URL must start with ws:// or wss://: http://127.0.0.1:1/");
}

TEST(PlatformGui, WebSocketPeerThatVanishesIsReportedAsAnAbnormalClose) {
  Harness h;
  EchoServer server;
  const std::string url = "ws://127.0.0.1:" + std::to_string(server.port()) + "/vanish";
  const json r = h.run_page("main", "websocket-lost.html#" + percent_encode_path(url));
  ASSERT_TRUE(r.is_object()) << "page never reported";
  EXPECT_EQ(r.value("error", ""), "");
  // No close frame came, so there is no code from the peer: the page is told 1006, as a browser
  // would tell it, and the connection is gone.
  EXPECT_EQ(r["close"]["type"], "close");
  EXPECT_EQ(r["close"]["code"], 1006);
  // Nothing more can be sent on it.
  ASSERT_TRUE(r["sendAfter"].is_string());
  EXPECT_EQ(r["sendAfter"].get<std::string>().rfind("websocket connection ", 0), 0u) << r["sendAfter"];
}

}  // namespace
TEST(PlatformGui, OnlyAProducerThatAsksForRoomWaitsBehindAFlood) {
  Harness h;
  EventSink& events = h.platform().events();
  // Runs the function on a new thread and returns how long it took. The join comes before the read
  // of took, so the two threads never touch it at once.
  const auto on_a_thread = [](const std::function<void()>& fn) {
    std::chrono::milliseconds took{};
    std::thread([&] {
      const auto start = std::chrono::steady_clock::now();
      fn();
      took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    }).join();
    return took;
  };
  // The main loop is not running, so nothing drains: 280 KB of terminal-like
  // output sits queued, past the mark. Emitting (as the host's reader does) never waits.
  const std::string chunk(4000, 'x');
  const auto flood = on_a_thread([&] {
    // 70 x 4000 = 280,000 bytes of data. With no window and no running loop, the events can only
    // pile up.
    for (int n = 0; n < 70; ++n) events.emit_all("chunk", json{{"n", n}, {"data", chunk}});
  });
  EXPECT_LT(flood.count(), 400);
  // The producer that asks for room (a terminal reader) waits, for a bounded time.
  const auto paced = on_a_thread([&] { events.wait_for_room(); });
  // Nothing ever makes room, so the wait must end by its own time limit. The lower bound equals
  // the ceiling for the flood above, which keeps the two behaviours clearly apart.
  EXPECT_GE(paced.count(), 400);
  EXPECT_LT(paced.count(), 2000);
}

}  // namespace tavro::platform
