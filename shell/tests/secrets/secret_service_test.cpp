// The real Secret Service: gnome-keyring-daemon on the private session bus the
// test runs in (dbus-run-session), with a login keyring made for the test.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/secret_service.hpp"
#include "secrets/secrets.hpp"

namespace tavro {
namespace {

namespace fs = std::filesystem;

class KeyringTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string tmpl = (fs::temp_directory_path() / "tavro-keyring-XXXXXX").string();
    home = ::mkdtemp(tmpl.data());
    fs::create_directories(home / "runtime");
    fs::permissions(home / "runtime", fs::perms::owner_all);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
    // --unlock reads the login password on stdin and makes the login keyring;
    // in the foreground the daemon stays our child, to be stopped by its pid.
    int in[2];
    ASSERT_EQ(::pipe(in), 0);
    daemon = ::fork();
    ASSERT_GE(daemon, 0);
    if (daemon == 0) {
      ::dup2(in[0], 0);
      ::close(in[0]);
      ::close(in[1]);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execl(TAVRO_KEYRING_DAEMON, TAVRO_KEYRING_DAEMON, "--foreground", "--unlock", "--components=secrets", nullptr);
      ::_exit(127);
    }
    ::close(in[0]);
    ASSERT_EQ(::write(in[1], "test-password", 13), 13);
    ::close(in[1]);
    // Ready once it owns the service's name: a call before that would have the
    // bus start a second daemon of its own, with no login keyring to unlock.
    for (int i = 0; i < 100 && !secret_service_owned(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto probe = make_desktop_secret_service("app.tavro.probe");
    for (int i = 0; i < 100 && !probe->store("probe", "1"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  static bool secret_service_owned() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                  "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply) {
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
    }
    g_object_unref(bus);
    return owned;
  }
  static void TearDownTestSuite() {
    if (daemon > 0) {
      ::kill(daemon, SIGTERM);
      ::waitpid(daemon, nullptr, 0);
    }
    fs::remove_all(home);
  }
  static inline fs::path home;
  static inline pid_t daemon = -1;
};

TEST_F(KeyringTest, SecretsAreKeptUnderTheAppsOwnAttribute) {
  auto service = make_desktop_secret_service("app.tavro.test");
  auto other = make_desktop_secret_service("app.someone.else");
  ASSERT_TRUE(service->store("remote-host-token:ws://h", "t0k-1")) << "is the keyring running?";
  EXPECT_EQ(service->lookup("remote-host-token:ws://h").value(), std::optional<std::string>("t0k-1"));
  // Another app's attribute does not find it.
  EXPECT_EQ(other->lookup("remote-host-token:ws://h").value(), std::nullopt);
  ASSERT_TRUE(service->store("remote-host-token:ws://h", "t0k-2"));
  EXPECT_EQ(service->lookup("remote-host-token:ws://h").value(), std::optional<std::string>("t0k-2"));
  ASSERT_TRUE(service->clear("remote-host-token:ws://h"));
  EXPECT_EQ(service->lookup("remote-host-token:ws://h").value(), std::nullopt);
}

TEST_F(KeyringTest, TheKeeperUsesTheServiceAndWritesNoFile) {
  const fs::path file = home / "app-data" / "secrets" / "secrets.json";
  SecretKeeper keeper(make_desktop_secret_service("app.tavro.test"), file);
  EXPECT_EQ(keeper.set("device", "{\"deviceId\":\"d\"}").value(), "secret-service");
  EXPECT_EQ(keeper.get("device").value(), std::optional<std::string>("{\"deviceId\":\"d\"}"));
  EXPECT_FALSE(fs::exists(file));
  ASSERT_TRUE(keeper.remove("device"));
}

}  // namespace
}  // namespace tavro
