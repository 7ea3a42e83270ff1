// The shared-group keychain store over a scripted keychain, and over this machine's keychain,
// which has no keychain-group entitlement.
#include "app_infra/capture_index_key_store/shared_group_keychain_adapter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app_infra/capture_index_key_store/fake_key_stores.h"

namespace zarvo::key_store {
namespace {

using namespace testing;

// The text missing_key_error returns whenever the keychain's group list lacks the capture index
// access group. It differs from the load error: it adds the way out (the key-directory variable or
// a signed build) and carries no status name.
const std::string kUnentitled =
    "capture index encryption error: this build cannot access Zarvo's keychain group — set "
    "ZARVO_CAPTURE_INDEX_KEY_DIR or use a signed build";

// describe() renders a load as "key:<text>", "none" or "error:<message>". In the invalid UTF-8
// case, "\xFF" and the cut-short "\xE1\x80" each become one U+FFFD, so "k\xFF\xE1\x80y" reads back
// as k, two replacement characters, y.
TEST(SharedGroupKeychainAdapter, ReadsTheTrimmedItemAndMapsStatusesToKeyNoneOrError) {
  struct Case {
    const char* name;
    std::optional<platform::KeychainStatus> status;
    std::optional<std::string> data;
    std::string expected;
  };
  const Case cases[] = {
      {"surrounding white space is trimmed", std::nullopt, " \t key \r\n", "key:key"},
      {"Unicode white space is trimmed too", std::nullopt, "\u00A0key\u3000", "key:key"},
      {"only white space is no key", std::nullopt, " \n\t", "none"},
      {"invalid UTF-8 is replaced, not refused", std::nullopt, "k\xFF\xE1\x80y",
       "key:k\uFFFD\uFFFDy"},
      {"no item is no key", std::nullopt, std::nullopt, "none"},
      {"missing entitlement has its own text", platform::kKeychainMissingEntitlement, std::nullopt,
       "error:capture index encryption error: this build cannot access Zarvo's keychain group "
       "(errSecMissingEntitlement)"},
      {"other status shows the system's text", -25308, std::nullopt,
       "error:capture index encryption error: shared-group keychain read failed: User "
       "interaction is not allowed."},
      {"status without a text shows its number", -1, std::nullopt,
       "error:capture index encryption error: shared-group keychain read failed: error code -1"},
  };
  // Each case gets a fresh fake, so asked holds only that case's single read.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto keychain = std::make_shared<FakeGroupKeychain>();
    keychain->read_status = c.status;
    // Only -25308 has registered text, so the -1 case falls back to "error code -1".
    keychain->messages[-25308] = "User interaction is not allowed.";
    // A case with no data and no status reads as an absent item, which load_key reports as no key
    // rather than an error.
    if (c.data) keychain->items["zarvo-index-1"] = *c.data;
    SharedGroupKeychainAdapter adapter(keychain);
    EXPECT_EQ(describe(adapter.load_key("zarvo-index-1")), c.expected);
    // One load makes exactly one query, with no retry. The service and access group are fixed by
    // the adapter, and the account is the caller's.
    ASSERT_EQ(keychain->asked.size(), 1u);
    EXPECT_EQ(keychain->asked[0].service, "app.zarvo.capture-index");
    EXPECT_EQ(keychain->asked[0].account, "zarvo-index-1");
    EXPECT_EQ(keychain->asked[0].access_group, "KX4TQ8WZ2N.app.zarvo.capture-index");
  }
}

// store_key always adds first. calls shows that an update follows only when the item already
// exists, and that a refused add is never followed by an update. Both refusals print the bare
// status number, because no message is registered here.
TEST(SharedGroupKeychainAdapter, StoreUpdatesAnExistingItemAndReportsRefusals) {
  struct Case {
    const char* name;
    bool exists;
    std::optional<platform::KeychainStatus> add_status;
    std::optional<platform::KeychainStatus> update_status;
    std::string expected;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"new item is added", false, std::nullopt, std::nullopt, "ok", {"add k"}},
      {"existing item is updated", true, std::nullopt, std::nullopt, "ok", {"add k", "update k"}},
      {"refused add",
       false,
       -25308,
       std::nullopt,
       "error:capture index encryption error: shared-group keychain write failed: error code "
       "-25308",
       {"add k"}},
      {"refused update",
       true,
       std::nullopt,
       -61,
       "error:capture index encryption error: shared-group keychain write failed: error code -61",
       {"add k", "update k"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto keychain = std::make_shared<FakeGroupKeychain>();
    // A pre-existing item under the account is what turns the add into an add followed by an
    // update.
    if (c.exists) keychain->items["acct"] = "old";
    keychain->add_status = c.add_status;
    keychain->update_status = c.update_status;
    SharedGroupKeychainAdapter adapter(keychain);
    EXPECT_EQ(describe(adapter.store_key("acct", "k")), c.expected);
    EXPECT_EQ(keychain->calls, c.calls);
    // The stored value is checked only on success, since a refusal makes no promise about what the
    // item holds.
    if (c.expected == "ok") {
      EXPECT_EQ(keychain->items["acct"], "k");
    }
  }
}

// Only an exact match of the full access group counts as entitled. "KX4TQ8WZ2N.app.zarvo" is a
// prefix of it and still yields kUnentitled, as do no list and an empty list. Order does not
// matter: the group is found in second place.
TEST(SharedGroupKeychainAdapter, MissingKeyErrorTellsAnEntitledBuildFromAnUnentitledOne) {
  using Groups = std::optional<std::vector<std::string>>;
  const std::string entitled =
      "capture index encryption error: capture index key for acct is missing from Keychain";
  struct Case {
    const char* name;
    Groups groups;
    std::string expected;
  };
  const Case cases[] = {
      {"no entitlement", std::nullopt, kUnentitled},
      {"empty group list", Groups(std::vector<std::string>{}), kUnentitled},
      {"other groups only", Groups(std::vector<std::string>{"KX4TQ8WZ2N.app.zarvo"}), kUnentitled},
      {"the capture index group among others",
       Groups(std::vector<std::string>{"other", "KX4TQ8WZ2N.app.zarvo.capture-index"}), entitled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto keychain = std::make_shared<FakeGroupKeychain>();
    keychain->groups = c.groups;
    EXPECT_EQ(SharedGroupKeychainAdapter(keychain).missing_key_error("acct").message(), c.expected);
  }
}

// The real system keychain must give the same three answers an unentitled fake gives: the
// entitlement error on load, failure on store, and the unentitled text for a missing key.
TEST(SharedGroupKeychainAdapter, ThisMachinesKeychainBehavesAsAnUnentitledBuild) {
  SharedGroupKeychainAdapter adapter(platform::system_group_keychain());
  EXPECT_EQ(describe(adapter.load_key("acct")),
            "error:capture index encryption error: this build cannot access Zarvo's keychain "
            "group (errSecMissingEntitlement)");
  // store_key's result converts to false on failure, so no message is compared here.
  EXPECT_FALSE(adapter.store_key("acct", "k"));
  EXPECT_EQ(adapter.missing_key_error("acct").message(), kUnentitled);
}

}  // namespace
}  // namespace zarvo::key_store
