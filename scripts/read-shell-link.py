#!/usr/bin/env python3
"""Prints the target, arguments and working folder of Windows shortcuts (.lnk files) as one
JSON object per file, read after Microsoft's Shell Link (.LNK) Binary File Format: the
header's flags, the target's ID list (skipped), the link info with the target's local path,
then the counted strings."""
import json
import struct
import sys

HAS_ID_LIST = 0x1
HAS_LINK_INFO = 0x2
IS_UNICODE = 0x80
# The counted strings in their order in the file, each present when its flag is set.
STRINGS = ((0x4, "name"), (0x8, "relative_path"), (0x10, "working_dir"),
           (0x20, "arguments"), (0x40, "icon_location"))
VOLUME_ID_AND_LOCAL_BASE_PATH = 0x1


def read_link(data):
    if len(data) < 0x4C or struct.unpack_from("<I", data, 0)[0] != 0x4C:
        raise ValueError("no Shell Link header")
    flags = struct.unpack_from("<I", data, 0x14)[0]
    pos = 0x4C
    if flags & HAS_ID_LIST:
        pos += 2 + struct.unpack_from("<H", data, pos)[0]
    link = {"target": None}
    if flags & HAS_LINK_INFO:
        size = struct.unpack_from("<I", data, pos)[0]
        link["target"] = local_path(data[pos:pos + size])
        pos += size
    for flag, name in STRINGS:
        text = ""
        if flags & flag:
            count = struct.unpack_from("<H", data, pos)[0]
            width = 2 if flags & IS_UNICODE else 1
            raw = data[pos + 2:pos + 2 + count * width]
            if len(raw) != count * width:
                raise ValueError(f"{name} runs past the end of the file")
            # Wine counts a terminating NUL in the length; Windows does not.
            text = raw.decode("utf-16-le" if width == 2 else "cp1252").rstrip("\0")
            pos += 2 + count * width
        link[name] = text
    return link


def local_path(info):
    """The local base path and the common path suffix of a LinkInfo structure."""
    header_size, info_flags, _, base, _, suffix = struct.unpack_from("<6I", info, 4)
    if not info_flags & VOLUME_ID_AND_LOCAL_BASE_PATH:
        return None
    if header_size >= 0x24:
        base_unicode, suffix_unicode = struct.unpack_from("<2I", info, 28)
        return wide_string(info, base_unicode) + wide_string(info, suffix_unicode)
    return narrow_string(info, base) + narrow_string(info, suffix)


def narrow_string(block, offset):
    return block[offset:block.index(b"\0", offset)].decode("cp1252")


def wide_string(block, offset):
    end = offset
    while block[end:end + 2] not in (b"\0\0", b""):
        end += 2
    return block[offset:end].decode("utf-16-le")


def main():
    status = 0
    for path in sys.argv[1:]:
        try:
            with open(path, "rb") as file:
                print(json.dumps(read_link(file.read())))
        except (OSError, ValueError, struct.error) as error:
            print(f"{path}: {error}", file=sys.stderr)
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
