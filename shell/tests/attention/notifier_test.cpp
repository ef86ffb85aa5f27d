/*
 * Drives the notifier and its commands against the in-memory server, with the data folder moved to
 * a temporary one. A test delivers notifications, then reads what the server recorded, or fires
 * the stored handlers and looks at what the raise and emit callbacks collected. The fixture gives
 * each test a new server whose ids start at 1, so expected ids follow from the order of
 * deliveries. The last test uses a server that blocks, to show that a command's wait does not hold
 * its caller.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "attention_notifications/commands.hpp"
#include "fake_notification_service.hpp"

namespace tavro {
namespace {

namespace fs = std::filesystem;

// One call of the notifier's emit callback, kept whole so that tests can check the target, the
// event name and the payload together.
struct Emitted {
  std::string label, event;
  json payload;
};

class AttentionNotifierTest : public ::testing::Test {
 protected:
  // The data folder must be redirected before a test registers, or the desktop entry would land in
  // the real applications folder of whoever runs the tests.
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so it needs a string it may change.
    std::string tmpl = (fs::temp_directory_path() / "tavro-attention-XXXXXX").string();
    m_data_home = ::mkdtemp(tmpl.data());
    const char* old = std::getenv("XDG_DATA_HOME");
    // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
    if (old) m_old_data_home = old;
    ::setenv("XDG_DATA_HOME", m_data_home.c_str(), 1);
    // The executable lies inside the build folder, which makes this a development identity: the
    // tests expect the ".dev" id and the "(dev)" name.
    m_notifier = std::make_unique<AttentionNotifier>(
        m_state, m_service, NotificationIdentityConfig{"app.tavrowin.desktop", "tavro", "/src/build", "/src/build/tavro"},
        [this](const std::string& token) {
          ++m_brought_forward;
          m_tokens.push_back(token);
        },
        [this](const std::string& label, const std::string& event, const json& payload) {
          m_emitted.push_back({label, event, payload});
        });
  }
  void TearDown() override {
    // The callbacks capture this and write to members declared after m_notifier. Those would be
    // destroyed before it if it were left to the fixture's own destruction, so it goes first.
    m_notifier.reset();
    if (m_old_data_home) ::setenv("XDG_DATA_HOME", m_old_data_home->c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
    // With an error code, a folder that cannot be removed does not throw out of the teardown.
    std::error_code ec;
    fs::remove_all(m_data_home, ec);
  }

  // The braces fill the fields by position: identifier, thread, title, body, session, key, sound.
  // A reordered struct would still compile here and mix up the strings.
  static AttentionDeliverInput input(std::string identifier, std::string session = "session-1",
                                     std::string key = "run:1:done") {
    return {std::move(identifier), "thread", "Run finished", "All done", std::move(session), std::move(key), true};
  }

  fs::path m_data_home;
  // Empty when the variable was not set at all, so that TearDown unsets it instead of leaving an
  // empty value behind.
  std::optional<std::string> m_old_data_home;
  test::FakeNotificationService m_service;
  AttentionNotificationState m_state;
  std::unique_ptr<AttentionNotifier> m_notifier;
  int m_brought_forward = 0;
  std::vector<std::string> m_tokens;
  std::vector<Emitted> m_emitted;
};

TEST_F(AttentionNotifierTest, RegistrationWritesTheDesktopEntryAndSetsReady) {
  // Constructing the notifier registers nothing, so the three capabilities start out false and
  // turn true together once registration succeeds.
  EXPECT_FALSE(m_notifier->ready());
  EXPECT_EQ(m_notifier->capabilities(),
            (json{{"authorizationReliable", false}, {"clickActivation", false}, {"nativeCenter", false}}));
  ASSERT_TRUE(m_notifier->register_identity());
  auto entry = m_data_home / "applications" / "app.tavrowin.desktop.dev.desktop";  // runs from the build tree
  ASSERT_TRUE(fs::exists(entry));
  std::stringstream text;
  text << std::ifstream(entry).rdbuf();
  EXPECT_NE(text.str().find("Name=tavro (dev)\n"), std::string::npos);
  EXPECT_NE(text.str().find("Exec=\"/src/build/tavro\"\n"), std::string::npos);
  EXPECT_EQ(m_notifier->capabilities(),
            (json{{"authorizationReliable", true}, {"clickActivation", true}, {"nativeCenter", true}}));
}

TEST_F(AttentionNotifierTest, RegistrationFailsWithoutADataFolder) {
  ::setenv("XDG_DATA_HOME", "relative/not/allowed", 1);
  // A relative XDG_DATA_HOME does not count under the XDG rules, and the usual fallback lies under
  // HOME. With both gone there is no place for the entry.
  const char* home = std::getenv("HOME");
  std::string saved_home = home ? home : "";
  ::unsetenv("HOME");
  EXPECT_FALSE(m_notifier->register_identity());
  EXPECT_EQ(m_notifier->authorization_status(), "unsupported");
  // Delivery stops at the missing registration and never reaches the server, which would have
  // accepted it.
  EXPECT_EQ(m_notifier->deliver(input("t")), "unsupported");
  EXPECT_TRUE(m_service.notified.empty());
  // TearDown restores only XDG_DATA_HOME. The checks above are EXPECTs, which carry on after a
  // failure, so this line is reached and later tests keep their HOME.
  if (home) ::setenv("HOME", saved_home.c_str(), 1);
}

TEST_F(AttentionNotifierTest, AuthorizationFollowsTheServer) {
  // The commands retry registration on their own.
  EXPECT_EQ(m_notifier->authorization_status(), "granted");
  EXPECT_TRUE(m_notifier->ready());
  EXPECT_EQ(m_notifier->request_authorization(), "granted");
  // A request that is already granted has no need to send the user to the settings.
  EXPECT_EQ(m_service.settings_opened, 0);
  m_service.available = false;
  EXPECT_EQ(m_notifier->authorization_status(), "unsupported");
  EXPECT_EQ(m_notifier->request_authorization(), "unsupported");
  // The status query and the request both answered "unsupported", yet the settings opened once:
  // asking for the status is free of side effects, requesting is not.
  EXPECT_EQ(m_service.settings_opened, 1);
  EXPECT_EQ(m_notifier->deliver(input("t")), "unsupported");
}

TEST_F(AttentionNotifierTest, DeliverBuildsTheNotification) {
  auto in = input("session-1:permission");
  // 300 characters against a limit of 256: the title is cut, not refused.
  in.title = std::string(300, 'T');
  in.body = "<b>bold</b>\nsecond line & more";
  in.sound = false;
  EXPECT_EQ(m_notifier->deliver(in), "delivered");
  ASSERT_EQ(m_service.notified.size(), 1u);
  const auto& n = m_service.notified[0];
  EXPECT_EQ(n.summary, std::string(256, 'T'));
  // The line break is dropped without a space in its place, so "</b>" and "second" run together.
  // Escaping makes the tags show as text instead of being read as markup.
  EXPECT_EQ(n.body, "&lt;b&gt;bold&lt;/b&gt;second line &amp; more");
  EXPECT_EQ(n.desktop_entry, "app.tavrowin.desktop.dev");
  EXPECT_EQ(n.app_name, "tavro (dev)");
  EXPECT_FALSE(n.sound);
  // Zero means that nothing is replaced: this tag has not been delivered before.
  EXPECT_EQ(n.replaces_id, 0u);

  // A server without body markup shows the body as typed, minus line breaks.
  m_service.body_markup = false;
  EXPECT_EQ(m_notifier->deliver(in), "delivered");
  EXPECT_EQ(m_service.notified.back().body, "<b>bold</b>second line & more");

  // An empty identifier is refused here, although clean_notification_tag alone would make a hashed
  // tag for it.
  EXPECT_EQ(m_notifier->deliver(input("")), "unsupported");
  // A server that is present but turns the notification down gives "not-authorized", as opposed to
  // "unsupported". The fake records nothing when it fails, so the count stays at the two earlier
  // deliveries.
  m_service.fail_notify = true;
  EXPECT_EQ(m_notifier->deliver(input("other")), "not-authorized");
  EXPECT_EQ(m_service.notified.size(), 2u);
}

TEST_F(AttentionNotifierTest, SameTagReplacesAndRemoveCloses) {
  // One character over the limit of 64, so the tag is a hash. It must come out the same for each
  // call below, or the third delivery would not find the first.
  const std::string long_id(65, 'x');  // hashed tag: still stable
  ASSERT_EQ(m_notifier->deliver(input(long_id)), "delivered");
  ASSERT_EQ(m_notifier->deliver(input("other")), "delivered");
  ASSERT_EQ(m_notifier->deliver(input(long_id)), "delivered");
  ASSERT_EQ(m_service.notified.size(), 3u);
  // The first delivery got id 1 and "other" got id 2. The third has the first one's tag, so it
  // names 1 as the one to replace.
  EXPECT_EQ(m_service.notified[2].replaces_id, 1u);

  // The empty and the unknown identifier match nothing on screen and are passed over without
  // stopping the removal of the third.
  m_notifier->remove_delivered({"", "unknown", long_id});
  EXPECT_EQ(m_service.closed, (std::vector<std::uint32_t>{1}));
  ASSERT_EQ(m_notifier->deliver(input(long_id)), "delivered");
  EXPECT_EQ(m_service.notified.back().replaces_id, 0u);  // closed: a fresh notification

  // A notification the server closed by itself is forgotten as well.
  m_service.on_closed(2);
  // Id 2 belonged to "other". After the server's own close the notifier no longer links that tag
  // to an id, so removing it sends no second close.
  m_notifier->remove_delivered({"other"});
  EXPECT_EQ(m_service.closed, (std::vector<std::uint32_t>{1}));
}

TEST_F(AttentionNotifierTest, ClickActivation) {
  ASSERT_EQ(m_notifier->deliver(input("a", "session-1", "key-1")), "delivered");   // id 1
  ASSERT_EQ(m_notifier->deliver(input("b", "session-2", "key-2")), "delivered");   // id 2
  // A session with a space cannot form a launch argument. The notification is still delivered, but
  // a click on it can only raise the window.
  ASSERT_EQ(m_notifier->deliver(input("c", "has space", "key-3")), "delivered");   // id 3: no activation

  m_service.on_action(3, "default", "");
  EXPECT_EQ(m_brought_forward, 1);
  EXPECT_TRUE(m_emitted.empty());
  EXPECT_EQ(m_notifier->take_pending_activation(), std::nullopt);

  // Neither an action other than "default" on a known id nor the default action on an id that was
  // never handed out raises the window.
  m_service.on_action(1, "other-action", "");
  m_service.on_action(99, "default", "");  // not ours
  EXPECT_EQ(m_brought_forward, 1);

  // Each click raises the window and emits an event at once, besides storing a record for a page
  // that was not yet listening.
  m_service.on_action(1, "default", "");
  m_service.on_action(2, "default", "token-2");
  EXPECT_EQ(m_brought_forward, 3);
  // The server's activation token reaches the raise of the main window.
  EXPECT_EQ(m_tokens, (std::vector<std::string>{"", "", "token-2"}));
  ASSERT_EQ(m_emitted.size(), 2u);
  EXPECT_EQ(m_emitted[1].label, "main");
  EXPECT_EQ(m_emitted[1].event, "attention://activate");
  EXPECT_EQ(m_emitted[1].payload, (json{{"attentionKey", "key-2"}, {"sessionId", "session-2"}}));
  // Two clicks leave one record, the later one: key-2 has taken the place of key-1. Taking it also
  // clears it, so the same click is not acted on twice.
  EXPECT_EQ(m_notifier->take_pending_activation(), (ActivationRecord{"session-2", "key-2"}));
  EXPECT_EQ(m_notifier->take_pending_activation(), std::nullopt);
}

TEST_F(AttentionNotifierTest, CommandsDecodeTheirArguments) {
  auto call = [](const char* name, json args) { return CommandCall{name, std::move(args), "main"}; };
  json good = {{"identifier", "t"}, {"threadId", "x"},       {"title", "T"},
               {"body", "B"},       {"sessionId", "s-1"},    {"attentionKey", "k"},
               {"sound", true}};
  auto delivered = attention_commands::deliver(*m_notifier, call("attention_deliver", {{"input", good}}));
  ASSERT_TRUE(delivered.ok());
  EXPECT_EQ(delivered.value(), "delivered");

  // A missing "input" and a missing field inside it are reported in different words. Both texts
  // are compared whole, so rewording either breaks the test.
  EXPECT_EQ(attention_commands::deliver(*m_notifier, call("attention_deliver", json::object())).error(),
            "command attention_deliver missing required key input");
  // Removes one field at a time from an otherwise good input, which shows that each of the seven
  // is required and that the error names the right one.
  for (const char* field : {"identifier", "threadId", "title", "body", "sessionId", "attentionKey", "sound"}) {
    json partial = good;
    partial.erase(field);
    auto r = attention_commands::deliver(*m_notifier, call("attention_deliver", {{"input", partial}}));
    ASSERT_FALSE(r.ok()) << field;
    EXPECT_EQ(r.error(), std::string("invalid args `input` for command `attention_deliver`: missing field `") + field + "`");
  }
  json wrong = good;
  wrong["sound"] = "yes";
  EXPECT_FALSE(attention_commands::deliver(*m_notifier, call("attention_deliver", {{"input", wrong}})).ok());
  // Still the one good call from the start: none of the refused ones got as far as the server.
  EXPECT_EQ(m_service.notified.size(), 1u);

  // A number in the list is refused as a bad argument, not skipped or turned into text.
  EXPECT_FALSE(attention_commands::remove_delivered(*m_notifier, call("attention_remove_delivered", {{"identifiers", {1}}})).ok());
  auto removed = attention_commands::remove_delivered(*m_notifier, call("attention_remove_delivered", {{"identifiers", {"t"}}}));
  ASSERT_TRUE(removed.ok());
  EXPECT_TRUE(removed.value().is_null());
  // The first call delivered "t", so there is one notification to close. The refused removal
  // before it closed nothing.
  EXPECT_EQ(m_service.closed.size(), 1u);

  auto taken = attention_commands::take_pending_activation(*m_notifier, call("attention_take_pending_activation", json::object()));
  ASSERT_TRUE(taken.ok());
  // No click has happened, and that is a successful null, not an error.
  EXPECT_TRUE(taken.value().is_null());
  EXPECT_TRUE(attention_commands::open_system_settings(*m_notifier, call("attention_open_system_settings", json::object())).value().is_null());
  EXPECT_EQ(m_service.settings_opened, 1);
}

// A notification server that does not answer holds each call for its time
// limit; the commands must not hold the main loop meanwhile.
TEST_F(AttentionNotifierTest, CommandsRunOffTheCallingThread) {
  // Blocks where the notifier asks for the server's capabilities, then answers like the normal
  // fake once released.
  struct StuckServer : test::FakeNotificationService {
    std::promise<void> release;
    // Must stay below the promise, since members are initialised in the order they are declared. A
    // shared future can be waited on again and returns at once after the release.
    std::shared_future<void> released = release.get_future().share();
    std::optional<std::vector<std::string>> server_capabilities() override {
      released.wait();
      return test::FakeNotificationService::server_capabilities();
    }
  } stuck;
  AttentionNotifier notifier(m_state, stuck,
                             NotificationIdentityConfig{"app.tavrowin.desktop", "tavro", "/src/build", "/src/build/tavro"},
                             nullptr, nullptr);
  CommandRegistry registry;
  register_attention_commands(registry, notifier);
  for (const char* name : {"attention_capabilities", "attention_authorization_status", "attention_request_authorization",
                           "attention_deliver", "attention_remove_delivered", "attention_take_pending_activation",
                           "attention_open_system_settings"}) {
    EXPECT_TRUE(registry.contains(name)) << name;
  }
  std::promise<Result<json>> answer;
  auto answered = answer.get_future();
  const auto started = std::chrono::steady_clock::now();
  registry.dispatch({"attention_authorization_status", json::object(), "main"},
                    [&](Result<json> r) { answer.set_value(std::move(r)); });
  // Dispatch has to return while the server is still stuck. If the command ran inline, the wait
  // would never end, since the release comes further down on this same thread.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200));
  // Still unanswered, so the quick return was not a command that skipped the server.
  EXPECT_EQ(answered.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  stuck.release.set_value();
  // The time limit turns a lost answer into a failed test instead of a hang.
  ASSERT_EQ(answered.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(answered.get().value(), "granted");
}

}  // namespace
}  // namespace tavro
