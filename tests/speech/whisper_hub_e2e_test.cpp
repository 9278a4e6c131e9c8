// whisper-tiny downloaded from the real Hugging Face hub through the built helper (about 151 MB,
// a few seconds here), into a store of the test's own. HF_ENDPOINT, when set, names the hub.
#include "tests/support/child_process.h"
#include "tests/support/helper_process.h"
#include "tests/support/hub_stand_in.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace orlin::testing {
namespace {

TEST(WhisperHubEndToEnd, EnsureAssetsDownloadsWhisperTinyFromTheHub) {
  TempDir store;
  HelperProcess helper({{"ORLIN_SPEECH_MODEL", "openai/whisper-tiny"}, {"ORLIN_SPEECH_MODELS", store.path()}});
  ASSERT_TRUE(helper.waitForEvent("ready", 20));
  helper.send({{"cmd", "ensureAssets"}, {"locale", "en-US"}, {"rid", "a"}});
  std::vector<Json> progress;
  auto reply = helper.waitFor(
      [&](const Json& e) {
        if (e["event"] == "assetsProgress") progress.push_back(e);
        return e["event"] == "reply" && e["id"] == "a";
      },
      240);
  ASSERT_TRUE(reply);
  ASSERT_EQ((*reply)["status"], "installed") << helper.stderrText();
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back()["receivedBytes"], progress.back()["totalBytes"]);
  EXPECT_GT(progress.back()["totalBytes"].get<int64_t>(), 150'000'000);
  const std::string folder = store.path() + "/openai/whisper-tiny";
  // The weights as the hub describes them (the SHA-256 it reports for this revision).
  EXPECT_EQ(std::filesystem::file_size(folder + "/model.safetensors"), 151061672u);
  EXPECT_EQ(HubStandIn::sha256Hex(folder + "/model.safetensors"),
            "7ebd0e69e78190ffe1438491fa05cc1f5c1aa3a4c4db3bc1723adbb551ea2395");
  EXPECT_FALSE(std::filesystem::exists(folder + "/.download"));
  auto again = helper.request({{"cmd", "ensureAssets"}, {"locale", "en-GB"}}, "b", 10);
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)["status"], "installed");
}

}  // namespace
}  // namespace orlin::testing
