/*
 * Decides what happens to a window's close request and runs the shutdown sequence that ends in a
 * single report. The two atomic flags in ShutdownState link both halves: the first request sets
 * started and is told to launch run_shutdown, later ones are refused until run_shutdown sets
 * completed, and from then on a close is allowed. Steps wrapped in guarded turn exceptions into
 * errors, so a failed step leaves a default in the report and the sequence carries on.
 */
#include "app/shutdown.hpp"

#include <ctime>
#include <exception>

#include "pet_overlay/pet_overlay.hpp"

namespace tavro {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

CloseDecision decide_close_request(ShutdownState& state) {
  // Checked first because started stays true after the shutdown ends; testing started alone would
  // refuse the final close as well.
  if (state.completed.load()) return CloseDecision::allow;
  bool expected = false;
  // The atomic exchange lets exactly one of several simultaneous callers move started from false
  // to true, so two coordinators can't be launched.
  if (state.started.compare_exchange_strong(expected, true)) return CloseDecision::prevent_and_start;
  return CloseDecision::prevent;
}

CloseDecision decide_close_request(ShutdownState& state, std::string_view window_label) {
  if (window_label != kMainWindowLabel) return CloseDecision::allow;
  return decide_close_request(state);
}

ordered_json mcp_children_from_reply(const json& reply) {
  ordered_json children = ordered_json::array();
  if (!reply.is_object()) return children;
  auto data = reply.find("data");
  if (data == reply.end() || !data->is_object()) return children;
  auto servers = data->find("servers");
  if (servers == data->end() || !servers->is_array()) return children;
  // Each array element yields one entry, even a malformed one, whose pid and id then stay null.
  for (const json& server : *servers) {
    ordered_json entry;
    entry["kind"] = "mcp";
    entry["pid"] = nullptr;
    entry["id"] = nullptr;
    if (server.is_object()) {
      auto pid = server.find("pid");
      // A pid that is missing or not an integer leaves the null set above. The narrowing goes
      // through an unsigned type, so -1 would be reported as 4294967295.
      if (pid != server.end() && pid->is_number_integer()) {
        // Kept to its low 32 bits, as a process id is on every platform we run on.
        entry["pid"] = static_cast<std::int64_t>(static_cast<std::uint32_t>(pid->get<std::int64_t>()));
      }
      auto id = server.find("serverId");
      if (id != server.end() && id->is_string()) entry["id"] = id->get<std::string>();
    }
    children.push_back(std::move(entry));
  }
  return children;
}

std::string disposition_from_stop(const Result<json>& stop_result) {
  // A failed stop, a reply that is no object and an unfamiliar outcome all end as "unknown".
  if (!stop_result.ok() || !stop_result.value().is_object()) return "unknown";
  auto outcome = stop_result.value().find("outcome");
  if (outcome == stop_result.value().end() || !outcome->is_string()) return "unknown";
  const auto& name = outcome->get_ref<const std::string&>();
  if (name == "GracefulExit") return "graceful";
  if (name == "AbnormalExit") return "abnormal";
  if (name == "ForcedKill") return "forced";
  return "unknown";
}

std::string format_utc_seconds(std::chrono::system_clock::time_point when) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024-01.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

namespace {

// A step that throws is treated like a step that failed: the report still comes.
template <class T, class F>
Result<T> guarded(F&& step) {
  // An empty std::function throws bad_function_call when called, so a step that was not set also
  // comes back as an Error.
  try {
    return step();
  } catch (const std::exception& e) {
    return Error{e.what()};
  } catch (...) {
    return Error{"unknown failure"};
  }
}

}  // namespace

json run_shutdown(ShutdownState& state, const ShutdownSteps& steps, EventSink& events) {
  // The steady clock measures the duration, so adjusting the wall clock during shutdown can't
  // distort it; the wall clock supplies only the printed timestamps.
  const auto started_mono = std::chrono::steady_clock::now();
  const std::string started_at = format_utc_seconds(std::chrono::system_clock::now());

  HostStock stock;
  if (auto taken = guarded<HostStock>(steps.take_host_stock); taken.ok()) stock = taken.value();

  ordered_json mcp_children = ordered_json::array();
  // The host must still be running to answer, so this comes before stop_host and is skipped when
  // the stock says it is not alive or could not be taken.
  if (stock.alive) {
    auto reply = guarded<json>([&] { return steps.send_request(json{{"type", "mcp/status"}}, kMcpStatusTimeoutMs); });
    if (reply.ok()) mcp_children = mcp_children_from_reply(reply.value());
  }

  ordered_json pty_sessions = ordered_json::array();
  // Taken before close_all_terminals so that the report describes the sessions as they were before
  // closing.
  if (auto snapshot = guarded<json>(steps.terminal_snapshot); snapshot.ok() && snapshot.value().is_array()) {
    // The round trip through text converts each entry to the ordered JSON type that the report
    // uses.
    for (const json& entry : snapshot.value()) pty_sessions.push_back(ordered_json::parse(entry.dump()));
  }

  (void)guarded<Unit>([&]() -> Result<Unit> {
    steps.close_all_terminals();
    return Unit{};
  });

  const std::string disposition = disposition_from_stop(guarded<json>(steps.stop_host));

  const auto elapsed = std::chrono::steady_clock::now() - started_mono;
  const auto duration_ms = elapsed.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();

  ordered_json report;
  report["startedAt"] = started_at;
  report["completedAt"] = format_utc_seconds(std::chrono::system_clock::now());
  report["durationMs"] = static_cast<std::uint64_t>(duration_ms);
  report["sidecarDisposition"] = disposition;
  report["sidecarPid"] = stock.pid ? ordered_json(*stock.pid) : ordered_json(nullptr);
  report["mcpChildren"] = std::move(mcp_children);
  report["ptySessions"] = std::move(pty_sessions);
  report["transcriptFlushed"] = nullptr;
  report["cancelledRuns"] = nullptr;
  report["activeAgentRunsAtShutdown"] = nullptr;
  report["sidecarAlive"] = stock.alive;

  // The report travels as text inside the message string, not as a nested object.
  json payload{{"level", "info"},
               {"message", "ShutdownReport: " + report.dump()},
               {"pendingRequestCount", stock.pending_requests}};
  try {
    events.emit_all("host-log", payload);
  } catch (...) {
    // A report that cannot be delivered must not keep the window open.
  }

  // Must precede close_window: the close it asks for goes through decide_close_request again,
  // which answers prevent until completed is true.
  state.completed.store(true);
  if (steps.close_window) {
    try {
      steps.close_window();
    } catch (...) {
    }
  }
  return payload;
}

}  // namespace tavro
