/*
 * Rewrites the notes of one occurrence as text splices, so that the bytes outside the splices
 * never pass through libical's writer. editOccurrenceNotes splits the file into lines and VEVENT
 * ranges, pairs those ranges by position with the parsed components, and uses the components to
 * find the VEVENT that describes the occurrence. It then either replaces the DESCRIPTION lines of
 * that VEVENT or inserts an override, built by overrideText, after the series. Both ways end in
 * splices over the original offsets, which `applied` joins in one pass.
 */
#include "calendar/notes_edit.h"

#include "calendar/event_expansion.h"
#include "calendar/ics_text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <vector>

namespace orlin {

namespace {

PlatformError editError(const std::string& description) { return {"orlin.calendar", 2, description}; }

// The time `ms` in the form of `like` (its zone, or floating local time).
icaltimetype timeLike(const icaltimetype& like, double ms) {
  const time_t seconds = static_cast<time_t>(ms / 1000);
  if (like.zone) {
    icaltimetype t = icaltime_from_timet_with_zone(seconds, 0, const_cast<icaltimezone*>(like.zone));
    // libical chooses the text form by this field: UTC is written with a trailing Z, other zones
    // without one.
    t.zone = like.zone;
    return t;
  }
  // A floating time has no zone of its own, so it is read in this machine's zone. tm counts years
  // from 1900 and months from 0.
  std::tm local{};
  localtime_r(&seconds, &local);
  icaltimetype t = icaltime_null_time();
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  t.second = local.tm_sec;
  return t;
}

// The _r variant hands over a buffer that the caller must free, hence the copy.
std::string timeText(const icaltimetype& t) {
  char* text = icaltime_as_ical_string_r(t);
  std::string out = text ? text : "";
  std::free(text);
  return out;
}

// Days from 1970-01-01 to the calendar date alone. timegm reads the fields as UTC midnight, so
// daylight saving never shortens a day and the division is exact: 1970-01-03 gives 2.
long long civilDays(const icaltimetype& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900, tm.tm_mon = t.month - 1, tm.tm_mday = t.day;
  return static_cast<long long>(timegm(&tm)) / 86400;
}

// One byte range of the file replaced by new text.
struct Splice {
  // Offsets into the original bytes, `end` exclusive; equal offsets insert without removing
  // anything.
  size_t begin = 0, end = 0;
  std::string text;
};

// The splices must not overlap, because each one copies the bytes between the previous end and its
// own begin. "abcdef" with 2 to 4 replaced by "X" gives "abXef".
std::string applied(const std::string& bytes, std::vector<Splice> splices) {
  std::sort(splices.begin(), splices.end(), [](const Splice& a, const Splice& b) { return a.begin < b.begin; });
  std::string out;
  size_t pos = 0;
  for (const Splice& s : splices) {
    out.append(bytes, pos, s.begin - pos);
    out += s.text;
    pos = s.end;
  }
  out.append(bytes, pos, std::string::npos);
  return out;
}

// The DESCRIPTION line for `notes`, keeping the parameters of `existingHead` when given.
std::string descriptionLine(const std::string& existingHead, const std::string& notes, const std::string& lineBreak) {
  const std::string head = existingHead.empty() ? "DESCRIPTION" : existingHead;
  // Escaping comes before folding, so that the folds fit the final length and their line breaks
  // are not escaped.
  return ics_text::fold(head + ":" + ics_text::escapeText(notes), lineBreak);
}

// Replaces the DESCRIPTION lines among `properties`: the first one takes the new notes, the
// others go; without one the notes follow the last property line.
void spliceDescription(const std::vector<ics_text::Line>& lines, const std::vector<size_t>& properties,
                       const std::string& notes, const std::string& lineBreak, std::vector<Splice>& out) {
  bool replaced = false;
  for (size_t index : properties) {
    if (ics_text::nameOf(lines[index].text) != "DESCRIPTION") continue;
    const ics_text::Line& line = lines[index];
    // Empty notes remove the property instead of leaving an empty one, so with them every
    // DESCRIPTION line takes the other branch.
    if (!replaced && !notes.empty()) {
      out.push_back({line.begin, line.end, descriptionLine(ics_text::headOf(line.text), notes, lineBreak)});
    } else {
      out.push_back({line.begin, line.end, ""});
    }
    replaced = true;
  }
  if (!replaced && !notes.empty() && !properties.empty()) {
    const size_t after = lines[properties.back()].end;
    out.push_back({after, after, descriptionLine("", notes, lineBreak)});
  }
}

// The VEVENT text carries the UID libical read for it (written escaped or not).
bool sameUid(const std::vector<ics_text::Line>& lines, const ics_text::EventText& event, const char* uid) {
  for (size_t index : event.properties) {
    if (ics_text::nameOf(lines[index].text) != "UID") continue;
    if (!uid) return false;
    // The value as written is compared first. If it differs, libical parses this line alone, so
    // that an escaped UID is compared in decoded form.
    if (ics_text::valueOf(lines[index].text) == uid) return true;
    icalproperty* parsed = icalproperty_new_from_string(lines[index].text.c_str());
    const char* value = parsed ? icalproperty_get_uid(parsed) : nullptr;
    // `value` belongs to `parsed`, so the comparison has to come before the free.
    const bool same = value && std::strcmp(value, uid) == 0;
    if (parsed) icalproperty_free(parsed);
    return same;
  }
  // Without a UID line the two match only if libical found no UID, or an empty one.
  return !uid || !*uid;
}

// The text of an override of the series `master` for the occurrence starting at `start`.
std::string overrideText(const std::string& bytes, const std::vector<ics_text::Line>& lines, const ics_text::EventText& master,
                         icalcomponent* calendar, icalcomponent* masterComponent, icaltimetype start,
                         const std::string& notes, const std::string& lineBreak) {
  icalproperty* dtstart = icalcomponent_get_first_property(masterComponent, ICAL_DTSTART_PROPERTY);
  const icaltimetype seriesStart = propertyTime(dtstart, calendar);
  // An extra date in another zone is written in the series' zone.
  if (!start.is_date && seriesStart.zone && start.zone != seriesStart.zone && !icaltime_is_utc(seriesStart))
    start = icaltime_convert_to_zone(start, const_cast<icaltimezone*>(seriesStart.zone));
  // A series in UTC has no TZID to name another zone, so the start must be UTC too: 10:00 two
  // hours ahead of UTC becomes 08:00Z.
  if (!start.is_date && icaltime_is_utc(seriesStart) && !icaltime_is_utc(start))
    start = icaltime_convert_to_zone(start, icaltimezone_get_utc_timezone());

  std::set<size_t> own(master.properties.begin(), master.properties.end());
  std::string startHead = "DTSTART";
  for (size_t index : master.properties)
    if (ics_text::nameOf(lines[index].text) == "DTSTART") startHead = ics_text::headOf(lines[index].text);
  // What follows the name in the series' DTSTART, such as ";VALUE=DATE", reused so that
  // RECURRENCE-ID has the same type and zone.
  const std::string startParameters = startHead.substr(std::min(startHead.size(), std::string("DTSTART").size()));

  std::string out;
  bool descriptionWritten = false;
  for (size_t i = master.beginLine; i <= master.endLine; ++i) {
    const std::string& text = lines[i].text;
    // Lines the override shares with the series are copied as they are written.
    std::string raw = bytes.substr(lines[i].begin, lines[i].end - lines[i].begin);
    if (raw.empty() || raw.back() != '\n') raw += lineBreak;
    // Lines that are not the event's own properties, its BEGIN and END among them, are copied.
    // Notes the series had no DESCRIPTION for go in just before the last line.
    if (!own.count(i)) {
      if (i == master.endLine && !descriptionWritten && !notes.empty())
        out += descriptionLine("", notes, lineBreak), descriptionWritten = true;
      out += raw;
      continue;
    }
    const std::string name = ics_text::nameOf(text);
    // An override stands for a single occurrence, so nothing that would make it repeat is copied.
    // Its RECURRENCE-ID is written next to DTSTART below.
    if (name == "RRULE" || name == "RDATE" || name == "EXDATE" || name == "EXRULE" || name == "RECURRENCE-ID") continue;
    if (name == "DESCRIPTION") {
      if (!descriptionWritten && !notes.empty()) out += descriptionLine(ics_text::headOf(text), notes, lineBreak);
      descriptionWritten = true;
      continue;
    }
    if (name == "DTSTART") {
      out += ics_text::fold(ics_text::headOf(text) + ":" + timeText(start), lineBreak);
      out += ics_text::fold("RECURRENCE-ID" + startParameters + ":" + timeText(start), lineBreak);
      continue;
    }
    if (name == "DTEND") {
      icalproperty* dtend = icalcomponent_get_first_property(masterComponent, ICAL_DTEND_PROPERTY);
      const icaltimetype seriesEnd = propertyTime(dtend, calendar);
      icaltimetype end;
      if (start.is_date) {
        end = start;
        // All-day events keep their length in calendar days: a series from 1 to 3 March adds 2, so
        // a start on 30 March ends on 1 April.
        icaltime_adjust(&end, static_cast<int>(civilDays(seriesEnd) - civilDays(seriesStart)), 0, 0, 0);
      } else {
        // Timed events keep their elapsed length, written in the zone of the series' end, which
        // may differ from that of its start.
        end = timeLike(seriesEnd, toMs(start) + (toMs(seriesEnd) - toMs(seriesStart)));
      }
      out += ics_text::fold(ics_text::headOf(text) + ":" + timeText(end), lineBreak);
      continue;
    }
    out += raw;
  }
  return out;
}

}  // namespace

Result<NotesEdit> editOccurrenceNotes(const std::string& bytes, icalcomponent* calendar,
                                      const CalendarEvent& occurrence, const std::string& notes) {
  const std::vector<ics_text::Line> lines = ics_text::lines(bytes);
  const auto texts = ics_text::events(lines);
  std::vector<icalcomponent*> components;
  for (icalcomponent* event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); event;
       event = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT))
    components.push_back(event);
  // Text and components are paired by index alone from here on, so differing counts rule out an
  // edit. The UID check below tests the chosen pair.
  if (!texts || texts->size() != components.size())
    return editError("the events of " + occurrence.file + " could not be matched with its text, so it is left unchanged");

  // The series (the masterIndex-th VEVENT of the UID without RECURRENCE-ID) and the override of
  // this occurrence, if there is one.
  std::optional<size_t> master, target;
  int masters = 0;
  for (size_t i = 0; i < components.size(); ++i) {
    const char* uid = icalcomponent_get_uid(components[i]);
    if (occurrence.uid != (uid ? uid : "")) continue;
    icalproperty* recurrenceId = icalcomponent_get_first_property(components[i], ICAL_RECURRENCEID_PROPERTY);
    if (!recurrenceId) {
      // Counts from 0 among the series of this UID: masterIndex 1 takes the second VEVENT without
      // RECURRENCE-ID.
      if (masters++ == occurrence.masterIndex) master = i;
    } else if (!target && toMs(propertyTime(recurrenceId, calendar)) == occurrence.originalStartMs) {
      target = i;
    }
  }
  std::optional<icaltimetype> overrideStart;
  // An existing override wins. Otherwise a single event is edited in place, and a series gets an
  // override only if it still has an occurrence at that start.
  if (!target && master) {
    if (!isRepeating(components[*master])) {
      target = master;
    } else if (auto start = seriesStartAt(calendar, components[*master], occurrence.originalStartMs)) {
      overrideStart = start;
    }
  }
  if (!target && !overrideStart) return editError("the event is no longer in " + occurrence.file);

  const size_t described = target ? *target : *master;
  if (!sameUid(lines, (*texts)[described], icalcomponent_get_uid(components[described])))
    return editError("the events of " + occurrence.file + " could not be matched with its text, so it is left unchanged");
  const char* description = icalcomponent_get_description(components[described]);
  // For an occurrence without an override these are the series' notes, which it shows until it has
  // its own.
  NotesEdit edit{"", description ? description : ""};

  const std::string lineBreak = ics_text::lineBreakOf(bytes);
  std::vector<Splice> splices;
  if (target) {
    const ics_text::EventText& text = (*texts)[*target];
    if (text.properties.empty()) return editError("the event in " + occurrence.file + " has no properties");
    spliceDescription(lines, text.properties, notes, lineBreak, splices);
  } else {
    const ics_text::EventText& text = (*texts)[*master];
    const size_t after = lines[text.endLine].end;
    std::string added = overrideText(bytes, lines, text, calendar, components[*master], *overrideStart, notes, lineBreak);
    // A last line without a line break gets one before the override follows it.
    if (after == bytes.size() && !bytes.empty() && bytes.back() != '\n') added = lineBreak + added;
    splices.push_back({after, after, std::move(added)});
  }
  edit.bytes = applied(bytes, std::move(splices));
  return edit;
}

}  // namespace orlin
