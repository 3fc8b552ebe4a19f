#!/usr/bin/env python3
"""Makes wib.exe a program of DOS too: WIB.COM becomes its DOS stub.

    dos_stub.py EXE COM

Rewrites the PE file EXE in place. The PE stays byte for byte as the linker
wrote it, but for the MZ header's fields: the header is said to span the
whole PE (padded to a paragraph), and WIB.COM's image follows it as the
load module, which DOS loads at PSP:100h as it would the .COM. The header
sets CS and SS to the PSP (a segment of -10h from the load segment), IP to
100h and SP to the top of the segment, so the code runs with the segments
that a .COM gets; the least allocation keeps the whole segment.
"""
import os
import shutil
import struct
import sys

PARAGRAPH = 16
PAGE = 512
SEGMENT = 0x10000
COM_ORIGIN = 0x100  # WIB.COM is linked to run at offset 100h of the PSP's segment
PSP_PARAGRAPHS = COM_ORIGIN // PARAGRAPH
PLAIN_HEADER_PARAGRAPHS = 4  # the linker's own stub: a header of 64 bytes
HEADER = struct.Struct("<2s13H")  # e_magic to e_ovno


def fail(message):
    sys.exit(f"dos_stub: {message}")


def dual(pe, com):
    if len(pe) < 0x40 or pe[:2] != b"MZ":
        fail("not an MZ file")
    (new_header,) = struct.unpack_from("<I", pe, 0x3C)
    if pe[new_header:new_header + 4] != b"PE\0\0":
        fail("no PE header where the MZ header points")
    fields = HEADER.unpack_from(pe)
    if fields[4] != PLAIN_HEADER_PARAGRAPHS:
        fail("the file has a stub of its own already (run once, on the linker's output)")
    if len(com) == 0 or COM_ORIGIN + len(com) > SEGMENT - PAGE:
        fail(f"the DOS program of {len(com)} bytes leaves no room in its segment")

    pe += bytes(-len(pe) % PARAGRAPH)
    header_paragraphs = len(pe) // PARAGRAPH
    if header_paragraphs > 0xFFFF:
        fail(f"the PE of {len(pe)} bytes is more than an MZ header can span")
    total = len(pe) + len(com)
    # What the segment needs beyond the load module, as a .COM has it all.
    rest = SEGMENT - COM_ORIGIN - len(com)
    header = HEADER.pack(
        b"MZ",
        total % PAGE,  # e_cblp: bytes in the last page
        -(-total // PAGE),  # e_cp: pages in the file
        0,  # e_crlc: no relocations
        header_paragraphs,  # e_cparhdr
        -(-rest // PARAGRAPH),  # e_minalloc
        0xFFFF,  # e_maxalloc: all there is, as for a .COM
        (-PSP_PARAGRAPHS) & 0xFFFF,  # e_ss: the PSP's segment
        SEGMENT - 2,  # e_sp: the top of the segment
        0,  # e_csum
        COM_ORIGIN,  # e_ip
        (-PSP_PARAGRAPHS) & 0xFFFF,  # e_cs: the PSP's segment
        fields[12],  # e_lfarlc
        0,  # e_ovno
    )
    return header + pe[HEADER.size:] + com


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: dos_stub.py EXE COM")
    exe, com = sys.argv[1:]
    with open(exe, "rb") as f:
        pe = f.read()
    with open(com, "rb") as f:
        image = f.read()
    out = dual(pe, image)
    part = exe + ".part"
    with open(part, "wb") as f:
        f.write(out)
    shutil.copymode(exe, part)
    os.replace(part, exe)


if __name__ == "__main__":
    main()
