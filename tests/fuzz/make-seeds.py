#!/usr/bin/env python3
# make-seeds.py -- writes the generated part of the fuzz seed corpus into tests/fuzz/corpus/:
# the legacy streams of the shared fixtures in the decoder targets' layout (a flags byte, the
# declared size in 3 bytes, the stream), and small inputs for the wildcard and settings targets.
# The archive targets also replay ../shared/fixtures directly. Run it from the repository root.
import os
import struct
import sys
import zipfile

root = os.path.dirname(os.path.abspath(__file__))
shared = os.environ.get("LARKOT_SHARED_DIR", os.path.join(root, "..", "..", "..", "shared"))
fixtures = os.environ.get("LARKOT_FIXTURES_DIR", os.path.join(shared, "fixtures"))
corpus = os.path.join(root, "corpus")


def put(target, name, data):
    os.makedirs(os.path.join(corpus, target), exist_ok=True)
    with open(os.path.join(corpus, target, name), "wb") as out:
        out.write(data)


def legacy_streams():
    folder = os.path.join(fixtures, "legacy")
    for file in sorted(os.listdir(folder)):
        if not file.endswith(".zip"):
            continue
        path = os.path.join(folder, file)
        try:
            archive = zipfile.ZipFile(path)
        except zipfile.BadZipFile:
            continue
        raw = open(path, "rb").read()
        for info in archive.infolist()[:3]:
            method = info.compress_type
            target = {1: "shrink", 2: "reduce", 3: "reduce", 4: "reduce", 5: "reduce", 6: "implode"}.get(method)
            if not target or info.compress_size > 65536 or info.file_size >= 1 << 24:
                continue
            offset = info.header_offset
            name_length, extra_length = struct.unpack("<HH", raw[offset + 26:offset + 30])
            start = offset + 30 + name_length + extra_length
            stream = raw[start:start + info.compress_size]
            flags = (method - 2) if target == "reduce" else (info.flag_bits & 6)
            header = bytes([flags]) + struct.pack("<I", info.file_size)[:3]
            put(target, "%s-%s" % (file[:-4], os.path.basename(info.filename) or "entry"), header + stream)


legacy_streams()
for i, (pattern, text) in enumerate([(b"*.txt", b"report.txt"), (b"<a-c>*", b"beta"), (b"?<!0-9>*", b"x1"),
                                     (b"*", b""), (b"r*t.d?cx", b"rapport.docx")]):
    put("wildcard", "seed-%d" % i, pattern + b"\0" + text)
put("ini", "larkot.ini", b"[Password]\r\nhash=0123456789abcdef0123456789abcdef\r\n[Placement]\r\nLeft=10\r\n"
    b"[LastUsedPaths]\r\nFileToEncrypt=/home/elev/rapport.docx\r\n")
put("ini", "bom-and-comments.ini", b"\xef\xbb\xbf; comment\n[password]\nHASH = abc \n\n[Placement]\nLeft=$1F\n")
print("seeds written to", corpus)
