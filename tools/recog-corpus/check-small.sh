#!/bin/sh
# Speaks the small held-out set into DIR and checks what came out: the manifest's columns, every
# listed file 16-bit mono at 11025 Hz, a grammar word's pronunciation taken from the grammar, and
# the same files again when spoken a second time (the noise and the conversion are seeded).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
dir=$1
rm -rf "$dir"
"$here/recog-corpus" "$dir" --small --jobs 2
head -1 "$dir/manifest.tsv" | grep -q '^file	text	voice	pitch	speed	noise	split	kind	code	first	last$'
# The speech lies inside its file: 0 <= first < last <= the file's samples.
tail -n +2 "$dir/manifest.tsv" | while IFS='	' read -r f _ _ _ _ _ _ _ _ first last; do
  test "$first" -ge 0 && test "$first" -lt "$last" && test "$last" -le "$(soxi -s "$dir/$f")"
done
tail -n +2 "$dir/manifest.tsv" | cut -f1 | while read -r f; do
  test "$(soxi -r "$dir/$f") $(soxi -c "$dir/$f") $(soxi -b "$dir/$f")" = "11025 1 16"
done
test "$(tail -n +2 "$dir/manifest.tsv" | cut -f7 | sort -u)" = test
grep -q '^next N EH K S TD$' "$dir/lexicon.txt"
"$here/recog-corpus" "$dir/again" --small --jobs 2
(cd "$dir/wav" && md5sum -- *.wav) >"$dir/first.md5"
(cd "$dir/again/wav" && md5sum -c --quiet "$dir/first.md5")
