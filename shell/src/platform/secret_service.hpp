#pragma once
// The desktop's store of secrets (the freedesktop Secret Service on Linux), as
// the core sees it. Entries are found by the app's own attribute and the
// secret's name. Calls block; run them on a worker.
#include <memory>
#include <optional>
#include <string>

#include "lib/result.hpp"

namespace tavro {

class SecretService {
 public:
  virtual ~SecretService() = default;
  // An error means the service cannot be used (none runs, or it refused);
  // a secret that is simply not there is an empty optional.
  virtual Result<std::optional<std::string>> lookup(const std::string& name) = 0;
  virtual Result<Unit> store(const std::string& name, const std::string& value) = 0;
  virtual Result<Unit> clear(const std::string& name) = 0;
};

// Implemented by the platform layer (libsecret on Linux). `app_id` names the
// attribute every entry of this app carries.
std::unique_ptr<SecretService> make_desktop_secret_service(const std::string& app_id);

}  // namespace tavro
