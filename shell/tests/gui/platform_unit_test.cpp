// The display-free parts of the platform: JS string encoding of event
// payloads, the asset file scope, the per-window service table and whether
// the web views composite on a GPU.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/asset_scope.hpp"
#include "platform/gpu_rendering.hpp"
#include "platform/services.hpp"
#include "platform/web_text.hpp"

namespace tavro::platform {
namespace {

namespace fs = std::filesystem;

TEST(JsStringLiteral, EscapesEverythingThatCouldEndTheStringOrTheScript) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The control character case passes its length, 14, because a std::string made from the bare
  // literal would stop at the NUL. The invalid UTF-8 cases expect one U+FFFD per byte, not per
  // sequence: the truncated \xe4\xb8 gives two and the encoded surrogate \xed\xa0\x80 gives three.
  const std::vector<Case> cases{
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"it's", R"("it\u0027s")"},
      {"back\\slash", R"("back\\slash")"},
      {"</script><script>alert(1)</script>", R"("\u003c/script\u003e\u003cscript\u003ealert(1)\u003c/script\u003e")"},
      {"<!-- x", R"("\u003c!-- x")"},
      {"line\nfeed\r\ttab", R"("line\nfeed\r\ttab")"},
      {std::string("nul\0bell\x07 del\x7f", 14), R"("nul\u0000bell\u0007 del\u007f")"},
      {"sep\u2028para\u2029", R"("sep\u2028para\u2029")"},
      {"\u00e9\u4e2d\U0001F600", "\"\u00e9\u4e2d\U0001F600\""},
      // Invalid UTF-8: a lone continuation byte, a truncated sequence, an
      // overlong slash, an encoded surrogate and a byte past U+10FFFF.
      {"a\x80z", R"("a\ufffdz")"},
      {"\xe4\xb8", R"("\ufffd\ufffd")"},
      {"\xc0\xaf", R"("\ufffd\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\xf5\x80\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
  };
  for (const auto& c : cases) EXPECT_EQ(js_string_literal(c.in), c.out) << c.in;
}

// The payload is JSON that gets encoded a second time as a JavaScript string, so the page receives
// text and its content never becomes script syntax.
TEST(JsStringLiteral, EventScriptCarriesThePayloadAsTextNeverAsCode) {
  // Traced on the end of the payload: its \" is a backslash and a quote, each escaped on its own,
  // which gives \\\" in the script. The && in front makes the script do nothing in a page where
  // the event function is not defined.
  EXPECT_EQ(event_script("pty_data", R"({"data":"</script>\"x"})"),
            R"(window.__TAVRO_EVENT__&&window.__TAVRO_EVENT__("pty_data","{\"data\":\"\u003c/script\u003e\\\"x\"}");)");
}

// An encoded slash decodes to a real one, so %2F can add path components; a path has to be judged
// after decoding. A cut or non-hex escape and an encoded NUL fail the whole decode instead of
// passing through as text.
TEST(PercentDecode, DecodesAndRefusesMalformedOrNul) {
  EXPECT_EQ(percent_decode("/home/u/a%20b%2Fc").value(), "/home/u/a b/c");
  EXPECT_EQ(percent_decode("%E4%B8%AD").value(), "\u4e2d");
  EXPECT_FALSE(percent_decode("%"));
  EXPECT_FALSE(percent_decode("%4"));
  EXPECT_FALSE(percent_decode("%zz"));
  EXPECT_FALSE(percent_decode("a%00b"));
  // Slashes stay, so the result is still a path, and the percent sign itself becomes %25, without
  // which decoding would not give the same path back.
  EXPECT_EQ(percent_encode_path("/a b/\u4e2d%"), "/a%20b/%E4%B8%AD%25");
}

// The first half checks the search for a render node on made-up device folders, the second the
// decision taken from that answer and the software GL setting, passed in as arguments so that the
// test's own environment plays no part.
TEST(GpuCompositing, OnlyWithARenderNodeAndNoSoftwareGlForced) {
  // mkdtemp writes the final name over the X's, so the template has to be a writable array.
  char tmpl[] = "/tmp/tavro-dri-XXXXXX";
  const fs::path root = mkdtemp(tmpl);
  fs::create_directories(root / "none");
  fs::create_directories(root / "card-only/by-path");
  // Empty ordinary files are enough here: the last check below accepts one named renderD128, so
  // the search does not insist on a device node.
  std::ofstream(root / "card-only/card0");
  fs::create_directories(root / "gpu");
  std::ofstream(root / "gpu/card0");
  std::ofstream(root / "gpu/renderD128");
  EXPECT_FALSE(has_gpu_render_node((root / "missing").string()));
  EXPECT_FALSE(has_gpu_render_node((root / "none").string()));
  EXPECT_FALSE(has_gpu_render_node((root / "card-only").string()));  // display only: GL still renders in software
  EXPECT_TRUE(has_gpu_render_node((root / "gpu").string()));
  fs::remove_all(root);

  struct Case {
    bool render_node;
    // Null means the variable is not set. "0", "false" and "no" count as not forced, and "YES"
    // shows that upper case is understood too.
    const char* libgl_always_software;
    bool gpu;
  };
  for (const Case& c : std::vector<Case>{{false, nullptr, false},
                                         {true, nullptr, true},
                                         {true, "", true},
                                         {true, "0", true},
                                         {true, "false", true},
                                         {true, "no", true},
                                         {true, "1", false},
                                         {true, "true", false},
                                         {true, "YES", false},
                                         {false, "0", false}}) {
    EXPECT_EQ(prefer_gpu_compositing(c.render_node, c.libgl_always_software), c.gpu)
        << c.render_node << " " << (c.libgl_always_software ? c.libgl_always_software : "(unset)");
  }
}

// Builds a fresh home and resource folder for each test, with files in allowed folders, in denied
// ones and in neither, plus links that stay inside the scope or lead out of it.
class AssetScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tavro-scope-XXXXXX";
    m_root = mkdtemp(tmpl);
    home = m_root / "home";
    resources = m_root / "app";
    for (const char* f : {".tavro/pets/cat.png", ".tavro/media/a b.mp4", ".codex/pets/dog.webp",
                          ".tavro/credentials/token", ".ssh/id_ed25519", ".aws/credentials", ".tavro/other.txt"}) {
      touch(home / f);
    }
    touch(resources / "host/host-serve.mjs");
    fs::create_directories(home / ".tavro/pets/sub");
    touch(m_root / "outside.txt");
    fs::create_symlink(home / ".ssh/id_ed25519", home / ".tavro/pets/key.png");
    // A link to a folder puts the way out in the middle of a path, so looking only at the last
    // component would miss it.
    fs::create_symlink(home / ".ssh", home / ".tavro/pets/sshdir");
    fs::create_symlink(home / ".tavro/pets/cat.png", home / ".tavro/media/cat-link.png");
  }
  // remove_all deletes the links themselves and does not follow them.
  void TearDown() override { fs::remove_all(m_root); }
  static void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  }
  fs::path m_root, home, resources;
};

TEST_F(AssetScopeTest, AllowsTheScopeAndDeniedPatternsWinAfterResolving) {
  const AssetScope scope(home.string(), resources.string());
  const std::string h = home.string();
  struct Case {
    std::string path;
    std::string expect;  // "ok" or the error text
  };
  const std::string refused = "asset path is outside the allowed scope";
  // "asset not found" is the answer only where the path stays inside the scope; elsewhere the
  // refusal comes first. In the sshdir/../cat.png case the link leads to ~/.ssh and ".." steps
  // back to the home folder, so the path names ~/cat.png, which is in no allowed folder, although
  // its text seems to lead back to pets/cat.png.
  const std::vector<Case> cases{
      {h + "/.tavro/pets/cat.png", "ok"},
      {h + "/.tavro/media/a b.mp4", "ok"},
      {h + "/.codex/pets/dog.webp", "ok"},
      {resources.string() + "/host/host-serve.mjs", "ok"},
      {h + "/.tavro/media/cat-link.png", "ok"},  // a link that stays inside the scope
      {h + "/.tavro/pets/missing.png", "asset not found"},
      {h + "/.tavro/pets/sub", "asset not found"},  // a folder is not a file
      {h + "/.tavro/credentials/token", refused},
      {h + "/.ssh/id_ed25519", refused},
      {h + "/.aws/credentials", refused},
      {h + "/.tavro/other.txt", refused},  // under ~/.tavro but in no allowed folder
      {h + "/.tavro/pets/../credentials/token", refused},
      {h + "/.tavro/pets/../../.ssh/id_ed25519", refused},
      {h + "/.tavro/pets/key.png", refused},  // link into ~/.ssh
      {h + "/.tavro/pets/sshdir/id_ed25519", refused},
      {h + "/.ssh/missing", refused},  // no probing inside denied folders
      {(m_root / "outside.txt").string(), refused},
      {"/etc/passwd", refused},
      // Walked as the system walks it: ".." after a link steps back from its target,
      // and nothing lies "inside" a file (the fuzzer found both served lexically).
      {h + "/.tavro/pets/sshdir/../cat.png", refused},
      {h + "/.tavro/pets/cat.png/../cat.png", "asset not found"},
      {h + "/.tavro/pets/cat.png/", "asset not found"},
      {h + "/.tavro/pets/./sub/../cat.png", "ok"},
      {".tavro/pets/cat.png", "asset path is not absolute"},
      {"", "asset path is not absolute"},
  };
  for (const auto& c : cases) {
    const auto r = scope.resolve(c.path);
    EXPECT_EQ(r.ok() ? std::string("ok") : r.error(), c.expect) << c.path;
  }
  // The resolved value is the link's final target, not the path asked for. The expected side goes
  // through canonical as well, so a temporary folder that is itself reached by a link still
  // compares equal.
  EXPECT_EQ(scope.resolve(h + "/.tavro/media/cat-link.png").value(), fs::canonical(home / ".tavro/pets/cat.png").string());
}

// A link inside an allowed folder that leads out of the scope must not tell
// the page whether the file it names exists: an existing and a missing target
// get the same refusal, through a file link and through a folder link.
TEST_F(AssetScopeTest, LinksOutOfTheScopeAnswerAlikeForExistingAndMissingFiles) {
  // The scope exists before the links below are made, so the refusals depend on resolve following
  // links at the time of the call.
  const AssetScope scope(home.string(), resources.string());
  const fs::path pets = home / ".tavro/pets";
  fs::create_directories(m_root / "secret");
  touch(m_root / "secret/exists.txt");
  fs::create_symlink(m_root / "secret/exists.txt", pets / "out-exists.png");
  fs::create_symlink(m_root / "secret/missing.txt", pets / "out-missing.png");
  // A relative target counts from the folder holding the link: from home/.tavro/pets three steps
  // up reach the test root, where "secret" lies beside the home folder.
  fs::create_symlink("../../../secret", pets / "out-dir");  // relative, into the same folder
  fs::create_symlink(pets / "nothing-here.png", pets / "in-missing.png");
  // The two links point at each other, so following them has to end by itself; the expected answer
  // is "asset not found".
  fs::create_symlink(pets / "loop-b", pets / "loop-a");
  fs::create_symlink(pets / "loop-a", pets / "loop-b");
  // Stopping at the first link would see out-missing.png, a name inside pets, and answer "asset
  // not found", which would reveal that the outside file is missing. Only following the chain to
  // its end gives the refusal.
  fs::create_symlink(pets / "out-missing.png", pets / "chain-out.png");  // a dangling link behind a link

  const std::string refused = "asset path is outside the allowed scope";
  const std::string p = pets.string();
  const std::vector<std::pair<std::string, std::string>> cases{
      {p + "/out-exists.png", refused},
      {p + "/out-missing.png", refused},
      {p + "/out-dir/exists.txt", refused},
      {p + "/out-dir/missing.txt", refused},
      {p + "/out-dir/deeper/missing.txt", refused},
      {p + "/chain-out.png", refused},
      {p + "/in-missing.png", "asset not found"},  // dangling, but inside the scope
      {p + "/loop-a", "asset not found"},
      {p + "/sub/../cat.png", "ok"},
  };
  for (const auto& [path, expect] : cases) {
    const auto r = scope.resolve(path);
    EXPECT_EQ(r.ok() ? std::string("ok") : r.error(), expect) << path;
  }
}

// The scope is given the home by its link and asked by both spellings, so scope and path have to
// be compared in resolved form. The denied folder stays refused through the link as well.
TEST_F(AssetScopeTest, AHomeReachedThroughALinkStillMatches) {
  fs::create_symlink(home, m_root / "home-link");
  const AssetScope scope((m_root / "home-link").string(), "");
  EXPECT_TRUE(scope.resolve((home / ".tavro/pets/cat.png").string()).ok());
  EXPECT_TRUE(scope.resolve((m_root / "home-link/.tavro/pets/cat.png").string()).ok());
  EXPECT_FALSE(scope.resolve((m_root / "home-link/.ssh/id_ed25519").string()).ok());
}

TEST(ServiceTable, EachWindowGetsOnlyItsServices) {
  struct Case {
    const char* command;
    bool main;
    bool pet;
  };
  // Names are judged whole: the pet window may call window_toggle_maximize_internal but not
  // window_toggle_maximize.
  const std::vector<Case> cases{
      {"window_state", true, true},          {"window_set_size", true, true},
      {"window_start_dragging", true, true}, {"window_toggle_maximize_internal", true, true},
      {"window_minimize", true, false},      {"window_toggle_maximize", true, false},
      {"window_close", true, false},         {"window_request_user_attention", true, false},
      {"window_set_badge_count", true, false}, {"window_set_position", false, true},
      {"dialog_open", true, false},          {"dialog_save", true, false},
      {"dialog_message", true, false},       {"shell_open", true, false},
      {"websocket_connect", true, false},    {"websocket_send", true, false},
      {"websocket_disconnect", true, false},
  };
  for (const auto& c : cases) {
    // An unknown name is refused for every window too, so without this check a misspelled command
    // would pass wherever the table expects false.
    EXPECT_TRUE(is_service_command(c.command)) << c.command;
    EXPECT_EQ(service_allowed("main", c.command), c.main) << c.command;
    EXPECT_EQ(service_allowed("pet-overlay", c.command), c.pet) << c.command;
    // This label begins with "main" yet gets nothing, so labels have to match exactly and not by
    // prefix.
    EXPECT_FALSE(service_allowed("main-automation-1", c.command)) << c.command;
  }
  EXPECT_FALSE(is_service_command("host_request"));
  // A refusal alone does not tell a forbidden service from a command that is no service;
  // is_service_command makes that distinction.
  EXPECT_FALSE(service_allowed("main", "host_request"));
}

}  // namespace
}  // namespace tavro::platform
