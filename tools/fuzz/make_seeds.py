#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (tools/fuzz/corpus/<target>/), the files
those seeds name beside them (tools/fuzz/files/<target>/: pictures, other documents) and
the dictionaries of the text formats (tools/fuzz/<target>.dict).

Every seed is made here, from the formats' published layouts, by Python's own zipfile
and bson modules or by hand; none is copied from test data. The seeds are small and
valid (or nearly so), so that the fuzzer starts from inputs that reach deep into each
reader. Run it again after changing a seed; the output is the same on every run.

The model JSON seeds (corpus/model_json/) are not made here: they are the engine's own
TModelDef::ToJSON output of a model with every kind of definition (the model of
tests/lib/defs/def_types_model_test.cpp, BuildFullModel) and of an empty model. Nor are
the first seed of each gameplay file: corpus/dialogue/guards.dlg, corpus/inventory/
workshop.iff and corpus/skill/magic.ssf are the engine's own files of the test fixtures
(MakeGuardDialogue, MakeWorkshop with a saw, five logs and a point parameter, and the
skill system of SkillSystem.SavesAndLoadsBackEqual).

    tools/fuzz/make_seeds.py
"""
import io
import json
import os
import struct
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data, kind='corpus'):
    path = os.path.join(HERE, kind, target, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if isinstance(data, str):
        data = data.encode('utf-8')
    with open(path, 'wb') as f:
        f.write(data)


def write_file(target, name, data):
    """A file that the target's inputs name (a picture, another document): the target
    copies files/<target>/ into the folder it runs in."""
    write(target, name, data, 'files')


FIXED_TIME = (2020, 5, 17, 12, 30, 0)


# --- JSON --------------------------------------------------------------------------

def json_seeds():
    write('json', 'object.json', '{"name": "Vantrel", "version": 3, "scale": -1.5e-3, "tags": ["a", "b"],'
          ' "nested": {"on": true, "off": false, "none": null, "empty": {}, "list": []}}')
    write('json', 'escapes.json', '["tab\\tnew\\nline", "quote \\" slash \\/ back \\\\", "\\u00e9\\u4e2d",'
          ' "\\ud83d\\ude00", 0, -0, 1E+2, 123456789012345678901234567890, 0.1]')
    write('json', 'deep.json', '[' * 40 + '{"k": 1}' + ']' * 40)
    write('json', 'numbers.json', '[1, 2.5, -3, 4e10, 5.0E-10, 2147483648, -9223372036854775808, 1e400]')


# --- ZIP ---------------------------------------------------------------------------

def zip_bytes(entries, method=zipfile.ZIP_DEFLATED, comment=b''):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, 'w', compression=method) as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name, FIXED_TIME)
            info.compress_type = method
            info.external_attr = 0o644 << 16
            z.writestr(info, data)
        z.comment = comment
    return buffer.getvalue()


class Unseekable(io.RawIOBase):
    def __init__(self, target):
        self.target = target

    def writable(self):
        return True

    def write(self, data):
        return self.target.write(data)


def zip_seeds():
    text = b'the quick brown fox jumps over the lazy dog\n' * 8
    write('zip', 'deflated.zip', zip_bytes([('model.dae', text), ('dir/', b''), ('dir/data.bin', bytes(range(64)))],
                                           comment=b'archive comment'))
    write('zip', 'stored.zip', zip_bytes([('a.txt', b'first'), ('b.txt', b'second'), ('empty', b'')],
                                         method=zipfile.ZIP_STORED))
    # Data descriptors, as written to a stream that cannot seek.
    buffer = io.BytesIO()
    with zipfile.ZipFile(Unseekable(buffer), 'w', compression=zipfile.ZIP_DEFLATED) as z:
        with z.open(zipfile.ZipInfo('streamed.txt', FIXED_TIME), 'w') as e:
            e.write(text)
    write('zip', 'descriptor.zip', buffer.getvalue())
    # A name in code page 437 and a DOS date of 0.
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, 'w') as z:
        info = zipfile.ZipInfo('caf\x82.txt', (1980, 1, 1, 0, 0, 0))
        info.flag_bits = 0
        info.date_time = (1980, 0, 0, 0, 0, 0)
        z.writestr(info, b'cp437')
    write('zip', 'cp437.zip', buffer.getvalue())
    # Data before the archive, as in a self-extractor.
    write('zip', 'prefixed.zip', b'MZ' + bytes(126) + zip_bytes([('inside.txt', text)]))


# --- BSON --------------------------------------------------------------------------

def bson_cstring(text):
    return text.encode('utf-8') + b'\0'


def bson_document(elements):
    body = b''.join(elements) + b'\0'
    return struct.pack('<i', len(body) + 4) + body


def bson_element(kind, name, payload):
    return bytes([kind]) + bson_cstring(name) + payload


def bson_string(text):
    data = text.encode('utf-8') + b'\0'
    return struct.pack('<i', len(data)) + data


def bson_array(values):
    return bson_document([bson_element(kind, str(i), payload) for i, (kind, payload) in enumerate(values)])


def bson_seeds():
    everything = bson_document([
        bson_element(0x01, 'double', struct.pack('<d', 1.25)),
        bson_element(0x02, 'string', bson_string('text \u00e9')),
        bson_element(0x03, 'object', bson_document([bson_element(0x10, 'x', struct.pack('<i', 7))])),
        bson_element(0x04, 'array', bson_array([(0x10, struct.pack('<i', 1)), (0x01, struct.pack('<d', 2.5)),
                                               (0x02, bson_string('three'))])),
        bson_element(0x05, 'binary', struct.pack('<i', 4) + b'\x00' + b'\xde\xad\xbe\xef'),
        bson_element(0x07, 'oid', bytes(range(12))),
        bson_element(0x08, 'true', b'\x01'),
        bson_element(0x08, 'false', b'\x00'),
        bson_element(0x09, 'date', struct.pack('<q', 1589718600000)),
        bson_element(0x0A, 'null', b''),
        bson_element(0x0B, 'regex', bson_cstring('^x') + bson_cstring('i')),
        bson_element(0x10, 'int32', struct.pack('<i', -5)),
        bson_element(0x11, 'timestamp', struct.pack('<Q', 1 << 32 | 1)),
        bson_element(0x12, 'int64', struct.pack('<q', 1 << 40)),
        bson_element(0x13, 'decimal', bytes(15) + b'\x30'),
        bson_element(0xFF, 'min', b''),
        bson_element(0x7F, 'max', b''),
    ])
    write('bson', 'all_kinds.bson', everything)
    write('bson', 'empty.bson', bson_document([]))
    # A model-like document: meshes with vertex arrays.
    mesh = bson_document([
        bson_element(0x02, 'Type', bson_string('Vantrel.DefTypes.TMeshDef')),
        bson_element(0x02, 'Id', bson_string('Tri')),
        bson_element(0x04, 'Positions', bson_array([(0x01, struct.pack('<d', v)) for v in (0, 0, 0, 1, 0, 0, 0, 1, 0)])),
        bson_element(0x04, 'Indices', bson_array([(0x10, struct.pack('<i', v)) for v in (0, 1, 2)])),
    ])
    write('bson', 'model.bson', bson_document([
        bson_element(0x02, 'Type', bson_string('Vantrel.DefTypes.TModelDef')),
        bson_element(0x04, 'Children', bson_array([(0x03, mesh)])),
    ]))


# --- Models (".v3d") and asset packages --------------------------------------------

def bson_value(value):
    """A BSON element kind and payload for a JSON-like value (numbers as doubles, as the
    engine's reader takes any number)."""
    if isinstance(value, bool):
        return 0x08, bytes([value])
    if isinstance(value, (int, float)):
        return 0x01, struct.pack('<d', value)
    if isinstance(value, str):
        return 0x02, bson_string(value)
    if isinstance(value, list):
        return 0x04, bson_array([bson_value(v) for v in value])
    return 0x03, bson_object(value)


def bson_object(pairs):
    elements = []
    for name, value in pairs.items():
        kind, payload = bson_value(value)
        elements.append(bson_element(kind, name, payload))
    return bson_document(elements)


def v3d(model, binary, zipped):
    """A model file: the 32-byte header (magic, version 4, a fixed time stamp, the body's
    format, its options) and the model definition as JSON text or BSON, zlib-packed when
    zipped."""
    if binary:
        body = bson_object(model)
    else:
        body = json.dumps(model, separators=(',', ':')).encode('utf-8')
    if zipped:
        body = zlib.compress(body)
    header = (b'Vantrel3D ' + bytes(2) + struct.pack('<I', 4) + struct.pack('<d', 45000.5) +
              struct.pack('<I', 0 if binary else 1) + bytes([2 if zipped else 0]) + bytes(3))
    return header + body


def triangle_model(vertices_as_values=True):
    """One triangle with normals; its vertices as value arrays (what the engine writes)
    or as the bytes of the vertex buffer (what older files hold)."""
    positions, normals = [0, 0, 0, 1, 0, 0, 0, 1, 0], [0, 0, 1] * 3
    mesh = {'Type': 'Vantrel.DefTypes.TMeshDef', 'Id': 'mesh', 'VertexFormat': 'Vertex,Normal', 'VertexCount': 3}
    if vertices_as_values:
        mesh['VerticesDataType'] = 'Values'
        mesh['Vertices'] = {'Positions': positions, 'Normals': normals}
    else:
        floats = b''.join(struct.pack('<3f3f', *positions[3 * i:3 * i + 3], *normals[3 * i:3 * i + 3])
                          for i in range(3))
        mesh['Vertices'] = ' '.join(str(b) for b in floats)
    mesh.update({'IndexCount': 3, 'IndicesDataType': 'Values', 'Indices': [0, 1, 2]})
    return {'Type': 'Vantrel.DefTypes.TModelDef', 'Id': 'm', 'Children': [mesh]}


def v3d_seeds():
    for binary in (False, True):
        for zipped in (False, True):
            name = ('bson' if binary else 'json') + ('_zipped' if zipped else '') + '.v3d'
            write('v3d', name, v3d(triangle_model(), binary, zipped))
    write('v3d', 'vertex_bytes.v3d', v3d(triangle_model(vertices_as_values=False), False, False))


def package_seeds():
    def group(ident, descr, asset_class):
        return json.dumps({'Id': ident, 'Descr': descr, 'Version': '1.3', 'AssetClass': asset_class,
                           'path': descr + '/group.json'}, separators=(',', ':'))

    def asset(asset_class, guid, filename):
        return json.dumps({'Type': asset_class, 'Id': guid, 'Version': '1.3', 'Filename': filename,
                           'Extension': os.path.splitext(filename)[1]})

    model_class, misc_class = 'Vantrel.AssetsManager.TVantrelModelAsset', 'Vantrel.AssetsManager.TVantrelMiscAsset'
    model_guid, misc_guid = '{6C1D2E3F-4A5B-4C6D-8E7F-9A0B1C2D3E4F}', '{2B7A1F3C-9D4E-4A61-8C2B-5E6F7A8B9C0D}'
    write('package', 'package.zip', zip_bytes([
        ('MODEL/group.json', group(0, 'MODEL', model_class)),
        ('MODEL/%s/asset.json' % model_guid, asset(model_class, model_guid, 'm.v3d')),
        ('MODEL/%s/m.v3d' % model_guid, v3d(triangle_model(), False, False)),
        ('MISC/group.json', group(4, 'MISC', misc_class)),
        ('MISC/%s/asset.json' % misc_guid, asset(misc_class, misc_guid, 'a.txt')),
        ('MISC/%s/a.txt' % misc_guid, b'notes'),
    ]))


# --- DDS ---------------------------------------------------------------------------

DDSD_CAPS, DDSD_HEIGHT, DDSD_WIDTH, DDSD_PITCH = 0x1, 0x2, 0x4, 0x8
DDSD_PIXELFORMAT, DDSD_MIPMAPCOUNT, DDSD_LINEARSIZE, DDSD_DEPTH = 0x1000, 0x20000, 0x80000, 0x800000
DDPF_ALPHAPIXELS, DDPF_FOURCC, DDPF_RGB, DDPF_LUMINANCE = 0x1, 0x4, 0x40, 0x20000
DDSCAPS_COMPLEX, DDSCAPS_TEXTURE, DDSCAPS_MIPMAP = 0x8, 0x1000, 0x400000
DDSCAPS2_CUBEMAP, DDSCAPS2_ALLFACES, DDSCAPS2_VOLUME = 0x200, 0xFC00, 0x200000


def dds(width, height, pixel_format, data, mipmaps=0, depth=0, caps2=0, pitch=0, linear=0):
    flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT
    caps = DDSCAPS_TEXTURE
    if pitch:
        flags |= DDSD_PITCH
    if linear:
        flags |= DDSD_LINEARSIZE
    if mipmaps:
        flags |= DDSD_MIPMAPCOUNT
        caps |= DDSCAPS_COMPLEX | DDSCAPS_MIPMAP
    if depth:
        flags |= DDSD_DEPTH
    if caps2:
        caps |= DDSCAPS_COMPLEX
    header = struct.pack('<7I', 124, flags, height, width, pitch or linear, depth, mipmaps)
    header += bytes(44)
    header += struct.pack('<8I', 32, *pixel_format)
    header += struct.pack('<4I', caps, caps2, 0, 0) + bytes(4)
    assert len(header) == 124
    return b'DDS ' + header + data


def fourcc(code):
    return (DDPF_FOURCC, struct.unpack('<I', code)[0], 0, 0, 0, 0, 0)


def dds_seeds():
    argb = (DDPF_RGB | DDPF_ALPHAPIXELS, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000)
    write('dds', 'a8r8g8b8.dds', dds(4, 4, argb, bytes((i * 37) & 0xFF for i in range(64)), pitch=16))
    rgb = (DDPF_RGB, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0)
    write('dds', 'r8g8b8.dds', dds(3, 2, rgb, bytes(range(18)), pitch=9))
    block = bytes([0x00, 0xF8, 0xE0, 0x07, 0x1B, 0xE4, 0x1B, 0xE4])  # red and green, a pattern
    write('dds', 'dxt1_mipmaps.dds', dds(8, 8, fourcc(b'DXT1'), block * 4 + block + block, mipmaps=4, linear=32))
    alpha = bytes([0xFF, 0x00, 0x49, 0x92, 0x24, 0x49, 0x92, 0x24])
    write('dds', 'dxt5.dds', dds(4, 4, fourcc(b'DXT5'), alpha + block, linear=16))
    write('dds', 'dxt3.dds', dds(4, 4, fourcc(b'DXT3'), bytes(range(0, 256, 32)) + block, linear=16))
    write('dds', 'ati2.dds', dds(4, 4, fourcc(b'ATI2'), alpha + alpha, linear=16))
    lum = (DDPF_LUMINANCE, 0, 8, 0xFF, 0, 0, 0)
    write('dds', 'cube_l8.dds', dds(2, 2, lum, bytes(range(24)), caps2=DDSCAPS2_CUBEMAP | DDSCAPS2_ALLFACES, pitch=2))
    write('dds', 'volume.dds', dds(2, 2, argb, bytes(range(32)), depth=2, caps2=DDSCAPS2_VOLUME, pitch=8))
    write('dds', 'r32f.dds', dds(2, 1, (DDPF_FOURCC, 114, 0, 0, 0, 0, 0), struct.pack('<2f', 0.5, -2.0)))


# --- TGA ---------------------------------------------------------------------------

def tga(image_type, width, height, bits, data, descriptor=0, color_map=None, footer=True, ident=b''):
    map_type = 1 if color_map else 0
    map_length, map_bits, map_data = (0, 0, b'') if not color_map else color_map
    header = struct.pack('<BBBHHBHHHHBB', len(ident), map_type, image_type, 0, map_length, map_bits,
                         0, 0, width, height, bits, descriptor)
    body = header + ident + map_data + data
    if footer:
        body += struct.pack('<II', 0, 0) + b'TRUEVISION-XFILE.\0'
    return body


def rle(pixels, size):
    """Run-length packets: runs of equal pixels, the rest as raw packets."""
    out = b''
    i = 0
    count = len(pixels) // size
    while i < count:
        pixel = pixels[i * size:(i + 1) * size]
        run = 1
        while i + run < count and run < 128 and pixels[(i + run) * size:(i + run + 1) * size] == pixel:
            run += 1
        if run > 1:
            out += bytes([0x80 | (run - 1)]) + pixel
            i += run
        else:
            out += bytes([0]) + pixel
            i += 1
    return out


def tga_seeds():
    bgr = bytes((i * 29) & 0xFF for i in range(4 * 3 * 3))
    write('tga', 'truecolor24.tga', tga(2, 4, 3, 24, bgr, ident=b'made by make_seeds.py'))
    bgra = bytes((i * 13) & 0xFF for i in range(3 * 2 * 4))
    write('tga', 'truecolor32_top.tga', tga(2, 3, 2, 32, bgra, descriptor=0x28))
    runs = b'\x10\x20\x30\xff' * 5 + b'\x01\x02\x03\xff' + b'\x40\x50\x60\x80' * 2
    write('tga', 'rle32.tga', tga(10, 4, 2, 32, rle(runs, 4), descriptor=0x08))
    gray = bytes(range(0, 240, 15))
    write('tga', 'gray8.tga', tga(3, 4, 4, 8, gray, footer=False))
    write('tga', 'rle_gray.tga', tga(11, 4, 4, 8, rle(b'\x00' * 6 + gray[:10], 1)))
    palette = bytes([0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255])
    write('tga', 'colormapped.tga', tga(1, 4, 2, 8, bytes([0, 1, 2, 3, 3, 2, 1, 0]), color_map=(4, 24, palette)))
    x1555 = struct.pack('<4H', 0x7C00, 0x03E0, 0x001F, 0xFFFF)
    write('tga', 'x1r5g5b5.tga', tga(2, 2, 2, 16, x1555, descriptor=0x01))


# --- TIFF --------------------------------------------------------------------------

TIFF_SHORT, TIFF_LONG = 3, 4


def tiff(width, height, photometric, bits, strips, rows_per_strip, big_endian=False, compression=1,
         extra_samples=None, colormap=None, orientation=1):
    """A baseline TIFF: header, the strips, the values too long for an entry, one directory."""
    order = '>' if big_endian else '<'
    samples = len(bits)
    out = (b'MM' if big_endian else b'II') + struct.pack(order + 'HI', 42, 0)
    offsets = []
    for strip in strips:
        offsets.append(len(out))
        out += strip
    entries = []

    def entry(tag, kind, values):
        nonlocal out
        packed = struct.pack(order + ('H' if kind == TIFF_SHORT else 'I') * len(values), *values)
        if len(packed) <= 4:
            entries.append(struct.pack(order + 'HHI', tag, kind, len(values)) + packed.ljust(4, b'\0'))
        else:
            entries.append(struct.pack(order + 'HHII', tag, kind, len(values), len(out)))
            out += packed
    entry(256, TIFF_LONG, [width])
    entry(257, TIFF_LONG, [height])
    entry(258, TIFF_SHORT, bits)
    entry(259, TIFF_SHORT, [compression])
    entry(262, TIFF_SHORT, [photometric])
    entry(273, TIFF_LONG, offsets)
    entry(274, TIFF_SHORT, [orientation])
    entry(277, TIFF_SHORT, [samples])
    entry(278, TIFF_LONG, [rows_per_strip])
    entry(279, TIFF_LONG, [len(strip) for strip in strips])
    if colormap:
        entry(320, TIFF_SHORT, colormap)
    if extra_samples:
        entry(338, TIFF_SHORT, extra_samples)
    directory = len(out)
    out += struct.pack(order + 'H', len(entries)) + b''.join(entries) + struct.pack(order + 'I', 0)
    return out[:4] + struct.pack(order + 'I', directory) + out[8:]


def packbits(data):
    """PackBits: every byte as a literal run of at most 128."""
    out = b''
    for i in range(0, len(data), 128):
        chunk = data[i:i + 128]
        out += bytes([len(chunk) - 1]) + chunk
    return out


def tiff_seeds():
    rgb = bytes((i * 23) & 0xFF for i in range(4 * 4 * 3))
    write('tiff', 'rgb_two_strips.tif', tiff(4, 4, 2, [8, 8, 8], [rgb[:24], rgb[24:]], 2))
    write('tiff', 'rgb_big_endian_bottom_up.tif', tiff(4, 4, 2, [8, 8, 8], [rgb], 4, big_endian=True, orientation=4))
    rgba = bytes((i * 41) & 0xFF for i in range(3 * 2 * 4))
    write('tiff', 'rgba_unassociated.tif', tiff(3, 2, 2, [8, 8, 8, 8], [rgba], 2, extra_samples=[2]))
    gray = bytes(range(0, 256, 16))
    write('tiff', 'gray_packbits.tif', tiff(4, 4, 1, [8], [packbits(gray)], 4, compression=32773))
    palette = [0, 65535, 0, 65535] + [0] * 252 + [0, 0, 65535, 65535] + [0] * 252 + [0, 0, 0, 65535] + [0] * 252
    write('tiff', 'palette.tif', tiff(4, 2, 3, [8], [bytes([0, 1, 2, 3, 3, 2, 1, 0])], 2, colormap=palette))
    write('tiff', 'bilevel.tif', tiff(8, 2, 0, [1], [bytes([0xA5, 0x5A])], 2))
    rgb16 = struct.pack('<12H', *((i * 5461) & 0xFFFF for i in range(12)))
    write('tiff', 'rgb16.tif', tiff(2, 2, 2, [16, 16, 16], [rgb16], 2))


# --- form files --------------------------------------------------------------------

def form_seeds():
    write('form', 'controls.fmx', """object Form1: TForm
  Caption = 'Seed'
  ClientHeight = 120
  ClientWidth = 320
  Fill.Color = claBlack
  object Label1: TLabel
    Align = MostTop
    Margins.Left = 16
    Margins.Top = 16
    StyledSettings = [Family, Size, Style, Other]
    TextSettings.FontColor = claWhite
    Text = 'it''s'#13#10'two lines' +
      ' and more'
    TabOrder = 5
  end
  object CheckBox1: TCheckBox
    Align = MostBottom
    IsChecked = True
    Text = '[E] Show/Hide'
  end
  object Timer1: TTimer
    Interval = 33
  end
end
""")
    write('form', 'values.fmx', """object Root: TForm
  Left = -42
  Scale = 1.5E-7
  Big = 1099511627776
  Color = xFF102030
  Flags = [kdFirst, kdThird]
  Lines.Strings = (
    'first'
    ''
    'third')
  Items = <
    item
      Caption = 'one'
      Value = 1
    end
    item
      Kinds = [kdSecond]
    end>
  Picture.PNG = {
    89504E470D0A1A0A0000000D494844520000000200000002080600000072B60D
    240000001549444154785E63F8CF0044FF19FEB33082698646003F80068112C3
    2A530000000049454E44AE426082}
  Count = $10
  inherited Base: TLabel
    Text = 'inherited'
  end
  inline Frame1: TLabel
    Text = 'inline'
  end
end
""")
    write('form', 'empty.fmx', "object Form1: TForm\nend\n")


# --- COLLADA -----------------------------------------------------------------------

COLLADA_15 = """<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2008/03/COLLADASchema" version="1.5.0">
  <asset>
    <contributor><author>make_seeds.py</author></contributor>
    <created>2020-05-17T12:30:00Z</created>
    <modified>2020-05-17T12:30:00Z</modified>
    <unit name="meter" meter="1"/>
    <up_axis>Z_UP</up_axis>
  </asset>
  <library_effects>
    <effect id="red-fx">
      <profile_COMMON>
        <newparam sid="surface"><float>0.5</float></newparam>
        <technique sid="common">
          <phong>
            <diffuse><color>1 0 0 1</color></diffuse>
            <shininess><float>20</float></shininess>
            <transparency><float>1</float></transparency>
          </phong>
        </technique>
      </profile_COMMON>
    </effect>
  </library_effects>
  <library_materials>
    <material id="red" name="Red"><instance_effect url="#red-fx"/></material>
  </library_materials>
  <library_geometries>
    <geometry id="tri" name="Triangle">
      <mesh>
        <source id="tri-pos">
          <float_array id="tri-pos-array" count="9">0 0 0 1 0 0 0 1 0</float_array>
          <technique_common>
            <accessor source="#tri-pos-array" count="3" stride="3">
              <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
            </accessor>
          </technique_common>
        </source>
        <vertices id="tri-vtx"><input semantic="POSITION" source="#tri-pos"/></vertices>
        <triangles material="mat" count="1">
          <input semantic="VERTEX" source="#tri-vtx" offset="0"/>
          <p>0 1 2</p>
        </triangles>
        <polylist count="1"><input semantic="VERTEX" source="#tri-vtx" offset="0"/><vcount>3</vcount><p>2 1 0</p></polylist>
      </mesh>
    </geometry>
  </library_geometries>
  <library_animations>
    <animation id="spin">
      <source id="spin-in"><float_array id="spin-in-array" count="2">0 1</float_array></source>
      <source id="spin-out"><float_array id="spin-out-array" count="2">0 90</float_array></source>
      <sampler id="spin-sampler">
        <input semantic="INPUT" source="#spin-in"/><input semantic="OUTPUT" source="#spin-out"/>
      </sampler>
      <channel source="#spin-sampler" target="node/rotZ.ANGLE"/>
    </animation>
  </library_animations>
  <library_visual_scenes>
    <visual_scene id="scene">
      <node id="node" name="Node" type="NODE">
        <matrix sid="m">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix>
        <translate sid="t">1 2 3</translate>
        <rotate sid="rotZ">0 0 1 45</rotate>
        <scale>1 1 1</scale>
        <instance_geometry url="#tri">
          <bind_material><technique_common>
            <instance_material symbol="mat" target="#red"/>
          </technique_common></bind_material>
        </instance_geometry>
      </node>
    </visual_scene>
  </library_visual_scenes>
  <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
"""


def collada_seeds():
    write('collada', 'triangle15.dae', COLLADA_15)
    write('collada', 'minimal141.dae', '<?xml version="1.0"?>\n<COLLADA xmlns="http://www.collada.org/2005/11/'
          'COLLADASchema" version="1.4.1"><asset><created>2020-01-01T00:00:00</created><modified>'
          '2020-01-01T00:00:00</modified></asset><library_lights><light id="sun"><technique_common>'
          '<directional><color>1 1 1</color></directional></technique_common></light></library_lights>'
          '<library_cameras><camera id="cam"><optics><technique_common><perspective><yfov>45</yfov>'
          '<aspect_ratio>1.5</aspect_ratio><znear>0.1</znear><zfar>100</zfar></perspective>'
          '</technique_common></optics></camera></library_cameras></COLLADA>\n')
    write('collada', 'utf16.dae', '\ufeff<?xml version="1.0" encoding="UTF-16"?><COLLADA version="1.5.0">'
          '<asset><unit meter="0.01"/></asset></COLLADA>'.encode('utf-16-le'))


# --- animation controller JSON ------------------------------------------------------

def transition(name, source, target, hot_key='UnknownHotKey', states='[]', kind='tkHotKeyAndStates',
               mode='tmImmediatly', variable='', value='', loop=True, numbers=(0, 0, 0)):
    return {'Name': name, 'DetectionKind': kind, 'Mode': mode, 'HotKey': hot_key, 'States': states,
            'Variable': variable, 'Value': value, 'AnimationFrom': source, 'AnimationTo': target,
            'OffsetAnimationFrom': numbers[0], 'OffsetAnimationTo': numbers[1], 'Duration': numbers[2],
            'Loop': loop}


def animation_controller_seeds():
    import json
    idle, run = 'c-idle.dae', 'c-run.dae'
    refs = [{'Id': idle, 'UIPosition': [0, 0]}, {'Id': run, 'UIPosition': [120.5, -40]}]
    moves = ('Forward', 'Backward', 'Left', 'Right')
    demo = {'Model': {'Id': 'Model1', 'Filename': 'c.dae', 'Animations': [idle, run]},
            'DefaultAnimation': idle,
            'Layers': [{'Id': 'Layer0', 'Animations': refs,
                        'Transitions': [transition('idle > run-' + m.lower(), idle, run, 'KeyboardMove' + m,
                                                   '[fpMoving]') for m in moves]},
                       {'Id': 'Layer1', 'Animations': refs,
                        'Transitions': [transition('run-' + m.lower() + ' > idle', run, idle, states='[fpIdle]')
                                        for m in moves]}]}
    write('animation_controller', 'demo.json', json.dumps(demo, separators=(',', ':')))
    custom = {'Model': {'Id': 'Model1'}, 'DefaultAnimation': run,
              'Layers': [{'Id': 'say "hi" \\ \u00e9t\u00e9', 'Animations': [],
                          'Transitions': [transition('on speed', run, idle, kind='tkCustom', mode='tmSequentially',
                                                     variable='speed', value='0', loop=False,
                                                     numbers=(0.25, -1.5e-3, 2)),
                                          transition('jump', idle, idle, 'KeyboardJump', '[fpJumping, fpBoost]',
                                                     mode='tmBlend')]}]}
    write('animation_controller', 'custom.json', json.dumps(custom, separators=(',', ':')))
    write('animation_controller', 'large_numbers.json', '{"Layers":[{"Transitions":[{"Duration":1e39,'
          '"OffsetAnimationFrom":-3.5e38,"OffsetAnimationTo":1e-50}]}]}')
    write('animation_controller', 'no_model.json', '{"Model":null,"DefaultAnimation":"","Layers":[]}')


# --- COLLADA import (dae_import): documents that reach every reader of the importer ---

def dae(body, version='1.4.1'):
    ns = ('http://www.collada.org/2008/03/COLLADASchema' if version == '1.5.0'
          else 'http://www.collada.org/2005/11/COLLADASchema')
    return ('<?xml version="1.0" encoding="utf-8"?>\n<COLLADA xmlns="%s" version="%s">\n%s\n</COLLADA>\n'
            % (ns, version, body))


def dae_source(ident, values, params):
    count = len(values.split())
    stride = len(params)
    names = ''.join('<param name="%s" type="float"/>' % p for p in params)
    return ('<source id="%s"><float_array id="%s-a" count="%d">%s</float_array><technique_common>'
            '<accessor source="#%s-a" count="%d" stride="%d">%s</accessor></technique_common></source>'
            % (ident, ident, count, values, ident, count // stride, stride, names))


def dae_matrix(x, y=0, z=0):
    return '1 0 0 %g 0 1 0 %g 0 0 1 %g 0 0 0 1' % (x, y, z)


DAE_SQUARE_SOURCES = (dae_source('p', '0 0 0 1 0 0 1 1 0 0 1 0 0.5 0.5 1', 'XYZ') +
                      dae_source('n', '0 0 1 0 0 -1', 'XYZ') +
                      dae_source('t', '0 0 1 0 1 1 0 1', 'ST') +
                      dae_source('t2', '0 0 0.5 0 0.5 0.5 0 0.5', 'UV') +
                      dae_source('c', '1 0 0 1 0 1 0 1 0 0 1 1', 'RGBA') +
                      '<vertices id="v"><input semantic="POSITION" source="#p"/></vertices>')

DAE_EFFECTS = (
    '<library_images><image id="img" name="Skin"><init_from>skin.png</init_from></image></library_images>'
    '<library_effects><effect id="fx"><profile_COMMON>'
    '<newparam sid="surf"><surface type="2D"><init_from>img</init_from></surface></newparam>'
    '<newparam sid="samp"><sampler2D><source>surf</source></sampler2D></newparam>'
    '<technique sid="common"><phong><emission><color>0 0 0 1</color></emission><ambient><color>0.2 0.2 0.2'
    '</color></ambient><diffuse><texture texture="samp" texcoord="UV0"/></diffuse><specular><color>0.5 0.5 0.5 1'
    '</color></specular><shininess><float>20</float></shininess><transparency><float>1</float></transparency>'
    '</phong></technique></profile_COMMON></effect>'
    '<effect id="plain"><profile_COMMON><technique sid="t"><lambert><diffuse><color>0.8 0.1 0.1 1</color>'
    '</diffuse></lambert></technique></profile_COMMON></effect></library_effects>'
    '<library_materials><material id="mat" name="Skin"><instance_effect url="#fx"/></material>'
    '<material id="red"><instance_effect url="#plain"/></material></library_materials>')


def dae_import_seeds():
    vtx = '<input semantic="VERTEX" source="#v" offset="0"/>'
    nrm = '<input semantic="NORMAL" source="#n" offset="1"/>'
    uv = '<input semantic="TEXCOORD" source="#t" offset="2" set="0"/>'
    # A skinned square: two joints, weights, bind matrices, a skeleton and animations.
    skin = (
        '<library_controllers><controller id="rig" name="Rig"><skin source="#g">'
        '<bind_shape_matrix>%s</bind_shape_matrix>'
        '<source id="j"><Name_array id="j-a" count="2">Hips Spine</Name_array><technique_common><accessor '
        'source="#j-a" count="2" stride="1"><param name="JOINT" type="name"/></accessor></technique_common></source>'
        '<source id="m"><float_array id="m-a" count="32">%s %s</float_array><technique_common><accessor source="#m-a" '
        'count="2" stride="16"><param name="TRANSFORM" type="float4x4"/></accessor></technique_common></source>'
        '<source id="w"><float_array id="w-a" count="3">1 0.25 0.75</float_array><technique_common><accessor '
        'source="#w-a" count="3" stride="1"><param name="WEIGHT" type="float"/></accessor></technique_common></source>'
        '<joints><input semantic="JOINT" source="#j"/><input semantic="INV_BIND_MATRIX" source="#m"/></joints>'
        '<vertex_weights count="4"><input semantic="JOINT" source="#j" offset="0"/><input semantic="WEIGHT" '
        'source="#w" offset="1"/><vcount>1 2 1 1</vcount><v>0 0 0 1 1 2 1 0 -1 0</v></vertex_weights>'
        '</skin></controller></library_controllers>' % (dae_matrix(0, 0, 1), dae_matrix(0), dae_matrix(-1)))
    animation = ''.join(
        '<animation id="%s"><source id="%s-t"><float_array id="%s-ta" count="3">0 0.5 1</float_array></source>'
        '<source id="%s-m"><float_array id="%s-ma" count="48">%s %s %s</float_array><technique_common><accessor '
        'source="#%s-ma" count="3" stride="16"/></technique_common></source><source id="%s-i"><Name_array '
        'count="3">LINEAR BEZIER STEP</Name_array></source><sampler id="%s-s"><input semantic="INPUT" source="#%s-t"/>'
        '<input semantic="OUTPUT" source="#%s-m"/><input semantic="INTERPOLATION" source="#%s-i"/></sampler>'
        '<channel source="#%s-s" target="%s/transform"/></animation>'
        % ((a, a, a, a, a, dae_matrix(0), dae_matrix(1), dae_matrix(2)) + (a,) * 7 + (target,))
        for a, target in (('hips', 'Arm_Hips'), ('spine', 'Arm_Spine')))
    write('dae_import', 'skinned.dae', dae(
        DAE_EFFECTS + '<library_geometries><geometry id="g" name="Body"><mesh>' + DAE_SQUARE_SOURCES +
        '<triangles material="skin" count="2">' + vtx + nrm + uv + '<p>0 0 0 1 0 1 2 0 2 0 0 0 2 0 2 3 0 3</p>'
        '</triangles></mesh></geometry></library_geometries>' + skin +
        '<library_animations><animation id="all">' + animation + '</animation></library_animations>'
        '<library_visual_scenes><visual_scene id="s"><node id="Arm" name="Arm"><node id="Arm_Hips" sid="Hips" '
        'name="Hips" type="JOINT"><matrix sid="transform">%s</matrix><node id="Arm_Spine" sid="Spine" type="JOINT">'
        '<translate>0 1 0</translate></node></node></node><node id="Body"><instance_controller url="#rig">'
        '<skeleton>#Arm_Hips</skeleton><bind_material><technique_common><instance_material symbol="skin" '
        'target="#mat"/></technique_common></bind_material></instance_controller></node></visual_scene>'
        '</library_visual_scenes><scene><instance_visual_scene url="#s"/></scene>' % dae_matrix(0)))
    # Every kind of primitive, texture sets and colours; two polylists share one mesh.
    sets = ('<input semantic="TEXCOORD" source="#t" offset="2" set="0"/><input semantic="TEXCOORD" source="#t2" '
            'offset="2" set="1"/><input semantic="COLOR" source="#c" offset="0" set="0"/>')
    write('dae_import', 'primitives.dae', dae(
        '<library_geometries><geometry id="g" name="All"><mesh>' + DAE_SQUARE_SOURCES +
        '<polygons count="2" material="red">' + vtx + nrm + '<p>0 0 1 0 2 0 3 0</p><ph><p>0 0 1 0 2 0 3 0</p><h>4 1 '
        '1 1 2 1</h></ph></polygons>'
        '<triangles count="1">' + vtx + nrm + sets + '<p>0 0 0 1 0 1 2 0 2</p></triangles>'
        '<polylist count="2">' + vtx + '<vcount>4 3</vcount><p>0 1 2 3 0 2 4</p></polylist>'
        '<trifans count="1">' + vtx + '<p>0 1 2 3</p></trifans>'
        '<tristrips count="1">' + vtx + '<p>0 1 3 2</p></tristrips>'
        '<lines count="2">' + vtx + '<p>0 1 1 2</p></lines>'
        '<linestrips count="1">' + vtx + '<p>0 1 2 3</p></linestrips>'
        '</mesh></geometry><geometry id="groups"><mesh>' + DAE_SQUARE_SOURCES +
        '<polylist count="1" material="A">' + vtx + '<vcount>3</vcount><p>0 1 2</p></polylist>'
        '<polylist count="1" material="B">' + vtx + '<vcount>3</vcount><p>0 2 3</p></polylist>'
        '</mesh></geometry></library_geometries>'
        '<library_visual_scenes><visual_scene id="s"><node id="n"><instance_geometry url="#g"/><instance_geometry '
        'url="#groups"/></node></visual_scene></library_visual_scenes>'))
    # Lights, cameras, node libraries and references (into the document itself, which the
    # target reads as "fuzz.dae", and into another), every transformation, a morph
    # controller, and two libraries of a kind; COLLADA 1.5's image chain.
    write('dae_import', 'scene15.dae', dae(
        '<asset><contributor><authoring_tool>make_seeds.py</authoring_tool></contributor><up_axis>Z_UP</up_axis>'
        '</asset>'
        '<library_lights><light id="point"><technique_common><point><color>1 1 1</color><constant_attenuation>1'
        '</constant_attenuation><linear_attenuation>0.5</linear_attenuation></point></technique_common><extra>'
        '<technique profile="MAX3D"><intensity>2</intensity></technique></extra></light><light id="spot">'
        '<technique_common><spot><color>1 0.5 0</color><falloff_angle>45</falloff_angle><falloff_exponent>0.15'
        '</falloff_exponent></spot></technique_common></light></library_lights>'
        '<library_lights><light id="sun"><technique_common><directional><color>1 1 1</color></directional>'
        '</technique_common></light><light id="sky"><technique_common><ambient><color>0.1 0.1 0.1</color>'
        '</ambient></technique_common></light></library_lights>'
        '<library_cameras><camera id="cam"><optics><technique_common><perspective><xfov>49</xfov><aspect_ratio>1.5'
        '</aspect_ratio><znear>0.1</znear><zfar>100</zfar></perspective></technique_common></optics></camera>'
        '<camera id="ortho"><optics><technique_common><orthographic><xmag>4</xmag><ymag>3</ymag></orthographic>'
        '</technique_common></optics></camera></library_cameras>'
        '<library_images><image id="pic"><init_from><ref>maps/pic.png</ref></init_from></image></library_images>'
        '<library_effects><effect id="fx15"><profile_COMMON><newparam sid="s"><sampler2D><instance_image url="#pic"/>'
        '</sampler2D></newparam><technique sid="t"><blinn><diffuse><texture texture="s" texcoord="UV"/></diffuse>'
        '</blinn></technique></profile_COMMON></effect></library_effects>'
        '<library_materials><material id="m15"><instance_effect url="#fx15"/></material></library_materials>'
        '<library_geometries><geometry id="g"><mesh>' + DAE_SQUARE_SOURCES +
        '<triangles count="1" material="x">' + vtx + '<p>0 1 2</p></triangles></mesh></geometry>'
        '</library_geometries><library_geometries><geometry id="g2"><mesh>' + DAE_SQUARE_SOURCES +
        '<triangles count="1">' + vtx + '<p>0 2 3</p></triangles></mesh></geometry></library_geometries>'
        '<library_controllers><controller id="blend"><morph source="#g" method="NORMALIZED"><source id="targets">'
        '<IDREF_array count="1">g2</IDREF_array></source><source id="mw"><float_array count="1">0.5</float_array>'
        '</source><targets><input semantic="MORPH_TARGET" source="#targets"/><input semantic="MORPH_WEIGHT" '
        'source="#mw"/></targets></morph></controller></library_controllers>'
        '<library_nodes><node id="part"><rotate>0 0 1 90</rotate><instance_geometry url="#g"><bind_material>'
        '<technique_common><instance_material symbol="x" target="#m15"/></technique_common></bind_material>'
        '</instance_geometry></node></library_nodes><library_nodes><node id="wheel"><scale>2 2 2</scale>'
        '<instance_node url="#part"/><instance_node url="fuzz.dae#part"/></node></library_nodes>'
        '<library_visual_scenes><visual_scene id="s"><node id="root"><lookat>0 0 5 0 0 0 0 1 0</lookat>'
        '<skew>30 0 1 0 1 0 0</skew><instance_node url="#wheel"/><instance_node url="#wheel"/><instance_node '
        'url="parts.dae#hub"/><instance_node url="./parts.dae#spoke"/><instance_light '
        'url="#point"/><instance_light url="#spot"/><instance_camera url="#cam"/><node id="m"><instance_controller '
        'url="#blend"/></node></node></visual_scene></library_visual_scenes>'
        '<library_visual_scenes><visual_scene id="s2"><node id="other"><instance_light url="#sun"/>'
        '<instance_camera url="#ortho"/><instance_geometry url="#g2"/></node></visual_scene>'
        '</library_visual_scenes><scene><instance_visual_scene url="#s"/></scene>', '1.5.0'))
    small = dae('<library_geometries><geometry id="g"><mesh>' + DAE_SQUARE_SOURCES + '<polylist count="1">' + vtx +
                '<vcount>4</vcount><p>0 1 2 3</p></polylist></mesh></geometry></library_geometries>'
                '<library_visual_scenes><visual_scene id="s"><node id="n"><instance_geometry url="#g"/></node>'
                '</visual_scene></library_visual_scenes>')
    # What the seeds name beside them: a missing picture or document fails the load before
    # the readers after it.
    picture = png(1, 1, [bytes([200, 120, 80, 255])])
    write_file('dae_import', 'skin.png', picture)
    write_file('dae_import', 'maps/pic.png', picture)
    write_file('dae_import', 'parts.dae', dae(
        '<library_geometries><geometry id="g"><mesh>' + DAE_SQUARE_SOURCES + '<triangles count="1">' + vtx +
        '<p>0 1 2</p></triangles></mesh></geometry></library_geometries>'
        '<library_visual_scenes><visual_scene id="s"><node id="hub"><instance_geometry url="#g"/><instance_node '
        'url="parts.dae#spoke"/></node><node id="spoke"><translate>1 0 0</translate></node></visual_scene>'
        '</library_visual_scenes>'))
    # The same document inside an archive, and as UTF-16 with its byte-order mark.
    write('dae_import', 'archive.dae', zip_bytes([('readme.txt', b'square'), ('.dae', small.encode('utf-8'))]))
    write('dae_import', 'utf16be.dae', '\ufeff'.encode('utf-16-be') +
          small.replace('encoding="utf-8"', 'encoding="UTF-16"').encode('utf-16-be'))


# --- dictionaries: the names the readers look for, taken from the sources -----------

# --- The engine's XML documents and the gameplay files on them ------------------------

def xml_seeds():
    write('xml', 'dialect.xml', '<?xml version="1.0" encoding="UTF-8"?>\r\n<root a="1" b=\'2\'><item id="x">text'
          '<![CDATA[ keep <all> & ]]><!-- note --><empty/></item>tail</root>')
    write('xml', 'entities.xml', '<?xml?><r v="&lt;&amp;&quot;&gt;&#10;">&lt;b&gt; &amp; &#x42;&#32;</r>')
    write('xml', 'namespaces.xml', '<?xml?><p:a xmlns:p="urn:p" p="1" p:k="v"><p:b p="2"/><c xmlns:q="u" q:z=""/>'
          '</p:a>')
    write('xml', 'doctype.xml', '<?xml version="1.0"?><!DOCTYPE note><!DOCTYPE inner><note kind="x">text</note>')
    write('xml', 'stylesheet.xml', '<?xml-stylesheet href="s.css"?><a><b><c><d>deep</d></c></b></a>')
    write('xml', 'utf16.xml', '\ufeff<?xml?><r>\u00e4\u20ac</r>'.encode('utf-16-le'))
    # A namespace declared on the header, which the header cannot keep: refused.
    write('xml', 'header_namespace.xml', '<?xml version="1.0" xmlns:p="urn:p"?><p:b p:k="v"/>')


def dialogue_seeds():
    write('dialogue', 'empty.dlg', '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
          '<dialogues id="none" default-lang="de-de">\r\n\t<!-- no dialogues -->\r\n</dialogues>\r\n')
    write('dialogue', 'no_dialogue.dlg', '<?xml?><dialogues><x/></dialogues>')
    write('dialogue', 'events.dlg', '<?xml?><dialogues id="d" default-lang="en-us"><dialogue id="talk">'
          '<characters><character id="c" name=" Guard " position="1;2"/></characters><items>'
          '<item id="a" kind="flow" character="c" display-time="10"><events>'
          '<event id="e1" kind="property" trigger="onBegin" scope="b"><params><param name="DisplayTime">5</param>'
          '</params></event><event id="e2" kind="redirect" trigger="onTimeout" iterations="2"><data>'
          '<lang id="*"><![CDATA[b]]></lang></data></event><event id="e3" kind="method" trigger="onEnd" scope="self">'
          '<params><param name="property">1</param><param name="value" type="string">x</param></params><data>'
          '<lang id="en-us"><![CDATA[Execute]]></lang></data></event></events><items>'
          '<item id="b" kind="question" display-time="20"><items><item id="yes" kind="answer"><items>'
          '<item id="back" kind="reference" ref="a"/></items></item><item id="no" kind="answer" enabled="false"/>'
          '</items></item></items></item></items></dialogue></dialogues>')


def inventory_seeds():
    write('inventory', 'forward.iff', '<?xml?><inventory path=""><groups><group id="g" enabled="True" max-quantity="3" '
          'max-weight="5.00"/></groups><templates><template id="a" enabled="True" group="g" upgrade-item="b" '
          'is-pooled="False"><dependencies><in template="b" quantity="1"/></dependencies></template>'
          '<template id="b" enabled="True" downgrade-item="a" max-quantity="0"/></templates><manufacturers>'
          '<manufacturer id="m" enabled="True" time-needed="0"><result><in template="a"/></result><results>'
          '<in template="b" quantity="2"/></results><ingredients><in template="a" quantity="1"/></ingredients>'
          '</manufacturer></manufacturers><items><collectable id="a" enabled="True" template="a" quantity="2"/>'
          '<collectable id="b" enabled="True" template="b" quantity="2147483647"/></items></inventory>')


def skill_seeds():
    write('skill', 'small.ssf', '<?xml?><skillsystem id="S" position="0;0"><language>2</language><groups>'
          '<group guid="{00000000-0000-0000-0000-000000000001}" id="G"><skills><skill '
          'guid="{00000000-0000-0000-0000-000000000002}" id="K" enabled="True"><skills/><activated>True</activated>'
          '<value>2.5</value><factor>1.1</factor><interpolation>ExponentialInterpolation</interpolation><level>3'
          '</level><max-level>-1</max-level><leveling-time>10</leveling-time><data type="single">0.5</data></skill>'
          '</skills></group></groups><processes><process skill="{00000000-0000-0000-0000-000000000002}" to-level="4" '
          'new-value="3" total-time="10" progress="5"/></processes></skillsystem>')


def dictionary(target, words):
    with open(os.path.join(HERE, target + '.dict'), 'w') as f:
        f.write('# libFuzzer dictionary of the %s target, written by make_seeds.py.\n' % target)
        for word in sorted(set(words)):
            text = word.replace('\\', '\\\\').replace('"', '\\"')
            f.write('"%s"\n' % ''.join(c if ' ' <= c <= '~' else '\\x%02X' % ord(c) for c in text))


def dictionaries():
    import glob
    import re
    root = os.path.join(HERE, '..', '..', 'source')
    words = ['{', '}', '[', ']', ':', ',', 'true', 'false', 'null', '\\u', '1e-']
    dictionary('json', words)
    keys = []
    for path in glob.glob(os.path.join(root, 'lib', 'defs', '*.cpp')):
        keys += re.findall(r'"([A-Z][A-Za-z0-9_.]{1,40})"', open(path, encoding='utf-8').read())
    dictionary('model_json', words + keys + ['Vantrel.DefTypes.T' + k for k in
                                            ('ModelDef', 'MeshDef', 'MaterialDef', 'LightDef', 'CameraDef',
                                             'ArmatureDef', 'JointDef', 'AnimationDef', 'SkinDef', 'GroupDef')])
    controller = re.findall(r'"([A-Z][A-Za-z]{1,30})"', open(os.path.join(root, 'lib', 'input',
                                                                      'animation_controller.cpp'), encoding='utf-8').read())
    types = open(os.path.join(root, 'lib', 'input', 'controller_input_types.cpp'), encoding='utf-8').read()
    names = re.findall(r'"((?:Keyboard|GamePad|Mouse|Unknown)[A-Za-z0-9]*|fp[A-Za-z]+)"', types)
    dictionary('animation_controller', words + controller + names + [
        'tkHotKeyAndStates', 'tkCustom', 'tmImmediatly', 'tmSequentially', 'tmBlend', 'Model1', 'c-idle.dae',
        'c-run.dae', '1e39', '3.4028235e+38'])
    tags = []
    for path in glob.glob(os.path.join(root, 'lib', 'formats', 'collada', 'schema', '*.txt')):
        for line in open(path, encoding='utf-8'):
            parts = line.split()
            if len(parts) >= 2 and parts[0] in ('attr', 'value', 'child', 'rep', 'values', 'rebind'):
                tags.append(parts[1])
            if len(parts) >= 4 and parts[0] == 'list':
                tags += parts[3].split(',')
    dictionary('collada', ['<', '</', '/>', '="', '<?xml version="1.0"?>', 'encoding="UTF-16"', '<COLLADA',
                           'xmlns="http://www.collada.org/2008/03/COLLADASchema"', '&amp;', '<![CDATA['] + tags)
    xml_words = ['<?xml', '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>', '<?xml-stylesheet', '?>', '<',
                 '</', '/>', '>', '="', "='", '<!--', '-->', '<![CDATA[', ']]>', '<!DOCTYPE', 'xmlns:', ':',
                 '&lt;', '&gt;', '&amp;', '&quot;', '&apos;', '&#', '&#x', ';']
    dictionary('xml', xml_words)
    dictionary('dialogue', xml_words + [
        'dialogues', 'dialogue', 'characters', 'character', 'items', 'item', 'events', 'event', 'params', 'param',
        'text', 'data', 'lang', 'id=', 'name=', 'kind=', 'position=', 'enabled=', 'display-name=', 'character=',
        'ref=', 'display-time=', 'owner=', 'trigger=', 'scope=', 'iterations=', 'default-lang=', 'type=',
        'question', 'answer', 'flow', 'reference', 'none', 'text', 'image', 'audio', 'video', 'animation', 'timer',
        'misc', 'method', 'property', 'redirect', 'onBegin', 'onEnd', 'onTimeout', 'undefined', 'ui', 'self',
        'en-us', 'de-de', '*', 'string', 'int64', 'double', 'single', 'datetime', 'TPoint3D', 'Ident', 'Enabled',
        'Kind', 'DisplayTime', 'Reference', 'Character'])
    dictionary('inventory', xml_words + [
        'inventory', 'visual_items', 'view', 'image_lod_0', 'model_file', 'groups', 'group', 'templates',
        'template', 'manufacturers', 'manufacturer', 'items', 'collectable', 'dependencies', 'ingredients',
        'results', 'result', 'in', 'params', 'param', 'name', 'lang', 'path=', 'id=', 'enabled=', 'group=',
        'max-quantity=', 'weight=', 'max-weight=', 'is-pooled=', 'upgrade-item=', 'downgrade-item=',
        'image-index=', 'time-needed=', 'template=', 'quantity=', 'kind=', 'True', 'False', '2147483647', '-1'])
    dictionary('skill', xml_words + [
        'skillsystem', 'language', 'groups', 'group', 'skills', 'skill', 'name', 'lang', 'processes', 'process',
        'activated', 'value', 'factor', 'interpolation', 'level', 'max-level', 'leveling-time', 'data', 'guid=',
        'id=', 'enabled=', 'icon=', 'position=', 'skill=', 'dest=', 'to-level=', 'new-value=', 'total-time=',
        'progress=', 'type="multilingual"', '{00000000-0000-0000-0000-000000000000}', 'LinearInterpolation',
        'ExponentialInterpolation', 'LogarithmicInterpolation', 'INF', 'NAN'])
    dictionary('dae_import', ['<', '</', '/>', '="', '#', '.dae#', '/transform', '<?xml version="1.0"?>',
                              '<COLLADA', 'xmlns="http://www.collada.org/2008/03/COLLADASchema"', 'PK\x03\x04',
                              'VERTEX', 'POSITION', 'NORMAL', 'TEXCOORD', 'COLOR', 'BINORMAL', 'TANGENT',
                              'TEXTANGENT', 'JOINT', 'WEIGHT', 'INV_BIND_MATRIX', 'INPUT', 'OUTPUT',
                              'INTERPOLATION', 'LINEAR', 'BEZIER', 'MORPH_TARGET', 'Z_UP', 'X_UP', 'Maya', 'Max',
                              'file://', '-sampler', 'skeleton', ' -1 ', ' 2147483647 ', ' 9223372036854775807 ',
                              '1e38', 'nan'] + tags)
    dictionary('form', ['object ', 'inherited ', 'inline ', 'end', 'item', '<', '>', '(', ')', '[', ']', '{', '}',
                        ' = ', "'", '#13', '+', '$', 'True', 'False', 'TForm', 'TLabel', 'TCheckBox', 'TTimer',
                        'Text', 'Caption', 'Align', 'Margins.Left', 'TextSettings.FontColor', 'Fill.Color',
                        'IsChecked', 'Interval', 'Position.X', 'Width', 'Height', 'Visible', 'Picture.PNG',
                        'claWhite', 'MostTop', 'Client'])


# --- Pictures (the platform bitmap's decoder) ----------------------------------------

def png(width, height, rows, color_type=6, bit_depth=8):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b''.join(b'\x00' + row for row in rows)
    header = struct.pack('>IIBBBBB', width, height, bit_depth, color_type, 0, 0, 0)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')


def bmp24(width, height, pixel):
    row = b''.join(pixel(x, y) for x in range(width) for y in [0])
    stride = (width * 3 + 3) & ~3
    rows = b''.join((b''.join(pixel(x, y) for x in range(width))).ljust(stride, b'\x00') for y in range(height))
    header = struct.pack('<2sIHHI', b'BM', 54 + len(rows), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    return header + info + rows


def bitmap_seeds():
    write('bitmap', 'rgba.png', png(3, 2, [bytes([255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0])] * 2))
    write('bitmap', 'gray.png', png(4, 1, [bytes([0, 85, 170, 255])], color_type=0))
    write('bitmap', 'rgb16.png', png(1, 1, [bytes([1, 2, 3, 4, 5, 6])], color_type=2, bit_depth=16))
    write('bitmap', 'rgb.bmp', bmp24(3, 3, lambda x, y: bytes([x * 80, y * 80, 200])))
    # A 2x2 GIF: global palette of four colours, LZW minimum code size 2.
    gif = (b'GIF89a' + struct.pack('<HHBBB', 2, 2, 0x81, 0, 0) + bytes([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255]) +
           b',' + struct.pack('<HHHHB', 0, 0, 2, 2, 0) + bytes([2, 3, 0x84, 0x1D, 0x05, 0]) + b';')
    write('bitmap', 'palette.gif', gif)
    write('bitmap', 'grey.jpg', jpeg([200], 8, 8))
    write('bitmap', 'colour.jpg', jpeg([76, 85, 255], 16, 8))
    write('bitmap', 'progressive.jpg', jpeg([100, 200, 128], 10, 3, progressive=True))
    write('bitmap', 'cmyk.jpg', jpeg([255, 0, 128, 255], 8, 8, adobe=True))


def jpeg(levels, width, height, progressive=False, adobe=False):
    """A JPEG made by hand: every 8x8 block of a component holds one flat level (its DC
    coefficient only), quantized by 1, with tables holding just the codes used. Four
    components with adobe make Adobe's CMYK; a progressive file sends the DC
    coefficients in one scan and each component's (empty) AC bands in a scan of its own."""
    out = bytearray(b'\xff\xd8')

    def segment(marker, body):
        out.extend(bytes([0xFF, marker]) + struct.pack('>H', len(body) + 2) + bytes(body))

    if adobe:
        segment(0xEE, b'Adobe' + bytes([0, 100, 0, 0, 0, 0, 0]))
    segment(0xDB, bytes([0]) + bytes([1] * 64))
    frame = bytes([8]) + struct.pack('>HH', height, width) + bytes([len(levels)])
    for c in range(len(levels)):
        frame += bytes([c + 1, 0x11, 0])
    segment(0xC2 if progressive else 0xC0, frame)
    # DC: the twelve sizes of a difference, four bits each; AC: end of block, one bit.
    segment(0xC4, bytes([0x00, 0, 0, 0, 12] + [0] * 12 + list(range(12))))
    segment(0xC4, bytes([0x10, 1] + [0] * 15 + [0]))
    blocks = ((width + 7) // 8) * ((height + 7) // 8)

    def scan(components, start, end, dc, ac):
        segment(0xDA, bytes([len(components)] + [b for c in components for b in (c + 1, 0)] + [start, end, 0]))
        bits = []
        for block in range(blocks):
            for c in components:
                if dc:
                    diff = (levels[c] - 128) * 8 if block == 0 else 0
                    size = abs(diff).bit_length()
                    bits += [int(b) for b in format(size, '04b')]
                    if size:
                        value = diff if diff >= 0 else diff + (1 << size) - 1
                        bits += [int(b) for b in format(value, '0%db' % size)]
                if ac:
                    bits.append(0)
        bits += [1] * (-len(bits) % 8)
        for i in range(0, len(bits), 8):
            byte = int(''.join(map(str, bits[i:i + 8])), 2)
            out.append(byte)
            if byte == 0xFF:
                out.append(0)

    every = list(range(len(levels)))
    if progressive:
        scan(every, 0, 0, True, False)
        for c in every:
            scan([c], 1, 63, False, True)
    else:
        scan(every, 0, 63, True, True)
    out.extend(b'\xff\xd9')
    return bytes(out)


# --- Sky box settings ----------------------------------------------------------------

def sky_box_seeds():
    write('sky_box', 'empty.json', '{}')
    write('sky_box', 'sun.json', '{"Luminance": 1.2, "Turbidity": 4.5, "Inclination": 0.49, "Azimuth": 0.25,'
          ' "Diffuse": [1, 0.9, 0.8, 1], "CrescentOfs": [-0.5, 0], "Primaries": [6.8e-7, 5.5e-7, 4.5e-7],'
          ' "NumMolecules": 2.542e25, "CloudIterations": 4, "StarColor": [1, 1, 1, 1]}')
    write('sky_box', 'out_of_range.json', '{"MieDirectionalG": 7, "StarDensity": -3, "CloudAmplitude": 1e9,'
          ' "CloudIterations": -2.5, "Emissive": [0.2, 0.2], "Unknown": true}')


# --- Key scripts (the demo's --input files) ------------------------------------------

def key_script_seeds():
    script = '# walk, then the colliders\n1.5 down A\n4 up A\n4.5 down W ; 7 up W\n7.5 press E\n'
    write('key_script', 'script.txt', script)
    write('key_script', 'crlf_bom.txt', b'\xef\xbb\xbf' + script.replace('\n', '\r\n').encode('utf-8'))
    write('key_script', 'utf16.txt', b'\xff\xfe' + '0.5 down SHIFT\n1 press space\n'.encode('utf-16-le'))
    write('key_script', 'bad.txt', '1 hold W\nsoon down E\n')


# --- Sounds --------------------------------------------------------------------------

def wav(channels, rate, bits, frames, fmt=1):
    data = bytes((i * 37) & 0xFF for i in range(frames * channels * bits // 8))
    chunk = struct.pack('<HHIIHH', fmt, channels, rate, rate * channels * bits // 8, channels * bits // 8, bits)
    body = b'WAVE' + b'fmt ' + struct.pack('<I', len(chunk)) + chunk + b'data' + struct.pack('<I', len(data)) + data
    return b'RIFF' + struct.pack('<I', len(body)) + body


def sound_seeds():
    write('sound', 'pcm16_mono.wav', wav(1, 8000, 16, 64))
    write('sound', 'pcm8_stereo.wav', wav(2, 11025, 8, 32))
    write('sound', 'float_stereo.wav', wav(2, 48000, 32, 16, fmt=3))
    write('sound', 'pcm24.wav', wav(1, 44100, 24, 16))


def main():
    dictionaries()
    json_seeds()
    zip_seeds()
    bson_seeds()
    v3d_seeds()
    package_seeds()
    dds_seeds()
    tga_seeds()
    tiff_seeds()
    form_seeds()
    collada_seeds()
    animation_controller_seeds()
    xml_seeds()
    dialogue_seeds()
    inventory_seeds()
    skill_seeds()
    dae_import_seeds()
    bitmap_seeds()
    sky_box_seeds()
    key_script_seeds()
    sound_seeds()


if __name__ == '__main__':
    main()
