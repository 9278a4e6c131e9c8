/*
 * Gathers the timed segments of one meeting and turns them into a Markdown file. Segments are
 * stored as they arrive; markdown() works on a sorted copy from ordered(), so a late one still
 * lands at its start time. write() chooses the path, renders the text into a ".part" file beside
 * it and renames that into place, so a half-written file does not appear under the final name.
 */
#include "orlin/meeting_notes.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace orlin::host {
namespace {

std::string localTime(double time, const char* format) {
  char out[64] = "";
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm local{};
  localtime_r(&t, &local);
  std::strftime(out, sizeof out, format, &local);
  return out;
}

std::string clock(long long ms) {
  // Negative times count as zero and part seconds are dropped. 3725900 ms is 3725 s: 3725 / 3600 =
  // 1, 62 % 60 = 2 and 3725 % 60 = 5, so "01:02:05".
  const long long s = std::max(0LL, ms) / 1000;
  char out[32];
  std::snprintf(out, sizeof out, "%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return out;
}

bool exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

std::string speakerFor(const std::string& source, const std::string& helperSpeaker) {
  if (source == "mic") return "You";
  if (source == "system") return "Others";
  return helperSpeaker.empty() ? "Unknown" : helperSpeaker;
}

void MeetingNotes::add(NoteSegment segment) { segments_.push_back(std::move(segment)); }

std::vector<NoteSegment> MeetingNotes::ordered() const {
  std::vector<NoteSegment> out = segments_;
  std::stable_sort(out.begin(), out.end(),
                   [](const NoteSegment& a, const NoteSegment& b) { return a.startMs < b.startMs; });
  return out;
}

std::string MeetingNotes::baseName(double time) { return "Meeting " + localTime(time, "%Y-%m-%d %H-%M"); }

std::string MeetingNotes::markdown(long long durationMs, const std::string& audioPath) const {
  std::string out = "# Meeting " + localTime(startedAt_, "%Y-%m-%d %H:%M") + "\n\n";
  out += "- Duration: " + clock(durationMs) + "\n";
  if (!audioPath.empty()) {
    const auto slash = audioPath.find_last_of('/');
    const std::string name = slash == std::string::npos ? audioPath : audioPath.substr(slash + 1);
    // The link holds the bare file name because write() puts the notes beside the audio; the angle
    // brackets allow spaces in it.
    out += "- Audio: [" + name + "](<" + name + ">)\n";
  }
  out += "\n";
  const auto segments = ordered();
  if (segments.empty()) out += "_Nothing was transcribed._\n";
  for (const auto& s : segments) {
    std::string text = s.text;
    // A line break could start a new Markdown block in the middle of a segment.
    std::replace(text.begin(), text.end(), '\n', ' ');
    out += "**[" + clock(s.startMs) + "] " + s.speaker + ":** " + text + "\n\n";
  }
  return out;
}

std::optional<std::string> MeetingNotes::write(const std::string& dir, long long durationMs,
                                               const std::string& audioPath, std::string& error) const {
  std::string path;
  if (!audioPath.empty()) {
    const auto dot = audioPath.find_last_of('.');
    const auto slash = audioPath.find_last_of('/');
    // A dot counts as an extension only after the last slash: "/a/talk.wav" gives "/a/talk.md",
    // but "/a.b/talk" gives "/a.b/talk.md".
    path = (dot != std::string::npos && (slash == std::string::npos || dot > slash) ? audioPath.substr(0, dot)
                                                                                      : audioPath) +
           ".md";
  } else {
    const std::string base = dir + "/" + baseName(startedAt_);
    path = base + ".md";
    // Meetings begun in the same minute share a base name; the second gets " (2)".
    for (int n = 2; exists(path) && n < 1000; ++n) path = base + " (" + std::to_string(n) + ").md";
  }
  const std::string temporary = path + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << markdown(durationMs, audioPath);
    out.flush();
    // Stream errors stick, so this one test covers opening, writing and flushing.
    if (!out) {
      error = "cannot write " + temporary;
      unlink(temporary.c_str());
      return std::nullopt;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = "cannot rename " + temporary + " to " + path;
    unlink(temporary.c_str());
    return std::nullopt;
  }
  return path;
}

}  // namespace orlin::host
