#!/usr/bin/env python3
"""An independent reader of ".v3d" model files: skips the 32-byte header, inflates a
zipped body, parses the JSON text or the BSON document, and prints the body as canonical
JSON (sorted keys, every number as float) so that the four body variants compare equal."""
import json
import struct
import sys
import zlib


def read_bson_document(data, pos):
    (size,) = struct.unpack_from("<i", data, pos)
    end = pos + size
    pos += 4
    result = {}
    while pos < end - 1:
        kind = data[pos]
        pos += 1
        name_end = data.index(b"\0", pos)
        name = data[pos:name_end].decode("utf-8")
        pos = name_end + 1
        if kind == 0x01:
            (value,) = struct.unpack_from("<d", data, pos)
            pos += 8
        elif kind == 0x02:
            (length,) = struct.unpack_from("<i", data, pos)
            value = data[pos + 4:pos + 4 + length - 1].decode("utf-8")
            pos += 4 + length
        elif kind in (0x03, 0x04):
            value, pos = read_bson_document(data, pos)
            if kind == 0x04:
                value = [value[key] for key in sorted(value, key=int)]
        elif kind == 0x08:
            value = data[pos] != 0
            pos += 1
        elif kind == 0x0A:
            value = None
        elif kind == 0x10:
            (value,) = struct.unpack_from("<i", data, pos)
            pos += 4
        elif kind == 0x12:
            (value,) = struct.unpack_from("<q", data, pos)
            pos += 8
        else:
            raise ValueError("BSON element type 0x%02x not expected in a model body" % kind)
        result[name] = value
    if data[end - 1] != 0:
        raise ValueError("BSON document not terminated")
    return result, end


def canonical(value):
    if isinstance(value, bool) or value is None or isinstance(value, str):
        return value
    if isinstance(value, (int, float)):
        return float(value)
    if isinstance(value, list):
        return [canonical(item) for item in value]
    return {key: canonical(item) for key, item in value.items()}


def read_v3d(path):
    with open(path, "rb") as stream:
        data = stream.read()
    header, body = data[:32], data[32:]
    body_format = struct.unpack_from("<I", header, 24)[0]
    options = header[28]
    if options & 2:
        body = zlib.decompress(body)
    if body_format == 1:
        return json.loads(body.decode("utf-8"))
    return read_bson_document(body, 0)[0]


if __name__ == "__main__":
    print(json.dumps(canonical(read_v3d(sys.argv[1])), sort_keys=True, ensure_ascii=False))
