#include "platform/linux/atspi/atspi_accessibility.h"

#include "platform/linux/atspi/atspi_nodes.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

namespace orlin::platform {

namespace {

using atspi::child;
using atspi::childCount;
using atspi::hasState;
using atspi::roleOf;
using atspi::take;

constexpr int kFocusSearchLimit = 500;  // elements, when an application offers no collection

struct AtspiElement final : AccessibleElement {
  enum class Kind { system, node };
  Kind kind = Kind::node;
  AtspiAccessible* accessible = nullptr;
  ~AtspiElement() override {
    if (accessible) g_object_unref(accessible);
  }
};

// Takes ownership of `accessible`.
ElementRef wrap(AtspiAccessible* accessible) {
  if (!accessible) return nullptr;
  auto e = std::make_shared<AtspiElement>();
  e->accessible = accessible;
  return e;
}

AtspiAccessible* unwrap(const ElementRef& element) {
  auto* e = dynamic_cast<AtspiElement*>(element.get());
  return e && e->kind == AtspiElement::Kind::node ? e->accessible : nullptr;
}

std::string axRole(AtspiAccessible* a) {
  switch (roleOf(a)) {
    case ATSPI_ROLE_PUSH_BUTTON: return "AXButton";
    case ATSPI_ROLE_TOGGLE_BUTTON:
    case ATSPI_ROLE_CHECK_BOX: return "AXCheckBox";
    case ATSPI_ROLE_RADIO_BUTTON: return "AXRadioButton";
    case ATSPI_ROLE_PUSH_BUTTON_MENU: return "AXMenuButton";
    case ATSPI_ROLE_COMBO_BOX: return "AXPopUpButton";
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT:
    case ATSPI_ROLE_SPIN_BUTTON: return "AXTextField";
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_TERMINAL:
    case ATSPI_ROLE_DOCUMENT_TEXT: return hasState(a, ATSPI_STATE_MULTI_LINE) ? "AXTextArea" : "AXTextField";
    case ATSPI_ROLE_DOCUMENT_WEB: return "AXWebArea";
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_FILE_CHOOSER:
    case ATSPI_ROLE_ALERT: return "AXWindow";
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_CAPTION: return "AXStaticText";
    case ATSPI_ROLE_LINK: return "AXLink";
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM: return "AXMenuItem";
    case ATSPI_ROLE_MENU: return "AXMenu";
    case ATSPI_ROLE_MENU_BAR: return "AXMenuBar";
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_LIST_BOX: return "AXList";
    case ATSPI_ROLE_LIST_ITEM:
    case ATSPI_ROLE_TABLE_ROW: return "AXRow";
    case ATSPI_ROLE_TABLE:
    case ATSPI_ROLE_TREE_TABLE: return "AXTable";
    case ATSPI_ROLE_TREE: return "AXOutline";
    case ATSPI_ROLE_TABLE_CELL: return "AXCell";
    case ATSPI_ROLE_SCROLL_PANE: return "AXScrollArea";
    case ATSPI_ROLE_SCROLL_BAR: return "AXScrollBar";
    case ATSPI_ROLE_SLIDER: return "AXSlider";
    case ATSPI_ROLE_PAGE_TAB: return "AXRadioButton";
    case ATSPI_ROLE_PAGE_TAB_LIST: return "AXTabGroup";
    case ATSPI_ROLE_TOOL_BAR: return "AXToolbar";
    case ATSPI_ROLE_IMAGE:
    case ATSPI_ROLE_ICON: return "AXImage";
    case ATSPI_ROLE_HEADING: return "AXHeading";
    case ATSPI_ROLE_PROGRESS_BAR: return "AXProgressIndicator";
    case ATSPI_ROLE_APPLICATION: return "AXApplication";
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_SECTION:
    case ATSPI_ROLE_FORM:
    case ATSPI_ROLE_GROUPING:
    case ATSPI_ROLE_SPLIT_PANE:
    case ATSPI_ROLE_VIEWPORT: return "AXGroup";
    case ATSPI_ROLE_INVALID: return "";
    default: return "AXUnknown";
  }
}

// Character offsets of AT-SPI (code points) to UTF-16 code units of `text`.
long utf16Offset(const std::string& text, long characters) {
  long units = 0;
  const char* p = text.c_str();
  const char* end = p + text.size();
  for (long i = 0; i < characters && p < end; ++i) {
    const gunichar c = g_utf8_get_char_validated(p, end - p);
    units += (c != static_cast<gunichar>(-1) && c != static_cast<gunichar>(-2) && c > 0xFFFF) ? 2 : 1;
    p = g_utf8_find_next_char(p, end);
    if (!p) break;
  }
  return units;
}

std::optional<std::string> wholeText(AtspiAccessible* a) {
  AtspiText* text = atspi_accessible_get_text_iface(a);
  if (!text) return std::nullopt;
  GError* error = nullptr;
  const gint count = atspi_text_get_character_count(text, &error);
  std::optional<std::string> out;
  if (!error) {
    gchar* s = atspi_text_get_text(text, 0, count, &error);
    if (!error) out = take(s);
    else g_free(s);
  }
  if (error) g_error_free(error);
  g_object_unref(text);
  return out;
}

// The first selection of a text, in character offsets.
bool selection(AtspiAccessible* a, long* start, long* end) {
  AtspiText* text = atspi_accessible_get_text_iface(a);
  if (!text) return false;
  GError* error = nullptr;
  bool found = false;
  if (atspi_text_get_n_selections(text, &error) > 0 && !error) {
    AtspiRange* range = atspi_text_get_selection(text, 0, &error);
    if (range && !error && range->end_offset > range->start_offset) {
      *start = range->start_offset;
      *end = range->end_offset;
      found = true;
    }
    if (range) g_free(range);
  }
  if (error) g_error_free(error);
  g_object_unref(text);
  return found;
}

std::optional<std::string> objectAttribute(AtspiAccessible* a, const char* name) {
  GError* error = nullptr;
  GHashTable* attributes = atspi_accessible_get_attributes(a, &error);
  if (error) g_error_free(error);
  if (!attributes) return std::nullopt;
  std::optional<std::string> out;
  if (auto* v = static_cast<const char*>(g_hash_table_lookup(attributes, name))) out = v;
  g_hash_table_unref(attributes);
  return out;
}

std::optional<std::string> documentUrl(AtspiAccessible* a) {
  AtspiDocument* document = atspi_accessible_get_document_iface(a);
  if (!document) return std::nullopt;
  std::optional<std::string> out;
  for (const char* name : {"URI", "DocURL"}) {
    GError* error = nullptr;
    gchar* value = atspi_document_get_document_attribute_value(document, const_cast<gchar*>(name), &error);
    if (error) g_error_free(error);
    if (value && *value) {
      out = take(value);
      break;
    }
    g_free(value);
  }
  g_object_unref(document);
  return out;
}

// The focused descendant of a window (returned with a reference).
AtspiAccessible* focusedIn(AtspiAccessible* window) {
  if (AtspiCollection* collection = atspi_accessible_get_collection_iface(window)) {
    AtspiStateSet* states = atspi_state_set_new(nullptr);
    atspi_state_set_add(states, ATSPI_STATE_FOCUSED);
    AtspiMatchRule* rule = atspi_match_rule_new(states, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_NONE,
                                                nullptr, ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE,
                                                FALSE);
    GError* error = nullptr;
    GArray* matches = atspi_collection_get_matches(collection, rule, ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, &error);
    AtspiAccessible* found = nullptr;
    if (matches) {
      if (matches->len > 0) found = static_cast<AtspiAccessible*>(g_object_ref(g_array_index(matches, AtspiAccessible*, 0)));
      for (guint i = 0; i < matches->len; ++i) g_object_unref(g_array_index(matches, AtspiAccessible*, i));
      g_array_free(matches, TRUE);
    }
    g_object_unref(rule);
    g_object_unref(states);
    g_object_unref(collection);
    if (!error) return found;
    g_error_free(error);
    if (found) return found;
  }
  // No collection: a bounded breadth-first look.
  std::deque<AtspiAccessible*> queue{static_cast<AtspiAccessible*>(g_object_ref(window))};
  AtspiAccessible* found = nullptr;
  for (int examined = 0; !queue.empty() && examined < kFocusSearchLimit && !found; ++examined) {
    AtspiAccessible* a = queue.front();
    queue.pop_front();
    if (examined > 0 && hasState(a, ATSPI_STATE_FOCUSED)) {
      found = a;
      break;
    }
    const int n = childCount(a);
    for (int i = 0; i < n; ++i)
      if (AtspiAccessible* c = child(a, i)) queue.push_back(c);
    g_object_unref(a);
  }
  for (AtspiAccessible* a : queue) g_object_unref(a);
  return found;
}

}  // namespace

AtspiAccessibility::~AtspiAccessibility() = default;  // the AT-SPI connection lives as long as the process

bool AtspiAccessibility::ready() { return atspi::ready(); }

void AtspiAccessibility::setMessagingTimeout(double seconds) {
  if (ready()) atspi_set_timeout(static_cast<int>(seconds * 1000), 1000);
}

ElementRef AtspiAccessibility::systemWide() {
  auto e = std::make_shared<AtspiElement>();
  e->kind = AtspiElement::Kind::system;
  return e;
}

ElementRef AtspiAccessibility::application(int pid) {
  if (pid <= 0 || !ready()) return nullptr;
  AtspiAccessible* desktop = atspi_get_desktop(0);
  if (!desktop) return nullptr;
  ElementRef found;
  const int n = childCount(desktop);
  for (int i = 0; i < n && !found; ++i) {
    AtspiAccessible* app = child(desktop, i);
    if (!app) continue;
    if (atspi::processId(app) == pid) {
      found = wrap(app);
    } else {
      g_object_unref(app);
    }
  }
  g_object_unref(desktop);
  return found;
}

ElementRef AtspiAccessibility::focused() {
  if (!windows_ || !ready()) return nullptr;
  auto front = windows_->frontmostApplication();
  if (!front) return nullptr;
  AtspiAccessible* window = nullptr;
  if (front->pid > 0) {
    const ElementRef application = this->application(front->pid);  // holds the reference
    if (AtspiAccessible* app = unwrap(application)) window = atspi::activeWindow(app);
  } else {
    // A front window whose process is unknown (Wayland compositors do not tell): the active
    // frame of the accessibility tree.
    AtspiAccessible* app = nullptr;
    if (atspi::activeFrame(&app, &window)) g_object_unref(app);
  }
  if (!window) return nullptr;
  AtspiAccessible* focus = focusedIn(window);
  g_object_unref(window);
  return wrap(focus);
}

std::optional<AttributeValue> AtspiAccessibility::attribute(const ElementRef& element, const std::string& name) {
  auto* e = dynamic_cast<AtspiElement*>(element.get());
  if (!e || !ready()) return std::nullopt;
  if (e->kind == AtspiElement::Kind::system) {
    if (name != "AXFocusedUIElement") return std::nullopt;
    if (ElementRef f = focused()) return f;
    return std::nullopt;
  }
  AtspiAccessible* a = e->accessible;
  const bool secret = roleOf(a) == ATSPI_ROLE_PASSWORD_TEXT;
  if (name == "AXRole") {
    std::string role = axRole(a);
    if (role.empty()) return std::nullopt;
    return role;
  }
  if (name == "AXSubrole") {
    if (secret) return std::string("AXSecureTextField");
    if (roleOf(a) == ATSPI_ROLE_TERMINAL) return std::string("AXTerminal");
    return std::nullopt;
  }
  if (name == "AXTitle") {
    GError* error = nullptr;
    std::string title = take(atspi_accessible_get_name(a, &error));
    if (error) {
      g_error_free(error);
      return std::nullopt;
    }
    return title;
  }
  if (name == "AXDescription") {
    GError* error = nullptr;
    std::string description = take(atspi_accessible_get_description(a, &error));
    if (error) {
      g_error_free(error);
      return std::nullopt;
    }
    return description;
  }
  if (name == "AXPlaceholderValue") {
    if (auto v = objectAttribute(a, "placeholder-text")) return *v;
    return std::nullopt;
  }
  if (name == "AXHelp") {
    if (auto v = objectAttribute(a, "tooltip")) return *v;
    return std::nullopt;
  }
  // A password field's text never leaves the application.
  if (name == "AXValue") {
    if (secret) return std::nullopt;
    if (auto text = wholeText(a)) return *text;
    return std::nullopt;
  }
  if (name == "AXSelectedText") {
    long start = 0, end = 0;
    if (secret || !selection(a, &start, &end)) return std::nullopt;
    auto text = wholeText(a);
    if (!text) return std::nullopt;
    const long length = g_utf8_strlen(text->c_str(), -1);
    const char* begin = g_utf8_offset_to_pointer(text->c_str(), std::min(start, length));
    const char* stop = g_utf8_offset_to_pointer(text->c_str(), std::min(end, length));
    return std::string(begin, stop);
  }
  if (name == "AXSelectedTextRange") {
    AtspiText* iface = atspi_accessible_get_text_iface(a);
    if (!iface || secret) {
      if (iface) g_object_unref(iface);
      return std::nullopt;
    }
    GError* error = nullptr;
    const long caret = atspi_text_get_caret_offset(iface, &error);
    g_object_unref(iface);
    if (error) {
      g_error_free(error);
      return std::nullopt;
    }
    auto text = wholeText(a);
    if (!text) return std::nullopt;
    long start = caret, end = caret;
    selection(a, &start, &end);
    const long location = utf16Offset(*text, start);
    return TextRange{location, utf16Offset(*text, end) - location};
  }
  if (name == "AXURL") {
    if (auto url = documentUrl(a)) return *url;
    return std::nullopt;
  }
  if (name == "AXParent") {
    GError* error = nullptr;
    AtspiAccessible* parent = atspi_accessible_get_parent(a, &error);
    if (error) g_error_free(error);
    if (!parent) return std::nullopt;
    return wrap(parent);
  }
  if (name == "AXChildren") {
    std::vector<ElementRef> children;
    const int n = childCount(a);
    for (int i = 0; i < n; ++i)
      if (AtspiAccessible* c = child(a, i)) children.push_back(wrap(c));
    return children;
  }
  if (name == "AXFocusedWindow") {
    if (AtspiAccessible* w = atspi::activeWindow(a)) return wrap(w);
    return std::nullopt;
  }
  return std::nullopt;
}

bool AtspiAccessibility::isSettable(const ElementRef& element, const std::string& name) {
  AtspiAccessible* a = unwrap(element);
  if (!a || name != "AXValue" || !ready()) return false;
  AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(a);
  if (!editable) return false;
  g_object_unref(editable);
  return hasState(a, ATSPI_STATE_EDITABLE);
}

bool AtspiAccessibility::press(const ElementRef& element) {
  AtspiAccessible* a = unwrap(element);
  if (!a || !ready()) return false;
  AtspiAction* action = atspi_accessible_get_action_iface(a);
  if (!action) return false;
  GError* error = nullptr;
  const int n = atspi_action_get_n_actions(action, &error);
  int chosen = n > 0 ? 0 : -1;
  for (int i = 0; i < n && !error; ++i) {
    const std::string actionName = take(atspi_action_get_action_name(action, i, &error));
    if (actionName == "click" || actionName == "press" || actionName == "activate" || actionName == "toggle") {
      chosen = i;
      break;
    }
  }
  if (error) {
    g_error_free(error);
    error = nullptr;
  }
  bool ok = false;
  if (chosen >= 0) {
    ok = atspi_action_do_action(action, chosen, &error);
    if (error) {
      g_error_free(error);
      ok = false;
    }
  }
  g_object_unref(action);
  return ok;
}

bool AtspiAccessibility::same(const ElementRef& a, const ElementRef& b) {
  AtspiAccessible* x = unwrap(a);
  AtspiAccessible* y = unwrap(b);
  if (!x || !y) return false;
  if (x == y) return true;
  const AtspiObject* ox = &x->parent;
  const AtspiObject* oy = &y->parent;
  if (!ox->app || !oy->app || !ox->path || !oy->path || !ox->app->bus_name || !oy->app->bus_name) return false;
  return std::strcmp(ox->path, oy->path) == 0 && std::strcmp(ox->app->bus_name, oy->app->bus_name) == 0;
}

}  // namespace orlin::platform
