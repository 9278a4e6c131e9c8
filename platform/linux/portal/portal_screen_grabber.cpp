/*
 * Takes a screenshot through the portal, decodes the file it names into pixels and then clears
 * that file away. grab makes the request and waits for the answer, readPicture loads and converts
 * the file, and cut copies out the region. The constructor asks in the background whether the
 * interface answers; available and probe wait briefly for that result under mutex_. A refusal seen
 * by grab is remembered in refused_, which makes available return false from then on.
 */
#include "platform/linux/portal/portal_screen_grabber.h"

#include "platform/linux/portal/portal_client.h"

#include <leptonica/allheaders.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>

namespace orlin::platform {

namespace {

constexpr const char* kScreenshotInterface = "org.freedesktop.portal.Screenshot";
constexpr gsize kMaxFileBytes = 256u * 1024 * 1024;

// Resolves symbolic links so that two spellings of a directory compare equal. A path that does not
// exist gives "", which callers must not take for a match.
std::string canonical(const std::string& path) {
  if (path.empty()) return "";
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return "";
  std::string out = resolved;
  free(resolved);
  return out;
}

// "/a/b" gives "/a", "/a" gives "/", and a name without a slash gives "".
std::string parentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

PlatformError grabError(int code, std::string description) { return {"screenshot", code, std::move(description)}; }

// The 32-bit picture `pix` cut to `region` (clipped to the picture).
Result<Picture> cut(PIX* pix, const std::optional<ScreenRegion>& region) {
  const int width = pixGetWidth(pix), height = pixGetHeight(pix);
  int x0 = 0, y0 = 0, x1 = width, y1 = height;
  if (region) {
    const auto clampTo = [](double v, int limit) {
      // Positive infinity means the far edge; negative infinity and NaN become 0. Finite values
      // are clamped as doubles first, because converting one outside the range of int is
      // undefined.
      if (!std::isfinite(v)) return v > 0 ? limit : 0;
      return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(limit)));
    };
    x0 = clampTo(std::floor(region->x), width);
    y0 = clampTo(std::floor(region->y), height);
    // The start is rounded down and the end up, so partly covered pixels are included: x 10.4 with
    // width 5.2 gives columns 10 up to, but not including, 16.
    x1 = clampTo(std::ceil(region->x + region->width), width);
    y1 = clampTo(std::ceil(region->y + region->height), height);
  }
  if (x1 <= x0 || y1 <= y0) return grabError(2, "the region lies outside the screen");
  Picture picture;
  picture.width = x1 - x0;
  picture.height = y1 - y0;
  // The cast comes first so that the product is computed in size_t and not in int.
  picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height * 4);
  const l_uint32* data = pixGetData(pix);
  const int wpl = pixGetWpl(pix);
  size_t o = 0;
  for (int y = y0; y < y1; ++y) {
    // Rows are wpl 32-bit words apart. At 32 bits a pixel is one word, so line[x] is a whole
    // pixel; this is why readPicture converts first.
    const l_uint32* line = data + static_cast<size_t>(y) * wpl;
    for (int x = x0; x < x1; ++x) {
      const l_uint32 word = line[x];
      // Shifting the word gives red, green, blue whatever the byte order of the machine; the
      // fourth byte is set to 0.
      picture.pixels[o++] = static_cast<uint8_t>(word >> L_RED_SHIFT);
      picture.pixels[o++] = static_cast<uint8_t>(word >> L_GREEN_SHIFT);
      picture.pixels[o++] = static_cast<uint8_t>(word >> L_BLUE_SHIFT);
      picture.pixels[o++] = 0;
    }
  }
  return picture;
}

Result<Picture> readPicture(const std::string& path, const std::optional<ScreenRegion>& region) {
  gchar* contents = nullptr;
  gsize length = 0;
  struct stat st{};
  // lstat does not follow a symbolic link, so a link is turned down here, as is a file above 256
  // MiB before it is loaded into memory.
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<gsize>(st.st_size) > kMaxFileBytes)
    return grabError(3, "the screenshot file cannot be read");
  if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr))
    return grabError(3, "the screenshot file cannot be read");
  PIX* read = pixReadMem(reinterpret_cast<const l_uint8*>(contents), length);
  g_free(contents);
  if (!read) return grabError(3, "the screenshot is not a picture");
  // The result is a picture of its own, so both are destroyed separately; from here on each path
  // must release pix.
  PIX* pix = pixConvertTo32(read);
  pixDestroy(&read);
  if (!pix) return grabError(3, "the screenshot is not a picture");
  auto picture = cut(pix, region);
  pixDestroy(&pix);
  return picture;
}

}  // namespace

PortalScreenGrabber::PortalScreenGrabber(Options options)
    : options_(std::move(options)), client_(std::make_unique<portal::Client>(options_.busAddress)) {
  // The version itself is not used: an answer without error means the interface is there. The
  // callback stores the result and wakes those waiting in probe.
  client_->callAsync("org.freedesktop.DBus.Properties", "Get",
                     {portal::Variant(g_variant_new_string(kScreenshotInterface)), portal::Variant(g_variant_new_string("version"))},
                     std::chrono::seconds(5), [this](Result<portal::Variant> r) {
                       std::lock_guard lock(mutex_);
                       available_ = r.ok();
                       answered_.notify_all();
                     });
}

PortalScreenGrabber::~PortalScreenGrabber() = default;

bool PortalScreenGrabber::available() {
  {
    // The lock is let go before probe, which takes the same non-recursive mutex.
    std::lock_guard lock(mutex_);
    if (refused_) return false;
  }
  // No answer within the wait counts as unavailable for this call; a later call can still find the
  // answer.
  return probe(kProbeWait).value_or(false);
}

std::optional<bool> PortalScreenGrabber::probe(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  answered_.wait_for(lock, wait, [&] { return available_.has_value(); });
  return available_;
}

bool PortalScreenGrabber::inPrivateDirectory(const std::string& path, const std::string& temporaryDirectory,
                                             const std::string& runtimeDirectory) {
  struct stat file{}, directory{};
  const std::string parent = parentOf(path);
  if (parent.empty() || lstat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode) || file.st_uid != geteuid())
    return false;
  if (lstat(parent.c_str(), &directory) != 0 || !S_ISDIR(directory.st_mode) || directory.st_uid != geteuid() ||
      (directory.st_mode & 077) != 0)
    return false;
  // The folder must lie directly in a base directory and not be one. For /run/user/1000/shot.png
  // the directory above the parent is /run/user, which differs from the runtime directory, so grab
  // does not try to remove that directory itself.
  const std::string above = parentOf(canonical(parent));
  if (above.empty()) return false;
  for (const auto& base : {temporaryDirectory, runtimeDirectory})
    if (!base.empty() && canonical(base) == above) return true;
  return false;
}

Result<Picture> PortalScreenGrabber::grab(std::optional<ScreenRegion> region) {
  portal::Options options;
  options["interactive"] = portal::Variant(g_variant_new_boolean(FALSE));
  options["modal"] = portal::Variant(g_variant_new_boolean(FALSE));
  auto r = client_->request(kScreenshotInterface, "Screenshot", {portal::Variant(g_variant_new_string(""))}, std::move(options),
                            options_.timeout);
  if (!r) return grabError(1, r.error().description);
  if (r->code == 1) {
    std::lock_guard lock(mutex_);
    // Code 1 is the portal's answer for a cancelled request. Other failures leave refused_ alone,
    // so the grabber stays available after them.
    refused_ = true;
    return grabError(1, "the desktop refused the screenshot");
  }
  auto uri = r->string("uri");
  if (r->code != 0 || !uri) return grabError(2, "the desktop took no screenshot");
  gchar* file = g_filename_from_uri(uri->c_str(), nullptr, nullptr);  // file:// addresses only
  if (!file) return grabError(2, "the screenshot is not a local file");
  const std::string path = file;
  g_free(file);
  // The file was written for this request (GNOME puts it in the home or pictures folder, others
  // in a private folder of their own): it goes once read, and its private folder with it. Only
  // that very file: a regular file of ours, the same before and after reading.
  struct stat written{};
  const bool ours = lstat(path.c_str(), &written) == 0 && S_ISREG(written.st_mode) && written.st_uid == geteuid();
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // Worked out before the file is removed, since the check needs the file to exist.
  const bool privateFolder = inPrivateDirectory(path, g_get_tmp_dir(), runtime ? runtime : "");
  auto picture = readPicture(path, region);
  struct stat now{};
  // The same device and inode mean the path still names the file seen before reading. The clean-up
  // also runs when the picture could not be read.
  if (ours && lstat(path.c_str(), &now) == 0 && now.st_dev == written.st_dev && now.st_ino == written.st_ino)
    unlink(path.c_str());
  if (privateFolder) rmdir(parentOf(path).c_str());  // only when nothing else is in it
  return picture;
}

}  // namespace orlin::platform
