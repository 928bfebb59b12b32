#!/usr/bin/env python3
"""The --codec-safe table, as a benchmark: for each row (codec, bitrate, ceiling, song driven 6 dB, or
pink noise and a sine driven 8 dB), a plain render into the codec and a corrected one, alternating,
the wall time of each and their ratio; the loudness the correction costs (both files decoded and
measured by krel-render --analyze, which reads them with libebur128); the peak memory of each run.

    bench/render/codec_safe_table.py build/release/tools/krel-render [--rounds 2] [--rows aac128,...]

Prints one line per row and the medians. Times are whole processes, so run it on a quiet machine
and read the ratios, not the seconds."""

import argparse, json, os, resource, statistics, subprocess, sys, tempfile, time, wave, struct, random, math

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MATERIAL = os.path.join(ROOT, "tests", "ceiling", "material")
SONGS = ["metal-madness", "armygeddon", "battle-epic", "brainsukker"]
CODECS = [("mp3", 128, "mp3"), ("mp3", 320, "mp3"), ("aac", 128, "m4a"), ("aac", 256, "m4a"),
          ("opus", 96, "opus"), ("opus", 160, "opus"), ("vorbis", 160, "ogg")]
SONG_AT_MINUS_1 = [0, 1, 2, 1, 0, 1, 2]
SONG_AT_MINUS_0_1 = [3, 0, 2, 2, 3, 0, 3]
NOISE_CODECS = [("aac", 128, "m4a"), ("mp3", 128, "mp3"), ("opus", 64, "opus")]


def rows():
    for i, codec in enumerate(CODECS):
        yield codec, -1.0, SONGS[SONG_AT_MINUS_1[i]]
        yield codec, -0.1, SONGS[SONG_AT_MINUS_0_1[i]]
    for codec in NOISE_CODECS:
        for ceiling in (-1.0, -0.1):
            yield codec, ceiling, "noise"


def write_noise(path, rate=44100, seconds=4.0, gain_db=8.0):
    """The tests' pink noise and 440 Hz sine (same filter, another generator), as 32-bit float WAV."""
    rng = random.Random(20261214)
    gain = 10 ** (gain_db / 20)
    frames, fade = int(rate * seconds), int(0.05 * rate)
    channels = []
    for _ in range(2):
        b0 = b1 = b2 = 0.0
        samples = []
        for i in range(frames):
            white = 2 * rng.random() - 1
            b0 = 0.99765 * b0 + white * 0.0990460
            b1 = 0.96300 * b1 + white * 0.2965164
            b2 = 0.57000 * b2 + white * 1.0526913
            pink = (b0 + b1 + b2 + white * 0.1848) * 0.044
            tone = 0.12 * math.sin(2 * math.pi * 440 * i / rate)
            edge = min(1.0, min(i, frames - 1 - i) / fade)
            samples.append(gain * edge * (pink + tone))
        channels.append(samples)
    data = b"".join(struct.pack("<ff", l, r) for l, r in zip(*channels))
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 3, 2, rate, rate * 8, 8, 32))
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def run(args):
    """Runs a command; its wall time and the peak resident memory of the child, in MB."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    start = time.perf_counter()
    result = subprocess.run(args, capture_output=True, text=True)
    seconds = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit(" ".join(args) + "\n" + result.stderr)
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    return seconds, max(peak, before) / 1024.0, result.stdout


def loudness(tool, path):
    _, _, out = run([tool, "--analyze", "--json", path])
    return json.loads(out)["integrated_lufs"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--rows", default="", help="names like aac128 to keep (default: every row)")
    options = parser.parse_args()
    keep = set(filter(None, options.rows.split(",")))

    ratios, costs = [], []
    with tempfile.TemporaryDirectory() as folder:
        noise = os.path.join(folder, "noise.wav")
        write_noise(noise)
        print(f"{'row':44} {'plain s':>8} {'safe s':>8} {'ratio':>6} {'cost LU':>8} {'places':>6} {'max dB':>6} {'checks':>6} {'ceiling':>7} {'MB':>5}")
        for (name, kbps, ext), ceiling, song in rows():
            if keep and f"{name}{kbps}" not in keep:
                continue
            source = noise if song == "noise" else os.path.join(MATERIAL, song + ".flac")
            drive = "0" if song == "noise" else "6"
            common = [options.tool, "--json", "--ceiling", str(ceiling), "--drive", drive, "--bitrate", str(kbps), source]
            plain_out, safe_out = os.path.join(folder, "plain." + ext), os.path.join(folder, "safe." + ext)
            plain_times, safe_times, memory = [], [], 0.0
            for _ in range(options.rounds):
                t, m, _ = run(common + [plain_out])
                plain_times.append(t)
                t, m2, out = run(common[:1] + ["--codec-safe"] + common[1:] + [safe_out])
                safe_times.append(t)
                memory = max(memory, m, m2)
            report = json.loads(out)
            correction = report.get("codec_correction") or {}
            cost = loudness(options.tool, plain_out) - loudness(options.tool, safe_out)
            ratio = min(safe_times) / min(plain_times)
            ratios.append(ratio)
            costs.append(cost)
            row = f"{name} {kbps} at {ceiling:+.1f} dB, {song}"
            print(f"{row:44} {min(plain_times):8.2f} {min(safe_times):8.2f} {ratio:6.2f} {cost:8.3f} "
                  f"{correction.get('places', 0):6d} {correction.get('largest_reduction_db', 0.0):6.2f} {correction.get('checks', 0):6d} "
                  f"{report['effective_ceiling_db']:7.2f} {memory:5.0f}")
    print(f"median ratio {statistics.median(ratios):.2f}, median cost {statistics.median(costs):.3f} LU, "
          f"largest cost {max(costs):.3f} LU over {len(costs)} rows")


if __name__ == "__main__":
    main()
