/*
 * Lets a test thread drive terminal sessions and watch what their reader threads emit. Emits
 * append to one event list under a mutex and signal a condition variable; the query methods lock
 * the same mutex and return copies, while the waiting methods block on the condition variable
 * until the list satisfies them or the limit passes. The scripted host supplies a requester
 * callback that logs each command before giving its fixed reply, so a test can check both sides of
 * an exchange.
 */
#pragma once
// Fakes around the terminal sessions: an event sink that records what the
// reader threads emit, and a host that answers from a script.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/events.hpp"
#include "pty_host/pty_host.hpp"

namespace tavro::test {

using nlohmann::json;
using namespace std::chrono_literals;

struct RecordedEvent {
  std::string name;
  json payload;
};

class RecordingSink : public EventSink {
 public:
  // `hook` runs on the reader thread inside each `pty_data` emit, before recording.
  void set_on_data(std::function<void(const json&)> hook) {
    std::lock_guard lock(m_mutex);
    m_on_data = std::move(hook);
  }

  void emit_all(const std::string& event, const json& payload) override {
    // The hook is copied under the lock but called without it. The mutex is not recursive, so a
    // hook that called output() or count() on this sink would otherwise deadlock. A blocking hook
    // holds back only the thread that is emitting.
    std::function<void(const json&)> hook;
    {
      std::lock_guard lock(m_mutex);
      hook = m_on_data;
    }
    if (event == "pty_data" && hook) hook(payload);
    std::lock_guard lock(m_mutex);
    m_events.push_back({event, payload});
    m_changed.notify_all();
  }
  void emit_to(const std::string&, const std::string& event, const json&) override {
    ADD_FAILURE() << "terminal events go to every window, got a targeted " << event;
  }

  // Everything emitted as `pty_data` for `id`, concatenated.
  std::string output(const std::string& id) const {
    std::lock_guard lock(m_mutex);
    return output_locked(id);
  }
  std::vector<std::string> chunks(const std::string& id) const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    // The name is tested first, so at("pty_id"), which throws when the key is missing, is reached
    // only for events of the wanted kind.
    for (const auto& e : m_events)
      if (e.name == "pty_data" && e.payload.at("pty_id") == id) out.push_back(e.payload.at("data"));
    return out;
  }
  std::size_t count(const std::string& event, const std::string& id) const {
    std::lock_guard lock(m_mutex);
    std::size_t n = 0;
    for (const auto& e : m_events)
      if (e.name == event && e.payload.at("pty_id") == id) ++n;
    return n;
  }
  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
  }

  // Waits until `needle` shows up in the output of `id` at or after byte `from`.
  bool wait_for_output(const std::string& id, const std::string& needle, std::size_t from = 0,
                       std::chrono::milliseconds limit = 10s) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] {
      const std::string out = output_locked(id);
      // Joining all chunks first finds a needle split between two reads, such as "he" then "llo".
      // With "abc" recorded and `from` 3 the size test fails, so even an empty needle waits for a
      // fourth byte.
      return out.size() > from && out.find(needle, from) != std::string::npos;
    });
  }
  bool wait_for_exit(const std::string& id, std::chrono::milliseconds limit = 10s) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] {
      for (const auto& e : m_events)
        if (e.name == "pty_exit" && e.payload.at("pty_id") == id) return true;
      return false;
    });
  }

 private:
  // The caller must already hold m_mutex; the wait predicates run with it held, so they use this
  // and not output().
  std::string output_locked(const std::string& id) const {
    std::string out;
    for (const auto& e : m_events)
      if (e.name == "pty_data" && e.payload.at("pty_id") == id) out += e.payload.at("data").get<std::string>();
    return out;
  }
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::vector<RecordedEvent> m_events;
  std::function<void(const json&)> m_on_data;
};

// A host that answers every request with `reply` and remembers what it was asked.
struct ScriptedHost {
  struct Call {
    json command;
    std::chrono::milliseconds limit;
  };
  explicit ScriptedHost(Result<json> reply) : m_reply(std::move(reply)) {}

  HostRequester requester() {
    // The lambda captures `this`, so the ScriptedHost must outlive every copy of the requester.
    // `calls` is written under the private mutex but read by tests without it, so read it once no
    // request can still be running.
    return [this](const json& command, std::chrono::milliseconds limit) -> Result<json> {
      std::lock_guard lock(m_mutex);
      calls.push_back({command, limit});
      return m_reply;
    };
  }
  std::vector<Call> calls;

 private:
  std::mutex m_mutex;
  Result<json> m_reply;
};

inline Result<json> no_host() { return Error{"host process is not running"}; }

// A fresh folder under the temporary directory, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tavro-pty-test-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so tmpl holds the real name afterwards.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    m_path = std::filesystem::canonical(tmpl);
  }
  ~TempDir() {
    // The error_code overload reports failure without throwing, which from a destructor would end
    // the test program.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  const std::filesystem::path& path() const { return m_path; }
  std::string str() const { return m_path.string(); }

 private:
  std::filesystem::path m_path;
};

}  // namespace tavro::test
