/*
 * Lets a test run the notification code against a scripted server in a child process, reached over
 * the session bus. The server prints a ready line once it is up, then records the calls it
 * receives; the test reads that record and triggers clicks through a separate test interface.
 * Signals come back through the GLib main loop, so a test has to pump the loop before it can see
 * their effect. Closing the child's standard input ends it, and the destructor waits until its bus
 * name is free again.
 */
#pragma once
// Runs fake_desktop_server.py as a child on the test's session bus and talks
// to it: what it recorded, and clicks on its notifications.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#ifndef TAVRO_FAKE_DESKTOP_SERVER
#error "TAVRO_FAKE_DESKTOP_SERVER must name the fake server script"
#endif

namespace tavro::test {

using json = nlohmann::json;
using namespace std::chrono_literals;

// Runs the default main context on the calling thread without blocking, and sleeps 5 ms when
// nothing was ready. The condition is checked before the deadline, so one that already holds
// succeeds even with a limit of zero. Returns false on timeout.
inline bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(5ms);
  }
  return true;
}

inline GDBusConnection* session_bus() {
  // Connects on the first call and keeps the result for the whole process. If no bus is reachable
  // the result is null, and later calls do not try again.
  static GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  return bus;
}

inline bool name_has_owner(const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(session_bus(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  // A failed call counts as no owner, so a bus that does not answer looks the same as one without
  // the server.
  if (!reply) return false;
  // GLib writes a gboolean, which is an int; a C++ bool here would be too small for it.
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

// The fake server as a child; it exits when its standard input closes.
class FakeDesktop {
 public:
  explicit FakeDesktop(std::vector<std::string> options = {}) {
    std::vector<const char*> argv{TAVRO_SYSTEM_PYTHON, TAVRO_FAKE_DESKTOP_SERVER};
    // The pointers refer to strings in options, which stays alive until the spawn call has
    // returned.
    for (const auto& o : options) argv.push_back(o.c_str());
    argv.push_back(nullptr);
    int out_fd = -1;
    GError* err = nullptr;
    // Without automatic reaping the destructor can call waitpid on the child itself. Standard
    // error is not redirected, so the server's messages appear in the test output.
    bool ok = g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv.data()), nullptr,
                                       G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                                       &m_pid, &m_stdin, &out_fd, nullptr, &err);
    if (!ok) {
      ADD_FAILURE() << "cannot start the fake desktop server: " << err->message;
      g_error_free(err);
      return;
    }
    // Kept open until the end: the server may write its line in pieces.
    m_stdout = out_fd;
    // Blocks until the server writes a line or closes its output, so a ready object means the
    // server is up. Reading stops at 64 characters if no line end comes.
    std::string line;
    char c = 0;
    while (line.size() < 64 && ::read(m_stdout, &c, 1) == 1 && c != '\n') line.push_back(c);
    m_ready = line == "ready";
    EXPECT_TRUE(m_ready) << "the fake desktop server did not start (python3-dbus and python3-gi installed?)";
  }
  ~FakeDesktop() {
    // Closing standard input is what tells the child to exit, so it has to come before waitpid,
    // which would otherwise block.
    if (m_stdin >= 0) ::close(m_stdin);
    if (m_stdout >= 0) ::close(m_stdout);
    if (m_pid > 0) ::waitpid(m_pid, nullptr, 0);
    // The bus may drop the name slightly after the process ends. Waiting here keeps the next test
    // from finding a server that is already gone.
    pump_until([] { return !name_has_owner("org.freedesktop.Notifications"); }, 2s);
  }
  bool ready() const { return m_ready; }

  // Returns the recorded calls in order, or just those of one method. A failed call gives an empty
  // array, so indexing needs a prior check that something was recorded.
  json calls(const std::string& method = {}) {
    GVariant* reply = g_dbus_connection_call_sync(session_bus(), "org.freedesktop.Notifications",
                                                  "/org/freedesktop/Notifications", "org.tavro.test.Desktop", "Calls",
                                                  nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 2000,
                                                  nullptr, nullptr);
    if (!reply) return json::array();
    const gchar* text = nullptr;
    // The format borrows the string from the reply, so it is parsed before the reply is released.
    g_variant_get(reply, "(&s)", &text);
    json all = json::parse(text);
    g_variant_unref(reply);
    if (method.empty()) return all;
    json some = json::array();
    for (auto& c : all) {
      if (c["method"] == method) some.push_back(c);
    }
    return some;
  }

  // Returns once the server has answered, not once the signal has been handled; the caller still
  // has to pump the loop.
  void click(std::uint32_t id, const char* action = "default") {
    GVariant* reply = g_dbus_connection_call_sync(
        session_bus(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.tavro.test.Desktop",
        "InvokeAction", g_variant_new("(us)", id, action), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
  }

 private:
  // These starting values mark a child that did not start, so the destructor skips closing and
  // waiting after a failed spawn.
  GPid m_pid = 0;
  int m_stdin = -1;
  int m_stdout = -1;
  bool m_ready = false;
};

}  // namespace tavro::test
