// Starting the host: choosing the tier, the program, its arguments, working
// directory and environment, and recording the new process.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <system_error>
#include <vector>

#include "host_bridge/detail.hpp"
#include "lib/json_line.hpp"

extern char** environ;

namespace tavro {

using json = nlohmann::json;
using namespace host_bridge_detail;
namespace fs = std::filesystem;

namespace {

// What either tier decides about the child before anything is started; spawn_host copies it into
// the SpawnSpec and derives the environment from it.
struct LaunchPlan {
  HostSpawnTier tier = HostSpawnTier::Dev;
  std::string program;
  // True only when program is a bare name that the system still has to look up.
  bool search_path = false;
  std::vector<std::string> args;
  fs::path cwd;
  std::optional<fs::path> assets_dir;
};

std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// Follows symbolic links; a missing path or a failed query answers false.
bool is_file_like(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  return !ec && fs::exists(status) && !fs::is_directory(status);
}

bool is_existing_directory(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

std::string error_code_text(const std::error_code& ec) {
  // Values of these two categories are errno numbers on Linux, so they get the same "(os error n)"
  // wording as other OS failures.
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return os_error_text(ec.value());
  }
  return ec.message();
}

// Both tiers append these after their own leading arguments, so the host sees the same command
// line end in either case.
std::vector<std::string> serve_args(bool mock) {
  std::vector<std::string> args{"host", "serve", "--mode", "sdk"};
  if (mock) args.emplace_back("--mock");
  return args;
}

// The packaged sidecar and script, when this install has them.
std::optional<LaunchPlan> plan_packaged(const HostLaunchContext& launch, bool mock) {
  // An empty answer from this function is no error: spawn_host then goes on to the Dev tier.
  if (launch.resource_dir.empty()) return std::nullopt;
  std::error_code ec;
  const fs::path resource_dir = fs::canonical(launch.resource_dir, ec);
  if (ec) return std::nullopt;

  const std::string plain = "tavro-host";
  const std::string with_target = "tavro-host-" + launch.target_triple;
  // The order decides, since the first match wins: beside the executable, then the resource
  // folder, then the build project's binaries folder. The last one tries the name with the target
  // triple first, the others the plain name.
  std::vector<fs::path> candidates;
  if (!launch.executable_path.empty() && launch.executable_path.has_parent_path()) {
    const fs::path exe_dir = launch.executable_path.parent_path();
    candidates.push_back(exe_dir / plain);
    candidates.push_back(exe_dir / with_target);
  }
  candidates.push_back(resource_dir / plain);
  candidates.push_back(resource_dir / with_target);
  if (!launch.build_project_dir.empty()) {
    candidates.push_back(launch.build_project_dir / "binaries" / with_target);
    candidates.push_back(launch.build_project_dir / "binaries" / plain);
  }
  std::optional<fs::path> sidecar;
  for (const auto& candidate : candidates) {
    if (is_file_like(candidate)) {
      sidecar = candidate;
      break;
    }
  }
  if (!sidecar) return std::nullopt;

  const fs::path host_dir = resource_dir / "host";
  const fs::path script = host_dir / "host-serve.mjs";
  // A sidecar alone is not enough, because it is started with this script as its first argument.
  if (!fs::exists(script, ec)) return std::nullopt;
  // A stub left by a development build is not a real host bundle.
  const auto size = fs::file_size(script, ec);
  // 199 bytes still counts as a stub and 200 does not; when the size cannot be read, the script is
  // accepted.
  if (!ec && size <= 199) return std::nullopt;

  LaunchPlan plan;
  plan.tier = HostSpawnTier::Packaged;
  plan.program = sidecar->string();
  plan.args.push_back(script.string());
  for (auto& arg : serve_args(mock)) plan.args.push_back(std::move(arg));
  plan.cwd = host_dir;
  if (const fs::path assets = host_dir / "bundled-assets"; is_existing_directory(assets)) plan.assets_dir = assets;
  return plan;
}

std::string home_dir() {
  // An empty HOME is treated like an unset one.
  if (auto home = env_value("HOME"); home && !home->empty()) return *home;
  // No HOME: ask the password database.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when it has no fixed limit, hence the fallback size.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
    // pw_dir points into buffer, so the text is copied into the returned string before buffer is
    // destroyed.
    return found->pw_dir;
  }
  return {};
}

// A missing pnpm is not an error at this point, as the bare name is left to the spawn; only an
// unresolvable repo root fails the plan.
Result<LaunchPlan> plan_dev(const HostLaunchContext& launch, bool mock) {
  LaunchPlan plan;
  plan.tier = HostSpawnTier::Dev;
  const std::string name = "pnpm";
  if (auto path = env_value("PATH")) {
    std::size_t begin = 0;
    // "<=" lets an empty last entry be visited too. For "/a:/b" begin goes 0, 3, 6, and 6 is past
    // the size of 5, which ends the loop.
    while (begin <= path->size() && plan.program.empty()) {
      std::size_t end = path->find(':', begin);
      if (end == std::string::npos) end = path->size();
      const fs::path entry = path->substr(begin, end - begin);
      if (const fs::path candidate = entry / name; is_file_like(candidate)) plan.program = candidate.string();
      begin = end + 1;
    }
    // The fixed install locations are tried only when PATH is set but holds no match; without PATH
    // the bare name below is used.
    if (plan.program.empty()) {
      const std::string home = env_value("HOME").value_or("");
      for (const std::string& candidate : {"/opt/homebrew/bin/" + name, "/usr/local/bin/" + name,
                                          home + "/.local/share/pnpm/" + name}) {
        std::error_code ec;
        if (fs::exists(candidate, ec)) {
          plan.program = candidate;
          break;
        }
      }
    }
  }
  if (plan.program.empty()) {
    plan.program = name;
    plan.search_path = true;
  }
  // pnpm runs exec inside the filtered package, so src/index.ts is relative to that package and
  // not to the repo root set as cwd.
  plan.args = {"--filter", "@tavro/cli", "exec", "tsx", "src/index.ts"};
  for (auto& arg : serve_args(mock)) plan.args.push_back(std::move(arg));

  std::error_code ec;
  plan.cwd = fs::canonical(launch.repo_root, ec);
  if (ec) return Error{"resolve repo root: " + error_code_text(ec)};
  return plan;
}

std::vector<std::string> child_environment(const LaunchPlan& plan, bool mock) {
  // Values collected here replace inherited variables of the same name; everything else in the
  // shell's environment passes through.
  std::map<std::string, std::string> added;

  std::optional<std::string> data_root;
  // Only the Dev tier honours an inherited TAVRO_ROOT. The Packaged tier goes straight to the home
  // folder, so with home /home/me the root is /home/me/.tavro.
  if (plan.tier == HostSpawnTier::Dev) {
    if (auto own = env_value("TAVRO_ROOT"); own && json_line::is_valid_utf8(*own)) data_root = *own;
  }
  if (!data_root) {
    if (const std::string home = home_dir(); !home.empty()) data_root = (fs::path(home) / ".tavro").string();
  }
  // With no data root found, neither variable is added and inherited values stay as they are.
  if (data_root) {
    added["TAVRO_ROOT"] = *data_root;
    std::optional<std::string> browsers;
    if (plan.tier == HostSpawnTier::Dev) {
      if (auto own = env_value("TAVRO_PLAYWRIGHT_BROWSERS_PATH")) {
        if (const auto trimmed = json_line::trim(*own); json_line::is_valid_utf8(*own) && !trimmed.empty()) {
          browsers = std::string(trimmed);
        }
      }
    }
    // Without a usable override the browsers live under the data root, for example
    // /home/me/.tavro/playwright.
    added["PLAYWRIGHT_BROWSERS_PATH"] = browsers.value_or((fs::path(*data_root) / "playwright").string());
  }
  if (plan.tier == HostSpawnTier::Packaged) added["TAVRO_DESKTOP_BUNDLED"] = "1";
  // Set in both cases, so a TAVRO_MOCK inherited from the shell cannot contradict the requested
  // mode.
  added["TAVRO_MOCK"] = mock ? "1" : "0";
  if (plan.tier == HostSpawnTier::Packaged) {
    if (plan.assets_dir) added["TAVRO_BUNDLED_ASSETS_ROOT"] = plan.assets_dir->string();
    // For the Packaged tier cwd is the host folder, so this is the node_modules shipped beside the
    // script.
    if (const fs::path modules = plan.cwd / "node_modules"; is_existing_directory(modules)) {
      added["NODE_PATH"] = modules.string();
    }
  }

  std::vector<std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const auto eq = text.find('=');
    const std::string name(text.substr(0, eq));
    // Skipping the inherited entry keeps a name from appearing twice, where which one the child
    // reads would be uncertain.
    if (added.count(name)) continue;
    env.emplace_back(text);
  }
  for (const auto& [name, value] : added) env.push_back(name + "=" + value);
  return env;
}

// For the log line only: arguments are not quoted, so the result cannot be split back reliably.
std::string join_args(const std::vector<std::string>& args) {
  std::string joined;
  for (const auto& arg : args) {
    if (!joined.empty()) joined += ' ';
    joined += arg;
  }
  return joined;
}

json start_answer(const char* key, bool mock) { return json{{key, true}, {"mock", mock}}; }

}  // namespace

// Chosen when the shell is compiled; plan_packaged appends it to "tavro-host-" to find a sidecar
// for this architecture.
std::string HostLaunchContext::default_target_triple() {
#if defined(__x86_64__)
  return "x86_64-unknown-linux-gnu";
#elif defined(__aarch64__)
  return "aarch64-unknown-linux-gnu";
#elif defined(__i386__)
  return "i686-unknown-linux-gnu";
#else
  return "unknown-unknown-linux-gnu";
#endif
}

Result<json> spawn_host(HostBridgeShared& bridge, bool mock) {
  // Held until return, so two starts, or a start and a stop, cannot interleave and leave two
  // hosts.
  auto life = bridge.lifecycle.lock();
  if (!life) return Error{life.error()};
  {
    // A supervisor that woke while the bridge was being torn down must not
    // leave a host behind it.
    std::lock_guard lock(bridge.threads_mutex);
    if (bridge.closing) return Error{"host bridge is closing"};
  }

  std::shared_ptr<HostProcess> existing;
  {
    auto current = bridge.current.lock();
    if (!current) return Error{current.error()};
    // The pointer is copied and the lock released, so other users of current are not held up while
    // an old host is checked and terminated.
    existing = *current.value();
  }
  if (existing) {
    // The flag can still be true just after the child ended, so the process itself is asked as
    // well.
    if (existing->alive->load() && !has_exited(*existing)) return start_answer("alreadyRunning", mock);
    // Waiting requests are answered before the teardown, so they report "host process died:
    // previous process exited".
    fail_pending(*existing, "previous process exited");
    (void)terminate_host(*existing);
    {
      auto current = bridge.current.lock();
      if (!current) return Error{current.error()};
      // Cleared only if it is still the process that was just terminated.
      if (current.value()->get() == existing.get()) current.value()->reset();
    }
    emit_host_log(bridge.sink, "warn", "cleaned up dead host process before restart");
  }

  LaunchPlan plan;
  if (auto packaged = plan_packaged(bridge.launch, mock)) {
    plan = std::move(*packaged);
  } else {
    auto dev = plan_dev(bridge.launch, mock);
    if (!dev) return Error{dev.error()};
    plan = std::move(dev).value();
  }
  const std::string tier(to_string(plan.tier));
  emit_host_log(bridge.sink, "info",
                "host spawn tier=" + tier + " program=" + plan.program + " args=" + join_args(plan.args) +
                    " cwd=" + plan.cwd.string());

  SpawnSpec spec;
  spec.program = plan.program;
  spec.search_path = plan.search_path;
  spec.args = plan.args;
  spec.cwd = plan.cwd.string();
  spec.env = child_environment(plan, mock);
  Result<SpawnedChild> spawned = spawn_child(spec);
  if (!spawned) {
    return Error{"failed to spawn host serve via `" + plan.program + "` (tier=" + tier + "): " + spawned.error() +
                 ". Dev requires pnpm/tsx on PATH; packaged builds need the host sidecar."};
  }
  SpawnedChild& child = spawned.value();
  // Returning early destroys the SpawnedChild, and its ChildProcess then kills and reaps the
  // child.
  if (!child.stdin_end) return Error{"host process missing stdin"};
  if (!child.stdout_fd) return Error{"host process missing stdout"};
  if (!child.stderr_fd) return Error{"host process missing stderr"};

  auto process = std::make_shared<HostProcess>(std::move(child.child), std::move(child.stdin_end));
  // The readers start before the process is stored, so a host that writes at
  // once is read at once.
  const auto shared = bridge.shared_from_this();
  start_stdout_reader(shared, *process, std::move(child.stdout_fd));
  start_stderr_reader(shared, std::move(child.stderr_fd));

  auto current = bridge.current.lock();
  if (!current) {
    // Nobody could reach this host: stop it rather than leave it running.
    (void)terminate_host(*process);
    return Error{current.error()};
  }
  *current.value() = std::move(process);
  // Stored only after the host is in place, so a failed start leaves the flag of the last
  // successful one.
  bridge.last_mock.store(mock);
  return start_answer("started", mock);
}

}  // namespace tavro
