#!/usr/bin/env python3
"""How often the code-page guess is right on the corpus tables whose page is
known, beside two well-kept detectors (uchardet and ICU's charset detector)
given the same text.

A table counts when its text fields hold bytes above 0x7F and its page is
known: listed in xbase_facts.KNOWN_CODE_PAGES or declared by the table.
A guess is right when it reads the table's text exactly as the known page
does (cp1252 and ISO-8859-1 alike for text without 0x80..0x9F).

Columns:
  engine   what `dbfrepair analyze` settles on for the table as it is
  guess    what it settles on once the table's declaration is taken away
           (byte 29 and a dBASE 7 driver name zeroed, no .cpg): the guess
  uchardet libuchardet's answer, mapped to the pages xBase tables use
  icu      ICU's best match among the pages xBase tables use

  tests/corpus/measure_codepage_guess.py [--corpus DIR] [--dbfrepair PATH] [-v]
"""

import argparse
import ctypes
import ctypes.util
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xbase_facts as xf  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))

# Detector names -> Python codecs of the pages xBase tables use.
PAGES = {
    "utf-8": "utf-8", "ascii": None, "us-ascii": None,
    "iso-8859-1": "cp1252", "windows-1252": "cp1252", "cp1252": "cp1252",
    "iso-8859-2": "cp1250", "windows-1250": "cp1250", "cp1250": "cp1250",
    "windows-1251": "cp1251", "cp1251": "cp1251", "ibm866": "cp866", "cp866": "cp866",
    "ibm852": "cp852", "cp852": "cp852", "ibm850": "cp850", "cp850": "cp850", "cp437": "cp437",
    "iso-8859-7": "cp1253", "windows-1253": "cp1253", "cp1253": "cp1253", "cp737": "cp737",
    "tis-620": "cp874", "iso-8859-11": "cp874", "windows-874": "cp874", "cp874": "cp874",
    "gb18030": "gbk", "gb2312": "gbk", "gbk": "gbk", "cp936": "gbk",
    "big5": "big5", "cp950": "big5", "shift_jis": "cp932", "cp932": "cp932",
    "euc-kr": "cp949", "uhc": "cp949", "cp949": "cp949",
    "windows-1254": "cp1254", "iso-8859-9": "cp1254", "cp1254": "cp1254",
    "windows-1255": "cp1255", "windows-1256": "cp1256", "windows-1257": "cp1257",
    "maccyrillic": "mac_cyrillic", "mac-cyrillic": "mac_cyrillic", "cp10007": "mac_cyrillic",
    "macintosh": "mac_roman",
}


def codec_of(name):
    if not name:
        return None
    return PAGES.get(name.lower(), "?" + name)


def text_samples(table):
    """The bytes of the C fields of the records, trimmed, that hold a byte above 0x7F."""
    samples = []
    for index in range(min(table.records_in_file(), 2000)):
        record = table.record(index)
        for field in table.fields:
            if field.type not in ("C", "V"):
                continue
            raw = table.field_bytes(record, field).split(b"\0", 1)[0].strip(b" ")
            if any(b >= 0x80 for b in raw):
                samples.append(raw)
    return samples


def reads_alike(samples, codec, known):
    if codec == known:
        return True
    if not codec or codec.startswith("?"):
        return False
    try:
        return all(s.decode(codec) == s.decode(known) for s in samples)
    except (UnicodeDecodeError, LookupError):
        return False


class Uchardet:
    def __init__(self):
        self.lib = ctypes.CDLL(ctypes.util.find_library("uchardet") or "libuchardet.so.0")
        self.lib.uchardet_new.restype = ctypes.c_void_p
        self.lib.uchardet_get_charset.restype = ctypes.c_char_p
        for f in ("uchardet_handle_data", "uchardet_data_end", "uchardet_delete", "uchardet_get_charset"):
            getattr(self.lib, f).argtypes = [ctypes.c_void_p] + ([ctypes.c_char_p, ctypes.c_size_t]
                                                                   if f == "uchardet_handle_data" else [])

    def __call__(self, text):
        ud = self.lib.uchardet_new()
        self.lib.uchardet_handle_data(ud, text, len(text))
        self.lib.uchardet_data_end(ud)
        name = self.lib.uchardet_get_charset(ud).decode()
        self.lib.uchardet_delete(ud)
        return codec_of(name) if name else None, name


class Icu:
    def __init__(self):
        self.lib = ctypes.CDLL(ctypes.util.find_library("icui18n") or "libicui18n.so.72")
        self.suffix = ""
        for version in range(60, 90):
            if hasattr(self.lib, "ucsdet_open_%d" % version):
                self.suffix = "_%d" % version
                break
        f = self.fn
        f("ucsdet_open").restype = ctypes.c_void_p
        f("ucsdet_open").argtypes = [ctypes.POINTER(ctypes.c_int)]
        f("ucsdet_setText").argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32,
                                        ctypes.POINTER(ctypes.c_int)]
        f("ucsdet_detectAll").restype = ctypes.POINTER(ctypes.c_void_p)
        f("ucsdet_detectAll").argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int32),
                                          ctypes.POINTER(ctypes.c_int)]
        f("ucsdet_getName").restype = ctypes.c_char_p
        f("ucsdet_getName").argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int)]
        f("ucsdet_close").argtypes = [ctypes.c_void_p]

    def fn(self, name):
        return getattr(self.lib, name + self.suffix)

    def __call__(self, text):
        status = ctypes.c_int(0)
        csd = self.fn("ucsdet_open")(ctypes.byref(status))
        self.fn("ucsdet_setText")(csd, text, len(text), ctypes.byref(status))
        count = ctypes.c_int32(0)
        matches = self.fn("ucsdet_detectAll")(csd, ctypes.byref(count), ctypes.byref(status))
        names = []
        for k in range(count.value if status.value <= 0 else 0):
            names.append(self.fn("ucsdet_getName")(matches[k], ctypes.byref(status)).decode())
        self.fn("ucsdet_close")(csd)
        for name in names:  # the best that xBase tables use
            codec = codec_of(name)
            if codec and not codec.startswith("?"):
                return codec, name
        return None, ",".join(names[:3])


def analyze(dbfrepair, path):
    out = subprocess.run([dbfrepair, "analyze", path, "--json"], capture_output=True, text=True)
    try:
        page = json.loads(out.stdout).get("codePage")
    except ValueError:
        return None
    return codec_of(page)


def guess_only(dbfrepair, table, scratch):
    """The table with its declaration taken away, beside its memo file."""
    stem = os.path.splitext(os.path.basename(table.path))[0]
    data = bytearray(table.data)
    data[29] = 0
    if table.dialect == "dbase-7":
        data[32:64] = bytes(32)
    path = os.path.join(scratch, stem + ".dbf")
    with open(path, "wb") as f:
        f.write(data)
    memo = xf.memo_file(table.path)
    if memo:
        shutil.copy(memo, os.path.join(scratch, stem + os.path.splitext(memo)[1]))
    try:
        return analyze(dbfrepair, path)
    finally:
        for entry in os.listdir(scratch):
            os.remove(os.path.join(scratch, entry))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--corpus", default=os.path.join(ROOT, "..", "shared", "corpus", "real"))
    parser.add_argument("--dbfrepair", default=os.path.join(ROOT, "build", "default", "cli", "dbfrepair"))
    parser.add_argument("-v", "--verbose", action="store_true", help="one line per table")
    args = parser.parse_args()
    if not os.path.isdir(args.corpus):
        print("the shared corpus (%s) is absent: nothing to measure" % args.corpus)
        return 0
    detectors = {"engine": None, "guess": None}
    for name, make in (("uchardet", Uchardet), ("icu", Icu)):
        try:
            detectors[name] = make()
        except (OSError, AttributeError) as error:
            print("%s is not available (%s): left out" % (name, error))
    right = {name: 0 for name in detectors}
    wrong = {name: [] for name in detectors}
    counted = 0
    with tempfile.TemporaryDirectory() as scratch:
        for folder, _, files in sorted(os.walk(args.corpus)):
            for entry in sorted(files):
                if not entry.lower().endswith(".dbf"):
                    continue
                path = os.path.join(folder, entry)
                rel = os.path.relpath(path, args.corpus)
                try:
                    table = xf.Table(path, rel)
                except Exception:  # a table too damaged to parse here says nothing of pages
                    continue
                if table.short or not table.fields:
                    continue
                known = xf.KNOWN_CODE_PAGES.get(rel) or table.declared_code_page()[0]
                if not known:
                    continue
                samples = text_samples(table)
                if not samples:
                    continue
                try:
                    for s in samples:
                        s.decode(known)
                except (UnicodeDecodeError, LookupError):
                    continue  # text the known page cannot read: a damaged or binary field
                counted += 1
                text = b"\n".join(samples)
                answers = {}
                for name in detectors:
                    if name == "engine":
                        answers[name] = analyze(args.dbfrepair, path)
                    elif name == "guess":
                        answers[name] = guess_only(args.dbfrepair, table, scratch)
                    else:
                        answers[name] = detectors[name](text)[0]
                    if reads_alike(samples, answers[name], known):
                        right[name] += 1
                    else:
                        wrong[name].append((rel, answers[name]))
                if args.verbose:
                    print("%-78s %-7s %s" % (rel[-78:], known,
                                            " ".join("%s=%s" % (n, answers[n]) for n in detectors)))
    print("%d corpus tables with text beyond ASCII whose page is known" % counted)
    for name in detectors:
        print("  %-9s right on %d" % (name, right[name]))
        for rel, answer in wrong[name]:
            print("      wrong: %s -> %s" % (rel, answer))
    return 0


if __name__ == "__main__":
    sys.exit(main())
