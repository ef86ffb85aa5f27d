#pragma once
// The orderly shutdown: the first close request of any window is refused and
// starts one coordinator that takes stock of the host, asks it for its MCP
// servers, snapshots and closes the terminals, stops the host and writes one
// report into the page's log stream. Only then does the window close.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/result.hpp"
#include "platform/events.hpp"

namespace tavro {

struct ShutdownState {
  std::atomic<bool> started{false};
  std::atomic<bool> completed{false};
};

// What the window-event hook should do with a close request.
enum class CloseDecision {
  allow,            // shutdown completed: let the window close
  prevent_and_start,  // first request: refuse the close and start the coordinator
  prevent,          // the coordinator is already running
};

// Sets `started` on the first request; thread-safe.
CloseDecision decide_close_request(ShutdownState& state);
// The same for a close request of the window `window_label`: only the main
// window's close runs the shutdown; any other window (the pet overlay closed
// with Alt+F4) closes alone and leaves the state as it was.
CloseDecision decide_close_request(ShutdownState& state, std::string_view window_label);

struct HostStock {
  bool alive = false;
  std::optional<std::int64_t> pid;
  std::size_t pending_requests = 0;
};

// What the coordinator needs from the host bridge, the terminals and the window
// system. Every function may fail; a failure only empties its part of the report.
struct ShutdownSteps {
  std::function<Result<HostStock>()> take_host_stock;
  std::function<Result<nlohmann::json>(const nlohmann::json& command, std::uint64_t timeout_ms)> send_request;
  std::function<Result<nlohmann::json>()> terminal_snapshot;  // array of session entries
  std::function<void()> close_all_terminals;
  std::function<Result<nlohmann::json>()> stop_host;  // the result of host_stop
  std::function<void()> close_window;                 // ask the starting window to close again
};

inline constexpr std::uint64_t kMcpStatusTimeoutMs = 5000;

// Runs the whole sequence on the calling (blocking) thread and returns the
// payload of the emitted `host-log` event.
nlohmann::json run_shutdown(ShutdownState& state, const ShutdownSteps& steps, EventSink& events);

// The MCP server entries of a "mcp/status" reply; anything unexpected gives [].
nlohmann::ordered_json mcp_children_from_reply(const nlohmann::json& reply);

// "GracefulExit" → "graceful", "AbnormalExit" → "abnormal", "ForcedKill" → "forced", else "unknown".
std::string disposition_from_stop(const Result<nlohmann::json>& stop_result);

// "{year:04}-{month:02}-{day:02}T{hour:02}:{minute:02}:{second:02}Z", whole seconds, UTC.
std::string format_utc_seconds(std::chrono::system_clock::time_point when);

}  // namespace tavro
