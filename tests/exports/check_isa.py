#!/usr/bin/env python3
"""Fails when a function of posio.dll uses an instruction beyond its form.

Every function of the DLL (its symbol table names each) is disassembled with
mingw-w64's objdump and each instruction classified by the instruction set
it needs beyond SSE2. A function of a row form (src/bitmap/raster_<form>.cpp,
whose code lives in posio::raster::<form>::) may use its form's sets; every
other function, the C runtime's included, only SSE2, the floor of both DLLs
(`F3 0F BC`, TZCNT, is allowed: processors without it run it as BSF, the
same for the non-zero inputs it is given). EVEX (AVX-512) is allowed
nowhere, the AVX-VNNI dot products only in the AVX-VNNI form.

Also fails when a form's functions are missing or never use the set that
makes the form (the check would then be looking at the wrong thing).

Usage: check_isa.py posio.dll [more.dll ...]
"""
import re
import subprocess
import sys

OBJDUMP = "x86_64-w64-mingw32-objdump"  # reads 32- and 64-bit images alike

# The sets each form may use, and the one it must use.
AVX2_SETS = {"SSE3", "SSSE3", "SSE4.1", "SSE4.2", "POPCNT", "AVX/AVX2"}
FORMS = {
    "sse2": (set(), None),
    "ssse3": ({"SSE3", "SSSE3"}, "SSSE3"),
    "avx2": (AVX2_SETS, "AVX/AVX2"),
    "avxvnni": (AVX2_SETS | {"AVX-VNNI"}, "AVX-VNNI"),
}
FORM_OF = re.compile(r"posio::raster::(\w+)::\(anonymous namespace\)::")

# Functions of the static C++ runtime that choose their instructions at run
# time themselves: std::random_device uses RDRAND or RDSEED only where CPUID
# reports them.
RUNTIME_DISPATCHED = [
    (re.compile(r"__x86_(rdrand|rdseed|rdseed_rdrand)"), {"ADX/RDRAND"}),
]

# Legacy-encoded (non-VEX) instructions beyond SSE2, by mnemonic (Intel
# syntax).
LEGACY = {}
for name, mnemonics in {
    "SSE3": "addsubpd addsubps haddpd haddps hsubpd hsubps lddqu movddup movshdup movsldup fisttp monitor mwait",
    "SSSE3": "pabsb pabsw pabsd palignr phaddw phaddd phaddsw phsubw phsubd phsubsw pmaddubsw pmulhrsw pshufb "
             "psignb psignw psignd",
    "SSE4.1": "blendpd blendps blendvpd blendvps dppd dpps extractps insertps movntdqa mpsadbw packusdw pblendvb "
              "pblendw pcmpeqq pextrb pextrd pextrq phminposuw pinsrb pinsrd pinsrq pmaxsb pmaxsd pmaxud pmaxuw "
              "pminsb pminsd pminud pminuw pmovsxbw pmovsxbd pmovsxbq pmovsxwd pmovsxwq pmovsxdq pmovzxbw "
              "pmovzxbd pmovzxbq pmovzxwd pmovzxwq pmovzxdq pmuldq pmulld ptest roundpd roundps roundsd roundss",
    "SSE4.2": "pcmpestri pcmpestrm pcmpistri pcmpistrm pcmpgtq crc32",
    "SSE4a": "extrq insertq movntsd movntss",
    "POPCNT": "popcnt",
    "LZCNT": "lzcnt",
    "MOVBE": "movbe",
    "AES/PCLMUL/SHA": "aesenc aesenclast aesdec aesdeclast aesimc aeskeygenassist pclmulqdq sha1rnds4 sha1nexte "
                      "sha1msg1 sha1msg2 sha256rnds2 sha256msg1 sha256msg2",
    "ADX/RDRAND": "adcx adox rdrand rdseed",
}.items():
    for m in mnemonics.split():
        LEGACY[m] = name

# VEX-encoded instructions that need more than AVX and AVX2.
VEX_SPECIAL = [
    (re.compile(r"^vpdp(bus|ws)ds?$"), "AVX-VNNI"),
    (re.compile(r"^vf(n?m(add|sub)|maddsub|msubadd)"), "FMA"),
    (re.compile(r"^vcvt(ph2ps|ps2ph)$"), "F16C"),
    (re.compile(r"^(andn|bextr|blsi|blsmsk|blsr|bzhi|mulx|pdep|pext|rorx|sarx|shlx|shrx)$"), "BMI"),
    (re.compile(r"^(vaes|vpclmul|vgf2p8|vsha)"), "AES/PCLMUL/SHA"),
]

PREFIXES = {0xF0, 0xF2, 0xF3, 0x2E, 0x36, 0x3E, 0x26, 0x64, 0x65, 0x66, 0x67}


def classify(raw, mnemonic, wide):
    """The set an instruction needs beyond SSE2, or None."""
    i = 0
    while i < len(raw) and raw[i] in PREFIXES:
        i += 1
    if wide and i < len(raw) and 0x40 <= raw[i] <= 0x4F:
        i += 1
    if i >= len(raw):
        return None
    lead = raw[i]
    # In 32-bit code C4, C5, 62 and 8F are VEX, EVEX and XOP only with the
    # next byte's top bits set (else LES, LDS, BOUND, POP).
    escape = i + 1 < len(raw) and (wide or raw[i + 1] >= 0xC0)
    if lead == 0x62 and escape:
        return "EVEX"
    if lead == 0x8F and escape and (raw[i + 1] & 0x1F) >= 8:
        return "XOP"
    if lead in (0xC4, 0xC5) and escape:
        for pattern, name in VEX_SPECIAL:
            if pattern.match(mnemonic):
                return name
        return "AVX/AVX2"
    if mnemonic == "tzcnt":
        return None
    if mnemonic == "pextrw" and raw[i:i + 3] == bytes([0x0F, 0x3A, 0x15]):
        return "SSE4.1"  # the form with a memory destination
    return LEGACY.get(mnemonic)


# Import descriptors that the delay-load libraries put among the code: RVAs,
# whose bytes disassemble as whatever they happen to be.
IMPORT_DATA = re.compile(r"^__(DELAY_)?IMPORT_DESCRIPTOR_")
HEADER = re.compile(r"^([0-9a-f]+) <(.*)>:$")
LINE = re.compile(r"^\s*[0-9a-f]+:\t((?:[0-9a-f]{2} )+)\s*\t(?:(?:rep[nez]*|lock|data16|addr32|bnd|notrack|\{(?:vex|vex3|evex)\}) )*(\S+)")


def functions(dll):
    """(name, [(bytes, mnemonic)]) of every function in the code."""
    out = subprocess.run([OBJDUMP, "-d", "-C", "-M", "intel", "--insn-width=16", dll],
                         check=True, capture_output=True, text=True).stdout
    wide = "file format pei-x86-64" in out
    name, insns = None, []
    for line in out.splitlines():
        h = HEADER.match(line)
        if h:
            if name is not None and not IMPORT_DATA.match(name):
                yield name, insns, wide
            name, insns = h.group(2), []
            continue
        m = LINE.match(line)
        if m and name is not None:
            insns.append((bytes.fromhex(m.group(1).replace(" ", "")), m.group(2)))
    if name is not None and not IMPORT_DATA.match(name):
        yield name, insns, wide


def check(dll):
    bad = []
    seen = {form: set() for form in FORMS}
    count = {form: 0 for form in FORMS}
    others = 0
    dispatched = []
    for name, insns, wide in functions(dll):
        m = FORM_OF.search(name)
        form = m.group(1) if m else None
        if form is not None and form not in FORMS:
            bad.append(f"{name}: of an unknown form {form!r}")
            continue
        allowed = FORMS[form][0] if form else set()
        for pattern, sets in RUNTIME_DISPATCHED:
            if not form and pattern.search(name):
                allowed = sets
                dispatched.append(name)
        if form:
            count[form] += 1
        else:
            others += 1
        beyond = {}
        for raw, mnemonic in insns:
            s = classify(raw, mnemonic, wide)
            if s is None:
                continue
            if form:
                seen[form].add(s)
            if s not in allowed:
                beyond.setdefault(s, mnemonic)
        for s, mnemonic in sorted(beyond.items()):
            bad.append(f"{name}: {s} ({mnemonic}) beyond its form {form or 'baseline (SSE2)'}")
    print(f"{dll}: {others} functions outside the forms, SSE2 at most"
          f" ({len(dispatched)} of the runtime's own dispatch: RDRAND/RDSEED)")
    for form, (allowed, mark) in FORMS.items():
        print(f"  form {form:8} {count[form]:3} functions, uses: {', '.join(sorted(seen[form])) or 'SSE2 only'}")
        if count[form] == 0:
            bad.append(f"form {form}: no functions found (symbols stripped, or namespaces renamed?)")
        elif mark and mark not in seen[form]:
            bad.append(f"form {form}: never uses {mark}; the check does not see what it should")
    for b in bad:
        print("  " + b)
    return not bad


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    ok = all([check(dll) for dll in sys.argv[1:]])
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
