#!/usr/bin/env python3
"""Generates core/foundation/PYIndexTable.cpp, the initial-letter tables of PYIndexUnit.

Source: the Unihan database as Debian ships it in the package unicode-data
(/usr/share/unicode/Unihan_Readings.txt.bz2, Unihan_Variants.txt.bz2 and UnicodeData.txt;
the version used is recorded in the generated file). Nothing is downloaded.

How the data is used:
- Every double-byte code of the five GBK areas is decoded with Python's "gbk" codec
  (the Windows code page 936 mapping) to find its Unicode character.
- The readings of a character, in this order: kMandarin (its first value is the most
  common reading), kHanyuPinlu (by frequency), kTGHZ2013, kXHC1983, kHanyuPinyin.
- A character without any reading borrows the readings of a variant
  (the canonical equivalent of a compatibility ideograph, then kSimplifiedVariant, kTraditionalVariant,
  kZVariant, kSemanticVariant, kSpecializedSemanticVariant), so that rare traditional or
  variant forms in the GBK extension still get a letter.
- GB2312 level 1 is ordered by reading, and that order fixes which reading of a
  polyphone counts there (曾 under z, 长 under c): in that table the first letter is
  chosen among the character's initials so that the letters never decrease along the
  table, agreeing with the first reading of kMandarin wherever the order allows
  (a small dynamic programme). The other tables take the first reading as it is.
- Each reading is reduced to its initial letter: accents removed (NFD, combining marks
  dropped), lower case, ü -> v, ê -> e. The entry holds the initial of the first reading
  and then up to two further distinct initials of other readings, padded with blanks;
  a code without a character or without any reading is three blanks.

Usage: python3 tools/pyindex/gen_pyindex.py [output] (default:
core/foundation/PYIndexTable.cpp next to this script's repository root). Run it again when
the Unihan data is updated and commit the output; the build does not run it.
"""

import bz2
import os
import sys
import unicodedata

UNICODE_DIR = "/usr/share/unicode"

# (name, lead range, trail bytes) in table order; the index formulas of PYIndexUnit.cpp
# follow the same order of lead and trail bytes.
LOW_TRAIL = [b for b in range(0x40, 0xA1) if b != 0x7F]
HIGH_TRAIL = list(range(0xA1, 0xFF))
TABLES = [
    ("kPyTable1", range(0xB0, 0xD8), HIGH_TRAIL, "GB2312 level 1"),
    ("kPyTable2", range(0xD8, 0xF8), HIGH_TRAIL, "GB2312 level 2"),
    ("kPyTable3", range(0x81, 0xA1), HIGH_TRAIL, "GBK extension, lead 81-A0, trail A1-FE"),
    ("kPyTable4", range(0x81, 0xA1), LOW_TRAIL, "GBK extension, lead 81-A0, trail 40-A0"),
    ("kPyTable5", range(0xB0, 0xFE), LOW_TRAIL, "GBK extension, lead B0-FD, trail 40-A0"),
]

READING_FIELDS = ["kMandarin", "kHanyuPinlu", "kTGHZ2013", "kXHC1983", "kHanyuPinyin"]
VARIANT_FIELDS = ["kSimplifiedVariant", "kTraditionalVariant", "kZVariant",
                  "kSemanticVariant", "kSpecializedSemanticVariant"]


def code_point(text):
    return int(text.split("<")[0][2:], 16)


def read_unihan(name, fields):
    data = {}
    version = "?"
    with bz2.open(os.path.join(UNICODE_DIR, name), "rt", encoding="utf-8") as f:
        for line in f:
            if line.startswith("# Unicode version:"):
                version = line.split(":", 1)[1].strip()
            if line.startswith("#") or not line.strip():
                continue
            cp, field, value = line.rstrip("\n").split("\t", 2)
            if field in fields:
                data.setdefault(code_point(cp), {})[field] = value
    return data, version


def readings_of(entry):
    """All readings of one character, most common first."""
    out = []
    for field in READING_FIELDS:
        value = entry.get(field)
        if not value:
            continue
        for item in value.split():
            if field == "kHanyuPinlu":
                item = item.split("(")[0]
            elif field in ("kTGHZ2013", "kXHC1983", "kHanyuPinyin"):
                item = item.split(":", 1)[1] if ":" in item else item
            out.extend(r for r in item.split(",") if r)
    return out


def initial(reading):
    base = "".join(c for c in unicodedata.normalize("NFD", reading)
                   if not unicodedata.combining(c)).lower()
    base = base.replace("ü", "v").replace("ê", "e")
    letter = base[:1]
    return letter if "a" <= letter <= "z" else ""


def follow_reading_order(entries):
    """Moves, in place, the initial that fits a non-decreasing order to the front of each
    entry, keeping as many kMandarin first letters as possible."""
    alphabet = [chr(c) for c in range(ord("a"), ord("z") + 1)]
    inf = float("inf")
    # previous[l]: least number of changed first letters so far, the last one being l;
    # choice[k][l]: the letter of the entry before k on that best path.
    choice = []
    previous = [0] * 26
    for letters in entries:
        best_so_far = inf
        best_letter = -1
        row_cost = [inf] * 26
        row_from = [-1] * 26
        for l in range(26):
            if previous[l] < best_so_far:
                best_so_far, best_letter = previous[l], l
            if letters and alphabet[l] in letters:
                row_cost[l] = best_so_far + (0 if letters[0] == alphabet[l] else 1)
                row_from[l] = best_letter
            elif not letters:
                # An entry without a letter does not take part in the order.
                row_cost[l] = previous[l]
                row_from[l] = l
        choice.append(row_from)
        previous = row_cost
    letter = min(range(26), key=lambda l: previous[l])
    for k in range(len(entries) - 1, -1, -1):
        letters = entries[k]
        if letters:
            chosen = alphabet[letter]
            letters.remove(chosen)
            letters.insert(0, chosen)
        letter = choice[k][letter]


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "core", "foundation", "PYIndexTable.cpp")

    readings, version = read_unihan("Unihan_Readings.txt.bz2", READING_FIELDS)
    variants, _ = read_unihan("Unihan_Variants.txt.bz2", VARIANT_FIELDS)

    def direct(cp):
        return readings_of(readings.get(cp, {}))

    def all_readings(ch):
        cp = ord(ch)
        found = direct(cp)
        if found:
            return found
        decomposed = unicodedata.normalize("NFC", ch)
        if decomposed != ch and len(decomposed) == 1:
            found = direct(ord(decomposed))
            if found:
                return found
        for field in VARIANT_FIELDS:
            for target in variants.get(cp, {}).get(field, "").split():
                found = direct(code_point(target))
                if found:
                    return found
        return []

    stats = []
    blocks = []
    for name, leads, trails, title in TABLES:
        rows = []
        characters = with_letter = 0
        for lead in leads:
            row = []
            for trail in trails:
                try:
                    ch = bytes([lead, trail]).decode("gbk")
                except UnicodeDecodeError:
                    ch = ""
                letters = []
                if len(ch) == 1 and unicodedata.category(ch) == "Lo":
                    characters += 1
                    for reading in all_readings(ch):
                        letter = initial(reading)
                        if letter and letter not in letters:
                            letters.append(letter)
                if letters:
                    with_letter += 1
                row.append(letters)
            rows.append((lead, row))
        if name == "kPyTable1":
            follow_reading_order([letters for _, row in rows for letters in row])
        rows = [(lead, "".join("".join(letters[:3]).ljust(3) for letters in row))
                for lead, row in rows]
        count = len(leads) * len(trails)
        stats.append(f"{title}: {characters} characters, {with_letter} with a letter")
        body = "\n".join(f'    /* {lead:02X} */ "{text}"' for lead, text in rows)
        blocks.append(f"// {title}: {count} entries.\n"
                      f"extern const char {name}[{count * 3 + 1}];\n"
                      f"const char {name}[{count * 3 + 1}] =\n{body};\n")

    header = ("// Generated by tools/pyindex/gen_pyindex.py from the Unihan database "
              f"(Unicode {version}, Debian package unicode-data). Do not edit by hand.\n"
              "// Three bytes per code: the initial of the first reading, then up to two "
              "further initials\n// of other readings, blanks where there is none.\n")
    with open(output, "w", encoding="ascii", newline="\n") as f:
        f.write(header + "\n")
        f.write("\n".join(stats_line for stats_line in ("// " + s for s in stats)) + "\n\n")
        f.write("namespace PYIndexUnit {\n\n")
        f.write("\n".join(blocks))
        f.write("\n} // namespace PYIndexUnit\n")
    for s in stats:
        print(s)


if __name__ == "__main__":
    main()
