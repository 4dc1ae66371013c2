#!/usr/bin/env bash
# Times verify + unpack of an update archive (a bundle of about 64 MiB in
# about 3,000 files), with every check an installation makes on the way (the
# signed comment's rules, the size caps, the mode mask, the program files),
# against `minisign -V` followed by `tar -xzf` on the same archive, in the same
# run, and prints the ratio ours/peer (goal <= 0.5) and our peak memory (goal
# <= archive size + 32 MiB). Best of N rounds each. The installation hashes the
# archive as the download receives it, while the network is the slower side;
# that hashing is printed apart, and a second ratio counts it too.
# Then the peak memory of reading the largest manifest the check accepts,
# nested as deep as allowed, against reading it into a JSON tree.
# Ours starts from the archive in memory, where the download leaves it; the
# peer reads it from the page cache. The time ours takes to read the file in
# pieces (and hash them) is printed beside the result.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-3}

cmake --preset bench -S "$root" >/dev/null
cmake --build "$root/build/bench" --target update_bench manifest_bench -j2 >/dev/null
bench=$root/build/bench/bench/update_bench

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A bundle shaped like an application: many small files, some large ones,
# about half of the bytes compressible text and half machine code-like noise.
python3 - "$work/src/Bench.app" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(7)
words = [b"function", b"return", b"const", b"window", b"update", b"shell", b"value"]
total = 0
for i in range(3000):
    d = os.path.join(root, "Contents", "Resources", "d%02d" % (i % 40))
    os.makedirs(d, exist_ok=True)
    size = rng.choice([800, 2000, 6000, 12000, 30000]) if i % 100 else 400000
    if i % 2:
        data = rng.randbytes(size)
    else:
        data = b" ".join(rng.choice(words) for _ in range(size // 6))[:size]
    with open(os.path.join(d, "f%04d.bin" % i), "wb") as f:
        f.write(data)
    total += size
os.makedirs(os.path.join(root, "Contents", "MacOS"), exist_ok=True)
app = os.path.join(root, "Contents", "MacOS", "app")
with open(app, "wb") as f:
    f.write(rng.randbytes(64 * 1024 * 1024 - total) if total < 64 * 1024 * 1024 else b"")
os.chmod(app, 0o755)
PY
tar -czf "$work/bundle.tar.gz" -C "$work/src" Bench.app
minisign -G -W -p "$work/key.pub" -s "$work/key.sec" >/dev/null
minisign -S -s "$work/key.sec" -m "$work/bundle.tar.gz" -x "$work/bundle.sig" </dev/null >/dev/null
base64 -w0 "$work/bundle.sig" >"$work/sig.b64"
base64 -w0 "$work/key.pub" >"$work/pub.b64"

now_ns() { date +%s%N; }
best_ours=""
best_peer=""
peak=0
archive_bytes=0
for ((i = 0; i < rounds; ++i)); do
  rm -rf "$work/ours" "$work/peer" && mkdir "$work/ours" "$work/peer"
  sync
  out=$("$bench" "$work/bundle.tar.gz" "$work/sig.b64" "$work/pub.b64" "$work/ours" \
    Contents/MacOS/app)
  ns=$(awk '/^ns/ {print $2}' <<<"$out")
  peak=$(awk '/^peak_rss_kib/ {print $2}' <<<"$out")
  archive_bytes=$(awk '/^archive_bytes/ {print $2}' <<<"$out")
  if [[ -z $best_ours || $ns -lt $best_ours ]]; then
    best_ours=$ns
    verify_ns=$(awk '/^verify_ns/ {print $2}' <<<"$out")
    read_ns=$(awk '/^read_ns/ {print $2}' <<<"$out")
    hash_ns=$(awk '/^hash_ns/ {print $2}' <<<"$out")
  fi

  sync
  start=$(now_ns)
  minisign -Vq -p "$work/key.pub" -m "$work/bundle.tar.gz" -x "$work/bundle.sig"
  tar -xzf "$work/bundle.tar.gz" -C "$work/peer"
  ns=$(($(now_ns) - start))
  [[ -z $best_peer || $ns -lt $best_peer ]] && best_peer=$ns
done
diff -r "$work/ours" "$work/peer/Bench.app" >/dev/null || echo "warning: unpacked trees differ"

echo "bundle: $(du -sm "$work/src" | cut -f1) MiB in $(find "$work/src" -type f | wc -l) files; archive $((archive_bytes / 1048576)) MiB"
echo "ours: $((best_ours / 1000000)) ms (verify $((verify_ns / 1000000)) ms; archive already in memory and hashed as it arrived: receiving it took $((read_ns / 1000000)) ms more, about $((hash_ns / 1000000)) ms of that hashing)"
echo "peer (minisign -V + tar -xzf): $((best_peer / 1000000)) ms"
awk -v a="$best_ours" -v b="$best_peer" -v h="$hash_ns" 'BEGIN {
  printf "ratio ours/peer: %.2f (goal <= 0.5); with the hashing the download does as the archive arrives: %.2f\n",
         a / b, (a + h) / b }'
awk -v p="$peak" -v s="$archive_bytes" 'BEGIN {
  printf "peak memory: %.1f MiB; archive + 32 MiB = %.1f MiB (goal: peak <= that)\n",
         p / 1024, s / 1048576 + 32 }'

# The largest manifest the check accepts (16 MiB), nested to the depth limit
# (256 levels) with an equal share of the text in a string at every level.
python3 - "$work/manifest.json" <<'PY'
import sys
size, levels = 16 << 20, 255
head = '{"version":"0.6.0","url":"https://u.test/a.tar.gz","signature":"s","extra":'
chunk = (size - 200 - levels * 13) // levels
text = head + ('{"s":"' + "x" * chunk + '","n":') * levels + "null" + "}" * levels + "}"
text = text[:-1] + " " * (size - len(text)) + "}"
open(sys.argv[1], "w").write(text)
PY
manifest_bench=$root/build/bench/bench/manifest_bench
ours_kib=$("$manifest_bench" ours "$work/manifest.json" | awk '/^added_peak_kib/ {print $2}')
peer_kib=$("$manifest_bench" peer "$work/manifest.json" | awk '/^added_peak_kib/ {print $2}')
awk -v o="$ours_kib" -v p="$peer_kib" 'BEGIN {
  printf "manifest of 16 MiB nested 256 deep: reading it adds %.1f MiB (%.2f x its size; goal: a few times at most); a JSON tree adds %.1f MiB; ratio ours/peer: %.2f\n",
         o / 1024, o / 16384, p / 1024, (p > 0 ? o / p : 0) }'
