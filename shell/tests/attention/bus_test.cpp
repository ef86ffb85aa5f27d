// The notifier through the real GIO service, against a
// fake desktop server on a private session bus (run under dbus-run-session).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "attention_notifications/notifier.hpp"
#include "fake_desktop.hpp"

namespace tavro {
namespace {

using test::FakeDesktop;
using test::pump_until;
using test::name_has_owner;
using test::session_bus;
using json = nlohmann::json;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Wires a notifier to the desktop service and records what it asks of the application: windows
// brought forward, activation tokens and emitted events. The fake server is not started here, so
// each test decides whether one exists and with which options.
class AttentionBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes the test body be skipped, so the tests can rely on the bus
    // connection.
    ASSERT_NE(session_bus(), nullptr) << "run under dbus-run-session";
    // mkdtemp fills in the name inside this string. The directory becomes XDG_DATA_HOME before the
    // service is created, which keeps data files written there out of the user's own.
    std::string tmpl = (fs::temp_directory_path() / "tavro-attention-bus-XXXXXX").string();
    m_data_home = ::mkdtemp(tmpl.data());
    ::setenv("XDG_DATA_HOME", m_data_home.c_str(), 1);
    // The notifier is handed a reference to the service, so the service is created first and, in
    // TearDown, destroyed last.
    m_service = make_desktop_notification_service();
    m_notifier = std::make_unique<AttentionNotifier>(
        m_state, *m_service, NotificationIdentityConfig{"app.tavrowin.desktop", "tavro", "", "/usr/bin/tavro"},
        [this](const std::string& token) {
          ++m_brought_forward;
          m_tokens.push_back(token);
        },
        [this](const std::string& label, const std::string& event, const json& payload) {
          // Label, event and payload are joined into one string, so a single comparison covers all
          // of them.
          m_emitted.push_back(label + " " + event + " " + payload.dump());
        });
    ASSERT_TRUE(m_notifier->register_identity());
  }
  void TearDown() override {
    m_notifier.reset();
    m_service.reset();
    std::error_code ec;
    fs::remove_all(m_data_home, ec);
  }

  // The body carries markup and a line break on purpose: tests compare what reaches the server
  // with this text.
  AttentionDeliverInput input(std::string identifier, std::string session, std::string key, bool sound = true) {
    return {std::move(identifier), "thread", "Needs you", "<b>Allow</b> rm -rf?\nline two", std::move(session),
            std::move(key), sound};
  }

  fs::path m_data_home;
  std::unique_ptr<NotificationService> m_service;
  // Declared before the notifier that refers to it, so it is destroyed after it.
  AttentionNotificationState m_state;
  std::unique_ptr<AttentionNotifier> m_notifier;
  int m_brought_forward = 0;
  std::vector<std::string> m_tokens;
  std::vector<std::string> m_emitted;
};

// Needs a bus without a notification server. The fake server's destructor waits for its name to be
// released, so an earlier test should not leave one visible here.
TEST_F(AttentionBusTest, NoServerMeansUnsupported) {
  ASSERT_FALSE(name_has_owner("org.freedesktop.Notifications"));
  EXPECT_EQ(m_notifier->authorization_status(), "unsupported");
  EXPECT_EQ(m_notifier->deliver(input("tag", "s-1", "k-1")), "unsupported");
  EXPECT_TRUE(m_notifier->ready());  // registration itself did not need the server
}

// The first and third deliveries share an identifier but differ in key; the second is another
// session's, without sound. That covers replacement and both sound settings in one run.
TEST_F(AttentionBusTest, DeliverSendsTheExpectedNotification) {
  FakeDesktop desktop;
  ASSERT_TRUE(desktop.ready());
  EXPECT_EQ(m_notifier->authorization_status(), "granted");
  EXPECT_EQ(m_notifier->request_authorization(), "granted");
  ASSERT_EQ(m_notifier->deliver(input("session-1:permission", "session-1", "perm-1")), "delivered");
  ASSERT_EQ(m_notifier->deliver(input("session-2:done", "session-2", "done-2", false)), "delivered");
  ASSERT_EQ(m_notifier->deliver(input("session-1:permission", "session-1", "perm-2")), "delivered");

  auto notes = desktop.calls("Notify");
  ASSERT_EQ(notes.size(), 3u);
  const auto& first = notes[0];
  EXPECT_EQ(first["app_name"], "tavro");
  EXPECT_EQ(first["summary"], "Needs you");
  // The angle brackets arrive escaped, so a server that reads markup shows them as text. The line
  // break is dropped without a space in its place.
  EXPECT_EQ(first["body"], "&lt;b&gt;Allow&lt;/b&gt; rm -rf?line two");
  // Zero asks the server for a new notification instead of replacing one.
  EXPECT_EQ(first["replaces_id"], 0);
  EXPECT_EQ(first["hints"]["desktop-entry"], "app.tavrowin.desktop");
  EXPECT_EQ(first["hints"]["sound-name"], "message-new-instant");
  EXPECT_FALSE(first["hints"].contains("suppress-sound"));
  EXPECT_EQ(first["actions"][0], "default");
  // A silent notification must say so with this hint; leaving out the sound name alone would let
  // the server play its default.
  EXPECT_EQ(notes[1]["hints"]["suppress-sound"], true);
  EXPECT_FALSE(notes[1]["hints"].contains("sound-name"));
  // The same tag replaces the notification it showed before.
  EXPECT_EQ(notes[2]["replaces_id"], first["id"]);
  EXPECT_EQ(notes[2]["id"], first["id"]);
}

// Such a server would show escaped entities literally, so the body has to go out with its angle
// brackets as they are.
TEST_F(AttentionBusTest, ServerWithoutMarkupGetsThePlainBody) {
  FakeDesktop desktop({"--no-markup"});
  ASSERT_TRUE(desktop.ready());
  ASSERT_EQ(m_notifier->deliver(input("t", "s", "k")), "delivered");
  EXPECT_EQ(desktop.calls("Notify")[0]["body"], "<b>Allow</b> rm -rf?line two");
}

// An identifier of 80 characters checks that removal finds the same notification as delivery did,
// even for a long tag. The unknown identifier must not add a close call, and "keep" must not be
// the one closed.
TEST_F(AttentionBusTest, RemoveClosesByTag) {
  FakeDesktop desktop;
  ASSERT_TRUE(desktop.ready());
  const std::string long_identifier(80, 'z');
  ASSERT_EQ(m_notifier->deliver(input(long_identifier, "s", "k")), "delivered");
  ASSERT_EQ(m_notifier->deliver(input("keep", "s", "k")), "delivered");
  std::uint32_t id = desktop.calls("Notify")[0]["id"];
  m_notifier->remove_delivered({long_identifier, "never-shown"});
  // The loop is pumped because the close request may reach the server after remove_delivered has
  // returned.
  ASSERT_TRUE(pump_until([&] { return desktop.calls("CloseNotification").size() == 1; }));
  EXPECT_EQ(desktop.calls("CloseNotification")[0]["id"], id);
}

// The space makes "bad session" an invalid session id. Its notification is still delivered, but a
// click on it cannot name a session to activate.
TEST_F(AttentionBusTest, ClicksBecomePendingActivations) {
  FakeDesktop desktop;
  ASSERT_TRUE(desktop.ready());
  ASSERT_EQ(m_notifier->deliver(input("a", "session-1", "key-1")), "delivered");
  ASSERT_EQ(m_notifier->deliver(input("b", "session-2", "key-2")), "delivered");
  ASSERT_EQ(m_notifier->deliver(input("c", "bad session", "key-3")), "delivered");
  auto notes = desktop.calls("Notify");
  std::uint32_t a = notes[0]["id"], b = notes[1]["id"], c = notes[2]["id"];

  desktop.click(c);  // no valid launch argument: only the window comes forward
  // Each click is waited for through the window counter, since the signal arrives by way of the
  // main loop.
  ASSERT_TRUE(pump_until([&] { return m_brought_forward == 1; }));
  EXPECT_TRUE(m_emitted.empty());

  desktop.click(a);
  desktop.click(b);
  ASSERT_TRUE(pump_until([&] { return m_brought_forward == 3; }));
  ASSERT_EQ(m_emitted.size(), 2u);
  // The JSON library keeps object keys sorted, so attentionKey comes before sessionId whatever
  // order they were set in.
  EXPECT_EQ(m_emitted[0], R"(main attention://activate {"attentionKey":"key-1","sessionId":"session-1"})");
  // Both clicks emitted an event, but the pending slot holds just the latest one. Taking it
  // empties the slot, so the second take finds nothing.
  EXPECT_EQ(m_notifier->take_pending_activation(), (ActivationRecord{"session-2", "key-2"}));
  EXPECT_EQ(m_notifier->take_pending_activation(), std::nullopt);
}

// Any client on the session bus can send a signal that names the server's
// interface and path. Only the unique name that owns the notification server's
// name may click: a forged click, broadcast or sent to us alone, does nothing.
TEST_F(AttentionBusTest, OnlyTheServerItselfCanClickAndItsTokenIsPassedOn) {
  FakeDesktop desktop;
  ASSERT_TRUE(desktop.ready());
  ASSERT_EQ(m_notifier->deliver(input("a", "session-1", "key-1")), "delivered");
  const std::uint32_t id = desktop.calls("Notify")[0]["id"];

  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // Opens a private connection, with a unique name of its own. g_bus_get_sync would return the
  // shared connection that the test already uses.
  GDBusConnection* forger = g_dbus_connection_new_for_address_sync(
      address,
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_free(address);
  ASSERT_NE(forger, nullptr);
  // A null destination broadcasts the signal; the unique name sends it straight to this process's
  // shared connection.
  for (const gchar* destination : {static_cast<const gchar*>(nullptr), g_dbus_connection_get_unique_name(session_bus())}) {
    // The token goes out before the action, so a notifier that accepted this sender would have a
    // token at hand when the click came.
    g_dbus_connection_emit_signal(forger, destination, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                  "ActivationToken", g_variant_new("(us)", id, "forged-token"), nullptr);
    g_dbus_connection_emit_signal(forger, destination, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                  "ActionInvoked", g_variant_new("(us)", id, "default"), nullptr);
  }
  // Emitting just queues the signals. Flushing sends them before the waiting time starts.
  g_dbus_connection_flush_sync(forger, nullptr, nullptr);
  const auto until = std::chrono::steady_clock::now() + 500ms;
  // Nothing should happen, so there is no event to wait for: the loop runs for 500 ms to give the
  // signals time to arrive. The 1 s limit is longer, so the condition ends the wait.
  pump_until([&] { return std::chrono::steady_clock::now() > until; }, 1s);
  EXPECT_EQ(m_brought_forward, 0);
  EXPECT_TRUE(m_emitted.empty());
  EXPECT_EQ(m_notifier->take_pending_activation(), std::nullopt);
  g_object_unref(forger);

  // A click from the server on the same notification must still work. Its token must be the
  // server's own, which also shows that the forged one was not kept for later.
  desktop.click(id);
  ASSERT_TRUE(pump_until([&] { return m_brought_forward == 1; }));
  EXPECT_EQ(m_tokens, (std::vector<std::string>{"test-activation-token-" + std::to_string(id)}));
  EXPECT_EQ(m_emitted.size(), 1u);
}

}  // namespace
}  // namespace tavro
