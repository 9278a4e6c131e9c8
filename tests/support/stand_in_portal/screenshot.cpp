// org.freedesktop.portal.Screenshot: a picture of the known pattern written as PNG, by default
// into a private directory made for the one screenshot (as a portal does for its caller), or
// into a given directory (as desktops that save screenshots among the user's pictures do).
// Consent is asked once and remembered.
#include "tests/support/stand_in_portal/picture_pattern.h"
#include "tests/support/stand_in_portal/portal_service.h"

#include <leptonica/allheaders.h>

namespace orlin::standin {

namespace {

// Returns false when the image cannot be allocated or written. Each pixel is set as RGB, which
// needs the depth of 32 bits.
bool writePicture(const std::string& path) {
  PIX* pix = pixCreate(kPictureWidth, kPictureHeight, 32);
  if (!pix) return false;
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < kPictureWidth; ++x) {
      const Rgb c = picturePixel(x, y);
      pixSetRGBPixel(pix, x, y, c.r, c.g, c.b);
    }
  // Leptonica reports success as 0. The result is kept so that the image is destroyed on failure
  // too.
  const bool ok = pixWrite(path.c_str(), pix, IFF_PNG) == 0;
  pixDestroy(&pix);
  return ok;
}

class Screenshot final : public PortalInterface {
 public:
  explicit Screenshot(std::string directory) : directory_(std::move(directory)) {}

  std::string name() const override { return "org.freedesktop.portal.Screenshot"; }

  std::string introspection() const override {
    return R"(<interface name="org.freedesktop.portal.Screenshot">
  <method name="Screenshot"><arg type="s" name="parent_window" direction="in"/><arg type="a{sv}" name="options" direction="in"/><arg type="o" name="handle" direction="out"/></method>
  <property name="version" type="u" access="read"/>
</interface>)";
  }

  GVariant* property(const std::string& name) override {
    return name == "version" ? g_variant_new_uint32(2) : nullptr;
  }

  void handle(PortalService& service, MethodCall& call) override {
    if (call.method != "Screenshot") return;
    GVariant* options = g_variant_get_child_value(call.parameters, 1);
    // The "b" format writes a gboolean, which is an int, so a C++ bool would be too small to
    // receive it.
    gboolean interactive = FALSE;
    g_variant_lookup(options, "interactive", "b", &interactive);
    // Only a grant is remembered: after a refusal allowed_ is still false and the next call asks
    // again.
    if (!allowed_) allowed_ = service.askConsent("Screenshot", {{"interactive", static_cast<bool>(interactive)}});
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    // The answer is 1 without consent, 0 with a picture, and 2 when no path could be made or the
    // writing failed. A uri goes with 0 alone.
    uint32_t code = 1;
    if (allowed_) {
      const std::string path = nextPath();
      code = !path.empty() && writePicture(path) ? 0 : 2;
      if (code == 0) {
        // The conversion accepts absolute paths only, so a given picture directory has to be
        // absolute.
        gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
        g_variant_builder_add(&results, "{sv}", "uri", g_variant_new_string(uri));
        g_free(uri);
      }
    }
    service.respond(call, options, code, g_variant_builder_end(&results));
    g_variant_unref(options);
  }

 private:
  std::string nextPath() {
    // Counted even if the writing later fails, so numbers in a given directory may have gaps.
    ++taken_;
    if (!directory_.empty()) return directory_ + "/Screenshot-" + std::to_string(taken_) + ".png";
    std::string dir = std::string(g_get_tmp_dir()) + "/portal-screenshot-XXXXXX";
    // g_mkdtemp replaces the X characters in place, hence the writable buffer. Each call gets its
    // own directory, so the fixed file name cannot clash.
    if (!g_mkdtemp(dir.data())) return "";
    return dir + "/Screenshot.png";
  }

  std::string directory_;
  bool allowed_ = false;
  unsigned taken_ = 0;
};

}  // namespace

std::unique_ptr<PortalInterface> makeScreenshot(const std::string& pictureDirectory) {
  return std::make_unique<Screenshot>(pictureDirectory);
}

}  // namespace orlin::standin
