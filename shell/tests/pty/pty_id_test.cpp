// Runs alone in its process: the PTY id counter is process-wide, so only a
// process that has opened nothing before shows the numbering of a fresh run.
#include "pty_test_support.hpp"

namespace tavro::test {
namespace {

TEST(PtyFreshRun, FirstTwoOpensAreNumberedOneAndTwo) {
  ::setenv("SHELL", "/bin/sh", 1);
  RecordingSink sink;
  PtyHostState state;
  TempDir dir;
  ScriptedHost host(no_host());
  auto first = pty_open(state, sink, host.requester(), {.cwd = dir.str()});
  auto second = pty_open(state, sink, host.requester(), {.cwd = dir.str()});
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(first.value(), std::string(k_pty_id_prefix) + "1");
  EXPECT_EQ(second.value(), std::string(k_pty_id_prefix) + "2");
  EXPECT_TRUE(pty_close_all(state).ok());
}

}  // namespace
}  // namespace tavro::test
