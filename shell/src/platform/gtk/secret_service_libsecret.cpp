// The freedesktop Secret Service through libsecret. Every entry carries the
// app's own attribute ("tavro-app" = the app id) and the secret's name, so
// lookups never see another program's items.
#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/secret_service.hpp"

namespace tavro {
namespace {

// Built once on first use and kept until exit, so the pointer stays valid. Items are matched by
// the two attributes and not by the schema's name; the null entry ends the list.
const SecretSchema* schema() {
  static const SecretSchema s = {
      "app.tavro.desktop.Secret",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"tavro-app", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"name", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// Takes over the error and frees it, so the text is copied first. Null is accepted and gives
// "unknown error", which covers a store that fails without setting an error.
std::string take_message(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// A call that would wait on a person (an unlock prompt nobody can see) is given
// up after a few seconds, so the caller falls back instead of hanging.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds limit) : m_cancel(g_cancellable_new()) {
    m_thread = std::thread([this, limit] {
      std::unique_lock lock(m_mutex);
      // The flag is also checked before waiting, so a destructor that got there first is not
      // missed. With a limit of 5000 ms, a call done after 40 ms ends the thread without
      // cancelling; one still running at 5000 ms is cancelled.
      if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) g_cancellable_cancel(m_cancel);
    });
  }
  ~Deadline() {
    {
      // The lock must be released before the join, because the waiting thread needs it to wake and
      // read m_finished. m_cancel is released last, since the thread may use it until it is
      // joined.
      std::lock_guard lock(m_mutex);
      m_finished = true;
    }
    m_done.notify_all();
    m_thread.join();
    g_object_unref(m_cancel);
  }
  GCancellable* cancellable() const { return m_cancel; }

 private:
  GCancellable* m_cancel;
  std::mutex m_mutex;
  std::condition_variable m_done;
  bool m_finished = false;
  std::thread m_thread;
};

constexpr std::chrono::milliseconds k_call_limit{5000};

class LibsecretService final : public SecretService {
 public:
  explicit LibsecretService(std::string app_id) : m_app(std::move(app_id)) {}

  Result<std::optional<std::string>> lookup(const std::string& name) override {
    GError* error = nullptr;
    Deadline deadline(k_call_limit);
    gchar* value = secret_password_lookup_sync(schema(), deadline.cancellable(), &error, "tavro-app", m_app.c_str(), "name",
                                               name.c_str(), nullptr);
    if (error) return Error{"Secret Service lookup failed: " + take_message(error)};
    // Null without an error means no such entry, which is a successful but empty result.
    if (!value) return std::optional<std::string>{};
    std::string out(value);
    secret_password_free(value);
    return std::optional<std::string>{std::move(out)};
  }

  Result<Unit> store(const std::string& name, const std::string& value) override {
    GError* error = nullptr;
    const std::string label = "tavro: " + name;
    Deadline deadline(k_call_limit);
    // An entry with the same two attributes is updated instead of duplicated. The final null ends
    // the attribute list.
    const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                                   deadline.cancellable(), &error, "tavro-app", m_app.c_str(), "name", name.c_str(),
                                                   nullptr);
    if (!ok || error) return Error{"Secret Service store failed: " + take_message(error)};
    return Unit{};
  }

  Result<Unit> clear(const std::string& name) override {
    GError* error = nullptr;
    Deadline deadline(k_call_limit);
    // The return value is not used: false without an error means nothing matched, so clearing an
    // absent name succeeds.
    secret_password_clear_sync(schema(), deadline.cancellable(), &error, "tavro-app", m_app.c_str(), "name", name.c_str(), nullptr);
    if (error) return Error{"Secret Service clear failed: " + take_message(error)};
    return Unit{};
  }

 private:
  std::string m_app;
};

}  // namespace

std::unique_ptr<SecretService> make_desktop_secret_service(const std::string& app_id) {
  return std::make_unique<LibsecretService>(app_id);
}

}  // namespace tavro
