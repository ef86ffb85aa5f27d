#include "lib/app.hpp"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lib/command_registry.hpp"
#include "lib/shutdown.hpp"
#include "platform/platform.hpp"

namespace tavro {
namespace {

struct CommandLine {
  bool automation = false;
};

CommandLine parse_command_line(int argc, char** argv) {
  CommandLine c;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) c.automation = true;
  }
  return c;
}

platform::WindowOptions main_window_options() {
  platform::WindowOptions o;
  o.label = "main";
  o.page = "index.html";
  // This platform keeps the native frame, so the window carries a real title.
  o.title = kProductName;
  o.size = {1280, 840};
  o.min_size = platform::Size{800, 700};
  return o;
}

// Managed states, created in this order before the first window opens and
// destroyed in reverse after the event loop ends. Modules join as they land.
struct ManagedStates {
  ShutdownState shutdown;
};

// While the hook re-asserts the overlay's stacking it ignores the events
// those very calls cause.
std::atomic<bool> g_reasserting_overlay{false};

void reassert_overlay(platform::Platform& p) {
  platform::Window* overlay = p.find_window("pet-overlay");
  if (!overlay || g_reasserting_overlay.exchange(true)) return;
  overlay->set_always_on_top(true);
  overlay->set_visible_on_all_workspaces(true);
  g_reasserting_overlay.store(false);
}

void start_shutdown(platform::Platform& p, ManagedStates& states, const std::string& label) {
  ShutdownSteps steps;
  // The host bridge and the terminals fill in their steps here once they are
  // part of the build; a missing step only empties its part of the report.
  steps.close_window = [&p, label] {
    p.dispatch([&p, label] {
      // The host is gone now: close the window that asked, then any other
      // window, so nothing is left running without its host.
      if (auto* w = p.find_window(label)) w->request_close();
      for (const auto& other : p.window_labels()) {
        if (auto* w = p.find_window(other)) w->destroy();
      }
    });
  };
  std::thread([&p, &states, steps = std::move(steps)] { run_shutdown(states.shutdown, steps, p.events()); }).detach();
}

}  // namespace

int run(int argc, char** argv) {
  const CommandLine cl = parse_command_line(argc, argv);

  platform::PlatformOptions options;
  options.app_id = kAppIdentifier;
  options.product_name = kProductName;
  options.version = kAppVersion;
  options.page_resource_root = "/app/tavro/page";
  options.automation = cl.automation;
  auto built = platform::make_platform(options, argc, argv);
  if (!built) {
    std::fprintf(stderr, "error while building tavro desktop: %s\n", built.error().c_str());
    return 1;
  }
  platform::Platform& p = *built.value();

  auto states = std::make_unique<ManagedStates>();

  CommandRegistry registry;
  p.set_command_dispatcher([&registry](CommandCall call, Reply reply) { registry.dispatch(std::move(call), std::move(reply)); });

  p.set_window_event_hook([&p, &states](const platform::WindowEvent& e) -> bool {
    using K = platform::WindowEventKind;
    if (e.label == "pet-overlay" && (e.kind == K::moved || e.kind == K::focused || e.kind == K::unfocused)) {
      if (!g_reasserting_overlay.load()) reassert_overlay(p);
      return false;
    }
    if (e.kind != K::close_requested) return false;
    switch (decide_close_request(states->shutdown)) {
      case CloseDecision::allow:
        return false;
      case CloseDecision::prevent_and_start:
        start_shutdown(p, *states, e.label);
        return true;
      case CloseDecision::prevent:
        return true;
    }
    return true;
  });

  // Setup: the main window keeps its native frame on this platform, so the
  // only window step is the title it was created with.
  const platform::WindowOptions main_options = main_window_options();
  if (cl.automation) {
    // The driver asks for the window it drives; it is the main window.
    p.set_automation_window(main_options);
  } else if (auto w = p.create_window(main_options); !w) {
    std::fprintf(stderr, "error while building tavro desktop: %s\n", w.error().c_str());
    return 1;
  }

  p.run();
  return 0;
}

}  // namespace tavro
