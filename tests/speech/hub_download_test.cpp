// The hub downloader and the model installer against the loopback stand-in of the hub: whole
// downloads with either kind of checksum header, a connection that breaks halfway, a wrong
// checksum, a missing repository, a stall, no server at all, and two installs of one model.
#include "platform/linux/whisper/model_installer.h"
#include "tests/support/child_process.h"
#include "tests/support/hub_stand_in.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace orlin::testing {
namespace {

namespace fs = std::filesystem;
namespace models = platform::whisper_models;

constexpr const char* kRepo = "openai/whisper-tiny";
constexpr int64_t kWeights = 3 << 20;

class HubDownloadTest : public ::testing::Test {
 protected:
  TempDir hubFolder, storeFolder;
  HubStandIn hub{hubFolder.path()};
  std::vector<platform::DownloadProgress> reports;
  std::mutex reportsMutex;

  void SetUp() override { HubStandIn::writeCheckpoint(hubFolder.path(), kRepo, kWeights); }
  models::ModelSource source(const std::string& name = kRepo) { return models::resolve(name, storeFolder.path()); }
  platform::HubSettings settings(long stallSeconds = 10) {
    platform::HubSettings s;
    s.endpoint = hub.endpoint();
    s.stallSeconds = stallSeconds;
    return s;
  }
  Result<bool> install(const models::ModelSource& model, long stallSeconds = 10) {
    platform::ModelInstaller installer(platform::HubClient(settings(stallSeconds)), std::make_shared<SteadyClock>(),
                                       [this](const std::string&, const platform::DownloadProgress& p) {
                                         std::lock_guard lock(reportsMutex);
                                         reports.push_back(p);
                                       });
    return installer.install(model);
  }
  std::string weightsSha() { return HubStandIn::sha256Hex(hubFolder.path() + "/" + kRepo + "/model.safetensors"); }
  // Nothing of the model counts as installed, and no weights sit in its folder.
  void expectNothingInstalled(const models::ModelSource& model) {
    EXPECT_FALSE(models::complete(model.folder));
    EXPECT_FALSE(fs::exists(model.folder / "model.safetensors"));
  }
};

// The hub's own headers, only its cache's ETag, or the hub's headers on a redirect to a CDN.
TEST_F(HubDownloadTest, DownloadsAndVerifiesWithEitherKindOfChecksumHeader) {
  for (const char* way : {"X-Linked headers", "ETag only", "redirect"}) {
    SCOPED_TRACE(way);
    TempDir store;
    hub.setLinkedHeaders(std::string(way) != "ETag only");
    hub.setRedirect(std::string(way) == "redirect");
    platform::HubClient client(settings());
    auto facts = client.probe(kRepo, "model.safetensors");
    ASSERT_TRUE(facts) << facts.error().description;
    EXPECT_EQ(facts.value().size, kWeights);
    EXPECT_EQ(facts.value().sha256, weightsSha());
    // The 40-digit ETag of a small file is no SHA-256.
    auto small = client.probe(kRepo, "config.json");
    ASSERT_TRUE(small);
    EXPECT_TRUE(small.value().sha256.empty());
    EXPECT_GT(small.value().size, 0);

    const auto model = models::resolve(kRepo, store.path());
    reports.clear();
    auto installed = install(model);
    ASSERT_TRUE(installed) << installed.error().description;
    EXPECT_TRUE(models::complete(model.folder));
    EXPECT_EQ(HubStandIn::sha256Hex((model.folder / "model.safetensors").string()), weightsSha());
    EXPECT_FALSE(fs::exists(model.folder / ".download"));
    // The optional files this checkpoint lacks were asked for and their 404 accepted.
    EXPECT_FALSE(fs::exists(model.folder / "tokenizer.json"));
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(reports.back().done);
    EXPECT_EQ(reports.back().receivedBytes, reports.back().totalBytes);
    EXPECT_GT(reports.back().totalBytes, kWeights);
  }
}

TEST_F(HubDownloadTest, AConnectionBrokenHalfwayIsContinuedWhereItStopped) {
  hub.setFault("model.safetensors", HubStandIn::Fault::dropHalfwayOnce);
  auto installed = install(source());
  ASSERT_TRUE(installed) << installed.error().description;
  EXPECT_EQ(HubStandIn::sha256Hex((source().folder / "model.safetensors").string()), weightsSha());
  auto gets = hub.gets("model.safetensors");
  ASSERT_EQ(gets.size(), 2u);
  EXPECT_EQ(gets[0].rangeStart, -1);
  EXPECT_EQ(gets[1].rangeStart, kWeights / 2);
}

// Behind a redirect the checksum is still the hub's: a wrong one there is a mismatch.
TEST_F(HubDownloadTest, TheHubsChecksumHoldsBehindARedirect) {
  hub.setRedirect(true);
  hub.setFault("model.safetensors", HubStandIn::Fault::wrongChecksum);
  auto outcome = install(source());
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().code, static_cast<int>(platform::HubFailure::checksum)) << outcome.error().description;
  expectNothingInstalled(source());
  EXPECT_FALSE(hub.gets("cdn/openai/whisper-tiny/model.safetensors").empty());
}

// A stalled transfer ends by the time-out and keeps what came; the next install continues it.
TEST_F(HubDownloadTest, AStallEndsTheDownloadAndTheNextOneResumes) {
  hub.setFault("model.safetensors", HubStandIn::Fault::stallHalfway);
  auto stalled = install(source(), 1);
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().code, static_cast<int>(platform::HubFailure::stalled));
  EXPECT_NE(stalled.error().description.find("timed out"), std::string::npos) << stalled.error().description;
  expectNothingInstalled(source());

  hub.setFault("model.safetensors", HubStandIn::Fault::none);
  auto resumed = install(source());
  ASSERT_TRUE(resumed) << resumed.error().description;
  auto gets = hub.gets("model.safetensors");
  ASSERT_EQ(gets.size(), 2u);
  EXPECT_EQ(gets[1].rangeStart, kWeights / 2);
  EXPECT_EQ(HubStandIn::sha256Hex((source().folder / "model.safetensors").string()), weightsSha());
}

TEST_F(HubDownloadTest, FailuresAreSentencesAndInstallNothing) {
  const struct {
    const char* what;
    const char* repo;
    HubStandIn::Fault fault;
    std::string endpoint;
    platform::HubFailure kind;
    const char* words;
  } cases[] = {
      {"wrong checksum", kRepo, HubStandIn::Fault::wrongChecksum, "", platform::HubFailure::checksum, "checksum mismatch"},
      {"longer than said", kRepo, HubStandIn::Fault::understateSize, "", platform::HubFailure::checksum, "size mismatch"},
      {"no such repository", "openai/whisper-none", HubStandIn::Fault::none, "", platform::HubFailure::notFound,
       "not found on the hub"},
      {"weights missing", kRepo, HubStandIn::Fault::notFound, "", platform::HubFailure::notFound, "not found on the hub"},
      {"no server", kRepo, HubStandIn::Fault::none, "http://127.0.0.1:1", platform::HubFailure::network, "No network"},
      {"not an address", kRepo, HubStandIn::Fault::none, "ftp://127.0.0.1", platform::HubFailure::endpoint, "HF_ENDPOINT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir store;
    hub.setFault("model.safetensors", c.fault);
    auto s = settings();
    if (!c.endpoint.empty()) s.endpoint = c.endpoint;
    platform::ModelInstaller installer(platform::HubClient(s), std::make_shared<SteadyClock>(), nullptr);
    const auto model = models::resolve(c.repo, store.path());
    auto outcome = installer.install(model);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().code, static_cast<int>(c.kind));
    EXPECT_NE(outcome.error().description.find(c.words), std::string::npos) << outcome.error().description;
    expectNothingInstalled(model);
    EXPECT_FALSE(fs::exists(model.folder / ".download" / "model.safetensors.part"));
  }
  // A missing repository is found out before any file is fetched.
  for (const auto& r : hub.requests())
    if (r.path.find("whisper-none") != std::string::npos) EXPECT_EQ(r.method, "HEAD");
}

// Calls of one installer share its download; another installer (as in another process) waits
// for it and finds the model there.
TEST_F(HubDownloadTest, TwoInstallsOfOneModelShareOneDownload) {
  hub.setRate(8 << 20);  // about 0.4 s for the weights
  for (const bool oneInstaller : {true, false}) {
    SCOPED_TRACE(oneInstaller ? "one installer" : "two installers");
    TempDir store;
    const auto model = models::resolve(kRepo, store.path());
    const size_t before = hub.gets("model.safetensors").size();
    platform::ModelInstaller first(platform::HubClient(settings()), std::make_shared<SteadyClock>(), nullptr);
    platform::ModelInstaller other(platform::HubClient(settings()), std::make_shared<SteadyClock>(), nullptr);
    std::optional<Result<bool>> a, b;
    std::thread ta([&] { a = first.install(model); });
    std::thread tb([&] { b = (oneInstaller ? first : other).install(model); });
    ta.join();
    tb.join();
    ASSERT_TRUE(a && *a);
    ASSERT_TRUE(b && *b);
    EXPECT_EQ(hub.gets("model.safetensors").size() - before, 1u);
    EXPECT_TRUE(models::complete(model.folder));
    EXPECT_FALSE(fs::exists(model.folder / ".download"));
  }
}

// A small file system of the test's own (tmpfs), unmounted when it goes.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& size) {
    mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  bool mounted_ = false;
};

// A disk too small is found out before the download; one that fills up while it runs ends it.
TEST_F(HubDownloadTest, AFullDiskIsSaidSo) {
  {
    SmallDisk disk("1m");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    auto outcome = install(models::resolve(kRepo, disk.path()));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().code, static_cast<int>(platform::HubFailure::diskFull));
    EXPECT_NE(outcome.error().description.find("The disk is full"), std::string::npos) << outcome.error().description;
    EXPECT_TRUE(hub.gets("model.safetensors").empty());
  }
  SmallDisk disk("8m");
  ASSERT_TRUE(disk.mounted());
  hub.setRate(4 << 20);
  std::optional<Result<bool>> outcome;
  std::thread installing([&] { outcome = install(models::resolve(kRepo, disk.path())); });
  while (hub.gets("model.safetensors").empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  {
    std::ofstream filler(disk.path() + "/filler", std::ios::binary);
    const std::string block(64 * 1024, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
    }
  }
  installing.join();
  ASSERT_TRUE(outcome && !*outcome);
  EXPECT_EQ(outcome->error().code, static_cast<int>(platform::HubFailure::diskFull)) << outcome->error().description;
  EXPECT_FALSE(models::complete(models::resolve(kRepo, disk.path()).folder));
}

}  // namespace
}  // namespace orlin::testing
