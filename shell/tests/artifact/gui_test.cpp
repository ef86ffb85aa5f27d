// The artifact scheme and its guard installed on the real GTK + WebKitGTK
// platform, driven by fixture pages on a virtual display.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "artifact_protocol/platform_hooks.hpp"

namespace tavro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A document that tells its parent (or, shown as a page, itself) who it is.
std::string talking_document(const std::string& name) {
  // The script posts the document's own text, so a test can tell which document a frame got. In a
  // frame the message goes to the parent; a page shown on its own is its own parent and receives
  // it itself.
  return "<!doctype html><html><body><p>" + name + "</p><script>"
         "(window.parent || window).postMessage({doc: '" + name + "', referrer: document.referrer, "
         "text: document.querySelector('p').textContent}, '*');</script></body></html>";
}

// Owns a platform with the artifact scheme installed, over a temporary directory tree. The hooks
// capture this, so the object must stay where it was built.
class ArtifactGui {
 public:
  ArtifactGui() {
    // mkdtemp overwrites the trailing X characters in place, so the template has to be a writable
    // array and not a string literal.
    char tmpl[] = "/tmp/tavro-artifact-gui-XXXXXX";
    m_root = ::mkdtemp(tmpl);
    fs::create_directories(m_root / "home");
    fs::create_directories(m_root / "resources");
    platform::PlatformOptions o;
    o.app_id = "app.tavrowin.desktop.test";
    o.product_name = "tavro";
    o.version = "0.0.0";
    o.page_resource_root = "/app/tavro/artifact-test-pages";
    o.paths = platform::AppPaths{(m_root / "home").string(), (m_root / "data").string(), (m_root / "resources").string()};
    // Static storage keeps the argument strings valid after the constructor returns, should the
    // platform hold on to the pointers.
    static char arg0[] = "artifact_gui_tests";
    static char* args[] = {arg0, nullptr};
    int argc = 1;
    char** argv = args;
    auto built = platform::make_platform(o, argc, argv);
    if (!built) throw std::runtime_error(built.error());
    m_platform = std::move(built.value());

    m_store = std::make_shared<ArtifactDocumentStore>();
    if (!m_store->put("stored-document-000000001", talking_document("stored")).ok()) throw std::runtime_error("put");
    if (auto r = install_artifact_scheme(*m_platform, m_store); !r) throw std::runtime_error(r.error());
    m_platform->set_page_load_hook([this](const platform::PageLoadEvent& e) { artifact_scheme_guard(*m_platform, e); });
    // Fixture pages talk to the test through these commands. A report ends the main loop, which is
    // what lets run_page return.
    m_platform->set_command_dispatcher([this](CommandCall call, Reply reply) {
      if (call.name == "report") {
        m_report = call.args;
        reply(json(nullptr));
        m_platform->quit();
      } else if (call.name == "publish_later") {
        // The detached thread may outlive this object, so it holds its own share of the store
        // instead of this. Sleeping there leaves the main loop free to handle the page's requests.
        auto store = m_store;
        std::thread([store, id = call.args.value("id", ""), ms = call.args.value("delayMs", 0)] {
          std::this_thread::sleep_for(std::chrono::milliseconds(ms));
          (void)store->put(id, talking_document("late"));
        }).detach();
        // Answered before the document exists, so the page can ask for it while it is still
        // missing.
        reply(json(nullptr));
      } else {
        reply(Error{"unknown command: " + call.name});
      }
    });
  }

  ~ArtifactGui() {
    // The platform goes first: its callbacks use this object, and its directories are removed just
    // below.
    m_platform.reset();
    std::error_code ec;
    fs::remove_all(m_root, ec);
  }

  // Runs the main loop until the page reports or 45 seconds pass. After a timeout the result is
  // still null, which the tests detect with is_object().
  json run_page(const std::string& label, const std::string& page) {
    platform::WindowOptions o;
    o.label = label;
    o.page = page;
    if (auto w = m_platform->create_window(o); !w) throw std::runtime_error(w.error());
    m_timer = g_timeout_add_seconds(
        45,
        [](gpointer self) -> gboolean {
          auto* gui = static_cast<ArtifactGui*>(self);
          // Returning G_SOURCE_REMOVE destroys the source, so the id is cleared here to keep
          // run_page from removing it a second time.
          gui->m_timer = 0;
          gui->m_platform->quit();
          return G_SOURCE_REMOVE;
        },
        this);
    m_platform->run();
    if (m_timer) g_source_remove(m_timer);
    m_timer = 0;
    return m_report;
  }

 private:
  fs::path m_root;
  std::unique_ptr<platform::Platform> m_platform;
  std::shared_ptr<ArtifactDocumentStore> m_store;
  json m_report;
  guint m_timer = 0;
};

TEST(ArtifactGui, MainViewFramesGetStoredAndLatePublishedDocuments) {
  ArtifactGui gui;
  const json r = gui.run_page("main", "frames.html");
  ASSERT_TRUE(r.is_object()) << "page never reported";
  const json& got = r["got"];
  ASSERT_TRUE(got.contains("stored")) << r.dump();
  ASSERT_TRUE(got.contains("late")) << r.dump();
  EXPECT_EQ(got["stored"]["text"], "stored");
  EXPECT_EQ(got["stored"]["referrer"], "");  // Referrer-Policy: no-referrer
  EXPECT_EQ(got["late"]["text"], "late");
  // The lower bound tells a document that had to be waited for from one that was there at once.
  EXPECT_GE(got["late"]["afterMs"].get<int>(), 900);
}

// Loads the same page as the previous test under another label. The report itself must still
// arrive, so an empty result means refused frames and not a page that failed to run.
TEST(ArtifactGui, OtherViewsAreRefused) {
  ArtifactGui gui;
  const json r = gui.run_page("pet-overlay", "frames.html");
  ASSERT_TRUE(r.is_object()) << "page never reported";
  EXPECT_EQ(r["label"], "pet-overlay");
  EXPECT_TRUE(r["got"].empty()) << r.dump();
}

TEST(ArtifactGui, MainViewIsSentHomeFromAnArtifactUrl) {
  ArtifactGui gui;
  const json r = gui.run_page("main", "guard.html");
  ASSERT_TRUE(r.is_object()) << "the main view did not come back home";
  EXPECT_EQ(r["home"], true);
  EXPECT_EQ(r["left"], "yes");
}

}  // namespace
}  // namespace tavro
