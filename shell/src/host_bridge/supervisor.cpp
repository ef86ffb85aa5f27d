// Restarting a host whose stdout closed while nobody was stopping it.
#include <array>
#include <chrono>
#include <thread>

#include "host_bridge/detail.hpp"

namespace tavro {

using namespace host_bridge_detail;

namespace {

// Brings a host back after its stdout closed unexpectedly, on a detached thread counted by a
// ThreadTicket. Each round announces the attempt, sleeps, checks that nobody else has started a
// host, and then calls spawn_host. The thread ends on the first success, when another live host is
// found, when the bridge closes, or after the last failure, which is reported as fatal.
constexpr int k_attempts = 4;

struct Delay {
  std::chrono::milliseconds duration;
  const char* text;
};
// One entry per attempt, indexed by n - 1, so attempt 3 waits 2 s. If all four fail, the sleeps
// add up to 7.5 s.
constexpr std::array<Delay, k_attempts> k_delays{{
    {std::chrono::milliseconds(500), "500ms"},
    {std::chrono::seconds(1), "1s"},
    {std::chrono::seconds(2), "2s"},
    {std::chrono::seconds(4), "4s"},
}};

// Sleeps without holding any bridge lock; false when the bridge is closing.
bool sleep_unless_closing(HostBridgeShared& bridge, std::chrono::milliseconds duration) {
  std::unique_lock lock(bridge.threads_mutex);
  // Ending threads notify this condition too, so the predicate keeps such a wake-up from cutting
  // the delay short.
  return !bridge.threads_changed.wait_for(lock, duration, [&] { return bridge.closing.load(); });
}

void supervise_host(HostBridgeShared& bridge) {
  const bool mock = bridge.last_mock.load();
  const std::string max = std::to_string(k_attempts);
  for (int n = 1; n <= k_attempts; ++n) {
    const Delay& delay = k_delays[static_cast<std::size_t>(n - 1)];
    emit_host_status(bridge.sink, "reconnecting", n);
    emit_host_log(bridge.sink, "warn",
                  "host supervisor: retry " + std::to_string(n) + "/" + max + " in " + delay.text +
                      " (mock=" + (mock ? "true" : "false") + ")");
    if (!sleep_unless_closing(bridge, delay.duration)) return;

    bool someone_started = false;
    // A host may have been started during the sleep. The lock ends with this block, before
    // spawn_host runs.
    if (auto current = bridge.current.lock()) {
      const auto& process = *current.value();
      someone_started = process && process->alive->load();
    }
    if (someone_started) {
      emit_host_log(bridge.sink, "info", "host supervisor: process already alive, aborting restart");
      return;
    }

    auto started = spawn_host(bridge, mock);
    if (started) {
      emit_host_status(bridge.sink, "restarted", std::nullopt);
      emit_host_log(bridge.sink, "info", "host supervisor: restart succeeded");
      return;
    }
    emit_host_log(bridge.sink, "error",
                  "host supervisor: restart " + std::to_string(n) + "/" + max + " failed: " + started.error());
  }
  emit_host_status(bridge.sink, "fatal", std::nullopt);
  emit_host_log(bridge.sink, "error", "host supervisor: exhausted " + max + " restart attempts");
}

}  // namespace

namespace host_bridge_detail {

void start_supervisor(std::shared_ptr<HostBridgeShared> bridge) {
  auto ticket = std::make_unique<ThreadTicket>(bridge);
  std::thread([bridge = std::move(bridge), ticket = std::move(ticket)] {
    try {
      supervise_host(*bridge);
    } catch (...) {
    }
  }).detach();
}

}  // namespace host_bridge_detail

}  // namespace tavro
