/*
 * Pins down the document store's limits and eviction order, and the command through which pages
 * publish into it. Each test fills a fresh store with put, then reads the effect through contains,
 * size, total_bytes or lookup. A lookup is not a neutral check, since it marks the document as
 * recently used and so changes which one goes next; contains is used where the order matters. The
 * command tests send JSON arguments through the same store and compare the exact error texts.
 */
#include <gtest/gtest.h>

#include <string>

#include "artifact_protocol/commands.hpp"
#include "artifact_protocol/document_store.hpp"

namespace tavro {
namespace {

// Gives 25 characters for small non-negative numbers, within the accepted 16 to 64: n = 7 becomes
// doc-000000000007-xxxxxxxx.
std::string id_n(int n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "doc-%012d-xxxxxxxx", n);
  return buf;
}

// An id needs 16 to 64 characters from ASCII letters, digits, hyphen and underscore. Rows that
// break both rules must report the id, and a refused put must leave nothing behind.
TEST(ArtifactStore, PutValidatesIdBeforeSize) {
  const std::string big(3 * 1024 * 1024, 'x');
  const std::string max_doc(k_artifact_max_document_bytes, 'x');
  struct Case {
    std::string id;
    // A pointer, so that the table does not copy the multi-megabyte strings for each row.
    const std::string* html;
    const char* error;  // nullptr: accepted
  };
  const std::string small = "<p>hi</p>";
  const Case cases[] = {
      {std::string(15, 'a'), &small, "invalid artifact document id"},
      {std::string(16, 'a'), &small, nullptr},
      {std::string(64, 'Z'), &small, nullptr},
      {std::string(65, 'a'), &small, "invalid artifact document id"},
      {"abcdefgh.ijklmnop", &small, "invalid artifact document id"},
      {"abcdefgh/ijklmnop", &small, "invalid artifact document id"},
      {"abcdefghijklmnop\xC3\xA9", &small, "invalid artifact document id"},
      {"550e8400-e29b-41d4-a716-446655440000", &small, nullptr},
      {"0123456789abcdef0123456789abcdef", &small, nullptr},
      {"abc_def-ghi_jkl-", &small, nullptr},
      {std::string(15, 'a'), &big, "invalid artifact document id"},  // the id is judged first
      {"abcdefgh.ijklmnop", &big, "invalid artifact document id"},
      {std::string(20, 'b'), &max_doc, nullptr},
      {std::string(20, 'c'), &big, "artifact document too large"},
  };
  for (const auto& c : cases) {
    // A new store per row, so size and total_bytes reflect that row's put alone.
    ArtifactDocumentStore store;
    auto r = store.put(c.id, *c.html);
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.id;
      EXPECT_EQ(r.error(), c.error) << c.id;
      EXPECT_EQ(store.size(), 0u) << c.id;
    } else {
      EXPECT_TRUE(r.ok()) << c.id;
      EXPECT_EQ(store.total_bytes(), c.html->size());
    }
  }
  // The table accepts a document of exactly the maximum size; one byte more is refused.
  ArtifactDocumentStore store;
  EXPECT_EQ(store.put(std::string(20, 'd'), std::string(k_artifact_max_document_bytes + 1, 'x')).error(),
            "artifact document too large");
}

// Ids 0 to 256 make 257 documents, one over the limit, so just number 0 has to go.
TEST(ArtifactStore, EvictsLeastRecentlyPublishedBeyond256) {
  ArtifactDocumentStore store;
  for (int i = 0; i < 257; ++i) ASSERT_TRUE(store.put(id_n(i), "x").ok());
  EXPECT_EQ(store.size(), 256u);
  EXPECT_FALSE(store.contains(id_n(0)));
  EXPECT_TRUE(store.contains(id_n(1)));
  EXPECT_TRUE(store.contains(id_n(256)));
}

// After the lookup the order from oldest to newest is 1, 2, ... 255, 0. Publishing 256 therefore
// evicts 1, and publishing 257 evicts 2, while 0 stays.
TEST(ArtifactStore, ServingCountsAsUse) {
  ArtifactDocumentStore store;
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(store.put(id_n(i), "x").ok());
  // A zero wait returns what is stored now instead of waiting for a publish.
  ASSERT_TRUE(store.lookup(id_n(0), std::chrono::milliseconds(0)).has_value());  // doc 0 is now the newest
  ASSERT_TRUE(store.put(id_n(256), "x").ok());
  EXPECT_TRUE(store.contains(id_n(0)));
  EXPECT_FALSE(store.contains(id_n(1)));
  ASSERT_TRUE(store.put(id_n(257), "x").ok());
  EXPECT_FALSE(store.contains(id_n(2)));
  EXPECT_TRUE(store.contains(id_n(0)));
}

// Sixteen documents of 2 MiB fill the cap exactly and all stay, so the cap is inclusive. Eviction
// removes whole documents, which is why one extra byte leaves 15 of them plus that byte.
TEST(ArtifactStore, TotalBytesCappedAt32MiB) {
  ArtifactDocumentStore store;
  const std::string two_mib(k_artifact_max_document_bytes, 'x');
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(store.put(id_n(i), two_mib).ok());
  EXPECT_EQ(store.total_bytes(), k_artifact_max_total_bytes);
  EXPECT_EQ(store.size(), 16u);
  ASSERT_TRUE(store.put(id_n(16), "y").ok());  // one byte over: the oldest goes
  EXPECT_FALSE(store.contains(id_n(0)));
  EXPECT_EQ(store.total_bytes(), 15 * two_mib.size() + 1);
  // A big document may push out several small ones and is never evicted by its own publish.
  ArtifactDocumentStore mixed;
  for (int i = 0; i < 15; ++i) ASSERT_TRUE(mixed.put(id_n(i), two_mib).ok());
  // Fifteen big documents leave 2,097,152 bytes free. Three of 600,000 fit, and the fourth pushes
  // out document 0, leaving 32,360,128 bytes after the fifth.
  for (int i = 15; i < 20; ++i) ASSERT_TRUE(mixed.put(id_n(i), std::string(600'000, 'z')).ok());
  // This would bring the total to 34,457,280 bytes, over the cap of 33,554,432. Dropping document
  // 1 is enough, so document 2 stays.
  ASSERT_TRUE(mixed.put(id_n(99), two_mib).ok());
  EXPECT_TRUE(mixed.contains(id_n(99)));
  EXPECT_LE(mixed.total_bytes(), k_artifact_max_total_bytes);
  EXPECT_FALSE(mixed.contains(id_n(0)));
  EXPECT_FALSE(mixed.contains(id_n(1)));
  EXPECT_TRUE(mixed.contains(id_n(2)));
}

TEST(ArtifactStore, RepublishReplacesContentAndRefreshesUse) {
  ArtifactDocumentStore store;
  ASSERT_TRUE(store.put(id_n(0), "first version").ok());
  for (int i = 1; i < 256; ++i) ASSERT_TRUE(store.put(id_n(i), "x").ok());
  ASSERT_TRUE(store.put(id_n(0), "second").ok());
  EXPECT_EQ(store.size(), 256u);
  // The old content's 13 bytes are taken off the total: 255 one-byte documents plus the 6 bytes of
  // "second".
  EXPECT_EQ(store.total_bytes(), 255u + 6u);
  // The first star opens the optional, the second the shared buffer inside it.
  EXPECT_EQ(**store.lookup(id_n(0), std::chrono::milliseconds(0)), "second");
  ASSERT_TRUE(store.put(id_n(256), "x").ok());
  EXPECT_TRUE(store.contains(id_n(0)));  // republishing made it the most recently used
  EXPECT_FALSE(store.contains(id_n(1)));
}

// A republish must swap in a new buffer rather than write into the old one, because a response may
// still be reading what its lookup returned.
TEST(ArtifactStore, ServedBufferSurvivesReplacement) {
  ArtifactDocumentStore store;
  ASSERT_TRUE(store.put(id_n(0), "old").ok());
  auto held = store.lookup(id_n(0), std::chrono::milliseconds(0));
  ASSERT_TRUE(store.put(id_n(0), "new").ok());
  EXPECT_EQ(**held, "old");
}

// Missing keys are reported one at a time, and the store's own errors come through unchanged. A
// success carries JSON null.
TEST(ArtifactCommand, DecodesArgumentsAndReportsStoreErrors) {
  ArtifactDocumentStore store;
  auto call = [&](json args) {
    return artifact_document_put_command(store, CommandCall{"artifact_document_put", std::move(args), "main"});
  };
  EXPECT_EQ(call({{"html", "x"}}).error(), "command artifact_document_put missing required key id");
  EXPECT_EQ(call({{"id", std::string(20, 'a')}}).error(), "command artifact_document_put missing required key html");
  // rfind with position 0 is a starts-with test. The rest of the message is left out because it
  // describes the conversion failure in wording not fixed here.
  EXPECT_EQ(call({{"id", 5}, {"html", "x"}}).error().rfind("invalid args `id` for command `artifact_document_put`: ", 0),
            0u);
  EXPECT_EQ(call({{"id", "short"}, {"html", "x"}}).error(), "invalid artifact document id");
  auto ok = call({{"id", std::string(20, 'a')}, {"html", "<p>ok</p>"}});
  ASSERT_TRUE(ok.ok());
  EXPECT_TRUE(ok.value().is_null());
  EXPECT_EQ(**store.lookup(std::string(20, 'a'), std::chrono::milliseconds(0)), "<p>ok</p>");
}

TEST(ArtifactCommand, RegisteredAsAnInlineCommand) {
  ArtifactDocumentStore store;
  CommandRegistry registry;
  register_artifact_commands(registry, store);
  // Stays empty until the callback runs, which tells no answer apart from an error answer.
  std::optional<Result<json>> answer;
  registry.dispatch({"artifact_document_put", {{"id", std::string(20, 'r')}, {"html", "<p>r</p>"}}, "main"},
                    [&](Result<json> r) { answer = std::move(r); });
  ASSERT_TRUE(answer.has_value());  // inline: answered before dispatch returns
  ASSERT_TRUE(answer->ok());
  EXPECT_TRUE(store.contains(std::string(20, 'r')));
}

}  // namespace
}  // namespace tavro
