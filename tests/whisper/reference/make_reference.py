#!/usr/bin/env python3
"""Writes the committed reference data for the Whisper engine's tests.

Runs the reference implementation (Hugging Face transformers on PyTorch, CPU, greedy decoding)
over a small set of clips and writes what it computes: log-mel features, token sequences with
per-step logits, language and no-speech probabilities, a long-form transcription, and the
English text normaliser's output on a table of strings. See README.md beside this file.

    python make_reference.py            # write clips (if missing), features and JSON files
    python make_reference.py --time     # time the reference per clip and print JSON
"""

import argparse
import json
import os
import platform
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np
import soundfile
import torch
import transformers
from transformers import WhisperFeatureExtractor, WhisperForConditionalGeneration, WhisperTokenizer
from transformers.generation.logits_process import (
    SuppressTokensAtBeginLogitsProcessor,
    SuppressTokensLogitsProcessor,
    WhisperTimeStampLogitsProcessor,
)
from transformers.models.whisper.english_normalizer import EnglishTextNormalizer

HERE = os.path.dirname(os.path.abspath(__file__))
CLIPS = os.path.join(HERE, "clips")
FEATURES = os.path.join(HERE, "features")
LIBRIVOX = "/usr/share/pocketsphinx/test/data/librivox"
MODELS = ["openai/whisper-tiny", "openai/whisper-base"]
SAMPLE_RATE = 16000
WINDOW_SAMPLES = 30 * SAMPLE_RATE
HOP = 160
EXTRA_FRAMES = 10

LIBRIVOX_IDS = ["0870", "0880", "0890", "0920", "0930"]
ENGLISH_SENTENCES = {
    "dictation_dentist": "Please remind me to call the dentist tomorrow at nine thirty.",
    "dictation_message": "Send a message to Sarah saying I'll be ten minutes late.",
    "dictation_list": "Add milk, eggs, and two loaves of bread to my shopping list.",
}
OTHER_SENTENCES = {
    "german": ("de", "Ich möchte morgen früh einen Termin beim Arzt vereinbaren."),
    "french": ("fr", "Je voudrais réserver une table pour deux personnes ce soir."),
}
# Long clip: LibriVox recordings in this order, with this many seconds of silence between them.
LONG_ORDER = ["0870", "0880", "0890", "0920", "0930", "0870", "0890"]
LONG_PAUSE_SECONDS = 0.6


def librivox_path(ident):
    return os.path.join(LIBRIVOX, f"sense_and_sensibility_01_austen_64kb-{ident}.wav")


def librivox_texts():
    texts = {}
    with open(os.path.join(LIBRIVOX, "transcription"), encoding="utf-8") as f:
        for line in f:
            words = line.split()
            ident = words[-1].strip("()").rsplit("-", 1)[-1]
            texts[ident] = " ".join(w for w in words[:-1] if w not in ("<s>", "</s>"))
    return texts


def write_wav(path, samples):
    soundfile.write(path, np.clip(samples, -1.0, 32767 / 32768), SAMPLE_RATE, subtype="PCM_16")


def speak(path, voice, text):
    with tempfile.TemporaryDirectory() as tmp:
        raw = os.path.join(tmp, "speech.wav")
        subprocess.run(["espeak-ng", "-v", voice, "-w", raw, text], check=True)
        subprocess.run(["sox", "-R", raw, "-r", str(SAMPLE_RATE), "-c", "1", "-b", "16", path], check=True)


def make_clips():
    """Writes the generated clips; returns the clip table (name -> path, text, language, kind)."""
    os.makedirs(CLIPS, exist_ok=True)
    texts = librivox_texts()
    clips = {}
    for ident in LIBRIVOX_IDS:
        clips[f"librivox_{ident}"] = dict(path=librivox_path(ident), text=texts[ident], language="en", kind="librivox")
    for name, text in ENGLISH_SENTENCES.items():
        path = os.path.join(CLIPS, name + ".wav")
        speak(path, "en-us", text)
        clips[name] = dict(path=path, text=text, language="en", kind="generated")
    for name, (voice, text) in OTHER_SENTENCES.items():
        path = os.path.join(CLIPS, name + ".wav")
        speak(path, voice, text)
        clips[name] = dict(path=path, text=text, language=None, kind="generated")

    rng = np.random.default_rng(20270104)
    path = os.path.join(CLIPS, "silence.wav")
    write_wav(path, np.zeros(2 * SAMPLE_RATE))
    clips["silence"] = dict(path=path, text="", language=None, kind="silence")

    path = os.path.join(CLIPS, "faint_noise.wav")
    write_wav(path, rng.normal(0.0, 0.003, 3 * SAMPLE_RATE))
    clips["faint_noise"] = dict(path=path, text="", language=None, kind="noise")

    # Music-like noise: four chords of three partials with a soft attack, over noise.
    t = np.arange(4 * SAMPLE_RATE) / SAMPLE_RATE
    chords = [(261.63, 329.63, 392.00), (220.00, 261.63, 329.63), (174.61, 220.00, 261.63), (196.00, 246.94, 293.66)]
    music = np.zeros_like(t)
    for i, chord in enumerate(chords):
        part = (t >= i) & (t < i + 1)
        local = t[part] - i
        envelope = np.minimum(local / 0.05, 1.0) * np.exp(-2.0 * local)
        for k, freq in enumerate(chord):
            music[part] += envelope * 0.12 / (k + 1) * np.sin(2 * np.pi * freq * t[part])
    music += rng.normal(0.0, 0.02, t.shape)
    path = os.path.join(CLIPS, "music_noise.wav")
    write_wav(path, music)
    clips["music_noise"] = dict(path=path, text="", language=None, kind="noise")

    pause = np.zeros(int(LONG_PAUSE_SECONDS * SAMPLE_RATE))
    pieces = []
    for i, ident in enumerate(LONG_ORDER):
        if i:
            pieces.append(pause)
        pieces.append(soundfile.read(librivox_path(ident), dtype="float32")[0])
    path = os.path.join(CLIPS, "long_librivox.wav")
    write_wav(path, np.concatenate(pieces))
    clips["long_librivox"] = dict(path=path, text=" ".join(texts[i] for i in LONG_ORDER), language="en",
                                  kind="long")
    return clips


def load_samples(path):
    samples, rate = soundfile.read(path, dtype="float32")
    assert rate == SAMPLE_RATE and samples.ndim == 1, path
    return samples


def relative(path):
    return os.path.relpath(path, HERE) if path.startswith(HERE) else path


class Reference:
    """One checkpoint with its tokenizer, feature extractor and generation settings."""

    def __init__(self, name):
        self.name = name
        self.model = WhisperForConditionalGeneration.from_pretrained(name).eval()
        self.tokenizer = WhisperTokenizer.from_pretrained(name)
        self.extractor = WhisperFeatureExtractor.from_pretrained(name)
        self.config = self.model.generation_config
        self.lang_ids = dict(self.config.lang_to_id)  # "<|en|>" -> 50259
        self.id_to_lang = {v: k[2:-2] for k, v in self.lang_ids.items()}

    def features(self, samples):
        return self.extractor(samples, sampling_rate=SAMPLE_RATE, return_tensors="pt").input_features

    @torch.no_grad()
    def encode(self, features):
        return self.model.model.encoder(features).last_hidden_state

    @torch.no_grad()
    def language_probs(self, encoded):
        """One decoder step on <|startoftranscript|> alone; returns (language probs, no-speech prob)."""
        sot = torch.tensor([[self.config.decoder_start_token_id]])
        logits = self.model(encoder_outputs=(encoded,), decoder_input_ids=sot, use_cache=False).logits[0, -1]
        no_speech = torch.softmax(logits.float(), -1)[self.config.no_timestamps_token_id - 1].item()
        mask = torch.full_like(logits, -float("inf"))
        ids = list(self.lang_ids.values())
        mask[ids] = logits[ids]
        probs = torch.softmax(mask, -1)
        top = torch.topk(probs, 5)
        langs = [[self.id_to_lang[i], p] for i, p in zip(top.indices.tolist(), top.values.tolist())]
        return langs, no_speech

    def processors(self, begin_index, timestamps):
        # The order generate() builds them in: begin-suppress, suppress, timestamp rules.
        procs = [
            SuppressTokensAtBeginLogitsProcessor(self.config.begin_suppress_tokens, begin_index=begin_index),
            SuppressTokensLogitsProcessor(self.config.suppress_tokens),
        ]
        if timestamps:
            procs.append(WhisperTimeStampLogitsProcessor(self.config, begin_index=begin_index))
        return procs

    @torch.no_grad()
    def greedy(self, encoded, language, timestamps):
        """Greedy decoding with the standard logits processors, step by step."""
        start = [self.config.decoder_start_token_id, self.lang_ids[f"<|{language}|>"],
                 self.config.task_to_id["transcribe"]]
        if not timestamps:
            start.append(self.config.no_timestamps_token_id)
        procs = self.processors(len(start), timestamps)
        tokens = list(start)
        steps = []
        past = None
        feed = torch.tensor([tokens])
        max_length = self.model.config.max_target_positions
        while len(tokens) < max_length:
            out = self.model(encoder_outputs=(encoded,), decoder_input_ids=feed, past_key_values=past,
                             use_cache=True)
            past = out.past_key_values
            raw = out.logits[:, -1, :].float()
            scores = raw.clone()
            ids = torch.tensor([tokens])
            for proc in procs:
                scores = proc(ids, scores)
            top = torch.topk(scores[0], 2)
            chosen, runner = top.indices.tolist()
            logprob = torch.log_softmax(scores[0], -1)[chosen].item()
            steps.append(dict(token=chosen, logit=raw[0, chosen].item(), runner_up=runner,
                              runner_up_logit=top.values[1].item(), logprob=logprob))
            tokens.append(chosen)
            if chosen == self.config.eos_token_id:
                break
            feed = torch.tensor([[chosen]])
        return start, tokens, steps

    @torch.no_grad()
    def generate(self, features, language, timestamps):
        return self.model.generate(features, return_timestamps=timestamps, task="transcribe", language=language,
                                   num_beams=1, do_sample=False)

    def decode(self, tokens):
        return self.tokenizer.decode(tokens, skip_special_tokens=True)


def round_floats(value, digits=9):  # float32 values survive the round trip
    if isinstance(value, float):
        return float(f"{value:.{digits}g}")
    if isinstance(value, dict):
        return {k: round_floats(v, digits) for k, v in value.items()}
    if isinstance(value, list):
        return [round_floats(v, digits) for v in value]
    return value


def write_features(ref, clips):
    os.makedirs(FEATURES, exist_ok=True)
    table = {}
    for name, clip in clips.items():
        samples = load_samples(clip["path"])
        feats = ref.features(samples[:WINDOW_SAMPLES])[0].numpy().astype("<f4")  # [80, 3000]
        frames = min(feats.shape[1], len(samples) // HOP + EXTRA_FRAMES)
        path = os.path.join(FEATURES, name + ".f32")
        np.ascontiguousarray(feats[:, :frames]).tofile(path)
        table[name] = dict(file=relative(path), mels=feats.shape[0], frames=frames, total_frames=feats.shape[1],
                           max=float(feats.max()), min=float(feats.min()))
    return table


def decode_clip(ref, clip, samples, check):
    features = ref.features(samples)
    encoded = ref.encode(features)
    langs, no_speech = ref.language_probs(encoded)
    language = clip["language"] or langs[0][0]
    entry = dict(language=language, language_given=clip["language"] is not None, language_probs=langs,
                 no_speech_prob=no_speech)
    variants = [("timestamps", True)]
    if clip["kind"] == "librivox":
        variants.append(("notimestamps", False))
    for key, timestamps in variants:
        start, tokens, steps = ref.greedy(encoded, language, timestamps)
        result = dict(start=start, tokens=tokens, text=ref.decode(tokens), steps=steps)
        if check:
            # generate() returns what follows the start sequence, without the closing <|endoftext|>.
            generated = ref.generate(features, clip["language"], timestamps)[0].tolist()
            expected = [t for t in tokens[len(start):] if t != ref.config.eos_token_id]
            if generated != expected:
                print(f"  generate() differs for {key}:\n    generate {generated}\n    manual   {tokens}",
                      file=sys.stderr)
                result["generate_tokens"] = generated
            else:
                result["matches_generate"] = True
        entry[key] = result
    return entry


@torch.no_grad()
def long_form(ref, clip):
    samples = load_samples(clip["path"])
    inputs = ref.extractor(samples, sampling_rate=SAMPLE_RATE, return_tensors="pt", truncation=False,
                           padding="longest", return_attention_mask=True)
    settings = dict(condition_on_prev_tokens=True, temperature=(0.0, 0.2, 0.4, 0.6, 0.8, 1.0),
                    compression_ratio_threshold=2.4, logprob_threshold=-1.0, no_speech_threshold=0.6)
    torch.manual_seed(0)
    out = ref.model.generate(inputs.input_features, attention_mask=inputs.attention_mask, return_timestamps=True,
                             task="transcribe", language="en", return_segments=True, **settings)
    segments, windows, window_of = [], [], {}
    for seg in out["segments"][0]:
        ids = [t for t in seg["tokens"].tolist()]
        result = seg["result"]
        if id(result) not in window_of:  # the segments of one 30 s window share its decoding
            window_of[id(result)] = len(windows)
            windows.append(dict(tokens=result["sequences"].tolist()))
        segments.append(dict(start=float(seg["start"]), end=float(seg["end"]), tokens=ids, text=ref.decode(ids),
                             window=window_of[id(result)]))
    full = ref.decode(out["sequences"][0].tolist())
    settings["temperature"] = list(settings["temperature"])
    return dict(clip="long_librivox", settings=settings, segments=segments, windows=windows, text=full,
                sequences=out["sequences"][0].tolist())


NORMALIZER_CRAFTED = [
    "Mr. Smith and Mrs. Jones met Dr. Brown at St. Paul's.",
    "Prof. Lee, Capt. Hook and Gen. Grant; Lt. Dan and Col. Mustard, Jr.",
    "I won't go, can't stay, and let's not argue. Y'all ain't ready.",
    "She's been there; he'd gone home; they'd done it; it's got to stop.",
    "I'm sure you're right, we'll see, they've left, it's fine, he'd say.",
    "I wanna go, we gotta leave, they're gonna win, i'ma try, imma do it.",
    "Woulda, coulda, shoulda. Yes ma'am.",
    "Um, I think, uh, we should, hmm, mhm, mm, go.",
    "The [inaudible] speaker (laughs) said <unk> nothing.",
    "The colour of the neighbour's harbour was grey.",
    "We organised a programme to analyse the catalogue at the centre.",
    "Their behaviour was favourable; the theatre's licence was cancelled.",
    "one two three four five six seven eight nine ten",
    "eleven twelve thirteen fourteen fifteen sixteen seventeen eighteen nineteen",
    "twenty thirty forty fifty sixty seventy eighty ninety",
    "twenty one, forty two and ninety nine",
    "one hundred and twenty three",
    "two thousand and nineteen",
    "three million five hundred thousand",
    "nineteen eighty four",
    "one oh one",
    "double seven triple zero",
    "three point one four",
    "zero point five",
    "two and a half hours",
    "the first, second, third and fourth place",
    "the twenty first century and the hundredth time",
    "in the nineteen sixties and the fifties",
    "twelve dollars and fifty cents",
    "five pounds, ten euros, and a dollar",
    "fifty percent of the time, ten per cent more",
    "minus five degrees and plus three",
    "$20 million",
    "It costs $3.50 or £2 or €1,000,000.",
    "1,234 people and 5.5 percent",
    "The meeting is at 9:30 a.m. on January 1st, 2024.",
    "Call me at 555-1234 tomorrow.",
    "The 1960s, the 32nd floor, the 274th day.",
    "Version 3.2.1 was released on 2023-05-17.",
    "He scored 100% on test no. 7.",
    "ones and twos and sixes",
    "one of the ones",
    "a hundred",
    "a thousand and one nights",
    "seventh heaven, ninth inning, fifth avenue, twelfth night",
    "sixty-five thousand four hundred and thirty-two",
    "It's 10 o'clock!!! Really?! Yes...",
    "Hello, world! How are you? -- Fine; thanks: really.",
    "Naïve café résumé façade coöperate",
    "Straße, Œuvre, Æsop, Ørsted, Łódź, þorn",
    "   lots   of\tspaces\nand newlines   ",
    "UPPER CASE AND MiXeD cAsE",
    "Quotes: \"double\" and 'single' and \u201ccurly\u201d \u2018ones\u2019.",
    "Emoji 😀 and symbols © ® ™ § ¶ • – —",
    "The U.S.A. and the U.K. signed it.",
    "e.g. i.e. etc. vs. approx.",
    "rock 'n' roll and 'tis the season",
    "I'd been waiting; she's gone; we've got it",
    "Don't, doesn't, didn't, isn't, aren't, wasn't, weren't, haven't, hasn't, hadn't.",
    "Wouldn't, shouldn't, couldn't, mustn't, needn't, shan't.",
    "Ms. Doe and Sen. Warren and Rep. Pelosi and Pres. Lincoln and Rev. King",
    "Hon. Judge, Asst. Manager, Assoc. Professor, Gov. Newsom, Ald. Burke, Sr. Engineer, Esq.",
    "Send the file to john.doe@example.com or visit www.example.com",
    "It was 3/4 of the way, 1/2 done.",
    "The temperature was -5 degrees, then +3.",
    "Room 101, flight BA2490, 4x4 car, mp3 player",
    "twenty twenty three was a good year",
    "two hundred fifty six",
    "one thousand two hundred thirty four point five six",
    "a million dollars and two billion euros",
    "five hundreds and three thousands",
    "fourth of july nineteenth of march",
    "eighty eighth",
    "minus twenty",
    "point five",
    "one point",
    "and a half",
    "four and a half million",
    "the 80s and 90s music",
    "It's  a  test.Another sentence.",
    "Mr Smith (the elder) went to St Ives.",
    "U.S. $5.25 and 7 cents",
    "two dollars and seven cents",
    "zero zero seven",
    "oh no, oh two",
    "ten thousand, nine hundred and ninety nine",
    "the year two thousand",
    "nine hundred ninety nine decillion and seven",
    "١٢٣ and ٣.٥ and １２",
    "1.2.3.4 and 007 and 0.50 and 5.0",
    "€2 and ¢3, $0.07, £0.5",
    "℃ ½ ² ﬁne Ⅷ",
    "İstanbul ΟΔΟΣ café",
    "one twothreefour five",
    "x_y a1b2 3rd 1s 1st",
    "the 1990's and the '90s",
    "point point five and double oh seven",
]


def normalizer_cases(references, outputs, clips):
    mapping_path = os.path.join(HERE, "normalizer.json")
    with open(mapping_path, encoding="utf-8") as f:
        mapping = json.load(f)
    normalizer = EnglishTextNormalizer(mapping)
    inputs = []
    for clip in clips.values():
        if clip["text"]:
            inputs.append(clip["text"])
    for model_out in outputs.values():
        for entry in model_out["clips"].values():
            for key in ("timestamps", "notimestamps"):
                if key in entry and entry[key]["text"].strip():
                    inputs.append(entry[key]["text"])
    inputs += NORMALIZER_CRAFTED
    seen, cases = set(), []
    for text in inputs:
        if text in seen:
            continue
        seen.add(text)
        cases.append(dict(input=text, expected=normalizer(text)))
    return cases


def versions():
    return dict(transformers=transformers.__version__, torch=torch.__version__, numpy=np.__version__,
                python=platform.python_version())


def machine():
    cpu = platform.processor()
    try:
        with open("/proc/cpuinfo") as f:
            cpu = next(line.split(":", 1)[1].strip() for line in f if line.startswith("model name"))
    except (OSError, StopIteration):
        pass
    return dict(cpu=cpu, cores=os.cpu_count(), system=platform.platform())


def write_json(path, data):
    with open(path, "w", encoding="utf-8") as f:
        json.dump(round_floats(data), f, indent=1, ensure_ascii=False)
        f.write("\n")


def generate_all(check):
    clips = make_clips()
    refs = {name: Reference(name) for name in MODELS}
    first = refs[MODELS[0]]
    shutil.copyfile(os.path.join(os.path.dirname(first.tokenizer.vocab_file), "normalizer.json"),
                    os.path.join(HERE, "normalizer.json"))
    features = write_features(first, clips)
    clip_table = {}
    for name, clip in clips.items():
        clip_table[name] = dict(path=relative(clip["path"]), kind=clip["kind"], text=clip["text"],
                                language=clip["language"], samples=len(load_samples(clip["path"])),
                                features=features[name])
    write_json(os.path.join(HERE, "clips.json"), dict(
        sample_rate=SAMPLE_RATE, hop=HOP, extra_frames=EXTRA_FRAMES, versions=versions(),
        feature_layout="little-endian float32, [mels][frames] row-major; frames = min(total_frames, "
                       "samples / hop + extra_frames); the long clip's are its first 30 s window",
        clips=clip_table))

    outputs = {}
    for model_name, ref in refs.items():
        print(f"{model_name}", file=sys.stderr)
        out = dict(model=model_name, versions=versions(), settings=dict(
            device="cpu", dtype="float32", decoding="greedy (temperature 0, num_beams 1)", task="transcribe",
            logits_processors=["SuppressTokensAtBegin(begin_suppress_tokens)", "SuppressTokens(suppress_tokens)",
                               "WhisperTimeStamp(max_initial_timestamp_index) when timestamps"],
            max_length=ref.model.config.max_target_positions,
            begin_suppress_tokens=list(ref.config.begin_suppress_tokens),
            max_initial_timestamp_index=ref.config.max_initial_timestamp_index,
            steps="per generated token: token, logit (raw), runner_up and runner_up_logit (after the "
                  "processors), logprob (log-softmax of the processed scores)"),
            special_tokens=dict(eot=ref.config.eos_token_id, sot=ref.config.decoder_start_token_id,
                                transcribe=ref.config.task_to_id["transcribe"],
                                translate=ref.config.task_to_id["translate"],
                                no_speech=ref.config.no_timestamps_token_id - 1,
                                no_timestamps=ref.config.no_timestamps_token_id,
                                timestamp_begin=ref.config.no_timestamps_token_id + 1),
            clips={})
        for name, clip in clips.items():
            if clip["kind"] == "long":
                continue
            print(f"  {name}", file=sys.stderr)
            out["clips"][name] = decode_clip(ref, clip, load_samples(clip["path"]), check)
        print("  long form", file=sys.stderr)
        out["long_form"] = long_form(ref, clips["long_librivox"])
        outputs[model_name] = out
        write_json(os.path.join(HERE, model_name.split("/")[1] + ".json"), out)

    write_json(os.path.join(HERE, "normalizer_cases.json"),
               dict(versions=versions(), cases=normalizer_cases(refs, outputs, clips)))


def time_reference():
    torch.set_num_threads(2)
    clips = {name: clip for name, clip in make_clips_table().items() if clip["kind"] != "long"}
    result = dict(threads=2, machine=machine(), versions=versions(), models={})
    for model_name in MODELS:
        ref = Reference(model_name)
        per_clip = {}
        samples = {name: load_samples(clip["path"]) for name, clip in clips.items()}
        ref.generate(ref.features(samples["librivox_0880"]), "en", True)  # warm-up
        for name, clip in clips.items():
            begin = time.perf_counter()
            ref.generate(ref.features(samples[name]), clip["language"], True)
            per_clip[name] = round(time.perf_counter() - begin, 4)
        result["models"][model_name] = dict(clips=per_clip, total=round(sum(per_clip.values()), 4))
    return result


def make_clips_table():
    """The clip table read back from clips.json (the committed clips), without regenerating them."""
    with open(os.path.join(HERE, "clips.json"), encoding="utf-8") as f:
        table = json.load(f)["clips"]
    for clip in table.values():
        if not os.path.isabs(clip["path"]):
            clip["path"] = os.path.join(HERE, clip["path"])
    return table


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--time", action="store_true", help="time the reference per clip, print JSON")
    parser.add_argument("--time-out", help="with --time: also write the figures to this file")
    parser.add_argument("--no-check", action="store_true", help="skip comparing against generate()")
    args = parser.parse_args()
    if args.time:
        result = time_reference()
        text = json.dumps(result, indent=1)
        print(text)
        if args.time_out:
            with open(args.time_out, "w", encoding="utf-8") as f:
                f.write(text + "\n")
        return
    generate_all(check=not args.no_check)


if __name__ == "__main__":
    main()
