// Stopping the host: close its stdin, give it a grace period, then kill it.
#include <chrono>
#include <thread>

#include "host_bridge/detail.hpp"

namespace tavro {

using json = nlohmann::json;
using namespace host_bridge_detail;

namespace {

constexpr auto k_grace_period = std::chrono::milliseconds(750);
constexpr auto k_poll_interval = std::chrono::milliseconds(25);

}  // namespace

Result<StopOutcome> terminate_host(HostProcess& process) {
  // The coming end of stdout is expected now: no supervisor may start.
  process.shutting_down->store(true);
  {
    auto guard = process.stdin_end.lock();
    if (!guard) return Error{"lock host stdin for shutdown: " + guard.error()};
    // Closing the write end is the stop request to the host.
    guard.value()->reset();
  }
  const auto requested = std::chrono::steady_clock::now();

  bool exited = false;
  while (std::chrono::steady_clock::now() - requested < k_grace_period) {
    if (has_exited(process)) {
      exited = true;
      break;
    }
    std::this_thread::sleep_for(k_poll_interval);
  }
  if (!exited) exited = has_exited(process);

  if (!exited) {
    std::optional<std::string> kill_error;
    {
      auto guard = process.child.lock();
      if (!guard) return Error{"lock host child for termination: " + guard.error()};
      if (const auto& child = *guard.value()) {
        if (auto killed = child->kill(); !killed) kill_error = "terminate host process: " + killed.error();
      }
    }
    std::optional<std::string> reap_error;
    {
      auto guard = process.child.lock();
      if (!guard) {
        reap_error = "lock host child for reaping: " + guard.error();
      } else if (const auto& child = *guard.value()) {
        if (auto waited = child->wait(); !waited) reap_error = "reap host process: " + waited.error();
      }
    }
    process.alive->store(false);
    fail_pending(process, "host process required forced termination");
    if (kill_error) return Error{*kill_error};
    if (reap_error) return Error{*reap_error};
    return StopOutcome::ForcedKill;
  }

  int exit_code = 0;
  {
    auto guard = process.child.lock();
    if (!guard) return Error{"lock host child for reaping: " + guard.error()};
    if (const auto& child = *guard.value()) {
      auto waited = child->wait();
      if (!waited) return Error{"reap host process: " + waited.error()};
      exit_code = waited.value();
    }
  }
  process.alive->store(false);
  if (exit_code != 0) {
    fail_pending(process, "host process exited abnormally during shutdown");
    return StopOutcome::AbnormalExit;
  }
  // The host is gone and will never answer: waiters end now rather than at
  // their time limit (or never, for a request without one).
  close_pending(process);
  return StopOutcome::GracefulExit;
}

Result<json> host_stop(HostBridgeShared& bridge) {
  auto life = bridge.lifecycle.lock();
  if (!life) return Error{life.error()};
  std::shared_ptr<HostProcess> process;
  {
    auto current = bridge.current.lock();
    if (!current) return Error{current.error()};
    process = std::exchange(*current.value(), nullptr);
  }
  if (!process) return json{{"stopped", true}};
  auto outcome = terminate_host(*process);
  if (!outcome) return Error{outcome.error()};
  return json{{"stopped", true}, {"outcome", to_string(outcome.value())}};
}

}  // namespace tavro
