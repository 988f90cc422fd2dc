#!/usr/bin/env python3
"""The inputs of bench_unpack_bounds, from the fixture kit's formats:

  unpack_bounds_inputs.py DIR   (nginx.py start DIR serves DIR/www)

DIR/client/launchercfg/*.xml   the three launcher lists; dlllist.xml is 74 KB
                               that unpacks to 524 MB of XML (and so is
                               DIR/www/lists/launchercfg/dlllist.xml, served)
DIR/client/serverlist.pkg(1)   the five members of the server-list package,
                               with an index of about 75 KB declaring 1.94 M records
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures"))
import kitlib  # noqa: E402
import launcher  # noqa: E402
import packs  # noqa: E402

LIST_BYTES = 524 * 1000 * 1000
RECORDS = 1940000


def gen(d):
    body = b"<root>" + b" " * (LIST_BYTES - 13) + b"</root>"
    props, stream = kitlib.lzma_raw_dense(body)
    image = props + struct.pack("<I", len(body)) + stream
    for folder in ("client", "www/lists"):
        kitlib.write(os.path.join(d, folder, "launchercfg", "dlllist.xml"), image)
    for name in ("effectlist.xml", "downloadlist.xml"):
        kitlib.write(os.path.join(d, "client", "launchercfg", name), b"")

    members = [(name.lower(), body) for name, body in launcher.members_with()]
    data, recs, _ = packs.build_pack(members, 1, 0)
    filler = packs.xor(packs.entry_bytes(0, 0, 0, b"") + packs.name_field("filler"), packs.RECORD_KEY)
    head = struct.pack("<IIBB", len(recs) + RECORDS, 0, 0, 1) + packs.xor(b"".join(recs), packs.RECORD_KEY)
    img = head + filler * RECORDS
    props, stream = kitlib.lzma_raw_dense(img)
    kitlib.write(os.path.join(d, "client", "serverlist.pkg"), data)
    kitlib.write(os.path.join(d, "client", "serverlist.pkg1"), struct.pack("<I", len(img)) + props + stream)


if __name__ == "__main__":
    gen(sys.argv[1])
