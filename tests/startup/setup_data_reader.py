#!/usr/bin/env python3
"""An independent reader of a setup folder: SETUP.0, SETUP.MSG and the disk
slices, written from the file formats alone (no code shared with the engine or
the writer). Prints everything it read as JSON; exits non-zero with a message
on the first thing that does not match the formats.

usage: setup_data_reader.py FOLDER
"""
import json
import os
import struct
import sys
import zlib

SETUP_ID = b"Kovo Setup Setup Data (2.0.6a) with Zem (2.0.3)"
MESSAGES_ID = b"Kovo Setup Messages (2.0.3)"
KINDS = ["Type", "Component", "Task", "Dir", "File", "FileLocation", "Icon", "Ini",
         "Registry", "InstallDelete", "UninstallDelete", "Run", "UninstallRun"]

VER = [("WinVersion", "I"), ("NTVersion", "I"), ("NTServicePack", "H")]


def versions():
    return [("MinVersion", VER), ("OnlyBelowVersion", VER)]


# Per kind: string names, then fixed fields as (name, struct code or nested list).
RECORDS = {
    "Type": (["Name", "Description", "Check"], versions() + [("Options", "B"), ("Size", "i")]),
    "Component": (["Name", "Description", "Types", "Check"],
                  [("ExtraDiskSpaceRequired", "i")] + versions() + [("Options", "B"), ("Size", "i")]),
    "Task": (["Name", "Description", "GroupDescription", "Components", "Check"],
             versions() + [("Options", "B")]),
    "Dir": (["DirName", "Components", "Tasks", "Check"], versions() + [("Options", "B")]),
    "File": (["SourceFilename", "DestName", "FontName", "Components", "Tasks", "Check"],
             versions() + [("LocationEntry", "i"), ("Attribs", "i"), ("ExternalSize", "i"),
                           ("CopyMode", "B"), ("Options", "H"), ("FileType", "B")]),
    "FileLocation": ([], [("FirstSlice", "i"), ("LastSlice", "i"), ("StartOffset", "i"),
                          ("OriginalSize", "i"), ("CompressedSize", "i"), ("Adler32", "I"),
                          ("TimeStampLow", "I"), ("TimeStampHigh", "I"),
                          ("FileVersionMS", "I"), ("FileVersionLS", "I"), ("Flags", "B")]),
    "Icon": (["IconName", "Filename", "Parameters", "WorkingDir", "IconFilename", "Comment",
              "Components", "Tasks", "Check"],
             versions() + [("IconIndex", "i"), ("ShowCmd", "i"), ("CloseOnExit", "B"),
                           ("Options", "B")]),
    "Ini": (["Filename", "Section", "Entry", "Value", "Components", "Tasks", "Check"],
            versions() + [("Options", "B")]),
    "Registry": (["Subkey", "ValueName", "ValueData", "Components", "Tasks", "Check"],
                 versions() + [("RootKey", "I"), ("Typ", "B"), ("Options", "H")]),
    "InstallDelete": (["Name", "Components", "Tasks", "Check"], versions() + [("DeleteType", "B")]),
    "Run": (["Filename", "Parameters", "WorkingDir", "RunOnceId", "StatusMsg", "Description",
             "Components", "Tasks", "Check"],
            versions() + [("ShowCmd", "i"), ("Wait", "B"), ("Options", "B")]),
}
RECORDS["UninstallDelete"] = RECORDS["InstallDelete"]
RECORDS["UninstallRun"] = RECORDS["Run"]
SIZES = {"Type": 37, "Component": 45, "Task": 41, "Dir": 37, "File": 60, "FileLocation": 41,
         "Icon": 66, "Ini": 49, "Registry": 51, "InstallDelete": 37, "UninstallDelete": 37,
         "Run": 62, "UninstallRun": 62}

HEADER_STRINGS = ["AppName", "AppVerName", "AppId", "AppFooterText", "AppPublisher",
                  "AppPublisherURL", "AppSupportURL", "AppUpdatesURL", "AppVersion",
                  "DefaultDirName", "DefaultGroupName", "UninstallIconName", "BaseFilename",
                  "LicenseText", "InfoBeforeText", "InfoAfterText", "UninstallFilesDir",
                  "UninstallDisplayName", "UninstallDisplayIcon", "AppMutex", "CompiledCode"]
HEADER_FIXED = ([("LeadBytes", "32s")] + [(k + "EntryCount", "i") for k in KINDS] + versions() +
                [("BackColor", "i"), ("BackColor2", "i"), ("WizardImageBackColor", "i"),
                 ("WizardSmallImageBackColor", "i"), ("PasswordCRC", "I"),
                 ("ExtraDiskSpaceRequired", "i"), ("InstallMode", "B"), ("UninstallLogMode", "B"),
                 ("UninstallFlagMode", "B"), ("DirExistsWarning", "B"), ("Options", "I")])
FONT_STRINGS = ["UnusedFontString", "DialogFontName", "TitleFontName", "WelcomeFontName",
                "FooterFontName"]
FONT_FIXED = [(n, "i") for n in ["UnusedFontValue", "DialogFontSize", "DialogFontBaseHeight",
                                  "TitleFontSize", "WelcomeFontSize", "FooterFontSize"]]


class Bad(Exception):
    pass


def crc(b):
    return zlib.crc32(b) & 0xFFFFFFFF


def read_block(data, pos):
    """Returns (content, position after the block's last chunk)."""
    if pos + 12 > len(data):
        raise Bad("block header beyond the file")
    hcrc, csize, ssize = struct.unpack_from("<Iii", data, pos)
    if crc(data[pos + 4:pos + 12]) != hcrc:
        raise Bad("block header CRC")
    size = ssize if csize == -1 else csize
    pos += 12
    raw = b""
    while len(raw) < size:
        n = min(4096, size - len(raw))
        if pos + 4 + n > len(data):
            raise Bad("chunk beyond the file")
        (ccrc,) = struct.unpack_from("<I", data, pos)
        chunk = data[pos + 4:pos + 4 + n]
        if crc(chunk) != ccrc:
            raise Bad("chunk CRC")
        raw += chunk
        pos += 4 + n
    if csize == -1:
        return raw, pos
    d = zlib.decompressobj()
    content = d.decompress(raw)
    if not d.eof:
        raise Bad("zlib stream of a block does not end")
    return content, pos


class Cursor:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, n):
        if n < 0 or self.pos + n > len(self.data):
            raise Bad("read beyond the block at %d" % self.pos)
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def string(self):
        (n,) = struct.unpack("<i", self.take(4))
        if n < 0:
            raise Bad("negative string length")
        return self.take(n).decode("latin-1")

    def fixed(self, fields, out):
        for name, code in fields:
            if isinstance(code, list):
                out[name] = {}
                self.fixed(code, out[name])
            else:
                (v,) = struct.unpack("<" + code, self.take(struct.calcsize(code)))
                out[name] = v.hex() if isinstance(v, bytes) else v


def fixed_size(fields):
    return sum(fixed_size(c) if isinstance(c, list) else struct.calcsize(c) for _, c in fields)


def record(cur, strings, fields, size):
    if 4 * len(strings) + fixed_size(fields) != size:
        raise Bad("reader table wrong for a record of %d bytes" % size)
    r = {s: cur.string() for s in strings}
    cur.fixed(fields, r)
    return r


def read_setup0(data):
    if data[:64] != SETUP_ID.ljust(64, b"\0"):
        raise Bad("setup-data ID")
    block1, pos = read_block(data, 64)
    block2, end = read_block(data, pos)
    cur = Cursor(block1)
    out = {"Header": record(cur, HEADER_STRINGS, HEADER_FIXED, 220),
           "Fonts": record(cur, FONT_STRINGS, FONT_FIXED, 44)}
    for pic in ("WizardImage", "WizardSmallImage"):
        (n,) = struct.unpack("<i", cur.take(4))
        b = cur.take(n)
        if n and b[:2] != b"BM":
            raise Bad(pic + " is not a bitmap file")
        out[pic] = n
    h = out["Header"]
    for kind in KINDS:
        if kind == "FileLocation":
            continue
        strings, fields = RECORDS[kind]
        out[kind] = [record(cur, strings, fields, SIZES[kind]) for _ in range(h[kind + "EntryCount"])]
    if cur.pos != len(block1):
        raise Bad("block 1 holds %d bytes more than its records" % (len(block1) - cur.pos))
    cur = Cursor(block2)
    strings, fields = RECORDS["FileLocation"]
    out["FileLocation"] = [record(cur, strings, fields, 41) for _ in range(h["FileLocationEntryCount"])]
    if cur.pos != len(block2):
        raise Bad("block 2 has trailing bytes")
    if end != len(data):
        raise Bad("SETUP.0 has %d bytes after block 2" % (len(data) - end))
    return out


def read_messages(data):
    content, end = read_block(data, 0)
    if end != len(data):
        raise Bad("SETUP.MSG has trailing bytes")
    if content[:64] != MESSAGES_ID.ljust(64, b"\0"):
        raise Bad("messages ID")
    num, total, nottotal, gap, lcrc, tcrc = struct.unpack_from("<iiiiII", content, 64)
    if num != 180 or nottotal != ~total or total != len(content):
        raise Bad("messages header")
    lengths = content[88:448]
    if crc(lengths) != lcrc:
        raise Bad("messages lengths CRC")
    pos, texts, running = 448 + gap, [], 0
    for (n,) in struct.iter_unpack("<h", lengths):
        if n < 1 or pos + n > total:
            raise Bad("message length")
        t = content[pos:pos + n]
        running = zlib.crc32(t, running)
        if t[-1] != 0:
            raise Bad("message without its NUL")
        texts.append(t.split(b"\0")[0].decode("latin-1"))
        pos += n
    if running & 0xFFFFFFFF != tcrc:
        raise Bad("messages texts CRC")
    return texts


def find_slice(folder, base, n):
    for p in (os.path.join(folder, "%s-%d.bin" % (base, n)),
              os.path.join(folder, "..", "DISK%d" % n, "%s-%d.bin" % (base, n))):
        if os.path.exists(p):
            return p
    for d in sorted(os.listdir(os.path.join(folder, ".."))):
        p = os.path.join(folder, "..", d, "%s-%d.bin" % (base, n))
        if d.startswith("DISK") and os.path.exists(p):
            return p
    raise Bad("slice %d missing" % n)


def read_slice(path):
    data = open(path, "rb").read()
    if data[:8] != b"idska32\x1a":
        raise Bad("slice signature of " + path)
    (size,) = struct.unpack_from("<i", data, 8)
    if size != len(data):
        raise Bad("slice size field of " + path)
    return data


def check_files(folder, setup):
    base = setup["Header"]["BaseFilename"]
    for i, loc in enumerate(setup["FileLocation"]):
        n = loc["FirstSlice"]
        data = read_slice(find_slice(folder, base, n))
        pos = loc["StartOffset"]
        if data[pos:pos + 4] != b"zlb\x1a":
            raise Bad("file %d: no zlb signature" % i)
        pos += 4
        stream, left = b"", loc["CompressedSize"]
        while left > 0:
            piece = data[pos:pos + left]
            stream += piece
            left -= len(piece)
            if left > 0:
                if n == loc["LastSlice"]:
                    raise Bad("file %d needs more slices than LastSlice" % i)
                n += 1
                data = read_slice(find_slice(folder, base, n))
                pos = 12
        if n != loc["LastSlice"]:
            raise Bad("file %d ends before LastSlice" % i)
        d = zlib.decompressobj()
        out = d.decompress(stream)
        if not d.eof or len(out) != loc["OriginalSize"] or zlib.adler32(out) != loc["Adler32"]:
            raise Bad("file %d: size or Adler-32" % i)
        loc["Data"] = out.hex()


def main():
    folder = sys.argv[1]
    try:
        setup = read_setup0(open(os.path.join(folder, "SETUP.0"), "rb").read())
        setup["Messages"] = read_messages(open(os.path.join(folder, "SETUP.MSG"), "rb").read())
        check_files(folder, setup)
    except Bad as e:
        print("bad setup: %s" % e, file=sys.stderr)
        return 1
    json.dump(setup, sys.stdout, indent=1, sort_keys=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
