#pragma once
// Secrets the page keeps (a remote host's token, the device credential it
// issued): in the desktop's Secret Service, or, when none runs, in a file only
// this user can read in the app's data folder. Only the main window may use
// them. Values are never logged.
//
//   secret_get {name}          → string | null
//   secret_set {name, value}   → {storage: "secret-service" | "file"}
//   secret_delete {name}       → null
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "lib/command_registry.hpp"
#include "lib/result.hpp"
#include "platform/secret_service.hpp"

namespace tavro {

// Names are 1 to 256 characters, without control characters.
Result<Unit> check_secret_name(std::string_view name);

// The fallback: one JSON object of name → value in `file`, written with mode
// 0600 inside a folder of mode 0700, replaced atomically.
class SecretFile {
 public:
  explicit SecretFile(std::filesystem::path file) : m_file(std::move(file)) {}
  Result<std::optional<std::string>> lookup(const std::string& name);
  Result<Unit> store(const std::string& name, const std::string& value);
  Result<Unit> clear(const std::string& name);

 private:
  Result<json> read_all();
  Result<Unit> write_all(const json& all);
  std::filesystem::path m_file;
  std::mutex m_mutex;
};

// The service first; the file when the service cannot be used. A secret kept
// in the file is removed from it once the service takes it again.
class SecretKeeper {
 public:
  SecretKeeper(std::unique_ptr<SecretService> service, std::filesystem::path fallback_file)
      : m_service(std::move(service)), m_file(std::move(fallback_file)) {}
  Result<std::optional<std::string>> get(const std::string& name);
  // "secret-service" or "file".
  Result<std::string> set(const std::string& name, const std::string& value);
  Result<Unit> remove(const std::string& name);

 private:
  std::unique_ptr<SecretService> m_service;
  SecretFile m_file;
};

// Worker commands; a window other than "main" is refused with
// "{command} is only available to the main window".
void register_secret_commands(CommandRegistry& registry, std::shared_ptr<SecretKeeper> keeper);

}  // namespace tavro
