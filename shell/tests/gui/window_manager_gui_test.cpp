// Windows under a real window manager (openbox on a virtual display): what
// the window system finally gives them, not what was asked for.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/platform.hpp"

namespace tavro::platform {
namespace {

namespace fs = std::filesystem;

class WindowManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tavro-wm-XXXXXX";
    m_root = ::mkdtemp(tmpl);
    PlatformOptions o;
    o.app_id = "app.tavrowin.desktop.test";
    o.product_name = "tavro";
    o.version = "0.0.0";
    o.page_resource_root = "/app/tavro/test-pages";
    o.paths = AppPaths{(m_root / "home").string(), (m_root / "data").string(), (m_root / "resources").string()};
    static char arg0[] = "window_manager_gui_tests";
    static char* args[] = {arg0, nullptr};
    int argc = 1;
    char** argv = args;
    auto built = make_platform(o, argc, argv);
    ASSERT_TRUE(built.ok()) << built.error();
    m_platform = std::move(built.value());
  }
  void TearDown() override {
    m_platform.reset();
    std::error_code ec;
    fs::remove_all(m_root, ec);
  }

  // Runs the main loop until `done` holds (checked every 50 ms) or the limit passes.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  fs::path m_root;
  std::unique_ptr<Platform> m_platform;
};

// The overlay asks for 120×120 and no resizing by the user. GTK pinned a
// non-resizable window to the web view's own size request (200×200) with
// size hints, and the window manager obeyed them.
TEST_F(WindowManagerTest, FixedSizeWindowGetsTheSizeItAsksForAndFollowsSetSize) {
  WindowOptions o;
  o.label = "pet-overlay";
  o.page = "bridge.html";
  o.size = {120, 120};
  o.position = Point{100, 100};
  o.resizable = false;
  o.decorated = false;
  o.transparent = true;
  o.always_on_top = true;
  o.skip_taskbar = true;
  o.focus_on_create = false;
  auto created = m_platform->create_window(o);
  ASSERT_TRUE(created.ok()) << created.error();
  Window* w = m_platform->find_window("pet-overlay");
  ASSERT_NE(w, nullptr);
  w->show();
  const auto size_is = [&](int width, int height) {
    const double scale = w->scale_factor();
    const Size s = w->inner_size();
    return s.width == static_cast<int>(width * scale) && s.height == static_cast<int>(height * scale);
  };
  EXPECT_TRUE(run_until([&] { return w->is_visible() && size_is(120, 120); }))
      << w->inner_size().width << "x" << w->inner_size().height;
  EXPECT_FALSE(w->is_resizable());

  // The page fits the window to the pet and its speech bubble.
  w->set_size({260, 90});
  EXPECT_TRUE(run_until([&] { return size_is(260, 90); })) << w->inner_size().width << "x" << w->inner_size().height;
  EXPECT_FALSE(w->is_resizable());
}

}  // namespace
}  // namespace tavro::platform
