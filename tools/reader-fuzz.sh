#!/usr/bin/env bash
# Fuzzes one reader of outside data with libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer.
#   tools/reader-fuzz.sh TARGET [SECONDS [FLAG...]]   default 60; FLAGs go to libFuzzer; not part of CI
#   tools/reader-fuzz.sh --list                       the targets
# Targets: text (the speech output's text through the rule program, as ttsrun runs it), qvi (text and
# inline annotations through the command interface), dictionary (user dictionaries), asx (playlists),
# skin, registry (the registry file), wav (WAV files as the microphone reads them), mp3 (MP3 files and
# their tags as the player opens them), 3ds (models), zip (archives), page (page files), properties
# (properties files), sound (velodrift's wave sounds), sphinx (the pocketsphinx model files recog-train
# reads), help (help pages as the help viewer reads them).
# Builds with clang in build-fuzz/ (as tools/recog-fuzz.sh does). The seeds are made by the project's own
# programs (miravel's demo device root, vdgen's demo tree, ttsrun), the texts below and, when it is
# installed, pocketsphinx-en-us's model, in
# build-fuzz/reader-fuzz-seeds/; the corpus grows in build-fuzz/reader-fuzz-corpus/TARGET and findings are
# written to build-fuzz/reader-fuzz-TARGET-*. The speech targets run in fork mode with a time limit on
# each input, so that a text that hangs the rule program is kept as a finding and the run goes on
# (-ignore_crashes=1 as a FLAG does the same for crashes).
set -euo pipefail

declare -A programs=(
  [text]=miravel/tts/qvi/miravel_tts_text_fuzz
  [qvi]=miravel/tts/qvi/miravel_tts_qvi_fuzz
  [dictionary]=miravel/tts/qvi/miravel_tts_user_dictionary_fuzz
  [asx]=miravel/app/miravel_asx_fuzz
  [skin]=miravel/app/miravel_skin_fuzz
  [registry]=compat/kernel/compat_registry_fuzz
  [wav]=compat/wave/compat_wav_fuzz
  [mp3]=compat/soundlib/compat_mp3_fuzz
  [3ds]=velodrift/engine/velodrift_model3ds_fuzz
  [zip]=velodrift/engine/velodrift_zip_fuzz
  [page]=velodrift/engine/velodrift_page_fuzz
  [properties]=velodrift/engine/velodrift_properties_fuzz
  [sound]=velodrift/engine/velodrift_wave_sound_fuzz
  [sphinx]=tools/recog-train/recog_train_sphinx_model_fuzz
  [help]=compat/helpviewer/compat_help_fuzz
)
# The largest input of each target: as large as the real files may be. The player's readers take a playlist
# of thousands of songs, a skin picture up to its bound, minutes of a song or a recording, a help page up to
# its bound; a registry of 256 KB holds keys at the deepest a registry allows and far more than the programs
# keep; velodrift's page and properties files go past the longest line a file may have, its archives past
# scenes.zip, and its models, sounds and pictures past its largest files at the default of 64 KB; the speech
# targets take a text as long as one argument of ttsrun or qvi-say may be (128 KiB), a user dictionary of 1 MiB
# (a tenth of the bytes and entries a volume reads; the system makes none), the six files of
# pocketsphinx-en-us's model (6.6 MB together, the mdef alone 2.9 MB).
declare -A maxLength=([text]=131072 [qvi]=131072 [dictionary]=1048576 [asx]=4194304 [registry]=262144
  [properties]=131072 [page]=131072 [zip]=131072 [skin]=4194304 [mp3]=4194304 [wav]=4194304 [sphinx]=8388608
  [help]=1048576)

target=${1:-}
if [ "$target" = --list ]; then
  printf '%s\n' "${!programs[@]}" | sort
  exit 0
fi
if [ -z "$target" ] || [ -z "${programs[$target]:-}" ]; then
  echo "usage: tools/reader-fuzz.sh TARGET [SECONDS]   (targets: tools/reader-fuzz.sh --list)" >&2
  exit 2
fi
seconds=${2:-60}
shift $(($# < 2 ? $# : 2))
. "$(dirname "${BASH_SOURCE[0]}")/fuzz-build.sh"
fuzz_build ORV_READER_FUZZ "$(basename "${programs[$target]}")"

# The programs run headless, without sound devices; the fuzz programs make their own device roots.
export ORV_HEADLESS=1
unset DISPLAY WAYLAND_DISPLAY ORV_AUDIO_OUT DEVICE_ROOT

seeds="$build/reader-fuzz-seeds"
make_seeds() {
  local work="$seeds.work"
  rm -rf "$work" "$seeds"
  mkdir -p "$work"
  # miravel's demo device root (registry, skin, playlist, songs, the song names' cache) and vdgen's demo
  # tree (pages, pictures, models, sounds, an archive), made by the plain build that fuzz_build's setup
  # left in build/.
  printf 'wait 3000\nquit\n' >"$work/quit.txt"
  XDG_DATA_HOME="$work/xdg" "$root/build/miravel/app/miravel" --script "$work/quit.txt" >/dev/null
  "$root/build/tools/vdgen/vdgen" --out "$work/vdgen" >/dev/null
  "$root/build/tools/ttsrun/ttsrun" --wav "$work/hello.wav" "Hello there." >/dev/null
  PYTHONDONTWRITEBYTECODE=1 python3 - "$work" "$seeds" <<'PY'
import glob, os, shutil, struct, subprocess, sys, zipfile
work, out = sys.argv[1], sys.argv[2]
demo = f"{work}/xdg/miravel"
tree = f"{work}/vdgen/demo"

def keep(target, name, data):
    os.makedirs(f"{out}/{target}", exist_ok=True)
    with open(f"{out}/{target}/{name}", "wb") as f:
        f.write(data)

def read(path):
    with open(path, "rb") as f:
        return f.read()

texts = [b"Hello world.", b"Dr. Smith lives on Elm Dr. in St. Louis.", b"Is it raining? Yes, it is.",
         b"Call 555-1234 or (800) 555-0199 now!", b"It costs $3.50, about 12% more than in 1999.",
         b"The A-Team's 2nd album: \"Live & Loud\" (remix).", b"a! a! a! b? c.",
         b"`v2 Hello `vs250 there `p500 friend.", b"`ts2 ABC `da0 `pp1 x `ty1 `l1.0 y `vb80 z.",
         b"Caf\xe9 na\xefve r\xe9sum\xe9.", b"One.\x00  Two! three", b"No end of sentence"]
for i, t in enumerate(texts):
    keep("text", f"text{i}", t)
    for flags in range(4):
        keep("qvi", f"text{i}-{flags}", bytes([flags]) + t)
prose = (b"The morning was cold and grey when we left the house. We walked to the station, talking about "
         b"the trip ahead. Dr. Smith said it would cost $3.50, about 12% more than in 1999! ")
keep("text", "prose", (prose * 800)[:120000])
keep("qvi", "prose-1", b"\x01" + (prose.replace(b"the trip", b"`v2 the trip `p100") * 700)[:120000])
dictionaries = [b"nyc\tnew york city\n", b"  Dr\tdoctor\nst\t saint \n\nbad line\nx\ty z\n",
                b"a\tb\r\nlong\t" + b"word " * 200 + b"\n" + b"k" * 700 + b"\tv\n",
                b"".join(b"word%d\tsaid as %d\n" % (i, i) for i in range(30000))]
for i, d in enumerate(dictionaries):
    keep("dictionary", f"dict{i}", d)
keep("asx", "favourites.asx", read(f"{demo}/My Documents/Favourites.asx"))
keep("asx", "escaped.asx", b'<ASX version = "3.0">\n   <ENTRY>\n      <ref href = "&#32;\\A &quot;B&quot; &amp; C&gt;.mp3&#9;" />\n'
     b'   </ENTRY>\n<ref href="x"><REF HREF = "y" /></ASX>\n')
names = ["voiceready.bmp", "listening.bmp", "side1.bmp", "side2.bmp", "volume.bmp", "volumeball.bmp",
         "hiddenmarker.bmp", "mid.bmp", "bottomleft.bmp", "marker.bmp", "previous.bmp", "previousd.bmp",
         "play.bmp", "pause.bmp", "playd.bmp", "next.bmp", "nextd.bmp"]
for i, n in enumerate(names):
    keep("skin", n, bytes([i]) + read(f"{demo}/Program Files/Miravel/{n}"))
keep("skin", "backdrop.jpg", bytes([0]) + read(f"{tree}/backdrop.jpg"))
keep("registry", "demo.registry", read(f"{demo}/.registry"))
keep("registry", "small.registry", b"orvane registry 1\n# a comment\nkey HKCU\\Software\\A%25B\nvalue 4 01000000 n%0Ame\n"
     b"value 3 - empty\nkey hklm\\x\\y\nend\n")
for w in glob.glob(f"{tree}/*.wav") + [f"{work}/hello.wav"]:
    keep("wav", os.path.basename(w), read(w))
    keep("sound", os.path.basename(w), read(w))
samples = b"".join(struct.pack("<hh", i * 300, -i * 300) for i in range(64))
fmt = struct.pack("<HHIIHH", 1, 2, 22050, 22050 * 4, 4, 16)
keep("wav", "stereo-list.wav", b"RIFF" + struct.pack("<I", 4 + 24 + 14 + 8 + len(samples)) + b"WAVEfmt " +
     struct.pack("<I", 16) + fmt + b"LIST" + struct.pack("<I", 5) + b"INFOx\0" + b"data" +
     struct.pack("<I", len(samples)) + samples)
for m in glob.glob(f"{demo}/**/*.mp3", recursive=True):
    keep("mp3", os.path.basename(m), read(m))
subprocess.run(["sox", "-n", "-r", "22050", "-c", "1", f"{work}/short.wav", "synth", "0.3", "sine", "440"], check=True)
subprocess.run(["lame", "--quiet", "-b", "32", "--tt", "Title", "--ta", "Artist", "--tl", "Album",
                "--add-id3v2", f"{work}/short.wav", f"{work}/tagged.mp3"], check=True)
keep("mp3", "tagged.mp3", read(f"{work}/tagged.mp3"))
# A four-channel module of one pattern playing one sample, as the player opens a song first.
mod = (b"seed".ljust(20, b"\0") + b"".join(b"s".ljust(22, b"\0") + struct.pack(">HBBHH", 256 if i == 0 else 0, 0, 64, 0, 1)
                                          for i in range(31)) + bytes([1, 127]) + bytes(128) + b"M.K." +
       bytes([0x10, 0xd6, 0, 0]) + bytes(1020) + bytes((i * 16) & 0xff for i in range(512)))
keep("mp3", "tone.mod", mod)
for m in glob.glob(f"{tree}/*.3ds"):
    keep("3ds", os.path.basename(m), read(m))
with zipfile.ZipFile(f"{tree}/models.zip") as z:
    for n in z.namelist():
        if n.endswith(".3ds"):
            keep("3ds", n, z.read(n))
keep("zip", "models.zip", read(f"{tree}/models.zip"))
with zipfile.ZipFile(f"{work}/mixed.zip", "w") as z:
    z.writestr("pages/a.properties", "s = type:SceneSprite, x:0, y:0, width:240, height:320\n",
               zipfile.ZIP_DEFLATED)
    z.writestr("pages/", "")
    z.writestr("../outside.txt", "x", zipfile.ZIP_STORED)
    z.writestr("Readme.TXT", "stored", zipfile.ZIP_STORED)
keep("zip", "mixed.zip", read(f"{work}/mixed.zip"))
for p in glob.glob(f"{tree}/*.properties"):
    keep("page", os.path.basename(p), read(p))
    keep("properties", os.path.basename(p), read(p))
keep("help", "Miravelhelp.htm", read(f"{demo}/Program Files/Miravel/Miravelhelp.htm"))
# Inputs as large as the real files may be, for the mutations to work on: a playlist of 20,000 songs, a skin
# picture of 512 x 512, a song and a recording of a minute, a help page of close to its bound.
entry = '   <ENTRY>\n      <ref href = "\\Storage Card\\Music\\Artist {0}\\Album {1}\\Track {2:02} (Live).mp3" />\n   </ENTRY>\n'
keep("asx", "large.asx", ('<ASX version = "3.0">\n' + "".join(entry.format(i % 97, i % 13, i % 30)
                                                              for i in range(20000)) + "</ASX>\n").encode())
side = 512
row = bytes((x * 7) & 0xFF for x in range(side * 3))
keep("skin", "large.bmp", bytes([1]) + b"BM" + struct.pack("<IHHI", 54 + side * side * 3, 0, 0, 54) +
     struct.pack("<IiiHHIIiiII", 40, side, side, 1, 24, 0, side * side * 3, 2835, 2835, 0, 0) + row * side)
subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", f"{work}/minute.wav", "synth", "60", "sine", "440", "sine", "660"],
               check=True)
subprocess.run(["lame", "--quiet", "-b", "128", f"{work}/minute.wav", f"{work}/minute.mp3"], check=True)
keep("mp3", "minute.mp3", read(f"{work}/minute.mp3"))
subprocess.run(["sox", "-n", "-r", "11025", "-c", "1", "-b", "16", f"{work}/mic.wav", "synth", "60", "sine", "300"],
               check=True)
keep("wav", "minute.wav", read(f"{work}/mic.wav"))
page = read(f"{demo}/Program Files/Miravel/Miravelhelp.htm")
keep("help", "large.htm", page * ((1000 * 1000) // len(page)))
keep("help", "odd.htm", b"<title>T &amp; t</title><h7 id=a>x<ol><li>1<ul><li id=b><a href='#a' name=c>y</a>"
     b"z</ul></ol><br><p>&#x1F600; &#999999999; caf\xe9 <script>a<b</script><!-- c")
def s3(counts, values):
    return (b"s3\nversion 1.0\nchksum0 no\nendhdr\n" + struct.pack("<i", 0x11223344) +
            struct.pack(f"<{len(counts)}i", *counts) + struct.pack("<i", len(values)) +
            struct.pack(f"<{len(values)}f", *values))
description = b"BEGIN FILE FORMAT DESCRIPTION\nEND FILE FORMAT DESCRIPTION\n"
mdef = (b"BMDF" + struct.pack("<ii", 1, len(description) + 1) + description + b"\0" +
        struct.pack("<10i", 2, 2, 3, 6, 6, 2, 2, 3, 0, 0) + b"SIL\0AA\0")
sendump = struct.pack("<i", 4) + b"abc\0" + struct.pack("<iii", 0, 2, 6) + bytes(10 * s + 3 * t + d
          for t in range(2) for d in range(2) for s in range(6))
tmat = s3([2, 3, 4], [float((p + 1) * (k + 1)) if to == k else 1.0 if to == k + 1 else 0.0
                      for p in range(2) for k in range(3) for to in range(4)])
model = [mdef, s3([2, 2, 2, 2, 1], [float(i) for i in range(12)]), s3([2, 2, 2, 2, 1], [100.0 + i for i in range(12)]),
         sendump, tmat, b"-lowerf 130\n-upperf 6800\n-nfilt 25\n"]
keep("sphinx", "two-phones", b"".join(part + b"@@file@@\n" for part in model))
# pocketsphinx-en-us's own model when it is installed (scripts/setup --bench; SPHINX_MODEL names another folder).
real = os.environ.get("SPHINX_MODEL", "/usr/share/pocketsphinx/model/en-us/en-us")
if all(os.path.isfile(f"{real}/{n}") for n in ("mdef", "means", "variances", "sendump", "transition_matrices",
                                                 "feat.params")):
    keep("sphinx", "en-us", b"".join(read(f"{real}/{n}") + b"@@file@@\n" for n in (
        "mdef", "means", "variances", "sendump", "transition_matrices", "feat.params")))
keep("properties", "expand.properties", b"a = {b}{b}\nb = {c}{c}\nc = x, y:{a}\n{c}key = 1 // comment\nlong = 1, \\\n  2\n")
PY
  rm -rf "$work"
}
[ -d "$seeds/$target" ] || make_seeds

corpus="$build/reader-fuzz-corpus/$target"
mkdir -p "$corpus"
program="$build/${programs[$target]}"
options=(-max_total_time="$seconds" -max_len="${maxLength[$target]:-65536}" -rss_limit_mb=2048
  -artifact_prefix="$build/reader-fuzz-$target-")
# The time limit of one input is twice what the longest real input takes here under the sanitizers (120 KB of
# prose: 67 s through the rule program, 364 s through the command interface, which hands it on in 5 ms pieces of sound;
# a dictionary of 700 KB: 3 s), so that only a blow-up past the input's size is a finding.
case "$target" in
  text) options+=(-fork=1 -ignore_timeouts=1 -timeout=150) ;;
  qvi) options+=(-fork=1 -ignore_timeouts=1 -timeout=750) ;;
  dictionary) options+=(-fork=1 -ignore_timeouts=1 -timeout=20) ;;
  *) options+=(-timeout=10) ;;
esac
echo "reader-fuzz: $target for $seconds s"
exec "$program" "${options[@]}" "$@" "$corpus" "$seeds/$target"
