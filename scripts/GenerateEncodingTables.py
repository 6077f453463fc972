#!/usr/bin/env python3
"""Writes Olvex/PrivateSource/EncodingTables.cpp: the built-in single-byte
encodings and the names that the reader knows encodings by.

    python3 scripts/GenerateEncodingTables.py [--charmaps DIR] [--gconv DIR]

Run from anywhere; the output goes into the source tree next to this script.
The output is committed, so the library builds without Python, and running
the script again on the same sources reproduces it byte for byte.

Tables: Python's own codecs. Its single-byte codecs are generated from the
Unicode consortium's mapping files (MAPPINGS/ISO8859, MAPPINGS/VENDORS/MICSFT/
WINDOWS, MAPPINGS/VENDORS/MISC/KOI8-R.TXT; KOI8-U after RFC 2319), and a byte
they refuse to decode is one the encoding leaves undefined. Every table is
checked against glibc's charmap of the same encoding (the gzip files under
/usr/share/i18n/charmaps), which must define exactly the same bytes with
exactly the same characters: the script stops on any difference, so that a
disagreement is looked into rather than copied. None exists today.

Names: for each single-byte encoding, the name of glibc's charmap, its
"% alias" lines (the IANA names and aliases) and the "alias" lines of glibc's
iconv configuration (gconv-modules and gconv-modules.d/*.conf) that lead to
the same converter, which add the IANA "windows-125x" and "csISOLatin1" kinds
of name and the "ISO8859-1" spelling of Unix locale names. Left out are the
OSF code set registry numbers (OSF00010001, ...), which are numbers rather
than names. The UTF names come from the same iconv configuration and the
UTF-8 charmap; EXTRA_UNICODE_NAMES lists the few that glibc builds into iconv
rather than configures, with the encoding they are taken for.
"""

import argparse
import codecs
import glob
import gzip
import os
import re
import sys

# (name the library reports, Python codec, glibc charmap, glibc iconv name).
SINGLE_BYTE_ENCODINGS = (
    [("US-ASCII", "ascii", "ANSI_X3.4-1968", "ANSI_X3.4-1968")]
    + [("ISO-8859-%d" % n, "iso8859_%d" % n, "ISO-8859-%d" % n, "ISO-8859-%d" % n)
       for n in (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16)]
    + [("windows-%d" % n, "cp%d" % n, "CP%d" % n, "CP%d" % n) for n in range(1250, 1259)]
    + [("KOI8-R", "koi8_r", "KOI8-R", "KOI8-R"), ("KOI8-U", "koi8_u", "KOI8-U", "KOI8-U")]
)

# The library's UTF encodings (Olvex/Encodings.h), by their iconv names.
UNICODE_ENCODINGS = {
    "UTF-8": "ENCODING_UTF8",
    "UTF-16": "ENCODING_UTF16",
    "UTF-16LE": "ENCODING_UTF16LE",
    "UTF-16BE": "ENCODING_UTF16BE",
    "UTF-32": "ENCODING_UTF32",
    "UTF-32LE": "ENCODING_UTF32LE",
    "UTF-32BE": "ENCODING_UTF32BE",
}

# Names built into glibc's iconv rather than listed in its configuration.
# UCS-2 is UTF-16 without surrogate pairs and UCS-4 is UTF-32 by another
# name for every value XML allows, so they are read as UTF-16 and UTF-32
# (byte order from the first character, as for those); the ISO-10646-UCS-2
# and ISO-10646-UCS-4 spellings are the IANA names that XML's own appendix on
# encoding detection uses.
EXTRA_UNICODE_NAMES = {
    "UTF8": "UTF-8",
    "UCS-2": "UTF-16",
    "ISO-10646-UCS-2": "UTF-16",
    "UCS-4": "UTF-32",
    "ISO-10646-UCS-4": "UTF-32",
}

OSF_NUMBER = re.compile(r"^OSF[0-9A-F]{8}$")
CHARMAP_ENTRY = re.compile(r"^<U([0-9A-F]{4,8})>\s+/x([0-9a-f]{2})\s")

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUTPUT = os.path.join("Olvex", "PrivateSource", "EncodingTables.cpp")


def Fail(message):
    sys.exit("GenerateEncodingTables.py: " + message)


def DecodeTable(codec):
    """The code point of each byte, or None where the codec refuses it."""
    table = []
    for byte in range(256):
        try:
            text = bytes([byte]).decode(codec)
        except UnicodeDecodeError:
            table.append(None)
            continue
        if len(text) != 1:
            Fail("%s decodes byte 0x%02X to %d characters" % (codec, byte, len(text)))
        table.append(ord(text))
    # The decoder copies ASCII as it is.
    for byte in range(128):
        if table[byte] != byte:
            Fail("%s does not keep ASCII byte 0x%02X" % (codec, byte))
    return table


def ReadCharmap(charmaps, name, namesOnly=False):
    """The code point of each byte in a glibc charmap, and its names."""
    path = os.path.join(charmaps, name + ".gz")
    if not os.path.exists(path):
        Fail("no charmap %s (the locales package installs them)" % path)
    table = [None] * 256
    names = []
    inside = False
    with gzip.open(path, "rt", encoding="ascii") as lines:
        for line in lines:
            line = line.rstrip("\n")
            if line.startswith("<code_set_name>"):
                names.append(line.split()[1])
            elif line.startswith("% alias "):
                names.append(line.split()[2])
            elif line == "CHARMAP":
                if namesOnly:
                    break
                inside = True
            elif line == "END CHARMAP":
                inside = False
            elif inside:
                match = CHARMAP_ENTRY.match(line)
                if not match:
                    Fail("%s: cannot read line %r" % (path, line))
                table[int(match.group(2), 16)] = int(match.group(1), 16)
    return table, names


def ReadIconvAliases(gconv):
    """glibc iconv's aliases: a map from each converter name to its aliases."""
    files = [os.path.join(gconv, "gconv-modules")] + sorted(glob.glob(os.path.join(gconv, "gconv-modules.d", "*.conf")))
    if not os.path.exists(files[0]):
        Fail("no %s (give the folder with --gconv)" % files[0])
    aliases = {}
    for path in files:
        with open(path, encoding="ascii") as lines:
            for line in lines:
                fields = line.split()
                if len(fields) >= 3 and fields[0] == "alias":
                    alias, target = fields[1].rstrip("/"), fields[2].rstrip("/")
                    if not OSF_NUMBER.match(alias):
                        aliases.setdefault(target, []).append(alias)
    return aliases


def DefaultGconvFolder():
    for folder in sorted(glob.glob("/usr/lib/*/gconv")) + ["/usr/lib64/gconv", "/usr/lib/gconv"]:
        if os.path.exists(os.path.join(folder, "gconv-modules")):
            return folder
    return "/usr/lib/gconv"


def UTF8Bytes(codePoint):
    return list(chr(codePoint).encode("utf-8"))


def CodePointName(codePoint):
    return "U+%04X" % codePoint


def WriteTable(out, index, encoding, table):
    out.append("    // %d: %s" % (index, encoding))
    out.append('    {"%s",' % encoding)
    out.append("     {")
    for row in range(0, 128, 4):
        cells = ", ".join("{{0x%02X, 0x00, 0x00}, 1}" % byte for byte in range(row, row + 4))
        out.append("         %s," % cells)
    for byte in range(128, 256):
        codePoint = table[byte]
        if codePoint is None:
            out.append("         {{0x00, 0x00, 0x00}, 0}, // 0x%02X undefined" % byte)
        else:
            utf8 = UTF8Bytes(codePoint) + [0] * 3
            out.append("         {{0x%02X, 0x%02X, 0x%02X}, %d}, // 0x%02X %s"
                       % (utf8[0], utf8[1], utf8[2], len(UTF8Bytes(codePoint)), byte, CodePointName(codePoint)))
    out.append("     }},")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--charmaps", default="/usr/share/i18n/charmaps", help="glibc's charmaps")
    parser.add_argument("--gconv", default=DefaultGconvFolder(), help="glibc's iconv configuration")
    arguments = parser.parse_args()

    iconvAliases = ReadIconvAliases(arguments.gconv)
    names = {}

    def AddName(name, target):
        key = name.upper()
        if names.setdefault(key, target) != target:
            Fail("%s names both %s and %s" % (name, names[key], target))

    tables = []
    for index, (encoding, codec, charmap, iconvName) in enumerate(SINGLE_BYTE_ENCODINGS):
        table = DecodeTable(codec)
        charmapTable, charmapNames = ReadCharmap(arguments.charmaps, charmap)
        for byte in range(256):
            if table[byte] != charmapTable[byte]:
                Fail("%s and glibc's charmap %s differ on byte 0x%02X: %s and %s"
                     % (codec, charmap, byte, table[byte], charmapTable[byte]))
        tables.append(table)
        target = ("single", index, encoding)
        for name in [encoding, iconvName] + charmapNames + iconvAliases.get(iconvName, []):
            AddName(name, target)
    _, utf8Names = ReadCharmap(arguments.charmaps, "UTF-8", namesOnly=True)
    for name in utf8Names:
        AddName(name, ("unicode", UNICODE_ENCODINGS["UTF-8"], "UTF-8"))
    for encoding, constant in UNICODE_ENCODINGS.items():
        for name in [encoding] + iconvAliases.get(encoding, []):
            AddName(name, ("unicode", constant, encoding))
    for name, encoding in EXTRA_UNICODE_NAMES.items():
        AddName(name, ("unicode", UNICODE_ENCODINGS[encoding], encoding))

    out = [
        "// Generated by scripts/GenerateEncodingTables.py from Python's codecs and glibc's charmaps",
        "// and iconv aliases; do not edit. To make it again, run",
        "//     python3 scripts/GenerateEncodingTables.py",
        "// and commit the result.",
        "",
        '#include "Olvex/PrivateSource/EncodingTables.h"',
        "",
        '#include "Olvex/Encodings.h"',
        "",
        "namespace Olvex {",
        "",
        "const SingleByteEncoding gSingleByteEncodings[] = {",
    ]
    for index, (encoding, _, _, _) in enumerate(SINGLE_BYTE_ENCODINGS):
        WriteTable(out, index, encoding, tables[index])
    out += [
        "};",
        "",
        "const std::size_t gSingleByteEncodingCount = sizeof gSingleByteEncodings / sizeof gSingleByteEncodings[0];",
        "",
        "const EncodingName gEncodingNames[] = {",
    ]
    for key in sorted(names):
        kind, value, encoding = names[key]
        if kind == "single":
            out.append('    {"%s", &gSingleByteEncodings[%d], nullptr}, // %s' % (key, value, encoding))
        else:
            out.append('    {"%s", nullptr, &%s},' % (key, value))
    out += [
        "};",
        "",
        "const std::size_t gEncodingNameCount = sizeof gEncodingNames / sizeof gEncodingNames[0];",
        "",
        "} // namespace Olvex",
        "",
    ]
    with open(os.path.join(ROOT, OUTPUT), "w", encoding="ascii", newline="\n") as output:
        output.write("\n".join(out))
    print("Wrote %s: %d encodings, %d names." % (OUTPUT, len(tables), len(names)))


if __name__ == "__main__":
    main()
