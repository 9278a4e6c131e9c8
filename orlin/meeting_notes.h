// The notes of one meeting: its timed segments with their speakers, written as a Markdown file.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orlin::host {

struct NoteSegment {
  std::string speaker;  // "You" (the microphone) or "Others" (the call audio)
  long long startMs = 0;
  long long endMs = 0;
  std::string text;
};

// "You" for the microphone source, "Others" for the system source, else the helper's speaker.
std::string speakerFor(const std::string& source, const std::string& helperSpeaker);

class MeetingNotes {
 public:
  MeetingNotes(std::string meetingId, double startedAt) : id_(std::move(meetingId)), startedAt_(startedAt) {}

  const std::string& id() const { return id_; }
  double startedAt() const { return startedAt_; }
  void add(NoteSegment segment);
  // The segments by start time (arrival order among equal starts).
  std::vector<NoteSegment> ordered() const;

  // The whole Markdown text.
  std::string markdown(long long durationMs, const std::string& audioPath) const;
  // Writes the notes into `dir` (beside the audio when there is one: the audio's name with
  // ".md"); returns the file's path, or absent with `error` set.
  std::optional<std::string> write(const std::string& dir, long long durationMs, const std::string& audioPath,
                                   std::string& error) const;

  // "Meeting 2026-12-15 14-03" in local time, the base of the file names.
  static std::string baseName(double time);

 private:
  std::string id_;
  double startedAt_;
  std::vector<NoteSegment> segments_;
};

}  // namespace orlin::host
