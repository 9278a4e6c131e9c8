/*
 * Plans a set of sentences and has espeak-ng speak them, giving audio samples with a known text,
 * voice, rate and noise. speechSetPlan() works from a sentence's position alone, without chance or
 * audio: the index picks the voice and the noise. speakSet() shortens that plan if asked, then
 * passes each entry through speak(), which runs espeak-ng, reads its wave file back and mixes in
 * noise seeded from the same index. Reordering the sentences or voices therefore changes the audio
 * of the entries that move. One sentence that fails empties the whole result.
 */
#include "tests/speech/generated_speech_corpus.h"

#include "tests/speech/noise_mixing.h"
#include "tests/speech/speech_fixtures.h"
#include "tests/support/child_process.h"

#include <filesystem>

namespace orlin::testing {

namespace {

// Dictation as people speak it: notes, messages, reminders, plans.
const std::vector<std::string> kTraining = {
    "please call the plumber about the kitchen sink",
    "i will be ten minutes late for the call",
    "the report is due at the end of the month",
    "remind me to buy bread and eggs on the way home",
    "can we move our lunch to thursday",
    "the new office has a view of the river",
    "send the slides to everyone who joined the meeting",
    "my flight lands at six in the evening",
    "we need more chairs for the conference room",
    "thank you for your help with the budget",
    "the children start school again next monday",
    "let me know if you have any questions",
    "i think the second option is much better",
    "the train was delayed by almost an hour",
    "please water the garden while i am away",
    "our team finished the project ahead of schedule",
    "the doctor said to rest for a few days",
    "book a table for four people at eight",
    "the price of coffee went up again this year",
    "write a short summary of the main points",
    "he forgot his keys in the car again",
    "we should ask the customer what they really want",
    "the weather will be cold and windy tomorrow",
    "add milk and apples to the shopping list",
    "the library closes early on saturday",
    "she wants to learn how to play the piano",
    "check the numbers before we send the invoice",
    "the dog needs a walk before dinner",
    "my phone battery is almost empty",
    "the software update fixed the printer problem",
    "tell the landlord that the heating is broken",
    "we will meet at the station at nine",
    "the kids loved the museum on sunday",
    "please sign the contract and send it back",
    "the store opens at seven in the morning",
    "it was a pleasure to work with you",
    "the bus stop is next to the old bank",
    "i need to renew my passport this summer",
    "the sales numbers for march look strong",
    "turn off the lights when you leave the room",
};

// No sentence may appear twice here or also stand in kTraining, and at least 40 are expected; the
// corpus test checks this. Add new ones at the end: one put in the middle shifts the voice, noise
// and seed of all that follow.
const std::vector<std::string> kHeldOut = {
    "the meeting has been moved to next tuesday",
    "we need to buy milk and bread for breakfast",
    "please send me the final version of the document",
    "the quarterly numbers look very good for the project",
    "i will pick up the kids from school today",
    "our manager wants the plan by friday afternoon",
    "the car needs new tires before the winter",
    "remember to pay the electricity bill",
    "let us discuss this at the next team meeting",
    "the hotel is close to the beach and the old town",
    "can you review my changes before lunch",
    "the package should arrive in two or three days",
    "we are out of paper for the printer",
    "my sister is getting married in september",
    "the restaurant was full so we went home",
    "please schedule a call with the design team",
    "the new website goes live next week",
    "i left my umbrella at the office",
    "the concert starts at half past seven",
    "we should hire two more engineers this year",
    "the garden looks beautiful in the spring",
    "call me back when you get this message",
    "the presentation went better than expected",
    "our neighbours are moving to another city",
    "the interview is scheduled for monday morning",
    "please turn the music down a little",
    "the weather is nice today",
    "he has been working from home all week",
    "i would like to order a large pizza",
    "the budget for next year is still open",
    "the students passed their final exams",
    "we can take the train instead of driving",
    "the kitchen needs a fresh coat of paint",
    "don't forget the birthday party on saturday",
    "the company plans to open a new store",
    "my computer is running very slowly",
    "she will send the invitations tomorrow",
    "the bridge is closed for repairs until june",
    "thank you for the flowers and the kind card",
    "the cat is sleeping on the sofa again",
    "we talked about the costs for an hour",
    "the river is too cold for swimming",
    "i have an appointment with the dentist at ten",
    "the team will celebrate the launch on friday",
    "please bring your laptop to the workshop",
    "the coffee machine on the third floor is broken",
    "we need a decision by the end of the day",
    "the museum is free on the first sunday of the month",
};

struct Voice {
  // Passed unchanged to espeak-ng's -v option; the part after the plus sign picks a voice variant.
  const char* name;
  int wordsPerMinute;
};

// Training hears four voices; the held-out set hears those and two more.
const std::vector<Voice> kTrainingVoices = {{"en-us", 170}, {"en-us+klatt2", 150}, {"en-gb", 190}, {"en-us+f3", 140}};
// The first four are the training voices, each at another rate than in training (en-us at 160
// instead of 170); the last two are heard only here.
const std::vector<Voice> kHeldOutVoices = {{"en-us", 160},        {"en-us+klatt2", 180}, {"en-gb", 140},
                                           {"en-us+f3", 200},     {"en-gb-x-rp+m3", 170}, {"en-029+klatt4", 150}};

// Fills in s.samples from the other fields. On failure it returns false and leaves the samples as
// they were.
bool speak(SpokenSentence& s, const std::string& dir, size_t index) {
  const std::string wav = dir + "/s" + std::to_string(index) + ".wav";
  ChildProcess::Options quiet;
  quiet.quiet = true;
  // The text is one element of the argument list, so its spaces and apostrophes need no quoting.
  // Any exit status but 0 counts as a failure.
  if (ChildProcess::run({"espeak-ng", "-v", s.voice, "-s", std::to_string(s.wordsPerMinute), "-w", wav, s.text}, quiet,
                        60) != 0)
    return false;
  const std::vector<int16_t> spoken = readSamples(wav);  // 16 kHz, the same on every run
  // Removed as soon as it is read, so a long set does not pile up wave files in the folder.
  std::filesystem::remove(wav);
  // No samples means the wave file could not be used, even though espeak-ng reported success.
  if (spoken.empty()) return false;
  // The seed depends on the position only: 7919 for the first sentence, 15838 for the second. Each
  // run thus mixes the same noise again, while the sentences of a set differ in theirs. The + 1
  // keeps the first seed from being 0.
  s.samples = mixNoise(spoken, s.noise, s.noiseDb, 7919u * static_cast<uint32_t>(index + 1));
  return true;
}

}  // namespace

// The corpus test cuts the label at " wpm " to tell the noise conditions apart, so keep that text
// between the rate and the noise.
std::string SpokenSentence::label() const {
  return voice + " " + std::to_string(wordsPerMinute) + " wpm " + noiseLabel(noise, noiseDb);
}

std::vector<SpokenSentence> speechSetPlan(SpeechSet set) {
  const auto& sentences = set == SpeechSet::Training ? kTraining : kHeldOut;
  const auto& voices = set == SpeechSet::Training ? kTrainingVoices : kHeldOutVoices;
  std::vector<SpokenSentence> plan;
  for (size_t i = 0; i < sentences.size(); ++i) {
    SpokenSentence s;
    s.text = sentences[i];
    // The voices take turns: with the four training voices, sentences 0, 4 and 8 all get the first
    // one.
    s.voice = voices[i % voices.size()].name;
    s.wordsPerMinute = voices[i % voices.size()].wordsPerMinute;
    // The noise steps on a different cycle from the voices, so every voice meets every noise.
    const auto& noises = speechNoiseConditions();
    // Adding i / voices.size() moves the noise one step further after each round of voices. With
    // four voices, the first one gets noise indexes 0, 5, 10 and 15 before the modulo. If there
    // were four conditions, these would be 0, 1, 2 and 3, whereas i alone would give 0 each time.
    const NoiseCondition& n = noises[(i / voices.size() + i) % noises.size()];
    s.noise = n.kind;
    s.noiseDb = n.snrDb;
    plan.push_back(std::move(s));
  }
  return plan;
}

std::vector<SpokenSentence> speakSet(SpeechSet set, size_t limit) {
  std::vector<SpokenSentence> plan = speechSetPlan(set);
  // Cut after planning, so the sentences kept have the same voice, noise and seed as in the full
  // set. A limit of 0 or one beyond the set's size keeps everything.
  if (limit && plan.size() > limit) plan.resize(limit);
  TempDir dir;
  // Stops at the first failure and returns nothing, so a caller never measures on a set that is
  // partly silent.
  for (size_t i = 0; i < plan.size(); ++i)
    if (!speak(plan[i], dir.path(), i)) return {};
  return plan;
}

}  // namespace orlin::testing
