// Model downloads through the built helper, from the loopback stand-in of the hub: "ensureAssets"
// reports "assetsProgress" and answers "installed" (two calls sharing one download, the main
// thread serving other commands meanwhile), answers at once when the model is there, continues a
// connection that broke halfway, and installs nothing from a download with a wrong checksum.
#include "tests/support/child_process.h"
#include "tests/support/helper_process.h"
#include "tests/support/hub_stand_in.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace orlin::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRepo = "openai/whisper-tiny";
// 4 MiB, or 4194304 bytes. The tests of broken downloads expect the second request to start at
// half of it, 2097152.
constexpr int64_t kWeights = 4 << 20;

class WhisperAssetsEndToEnd : public ::testing::Test {
 protected:
  // Both folders are new for each test, so no test finds a model left by another, while two
  // helpers within one test share the store. `hubFolder` must stay declared before `hub`, whose
  // initialiser uses its path.
  TempDir hubFolder, store;
  HubStandIn hub{hubFolder.path()};

  void SetUp() override { HubStandIn::writeCheckpoint(hubFolder.path(), kRepo, kWeights); }
  std::map<std::string, std::string> env() const {
    return {{"ORLIN_SPEECH_MODEL", kRepo}, {"ORLIN_SPEECH_MODELS", store.path()}, {"HF_ENDPOINT", hub.endpoint()}};
  }
  fs::path modelFolder() const { return fs::path(store.path()) / kRepo; }
  // Every line until the replies with these ids have all come.
  static std::vector<Json> readUntilReplies(HelperProcess& helper, std::vector<Json> rids, double seconds = 30) {
    std::vector<Json> lines;
    // On a time-out the lines read so far are returned, so a caller sees a missing reply through
    // `replyOf`. The lines stay in order of arrival, which lets a test compare when two replies
    // came.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!rids.empty() && std::chrono::steady_clock::now() < deadline) {
      // Waits at most a second at a time, so that a silent helper cannot hold the loop long past
      // the deadline.
      auto line = helper.next(1);
      if (!line) continue;
      lines.push_back(*line);
      // The `rid` of a command comes back as the `id` of its reply. Events are kept in the result
      // too but do not shorten the wait.
      if ((*line)["event"] == "reply" && line->contains("id"))
        rids.erase(std::remove(rids.begin(), rids.end(), (*line)["id"]), rids.end());
    }
    return lines;
  }
  static std::vector<Json> named(const std::vector<Json>& lines, const std::string& event) {
    std::vector<Json> out;
    for (const auto& l : lines)
      if (l["event"] == event) out.push_back(l);
    return out;
  }
  // Null when no such reply was read, so a check of its status against "installed" fails.
  static Json replyOf(const std::vector<Json>& lines, const Json& rid) {
    for (const auto& l : lines)
      if (l["event"] == "reply" && l.contains("id") && l["id"] == rid) return l;
    return nullptr;
  }
};

TEST_F(WhisperAssetsEndToEnd, DownloadsWithProgressThenAnswersInstalledAtOnce) {
  // Slow enough for "status" to arrive during the download and for several progress reports: one
  // every quarter of a second gives about four, and at least three are asked for below.
  hub.setRate(4 << 20);  // about a second for the weights
  HelperProcess helper(env());
  auto ready = helper.waitForEvent("ready", 20);
  ASSERT_TRUE(ready);
  // Dictation still comes from PocketSphinx, which names no model.
  EXPECT_EQ((*ready)["speechEngine"], "pocketsphinx");
  EXPECT_TRUE((*ready)["speechModel"].is_null());

  // `send` does not wait for an answer, unlike `request`, so all three commands are under way
  // together. Waiting for "a" first would test neither the shared download nor the free main
  // thread.
  helper.send({{"cmd", "ensureAssets"}, {"locale", "en-US"}, {"rid", "a"}});
  helper.send({{"cmd", "ensureAssets"}, {"locale", "en-US"}, {"rid", "b"}});
  helper.send({{"cmd", "status"}, {"rid", "s"}});
  auto lines = readUntilReplies(helper, {"a", "b", "s"});
  EXPECT_EQ(replyOf(lines, "a")["status"], "installed");
  EXPECT_EQ(replyOf(lines, "b")["status"], "installed");
  const Json status = replyOf(lines, "s");
  EXPECT_EQ(status["speechEngine"], "pocketsphinx");
  EXPECT_TRUE(status.contains("speechModel") && status["speechModel"].is_null());
  // The main thread answered "status" while the download ran.
  auto at = [&](const Json& rid) {
    // A position in `lines` stands for the time of arrival, so a smaller iterator means an earlier
    // reply.
    return std::find_if(lines.begin(), lines.end(), [&](const Json& l) { return l["event"] == "reply" && l["id"] == rid; });
  };
  EXPECT_LT(at("s"), at("a"));
  EXPECT_EQ(hub.gets("model.safetensors").size(), 1u);  // one download for both

  auto progress = named(lines, "assetsProgress");
  ASSERT_GE(progress.size(), 3u);
  // Below zero, so that a first report of 0 bytes passes. Equal counts in a row are accepted; only
  // a falling count fails.
  int64_t before = -1;
  for (size_t i = 0; i < progress.size(); ++i) {
    const Json& p = progress[i];
    EXPECT_EQ(p["locale"], "en-US");
    EXPECT_EQ(p["model"], kRepo);
    ASSERT_TRUE(p["receivedBytes"].is_number_integer() && p["totalBytes"].is_number_integer()) << p.dump();
    EXPECT_GE(p["receivedBytes"].get<int64_t>(), before);
    before = p["receivedBytes"];
    // At most every quarter of a second, the last report aside.
    if (i > 0 && i + 1 < progress.size()) EXPECT_GE(p["t"].get<double>() - progress[i - 1]["t"].get<double>(), 0.24);
  }
  EXPECT_EQ(progress.back()["receivedBytes"], progress.back()["totalBytes"]);
  // The total has to exceed the weights' own 4 MiB, so a count of those alone would not pass.
  EXPECT_GT(progress.back()["totalBytes"].get<int64_t>(), kWeights);

  // Counts requests of every kind, not just downloads: once the model is installed, the second
  // call must not contact the hub at all, even to look something up. It asks for another locale
  // because this model serves German from the same files.
  const size_t requestsBefore = hub.requests().size();
  helper.send({{"cmd", "ensureAssets"}, {"locale", "de-DE"}, {"rid", "c"}});
  helper.send({{"cmd", "locales"}, {"rid", "l"}});
  lines = readUntilReplies(helper, {"c", "l"}, 10);
  EXPECT_EQ(replyOf(lines, "c")["status"], "installed");
  EXPECT_TRUE(named(lines, "assetsProgress").empty());
  EXPECT_EQ(hub.requests().size(), requestsBefore);
  const Json installed = replyOf(lines, "l")["installed"];
  EXPECT_NE(std::find(installed.begin(), installed.end(), "en-US"), installed.end()) << installed.dump();
  EXPECT_EQ(replyOf(lines, "l")["supported"].size(), 100u);
}

TEST_F(WhisperAssetsEndToEnd, ADownloadCutOffHalfwayResumes) {
  hub.setFault("model.safetensors", HubStandIn::Fault::dropHalfwayOnce);
  HelperProcess helper(env());
  ASSERT_TRUE(helper.waitForEvent("ready", 20));
  auto reply = helper.request({{"cmd", "ensureAssets"}, {"locale", "en-US"}}, "a", 30);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["status"], "installed");
  // One command covers both requests: the helper reconnects by itself and replies only once the
  // model is whole. The second request starts at byte 2097152, where the first broke off.
  auto gets = hub.gets("model.safetensors");
  ASSERT_EQ(gets.size(), 2u);
  EXPECT_EQ(gets[1].rangeStart, kWeights / 2);
  // Equal hashes show that the two halves were joined without a gap or an overlap, which the range
  // alone does not prove.
  EXPECT_EQ(HubStandIn::sha256Hex((modelFolder() / "model.safetensors").string()),
            HubStandIn::sha256Hex(hubFolder.path() + "/" + kRepo + "/model.safetensors"));
}

// A stalled download ends with a time-out; the next helper continues its partial file.
TEST_F(WhisperAssetsEndToEnd, AStalledDownloadTimesOutAndTheNextHelperContinuesIt) {
  hub.setFault("model.safetensors", HubStandIn::Fault::stallHalfway);
  {
    // This helper lives only in the inner block, so it is gone before the next one starts and the
    // partial file must outlast its process. The limit of 1 s brings the time-out well within the
    // 30 s allowed for the reply.
    auto withLimit = env();
    withLimit["ORLIN_HUB_STALL_SECONDS"] = "1";
    HelperProcess helper(withLimit);
    ASSERT_TRUE(helper.waitForEvent("ready", 20));
    auto reply = helper.request({{"cmd", "ensureAssets"}, {"locale", "en-US"}}, "a", 30);
    ASSERT_TRUE(reply);
    const std::string status = (*reply)["status"];
    EXPECT_EQ(status.rfind("error: ", 0), 0u) << status;
    EXPECT_NE(status.find("timed out"), std::string::npos) << status;
  }
  // Cleared between the two helpers; otherwise the second download would stall halfway as well.
  hub.setFault("model.safetensors", HubStandIn::Fault::none);
  HelperProcess helper(env());
  ASSERT_TRUE(helper.waitForEvent("ready", 20));
  auto reply = helper.request({{"cmd", "ensureAssets"}, {"locale", "en-US"}}, "b", 30);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["status"], "installed");
  auto gets = hub.gets("model.safetensors");
  // One request from each helper: the first did not try again after its time-out, and the second
  // asked only for the missing half.
  ASSERT_EQ(gets.size(), 2u);
  EXPECT_EQ(gets[1].rangeStart, kWeights / 2);
}

TEST_F(WhisperAssetsEndToEnd, ABadChecksumIsAnErrorAndInstallsNothing) {
  hub.setFault("model.safetensors", HubStandIn::Fault::wrongChecksum);
  HelperProcess helper(env());
  ASSERT_TRUE(helper.waitForEvent("ready", 20));
  // A second call must fetch and fail again. Were the rejected file left in place under its final
  // name, this call could take it for an installed model.
  for (const char* rid : {"a", "b"}) {  // not installed the second time either
    auto reply = helper.request({{"cmd", "ensureAssets"}, {"locale", "en-US"}}, rid, 30);
    ASSERT_TRUE(reply);
    const std::string status = (*reply)["status"];
    EXPECT_EQ(status.rfind("error: ", 0), 0u) << status;
    EXPECT_NE(status.find("checksum mismatch"), std::string::npos) << status;
  }
  EXPECT_FALSE(fs::exists(modelFolder() / "model.safetensors"));
  auto locales = helper.request({{"cmd", "locales"}}, "l", 10);
  ASSERT_TRUE(locales);
  EXPECT_EQ((*locales)["installed"], Json::array());
}

TEST_F(WhisperAssetsEndToEnd, UnknownModelsAndLanguages) {
  auto missing = env();
  missing["ORLIN_SPEECH_MODEL"] = "openai/whisper-nothing.en";
  HelperProcess helper(missing);
  ASSERT_TRUE(helper.waitForEvent("ready", 20));
  auto reply = helper.request({{"cmd", "ensureAssets"}, {"locale", "en-US"}}, "a", 30);
  ASSERT_TRUE(reply);
  EXPECT_NE((*reply)["status"].get<std::string>().find("not found on the hub"), std::string::npos) << reply->dump();
  reply = helper.request({{"cmd", "ensureAssets"}, {"locale", "fr-FR"}}, "b", 30);  // an English-only model
  ASSERT_TRUE(reply);
  // Not an error about the hub, though the model is missing there: the language is turned down
  // before the repository is looked for.
  EXPECT_EQ((*reply)["status"], "unsupported");
  auto locales = helper.request({{"cmd", "locales"}}, "l", 10);
  ASSERT_TRUE(locales);
  // The list is right although nothing was downloaded, so it cannot depend on the model's files.
  EXPECT_EQ((*locales)["supported"], Json({"en", "en-US"}));
}

}  // namespace
}  // namespace orlin::testing
