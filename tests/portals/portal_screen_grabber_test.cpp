// Screen pictures through the Screenshot portal against the stand-in portal: the picture read
// and cut to a region, the file deleted only from a private folder made for it, a refusal.
#include "platform/linux/portal/portal_screen_grabber.h"
#include "tests/support/stand_in_portal.h"
#include "tests/support/stand_in_portal/picture_pattern.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace orlin::platform {
namespace {

using testing::StandInPortal;
using testing::TempDir;

void expectPixel(const Picture& p, int x, int y, int screenX, int screenY) {
  const auto expected = standin::picturePixel(screenX, screenY);
  const size_t o = (static_cast<size_t>(y) * p.width + x) * 4;
  ASSERT_LT(o + 3, p.pixels.size());
  EXPECT_EQ(p.pixels[o], expected.r) << x << "," << y;
  EXPECT_EQ(p.pixels[o + 1], expected.g) << x << "," << y;
  EXPECT_EQ(p.pixels[o + 2], expected.b) << x << "," << y;
}

// The files the portal answered with.
std::vector<std::string> answeredFiles(const StandInPortal& portal) {
  std::vector<std::string> out;
  for (const auto& r : portal.records())
    if (r.value("event", "") == "response" && r["results"].contains("uri")) {
      gchar* path = g_filename_from_uri(r["results"]["uri"].get<std::string>().c_str(), nullptr, nullptr);
      if (path) out.push_back(path);
      g_free(path);
    }
  return out;
}

// The stand-in writes its answers down on a thread of its own, a moment after it has sent them:
// the files of the first `count` answers, waiting up to 5 s for them.
std::vector<std::string> answeredFiles(const StandInPortal& portal, size_t count) {
  std::vector<std::string> files;
  for (int i = 0; i < 250 && (files = answeredFiles(portal)).size() < count; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return files;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

TEST(PortalScreenGrabber, ReadsThePictureCutsItAndRemovesTheFileFromItsPrivateFolder) {
  TempDir dir;
  StandInPortal portal({.directory = dir.path()});
  ASSERT_TRUE(portal.ok()) << portal.error();
  PortalScreenGrabber grabber({.busAddress = portal.busAddress()});
  EXPECT_EQ(grabber.probe(std::chrono::seconds(20)), true);  // the answer may take a while on a loaded machine

  auto whole = grabber.grab(std::nullopt);
  ASSERT_TRUE(whole.ok()) << whole.error().description;
  EXPECT_EQ(whole->width, standin::kPictureWidth);
  EXPECT_EQ(whole->height, standin::kPictureHeight);
  expectPixel(whole.value(), 300, 150, 300, 150);

  struct Case {
    ScreenRegion region;
    int width, height, left, top;
  };
  const Case cases[] = {
      {{10, 20, 50, 30}, 50, 30, 10, 20},
      {{10.5, 20.25, 50, 30}, 51, 31, 10, 20},  // partly covered pixels are kept
      {{300, 190, 100, 100}, 20, 10, 300, 190},  // clipped to the screen
  };
  for (const auto& c : cases) {
    auto cut = grabber.grab(c.region);
    ASSERT_TRUE(cut.ok()) << cut.error().description;
    EXPECT_EQ(cut->width, c.width);
    EXPECT_EQ(cut->height, c.height);
    EXPECT_EQ(cut->pixels.size(), static_cast<size_t>(c.width) * c.height * 4);
    expectPixel(cut.value(), 0, 0, c.left, c.top);
    expectPixel(cut.value(), c.width - 1, c.height - 1, c.left + c.width - 1, c.top + c.height - 1);
  }
  EXPECT_FALSE(grabber.grab(ScreenRegion{400, 300, 10, 10}).ok());

  const auto files = answeredFiles(portal, 5);
  ASSERT_EQ(files.size(), 5u);
  for (const auto& f : files) {
    EXPECT_FALSE(exists(f)) << f;
    EXPECT_FALSE(exists(f.substr(0, f.rfind('/')))) << f;
  }
  EXPECT_EQ(portal.count([](auto& r) { return r.value("event", "") == "consent"; }), 1u);
  const auto calls = portal.calls("Screenshot");
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0]["args"][1]["interactive"], false);
}

// GNOME 43 writes each screenshot into the home folder (Screenshot.png, Screenshot-1.png, ...):
// the file named in the answer goes, the user's other pictures and the folder stay.
TEST(PortalScreenGrabber, RemovesTheFileItWasGivenWhereverItLies) {
  TempDir dir;
  const std::string pictures = dir.path() + "/Pictures";
  ASSERT_EQ(mkdir(pictures.c_str(), 0755), 0);
  const std::string mine = pictures + "/holiday.png";
  { std::ofstream(mine) << "a picture of the user's"; }
  StandInPortal portal({.directory = dir.path(), .pictures = pictures});
  ASSERT_TRUE(portal.ok()) << portal.error();
  PortalScreenGrabber grabber({.busAddress = portal.busAddress()});
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(grabber.grab(std::nullopt).ok());
  const auto files = answeredFiles(portal, 2);
  ASSERT_EQ(files.size(), 2u);
  for (const auto& f : files) EXPECT_FALSE(exists(f)) << f;
  EXPECT_TRUE(exists(mine));
  EXPECT_TRUE(exists(pictures));
}

TEST(PortalScreenGrabber, ARefusalIsAnError) {
  TempDir dir;
  StandInPortal portal({.directory = dir.path(), .deny = {"Screenshot"}});
  ASSERT_TRUE(portal.ok()) << portal.error();
  PortalScreenGrabber grabber({.busAddress = portal.busAddress()});
  EXPECT_TRUE(grabber.available());
  auto r = grabber.grab(std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(r.error().description.empty());
  EXPECT_FALSE(grabber.available());  // "screenPermission" no longer says granted
}

TEST(PortalScreenGrabber, IsNotAvailableWithoutAPortal) {
  TempDir dir;
  PortalScreenGrabber grabber({.busAddress = "unix:path=" + dir.path() + "/missing"});
  EXPECT_FALSE(grabber.available());
  EXPECT_FALSE(grabber.grab(std::nullopt).ok());
}

TEST(PortalScreenGrabber, DeletesOnlyFromAPrivateFolderOfOursInTheTemporaryOrRuntimeFolder) {
  TempDir tmp, runtime, home;
  auto folder = [](const std::string& path, mode_t mode) {
    mkdir(path.c_str(), mode);
    chmod(path.c_str(), mode);
    return path;
  };
  auto file = [](const std::string& path) {
    std::ofstream(path) << "png";
    return path;
  };
  const std::string privateTmp = folder(tmp.path() + "/shot-a", 0700);
  const std::string privateRuntime = folder(runtime.path() + "/shot-b", 0700);
  const std::string shared = folder(tmp.path() + "/shot-c", 0755);
  const std::string nested = folder(privateTmp + "/deeper", 0700);
  const std::string pictures = folder(home.path() + "/Pictures", 0700);
  ASSERT_EQ(symlink(privateTmp.c_str(), (tmp.path() + "/link").c_str()), 0);
  struct Case {
    std::string path;
    bool deletable;
  };
  const Case cases[] = {
      {file(privateTmp + "/s.png"), true},
      {file(privateRuntime + "/s.png"), true},
      {file(shared + "/s.png"), false},          // others may read the folder
      {file(tmp.path() + "/s.png"), false},      // straight in the shared temporary folder
      {file(nested + "/s.png"), false},          // not directly below it
      {file(pictures + "/s.png"), false},        // the user's pictures
      {tmp.path() + "/link/s.png", false},       // through a link
      {privateTmp + "/missing.png", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PortalScreenGrabber::inPrivateDirectory(c.path, tmp.path(), runtime.path()), c.deletable) << c.path;
}

}  // namespace
}  // namespace orlin::platform
