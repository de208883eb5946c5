#!/usr/bin/env python3
"""Independent SWF reader for the writer's tests: checks the header and the tag structure.

Usage: swf_walk.py FILE...

Reads the 8-byte header, inflates a CWS body, checks that FileLength equals the real length,
skips the frame RECT, rate and count, and walks the tag list: every tag must fit, the list must
end with an End tag at the very last byte, and the body of each DefineSprite must hold its own
tag list ending the same way. The action records of DoAction and DoInitAction bodies must tile
the body and end with the End action at its last byte. Prints one line per file, in order:
    <signature> version=<v> length=<n> rate=<r> frames=<f> tags=<codes>
where a sprite is shown as 39[inner codes], or
    error: <reason>
for a file that is not valid. Exit status 0 when every file is valid, otherwise 1.
"""
import struct
import sys
import zlib

TAG_END = 0
TAG_DEFINE_SPRITE = 39
TAG_DO_ACTION = 12
TAG_DO_INIT_ACTION = 59
LONG_ACTION_FIRST = 0x80
LONG_LENGTH = 0x3F


class WalkError(Exception):
    pass


def check_actions(data, pos, end):
    """Action records: a code below 0x80 alone, else code, u16 length and operands; End last."""
    start = pos
    while pos < end:
        code = data[pos]
        pos += 1
        if code == 0:
            if pos != end:
                raise WalkError("End action at %d but %d bytes follow in the action block" % (pos - 1, end - pos))
            return
        if code >= LONG_ACTION_FIRST:
            if pos + 2 > end:
                raise WalkError("action 0x%02X length past the block end" % code)
            pos += 2 + struct.unpack_from("<H", data, pos)[0]
    raise WalkError("action block at %d does not end with the End action" % start)


def walk_tags(data, pos, end, depth):
    """Walks tags in data[pos:end]; returns the codes (nested lists for sprites)."""
    codes = []
    while True:
        if pos + 2 > end:
            raise WalkError("tag header past the end at offset %d" % pos)
        word = struct.unpack_from("<H", data, pos)[0]
        pos += 2
        code, length = word >> 6, word & LONG_LENGTH
        if length == LONG_LENGTH:
            if pos + 4 > end:
                raise WalkError("long tag length past the end at offset %d" % pos)
            length = struct.unpack_from("<I", data, pos)[0]
            pos += 4
        if pos + length > end:
            raise WalkError("tag %d of length %d at offset %d runs past the end %d" % (code, length, pos, end))
        body_end = pos + length
        if code == TAG_DEFINE_SPRITE and depth < 16:
            if length < 4:
                raise WalkError("sprite tag too short at offset %d" % pos)
            inner = walk_tags(data, pos + 4, body_end, depth + 1)
            codes.append("%d[%s]" % (code, " ".join(inner)))
        else:
            if code == TAG_DO_ACTION:
                check_actions(data, pos, body_end)
            elif code == TAG_DO_INIT_ACTION:
                check_actions(data, pos + 2, body_end)
            codes.append(str(code))
        pos = body_end
        if code == TAG_END:
            if pos != end:
                raise WalkError("End tag at offset %d but %d bytes follow" % (pos - 2, end - pos))
            return codes


def walk(raw):
    if len(raw) < 8:
        raise WalkError("file shorter than the header")
    sig = raw[0:3].decode("latin-1")
    version = raw[3]
    file_length = struct.unpack_from("<I", raw, 4)[0]
    if sig == "FWS":
        body = raw[8:]
    elif sig == "CWS":
        d = zlib.decompressobj()
        body = d.decompress(raw[8:])
        if not d.eof:
            raise WalkError("zlib stream does not end")
        if d.unused_data:
            raise WalkError("%d bytes after the zlib stream" % len(d.unused_data))
    else:
        raise WalkError("bad signature %r" % sig)
    if file_length != 8 + len(body):
        raise WalkError("FileLength %d but the file is %d bytes uncompressed" % (file_length, 8 + len(body)))
    if not body:
        raise WalkError("no frame rectangle")
    nbits = body[0] >> 3
    rect_bytes = (5 + 4 * nbits + 7) // 8
    pos = rect_bytes
    if pos + 4 > len(body):
        raise WalkError("header fields past the end")
    rate = struct.unpack_from("<H", body, pos)[0] / 256.0
    frames = struct.unpack_from("<H", body, pos + 2)[0]
    pos += 4
    codes = walk_tags(body, pos, len(body), 0)
    return "%s version=%d length=%d rate=%g frames=%d tags=%s" % (
        sig, version, file_length, rate, frames, " ".join(codes))


def main(argv):
    if len(argv) < 2:
        sys.stderr.write("usage: swf_walk.py FILE...\n")
        return 2
    status = 0
    for path in argv[1:]:
        try:
            with open(path, "rb") as f:
                raw = f.read()
            print(walk(raw))
        except (WalkError, zlib.error, struct.error, OSError) as e:
            print("error: %s" % e)
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
