#!/bin/sh
# vdgen from the command line: the same tree twice, a clean check with a sheet, and a check that fails
# on a page that shows a box.
set -eu
vdgen=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$vdgen" --out "$work/a" --seed 3
"$vdgen" --out "$work/b" --seed 3
diff -r "$work/a" "$work/b"
"$vdgen" --check "$work/a" --sheet "$work/sheet.png"
test -s "$work/sheet.png"
diff -r "$work/a" "$work/b"  # checking changes nothing in the tree
printf 'broken = type:SceneSprite, x:0, y:0, height:10\n' > "$work/a/demo/broken.properties"
if "$vdgen" --check "$work/a" > "$work/out.txt"; then
  echo "a page with a box passed the check" >&2
  exit 1
fi
grep -q 'demo/broken.properties: box "Error": The width of SceneSprite is absent.' "$work/out.txt"
if "$vdgen" --out; then exit 1; fi
