#include "app/app.hpp"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.hpp"
#include "app/shutdown.hpp"
#include "artifact_protocol/commands.hpp"
#include "artifact_protocol/document_store.hpp"
#include "artifact_protocol/platform_hooks.hpp"
#include "artifact_protocol/scheme.hpp"
#include "attention_notifications/commands.hpp"
#include "attention_notifications/notifier.hpp"
#include "host_bridge/commands.hpp"
#include "lib/command_registry.hpp"
#include "local_files/local_files.hpp"
#include "secrets/secrets.hpp"
#include "platform/file_manager.hpp"
#include "platform/notification_service.hpp"
#include "platform/platform.hpp"
#include "pet_overlay/commands.hpp"
#include "pty_host/commands.hpp"
#include "pty_host/pty_host.hpp"


namespace tavro {
namespace {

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
// destroyed in reverse after the event loop ends.
struct ManagedStates {
  ManagedStates(EventSink& events, HostLaunchContext launch) : host(events, std::move(launch)) {}
  // Shared with the scheme workers, which may outlive the event loop.
  std::shared_ptr<ArtifactDocumentStore> artifacts = std::make_shared<ArtifactDocumentStore>();
  HostBridgeState host;
  PtyHostState terminals;
  ShutdownState shutdown;
  AttentionNotificationState attention;
};

HostLaunchContext host_launch_context(const platform::AppPaths& paths, std::shared_ptr<std::atomic<bool>> main_exists) {
  HostLaunchContext launch;
  std::error_code ec;
  launch.executable_path = std::filesystem::canonical("/proc/self/exe", ec);
  launch.resource_dir = paths.resource_dir;
  launch.build_project_dir = TAVRO_SHELL_SOURCE_DIR;
  launch.repo_root = std::filesystem::path(TAVRO_SHELL_SOURCE_DIR).parent_path();
  launch.main_window_exists = [main_exists] { return main_exists->load(); };
  return launch;
}

// The artifact frames' scheme, answered on workers, and the guard that keeps
// the main web view itself off artifact URLs.
void register_artifact_scheme(platform::Platform& p, std::shared_ptr<ArtifactDocumentStore> store) {
  auto registered = install_artifact_scheme(p, std::move(store));
  if (!registered) std::fprintf(stderr, "[tavro] %s\n", registered.error().c_str());
  p.set_page_load_hook([&p](const platform::PageLoadEvent& e) { artifact_scheme_guard(p, e); });
}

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
  // The host bridge fills in its steps once it is part of the build; a
  // missing step only empties its part of the report.
  steps.take_host_stock = [&states]() -> Result<HostStock> {
    const auto stock = take_host_stock(states.host);
    return HostStock{stock.alive, stock.pid, stock.pending_count};
  };
  steps.send_request = [&states](const nlohmann::json& command, std::uint64_t timeout_ms) {
    return send_request(states.host, command, timeout_ms);
  };
  steps.stop_host = [&states] { return host_stop(states.host); };
  steps.terminal_snapshot = [&states] { return pty_shutdown_snapshot(states.terminals); };
  steps.close_all_terminals = [&states] { (void)pty_close_all(states.terminals); };
  steps.close_window = [&p, label] {
    p.dispatch([&p, label] {
      // The report is only useful if the page sees it: close once it has run there.
      p.after_events_delivered([&p, label] {
        // The host is gone now: close the window that asked, then any other
        // window, so nothing is left running without its host.
        if (auto* w = p.find_window(label)) w->request_close();
        for (const auto& other : p.window_labels()) {
          if (auto* w = p.find_window(other)) w->destroy();
        }
      });
    });
  };
  std::thread([&p, &states, steps = std::move(steps)] { run_shutdown(states.shutdown, steps, p.events()); }).detach();
}

}  // namespace

int run(int argc, char** argv) {
  const CommandLine cl = parse_command_line(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
  if (cl.action == CommandLine::Action::print_version || cl.action == CommandLine::Action::print_help) {
    const std::string text = cl.action == CommandLine::Action::print_version ? version_text() : help_text();
    std::fputs(text.c_str(), stdout);
    return 0;
  }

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

  // Read by the host's reader threads: pushes are dropped while no main window exists.
  auto main_exists = std::make_shared<std::atomic<bool>>(false);
  auto states = std::make_unique<ManagedStates>(p.events(), host_launch_context(p.paths(), main_exists));
  register_artifact_scheme(p, states->artifacts);

  auto file_manager = make_desktop_file_manager_service();
  auto notifications = make_desktop_notification_service();
  NotificationIdentityConfig identity;
  identity.app_identifier = kAppIdentifier;
  identity.product_name = kProductName;
  identity.build_tree = TAVRO_BUILD_TREE;
  AttentionNotifier notifier(
      states->attention, *notifications, identity, [&p](const std::string& activation_token) {
        // The same steps as `show_main_window`; after a notification click their outcome is ignored.
        p.dispatch([&p, activation_token] {
          (void)show_main_window(*make_platform_window_port(p));
          // The server's token shows the window manager that the raise follows the user's click.
          if (auto* main = p.find_window(kMainWindowLabel); main && !activation_token.empty())
            main->focus_with_activation_token(activation_token);
        });
      },
      [&p](const std::string& label, const std::string& event, const nlohmann::json& payload) {
        p.events().emit_to(label, event, payload);
      });

  CommandRegistry registry;
  register_artifact_commands(registry, *states->artifacts);
  register_local_file_commands(registry, *file_manager);
  register_attention_commands(registry, notifier);
  register_host_bridge_commands(registry, states->host);
  register_pty_commands(registry, states->terminals, p.events(),
                        [&host = states->host](const nlohmann::json& command, std::chrono::milliseconds limit) {
                          return send_request(host, command, static_cast<std::uint64_t>(limit.count()));
                        });
  register_pet_overlay_commands(registry, p);
  register_secret_commands(registry, std::make_shared<SecretKeeper>(make_desktop_secret_service(kAppIdentifier),
                                                                    std::filesystem::path(p.paths().data_root) / "secrets" / "secrets.json"));
  p.set_command_dispatcher([&registry](CommandCall call, Reply reply) { registry.dispatch(std::move(call), std::move(reply)); });

  p.set_window_event_hook([&p, &states, main_exists](const platform::WindowEvent& e) -> bool {
    using K = platform::WindowEventKind;
    if (e.label == "main" && (e.kind == K::created || e.kind == K::destroyed)) {
      main_exists->store(e.kind == K::created);
    }
    if (e.label == "pet-overlay" && (e.kind == K::moved || e.kind == K::focused || e.kind == K::unfocused)) {
      if (!g_reasserting_overlay.load()) reassert_overlay(p);
      return false;
    }
    if (e.kind != K::close_requested) return false;
    switch (decide_close_request(states->shutdown, e.label)) {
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

  // Setup: the notification identity first (its outcome is kept for later
  // notifications); the main window keeps its native frame on this platform,
  // so its only step is the title it is created with.
  notifier.register_identity();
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
