#!/usr/bin/env python3
"""Writes english_tables.inc (to the path given; the build writes it into its own folder): value names and
predefined record heads of the English rule program."""
import sys

INP_CODES = """
61 65 69 6F 75 41 45 49 4F 55 62 63 64 66 67 68 6A 6B 6C 6D 6E 70 71 72 73 74 76 77 78 79
7A 42 43 44 46 47 48 4A 4B 4C 4D 4E 50 51 52 53 54 56 57 58 59 5A 30 31 32 33 34 35 36 37
38 39 2D 2C 2E 3F 3A 3B 21 28 29 20 27 23 5F 60 7E 2A 40 5B 5D 7B 7D 60 24 2B 25 2F 3D 5E
26 7C 5C 3C 3E 22 E0 E8 EC F2 F9 C0 C8 CC D2 D9 E1 E9 ED F3 FA C1 C9 CD D3 DA E2 EA EE F4
FB C2 CA CE D4 DB E3 F5 C3 D5 E4 EB EF F6 FC C4 CB CF D6 DC E5 C5 E6 C6 9C 8C F8 D8 FD DD
E7 C7 F0 D0 F1 D1 9A 8A DF FE DE 80 A2 A3 A5 85 93 94 A1 BF AB BB 96 97 BC BD BE F7 D7 B1
B0 B7 B9 B2 B3 AA BA 98 A8 B4 B8 81 95 99 9D A0 A4 A6 A7 A9 AC AD AE AF B5 B6
""".split()

PHONES = ("GAP b p d t F ? k g D T v f z s Z S J C h m n G Q r l y w i I e E A X Xx H x R L @ "
          "c@ a@ Aa H@ a u U o c Y W O #").split()

# class voicing sonority manner place backness stress, by phone
PHONE_HEADS = """
GAP undefined ~voic ~son undefined undefined undefined 0
b con voic ~son stop lab undefined 0
p con ~voic ~son stop lab undefined 0
d con voic ~son stop alv undefined 0
t con ~voic ~son stop alv undefined 0
F con ~voic ~son stop alv undefined 0
? con ~voic ~son stop undefined undefined 0
k con ~voic ~son stop vel undefined 0
g con voic ~son stop vel undefined 0
D con voic ~son fric intd undefined 0
T con ~voic ~son fric intd undefined 0
v con voic ~son fric lab undefined 0
f con ~voic ~son fric lab undefined 0
z con voic ~son fric alv undefined 0
s con ~voic ~son fric alv undefined 0
Z con voic ~son fric pal undefined 0
S con ~voic ~son fric pal undefined 0
J con voic ~son affr pal undefined 0
C con ~voic ~son affr pal undefined 0
h con ~voic ~son undefined undefined undefined 0
m con voic ~son nas lab undefined 0
n con voic ~son nas alv undefined 0
G con voic ~son nas vel undefined 0
Q con voic ~son fric vel undefined 0
r con voic son liq undefined undefined 0
l con voic son liq undefined undefined 0
y con voic son glid pal undefined 0
w con voic son glid lab undefined 0
i vow voic son tense high front 0
I vow voic son undefined high front 0
e vow voic son tense mid front 0
E vow voic son undefined mid front 0
A vow voic son undefined low front 0
X vow voic son red high cent 0
Xx vow voic son red high cent 0
H vow voic son undefined mid cent 0
x vow voic son red mid cent 0
R vow voic son tense mid cent 0
L vow voic son undefined low cent 0
@ vow voic son undefined low back 0
c@ vow voic son undefined undefined cent 0
a@ vow voic son undefined undefined cent 0
Aa vow voic son undefined undefined cent 0
H@ vow voic son undefined undefined cent 0
a vow voic son undefined low cent 0
u vow voic son tense high back 0
U vow voic son undefined high back 0
o vow voic son tense mid back 0
c vow voic son undefined low back 0
Y vow voic son tense low undefined 0
W vow voic son tense low undefined 0
O vow voic son tense low undefined 0
# undefined ~voic ~son undefined undefined undefined 1
"""

CLASS = ["undefined", "vow", "con", "glide"]
VOICING = ["voic", "~voic"]
SONORITY = ["son", "~son"]
MANNER = ["stop", "fric", "affr", "liq", "nas", "glid", "tense", "red", "AP", "VC", "undefined"]
PLACE = ["lab", "intd", "alv", "pal", "vel", "high", "mid", "low", "undefined"]
BACKNESS = ["front", "cent", "back", "undefined"]

LETCASE = {"undefined": 0, "lower": 1, "upper": 2}
CHARTYPE = {"undefined": 0, "letter": 1, "digit": 2, "fraction": 3, "punct": 4}
LETTYPE = {"undefined": 0, "vow": 1, "con": 2, "glid": 3, "acute_acc": 4}


def inp_heads():
    heads = [("undefined", "undefined", "undefined")] * 207
    def put(indexes, head):
        for i in indexes:
            heads[i] = head
    r = lambda a, b: range(a, b + 1)
    put(list(r(1, 5)) + list(r(97, 101)) + list(r(107, 111)) + list(r(117, 121)) +
        [127, 128] + list(r(131, 135)) + [141, 143, 145, 147, 149], ("lower", "letter", "vow"))
    put(list(r(6, 10)) + list(r(102, 106)) + list(r(112, 116)) + list(r(122, 126)) +
        [129, 130] + list(r(136, 140)) + [142, 144, 146, 148, 150], ("upper", "letter", "vow"))
    put(list(r(11, 29)) + [31, 151, 153, 155, 157], ("lower", "letter", "con"))
    put([30], ("lower", "letter", "glid"))
    put(list(r(32, 50)) + [52, 152, 154, 156, 158], ("upper", "letter", "con"))
    put([51], ("upper", "letter", "glid"))
    put(r(53, 62), ("undefined", "digit", "undefined"))
    put(r(64, 69), ("undefined", "punct", "undefined"))
    put([73], ("undefined", "letter", "undefined"))
    put([159], ("lower", "letter", "undefined"))
    put([160], ("lower", "undefined", "undefined"))
    put([161], ("upper", "undefined", "undefined"))
    put(r(175, 177), ("undefined", "fraction", "undefined"))
    return [(LETCASE[a], CHARTYPE[b], LETTYPE[c]) for a, b, c in heads]


def c_string(raw):
    return '"' + "".join("\\x%02x" % b if (b < 0x20 or b > 0x7e or chr(b) in '"\\?') else chr(b) for b in raw) + '"'


def main():
    assert len(INP_CODES) == 206
    out = ["// Generated by make_english_tables.py; do not edit.", ""]
    names = [c_string(b"GAP")] + [c_string(bytes([int(c, 16)])) for c in INP_CODES]
    out.append("static const char* const kInpNames[207] = {")
    for i in range(0, 207, 10):
        out.append("    " + ", ".join(names[i:i + 10]) + ",")
    out.append("};")
    out.append("")
    out.append("// letcase, character_type, letter_type")
    out.append("static const std::uint8_t kInpHeads[207 * 3] = {")
    heads = inp_heads()
    for i in range(0, 207, 8):
        out.append("    " + " ".join("%d, %d, %d," % h for h in heads[i:i + 8]))
    out.append("};")
    out.append("")
    rows = [l.split() for l in PHONE_HEADS.strip().splitlines()]
    assert [r[0] for r in rows] == PHONES
    out.append("// class, voicing, sonority, manner_of_artic, place_of_artic, backness, stress (16-bit)")
    out.append("static const std::uint8_t kPhoneHeads[53 * 8] = {")
    for r in rows:
        stress = int(r[7])
        vals = [CLASS.index(r[1]), VOICING.index(r[2]), SONORITY.index(r[3]), MANNER.index(r[4]),
                PLACE.index(r[5]), BACKNESS.index(r[6]), stress & 0xff, stress >> 8]
        out.append("    " + ", ".join(str(v) for v in vals) + ",  // " + r[0])
    out.append("};")
    with open(sys.argv[1] if len(sys.argv) > 1 else "english_tables.inc", "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
