/*
 * Fixes the text rules behind notifications and the identity they are sent under, mostly as tables
 * of input and expected output. The text functions are pure and compared byte for byte, with UTF-8
 * cases placed where byte counting and character counting differ. The identity tests go from
 * computing names, through the text of the desktop entry, to registering it. That last step uses
 * real folders and changed XDG variables, which the test puts back itself.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "attention_notifications/identity.hpp"
#include "attention_notifications/text.hpp"

namespace tavro {
namespace {

TEST(AttentionText, Fnv1aKnownValues) {
  // With no input the hash is its starting value. The same digits return in TagCleaning as the tag
  // of an empty identifier.
  EXPECT_EQ(fnv1a_64(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(fnv1a_64("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(fnv1a_64("foobar"), 0x85944171f73967e8ULL);
}

TEST(AttentionText, TagCleaning) {
  const std::string sixty_four(64, 'a');
  const std::string sixty_five(65, 'a');
  struct Case {
    std::string identifier, tag;
  };
  // The empty identifier and "\x01\x02" both clean to nothing but get different tags, so the hash
  // is taken over the identifier as given, not over what cleaning leaves.
  const Case cases[] = {
      {"session-1:permission", "session-1:permission"},
      {"ab\ncd\x7f" "ef", "abcdef"},
      {"caf\xC3\xA9\xC2\x85!", "caf\xC3\xA9!"},  // U+0085 is a control character, é is not
      {sixty_four, sixty_four},
      {std::string(64, 'a') + "\n", sixty_four},  // 64 once cleaned
      {"\xE4\xBD\xA0" + std::string(63, 'x'), "\xE4\xBD\xA0" + std::string(63, 'x')},  // characters, not bytes
      {"", "tavro-cbf29ce484222325"},
      {"\x01\x02", "tavro-082f2407b4e8902a"},  // the leading zero is kept
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clean_notification_tag(c.identifier), c.tag) << c.identifier;
  }
  // Too long or nothing left: "tavro-" and 16 hex digits, stable for the same input.
  const std::regex hashed("tavro-[0-9a-f]{16}");
  for (const std::string& id : {sixty_five, std::string("\x01\x02\x1f"), std::string("\t\r\n")}) {
    auto tag = clean_notification_tag(id);
    EXPECT_TRUE(std::regex_match(tag, hashed)) << tag;
    EXPECT_EQ(tag, clean_notification_tag(id));
  }
  // Two long identifiers must not share a tag, or one notification would replace the other.
  // Cutting both to 64 characters would do just that.
  EXPECT_NE(clean_notification_tag(sixty_five), clean_notification_tag(std::string(66, 'a')));
}

TEST(AttentionText, LaunchArguments) {
  // 128 characters is the longest part allowed; the table below refuses 129.
  const std::string max_value(128, 'k');
  EXPECT_EQ(make_launch_argument("session-1", "run:42_done"), "session-1|run:42_done");
  EXPECT_EQ(make_launch_argument(max_value, "k"), max_value + "|k");
  // Failure is an empty string. A bar inside a part is refused because the joined text could then
  // be split in the wrong place, and an é because non-ASCII bytes are not allowed.
  for (auto [s, k] : std::initializer_list<std::pair<std::string, std::string>>{
           {"has space", "k"}, {"", "k"}, {"s", ""}, {std::string(129, 's'), "k"}, {"s|t", "k"}, {"s", "k\xC3\xA9"}}) {
    EXPECT_EQ(make_launch_argument(s, k), "") << s << "|" << k;
  }
  // Parsing applies the same rules to each part as making does, so text that make_launch_argument
  // would not produce gives no record.
  EXPECT_EQ(parse_launch_argument("a|b"), (ActivationRecord{"a", "b"}));
  EXPECT_EQ(parse_launch_argument("a|b|c"), std::nullopt);  // split at the first bar; "b|c" is invalid
  EXPECT_EQ(parse_launch_argument("ab"), std::nullopt);
  EXPECT_EQ(parse_launch_argument("|b"), std::nullopt);
  EXPECT_EQ(parse_launch_argument(""), std::nullopt);
  EXPECT_EQ(parse_launch_argument("a b|c"), std::nullopt);
}

TEST(AttentionText, CutsAtCharacterBoundary) {
  const std::string ascii(300, 'x');
  EXPECT_EQ(cut_at_char_boundary(ascii, 256), std::string(256, 'x'));
  EXPECT_EQ(cut_at_char_boundary("short", 256), "short");
  // "你" is 3 bytes; placed at bytes 255..257 it does not fit and is dropped whole.
  const std::string straddling = std::string(255, 'x') + "\xE4\xBD\xA0" + "tail";
  EXPECT_EQ(cut_at_char_boundary(straddling, 256), std::string(255, 'x'));
  // 253 bytes and 3 more make exactly 256, so the character is kept and only the tail goes.
  const std::string fitting = std::string(253, 'x') + "\xE4\xBD\xA0" + "tail";
  EXPECT_EQ(cut_at_char_boundary(fitting, 256), std::string(253, 'x') + "\xE4\xBD\xA0");
  // The emoji takes 4 bytes, and 254 + 4 = 258 is over the limit. The cut falls back to 254
  // instead of keeping two bytes of it.
  const std::string emoji = std::string(254, 'x') + "\xF0\x9F\x98\x80";
  EXPECT_EQ(cut_at_char_boundary(emoji, 256), std::string(254, 'x'));
}

TEST(AttentionText, MarkupEscaping) {
  // One input for both server kinds: escaped for those that read markup, stripped for those that
  // do not. Control characters go in both, except the tab, and only the first rewrites the markup
  // characters.
  struct Case {
    std::string in, escaped, stripped;
  };
  // The input counts as plain text, so "&amp;" is escaped once more and shows as typed. "\xC2\x9F"
  // is a single control character of two bytes, and both must go.
  const Case cases[] = {
      {"<b>bold</b>\nnext", "&lt;b&gt;bold&lt;/b&gt;next", "<b>bold</b>next"},
      {"a & b \"q\" 'a'", "a &amp; b &quot;q&quot; &apos;a&apos;", "a & b \"q\" 'a'"},
      {"tab\tkept\r\x7f\xC2\x9F" "end", "tab\tkeptend", "tab\tkeptend"},
      {"&amp;", "&amp;amp;", "&amp;"},
      {"\xE4\xBD\xA0\xE5\xA5\xBD", "\xE4\xBD\xA0\xE5\xA5\xBD", "\xE4\xBD\xA0\xE5\xA5\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_notification_markup(c.in), c.escaped) << c.in;
    EXPECT_EQ(strip_control_characters(c.in), c.stripped) << c.in;
  }
}

TEST(AttentionIdentity, ComputedFromConfigAndExecutable) {
  struct Case {
    std::string id, product, exe, tree;
    std::string app_id, file, name;
    bool dev;
  };
  // An executable anywhere below the tree is a development build, with or without a slash after
  // the tree's name. "build2" only shares the first letters of "build" and is not inside it. A
  // blank id falls back to the default one, and a product name with nothing usable left becomes
  // "tavro".
  const Case cases[] = {
      {"app.tavrowin.desktop", "tavro", "/usr/bin/tavro", "/home/u/src/build", "app.tavrowin.desktop",
       "app.tavrowin.desktop.desktop", "tavro", false},
      {"  app.x  ", "tavro", "/home/u/src/build/tavro", "/home/u/src/build", "app.x.dev", "app.x.dev.desktop",
       "tavro (dev)", true},
      {"app.x", "tavro", "/home/u/src/build/sub/tavro", "/home/u/src/build/", "app.x.dev", "app.x.dev.desktop",
       "tavro (dev)", true},
      {"app.x", "tavro", "/home/u/src/build2/tavro", "/home/u/src/build", "app.x", "app.x.desktop", "tavro", false},
      {"   ", "My: <App>?", "/opt/t", "", "app.tavrowin.desktop", "app.tavrowin.desktop.desktop", "My App", false},
      {"a", " \"*/:<>?\\| \x01 ", "/opt/t", "", "a", "a.desktop", "tavro", false},
  };
  for (const auto& c : cases) {
    // The config takes the tree before the executable, the reverse of the order in Case.
    auto id = compute_notification_identity({c.id, c.product, c.tree, c.exe});
    ASSERT_TRUE(id) << c.exe;
    EXPECT_EQ(id->app_id, c.app_id) << c.exe;
    EXPECT_EQ(id->desktop_file_name, c.file);
    EXPECT_EQ(id->display_name, c.name);
    EXPECT_EQ(id->development, c.dev);
  }
  // An executable given as an empty string yields no identity. Leaving it unset, as below, means
  // asking the system.
  EXPECT_FALSE(compute_notification_identity({"a", "b", "", std::string()}));
  // By default the running executable is read from the system, and this test
  // binary runs from the build tree: a development build.
  auto self = compute_notification_identity(NotificationIdentityConfig{});
  ASSERT_TRUE(self);
  // Ties the test to the name of its own binary: renaming the build target breaks it.
  EXPECT_NE(self->executable.find("tavro_attention_tests"), std::string::npos);
  EXPECT_TRUE(self->development);
  EXPECT_EQ(self->app_id, "app.tavrowin.desktop.dev");
}

TEST(AttentionIdentity, DesktopEntryQuotesTheExecutable) {
  NotificationIdentity id{false, "app.x", "app.x.desktop", "tavro", "/opt/my $dir/100%/t\"a"};
  auto text = desktop_entry_text(id);
  // Two layers of escaping meet here. Inside quotes "$" and the quote mark need a backslash, and
  // the entry's string format doubles that backslash. A "%" is doubled because a single one starts
  // a field code.
  EXPECT_NE(text.find("Exec=\"/opt/my \\\\$dir/100%%/t\\\\\"a\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Name=tavro\n"), std::string::npos);
  // A search backwards from position 0 can only match at the start, so the group header must come
  // first.
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
  // Notification servers find the app's icon through the entry.
  EXPECT_NE(text.find("Icon=app.x\n"), std::string::npos);
}

// An installed app used to write its own bare copy of the entry into the
// user's folder on first start, which then shadowed the packaged entry in the
// menus (no icon, no categories, no translations).
TEST(AttentionIdentity, AnInstalledEntryIsUsedRatherThanShadowed) {
  namespace fs = std::filesystem;
  // The process id keeps test runs at the same time out of each other's folders.
  const fs::path root = fs::temp_directory_path() / ("tavro-entry-" + std::to_string(::getpid()));
  fs::create_directories(root / "system" / "applications");
  std::ofstream(root / "system" / "applications" / "app.x.desktop") << "[Desktop Entry]\n";
  // Copies the value, or notes that there was none, because the pointer from getenv does not
  // outlive the changes below.
  const auto saved = [](const char* name) { const char* v = std::getenv(name); return v ? std::optional<std::string>(v) : std::nullopt; };
  const auto data_dirs = saved("XDG_DATA_DIRS"), data_home = saved("XDG_DATA_HOME");
  ::setenv("XDG_DATA_DIRS", ("relative/ignored:" + (root / "system").string()).c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root / "home").c_str(), 1);

  const NotificationIdentity installed{false, "app.x", "app.x.desktop", "tavro", "/usr/lib/tavro/tavro"};
  EXPECT_EQ(installed_desktop_entry(installed), (root / "system" / "applications" / "app.x.desktop").string());
  // Registration succeeds without writing: the entry in the system folder is enough, and the
  // user's folder stays empty. The relative folder listed first is passed over.
  EXPECT_TRUE(register_desktop_entry(installed));
  EXPECT_FALSE(fs::exists(root / "home" / "applications" / "app.x.desktop"));

  // A development build, or an id nothing installed, writes its own entry.
  const NotificationIdentity dev{true, "app.x", "app.x.desktop", "tavro (dev)", "/src/build/tavro"};
  // dev has the same file name as the installed entry, so only its development flag keeps that
  // entry from being used. other is a normal build whose id has no entry.
  const NotificationIdentity other{false, "app.y", "app.y.desktop", "tavro", "/opt/tavro"};
  for (const auto& id : {dev, other}) {
    EXPECT_FALSE(installed_desktop_entry(id)) << id.app_id;
    EXPECT_TRUE(register_desktop_entry(id));
    EXPECT_TRUE(fs::exists(root / "home" / "applications" / id.desktop_file_name)) << id.app_id;
  }

  // A variable that was unset before is unset again, since an empty value is not the same thing.
  const auto restore = [](const char* name, const std::optional<std::string>& v) { v ? ::setenv(name, v->c_str(), 1) : ::unsetenv(name); };
  restore("XDG_DATA_DIRS", data_dirs);
  restore("XDG_DATA_HOME", data_home);
  fs::remove_all(root);
}

}  // namespace
}  // namespace tavro
