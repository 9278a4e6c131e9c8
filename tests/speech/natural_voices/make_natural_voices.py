#!/usr/bin/env python3
"""Speaks the natural-voice sentence sets with piper voices and caches the recordings.

Every sentence of sentences.json is spoken by every voice at every length scale, resampled by
sox to 16 kHz mono 16-bit and written to the cache with a manifest. The recordings are clean:
the noise conditions are mixed in when the test support reads them, by the same code that
mixes the espeak-ng sets. Recordings already in the cache are kept, so a second run only adds
what a changed sentence list needs.

Needs: the piper-tts package (in a venv), sox on PATH, and the voices from the Hugging Face hub
(rhasspy/piper-voices), downloaded into the cache on the first run.
"""

import argparse
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import time
import urllib.request
import wave
from pathlib import Path

import numpy as np
import onnxruntime
from piper import PiperVoice, SynthesisConfig

HERE = Path(__file__).resolve().parent
SETS = ("training", "held_out")
# Below full scale, so that the loudest noise mixed in later does not clip the speech.
VOLUME = 0.5


def cache_dir() -> Path:
    named = os.environ.get("ORLIN_NATURAL_VOICES")
    return Path(named) if named else Path.home() / ".cache" / "orlin" / "natural-voices"


def hub_url(path: str) -> str:
    endpoint = os.environ.get("HF_ENDPOINT", "https://huggingface.co").rstrip("/")
    return f"{endpoint}/rhasspy/piper-voices/resolve/main/{path}"


def download(url: str, target: Path) -> None:
    if target.exists():
        return
    target.parent.mkdir(parents=True, exist_ok=True)
    partial = target.with_name(target.name + ".part")
    with urllib.request.urlopen(url, timeout=120) as response, open(partial, "wb") as out:
        while chunk := response.read(1 << 20):
            out.write(chunk)
    partial.replace(target)


def voice_files(cache: Path, voice: dict) -> Path:
    model = cache / "voices" / (voice["name"] + ".onnx")
    download(hub_url(voice["path"] + ".onnx"), model)
    download(hub_url(voice["path"] + ".onnx.json"), model.with_name(model.name + ".json"))
    return model


def clip_name(voice: str, length_scale: float, text: str) -> str:
    key = f"{voice}|{length_scale:.2f}|{text}".encode()
    return "audio/" + hashlib.sha1(key).hexdigest()[:16] + ".wav"


def speak(model: Path, length_scale: float, text: str, target: Path) -> None:
    # The voices draw random numbers inside the model; a seed set before the session is made
    # gives the same recording on every run.
    onnxruntime.set_seed(int(hashlib.sha1(text.encode()).hexdigest()[:7], 16))
    voice = PiperVoice.load(str(model))
    config = SynthesisConfig(length_scale=length_scale, volume=VOLUME)
    audio = np.concatenate([chunk.audio_int16_array for chunk in voice.synthesize(text, config)])
    target.parent.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        raw = Path(tmp) / "voice.wav"
        with wave.open(str(raw), "wb") as out:
            out.setnchannels(1)
            out.setsampwidth(2)
            out.setframerate(voice.config.sample_rate)
            out.writeframes(audio.tobytes())
        resampled = Path(tmp) / "16k.wav"
        # -R: the same dither on every run.
        subprocess.run(["sox", "-R", str(raw), "-r", "16000", "-c", "1", "-b", "16", str(resampled)], check=True)
        resampled.replace(target)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cache", type=Path, default=cache_dir(), help="where the recordings go")
    parser.add_argument("--sentences", type=Path, default=HERE / "sentences.json")
    args = parser.parse_args()

    plan_bytes = args.sentences.read_bytes()
    plan = json.loads(plan_bytes)
    cache: Path = args.cache
    cache.mkdir(parents=True, exist_ok=True)
    started = time.monotonic()
    clips, made = [], 0
    for voice in plan["voices"]:
        model = voice_files(cache, voice)
        for length_scale in plan["length_scales"]:
            for which in SETS:
                for text in plan[which]:
                    name = clip_name(voice["name"], length_scale, text)
                    if not (cache / name).exists():
                        speak(model, length_scale, text, cache / name)
                        made += 1
                    clips.append({"set": which, "sentence": text, "voice": voice["name"],
                                  "length_scale": length_scale, "noise": "clean", "file": name})
    manifest = {"sentences_sha1": hashlib.sha1(plan_bytes).hexdigest(), "sample_rate": 16000, "clips": clips}
    partial = cache / "manifest.json.part"
    partial.write_text(json.dumps(manifest, indent=1) + "\n")
    partial.replace(cache / "manifest.json")
    print(f"{len(clips)} recordings in {cache} ({made} new, {time.monotonic() - started:.0f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
