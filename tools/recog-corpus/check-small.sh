#!/bin/sh
# Speaks the small held-out set into DIR and checks what came out: the manifest's columns, every
# listed file 16-bit mono at 11025 Hz, a grammar word's pronunciation taken from the grammar and
# each line's phones from the lexicon, every condition named, and the same files again when spoken
# a second time (the noise, the channel and the conversion are seeded); then its copy through the
# narrow band: the same lines with the channel "narrow", the same files at the same rate and length
# with nothing left above 4 kHz, and the same bytes when made again.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
dir=$1
rm -rf "$dir"
"$here/recog-corpus" "$dir" --small --jobs 2
head -1 "$dir/manifest.tsv" |
  grep -q '^file	text	voice	pitch	speed	noise	split	kind	code	first	last	synth	channel	level	phones$'
# The speech lies inside its file: 0 <= first < last <= the file's samples.
tail -n +2 "$dir/manifest.tsv" | while IFS='	' read -r f _ _ _ _ _ _ _ _ first last _; do
  test "$first" -ge 0 && test "$first" -lt "$last" && test "$last" -le "$(soxi -s "$dir/$f")"
done
tail -n +2 "$dir/manifest.tsv" | cut -f1 | while read -r f; do
  test "$(soxi -r "$dir/$f") $(soxi -c "$dir/$f") $(soxi -b "$dir/$f")" = "11025 1 16"
done
test "$(tail -n +2 "$dir/manifest.tsv" | cut -f7 | sort -u)" = test
grep -q '^next N EH K S TD$' "$dir/lexicon.txt"
grep -q '	next song	.*	espeak-ng	[a-z]*	-*[0-9]*	N EH K S TD S AO NG$' "$dir/manifest.tsv"
# Each line's conditions are ones the corpus knows: the small set is espeak-ng's held-out voices.
tail -n +2 "$dir/manifest.tsv" | while IFS='	' read -r _ _ _ _ _ noise _ _ _ _ _ synth channel level _; do
  case "$noise" in clean | white:20 | white:10 | pink:20 | pink:10 | brown:20 | brown:10) ;; *) exit 1 ;; esac
  case "$channel" in none | reverb | band | tilt) ;; *) exit 1 ;; esac
  case "$level" in -12 | -6 | 0 | 6 | 12) ;; *) exit 1 ;; esac
  test "$synth" = espeak-ng
done
"$here/recog-corpus" "$dir/again" --small --jobs 2
(cd "$dir/wav" && md5sum -- *.wav) >"$dir/first.md5"
(cd "$dir/again/wav" && md5sum -c --quiet "$dir/first.md5")
"$here/recog-corpus" "$dir/narrow" --narrow-band "$dir" --jobs 2
test "$(cut -f1-12,14- "$dir/manifest.tsv")" = "$(cut -f1-12,14- "$dir/narrow/manifest.tsv")"
test "$(tail -n +2 "$dir/narrow/manifest.tsv" | cut -f13 | sort -u)" = narrow
cmp "$dir/lexicon.txt" "$dir/narrow/lexicon.txt"
tail -n +2 "$dir/manifest.tsv" | cut -f1 | head -20 | while read -r f; do
  test "$(soxi -r "$dir/narrow/$f") $(soxi -c "$dir/narrow/$f") $(soxi -b "$dir/narrow/$f") $(soxi -s "$dir/narrow/$f")" = \
    "11025 1 16 $(soxi -s "$dir/$f")"
  # The power above 4 kHz (a 4-5.5 kHz band) is a small share of the whole: under 1 in 10000.
  whole=$(sox "$dir/narrow/$f" -n stat 2>&1 | awk '/RMS +amplitude/ { print $3 }')
  top=$(sox "$dir/narrow/$f" -n sinc 4000-5400 stat 2>&1 | awk '/RMS +amplitude/ { print $3 }')
  awk -v w="$whole" -v t="$top" 'BEGIN { exit !(t * t < w * w / 10000) }'
done
"$here/recog-corpus" "$dir/narrow-again" --narrow-band "$dir" --jobs 2
(cd "$dir/narrow/wav" && md5sum -- *.wav) >"$dir/narrow.md5"
(cd "$dir/narrow-again/wav" && md5sum -c --quiet "$dir/narrow.md5")
