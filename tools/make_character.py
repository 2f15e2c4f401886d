#!/usr/bin/env python3
"""Writes the demo's character as the project's own COLLADA assets.

  c.dae       a humanoid figure of boxes (pelvis, belly, chest, neck, head, upper and
              lower arms, legs with feet), every box bound to one joint of its skeleton
  c-idle.dae  a breathing idle loop for that skeleton
  c-run.dae   a run cycle: legs and arms swing in turn, knees and elbows bend, the body bobs

The figure stands in the engine's model space: feet on y = 0, up along -y (the
engine's screen-down y axis), facing +z, 5 units tall: the height of the capsule the
demo stands it in, the size of a person in the demo's scene. Animation files hold nothing but their animation library; their channels
name the joint nodes of c.dae.

Usage: make_character.py OUTPUT_FOLDER
"""
import math
import os
import sys

# Joints: name, parent, offset from the parent in the bind pose.
JOINTS = [
    ("Hips", None, (0.0, -2.4, 0.0)),
    ("Spine", "Hips", (0.0, -0.45, 0.0)),
    ("Chest", "Spine", (0.0, -0.6, 0.0)),
    ("Neck", "Chest", (0.0, -0.55, 0.0)),
    ("Head", "Neck", (0.0, -0.15, 0.0)),
    ("UpperArm.L", "Chest", (0.61, -0.45, 0.0)),
    ("LowerArm.L", "UpperArm.L", (0.0, 0.75, 0.0)),
    ("UpperArm.R", "Chest", (-0.61, -0.45, 0.0)),
    ("LowerArm.R", "UpperArm.R", (0.0, 0.75, 0.0)),
    ("UpperLeg.L", "Hips", (0.24, 0.05, 0.0)),
    ("LowerLeg.L", "UpperLeg.L", (0.0, 1.1, 0.0)),
    ("UpperLeg.R", "Hips", (-0.24, 0.05, 0.0)),
    ("LowerLeg.R", "UpperLeg.R", (0.0, 1.1, 0.0)),
]

# Boxes in model space: joint, (min x, min y, min z), (max x, max y, max z).
def mirrored(box):
    joint, lo, hi = box
    return (joint.replace(".L", ".R"), (-hi[0], lo[1], lo[2]), (-lo[0], hi[1], hi[2]))

LEFT_SIDE = [
    ("UpperArm.L", (0.5, -3.95, -0.12), (0.74, -3.12, 0.12)),
    ("LowerArm.L", (0.52, -3.15, -0.1), (0.72, -2.42, 0.1)),
    ("UpperLeg.L", (0.07, -2.4, -0.16), (0.42, -1.22, 0.16)),
    ("LowerLeg.L", (0.1, -1.25, -0.13), (0.39, -0.12, 0.13)),
    ("LowerLeg.L", (0.09, -0.14, -0.16), (0.4, 0.0, 0.38)),  # the foot, pointing ahead
]
BOXES = [
    ("Hips", (-0.42, -2.85, -0.25), (0.42, -2.2, 0.25)),
    ("Spine", (-0.38, -3.45, -0.22), (0.38, -2.83, 0.22)),
    ("Chest", (-0.52, -4.02, -0.28), (0.52, -3.43, 0.28)),
    ("Neck", (-0.11, -4.17, -0.11), (0.11, -3.98, 0.11)),
    ("Head", (-0.26, -4.68, -0.28), (0.26, -4.12, 0.26)),
    ("Head", (-0.05, -4.45, 0.26), (0.05, -4.33, 0.34)),  # a nose: the face is +z
] + LEFT_SIDE + [mirrored(b) for b in LEFT_SIDE]

# The figure above is drawn 4.68 units tall; it is written 5 units tall.
SCALE = 5 / 4.68
scaled = lambda p: tuple(SCALE * v for v in p)
JOINTS = [(name, parent, scaled(offset)) for name, parent, offset in JOINTS]
BOXES = [(joint, scaled(lo), scaled(hi)) for joint, lo, hi in BOXES]

# The sides of the boxes turn their normals this far toward the sky, as the rounded
# surfaces of a sculpted figure would: a light overhead shades them instead of leaving
# every upright face black.
SIDE_TILT = math.radians(35)

JOINT_INDEX = {name: i for i, (name, _, _) in enumerate(JOINTS)}
NODE_ID = {name: "Armature_" + name.replace(".", "_") for name, _, _ in JOINTS}


def world_offset(name):
    x = y = z = 0.0
    while name:
        _, parent, (dx, dy, dz) = JOINTS[JOINT_INDEX[name]]
        x, y, z, name = x + dx, y + dy, z + dz, parent
    return (x, y, z)


def num(v):
    text = "%.6f" % v
    text = text.rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


# Column-vector matrices (as COLLADA writes them, row by row).
def translation(t):
    return [[1, 0, 0, t[0]], [0, 1, 0, t[1]], [0, 0, 1, t[2]], [0, 0, 0, 1]]


def rotation_x(degrees):
    a = math.radians(degrees)
    c, s = math.cos(a), math.sin(a)
    return [[1, 0, 0, 0], [0, c, -s, 0], [0, s, c, 0], [0, 0, 0, 1]]


def rotation_z(degrees):
    a = math.radians(degrees)
    c, s = math.cos(a), math.sin(a)
    return [[c, -s, 0, 0], [s, c, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]]


def mul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(4)) for j in range(4)] for i in range(4)]


def matrix_text(m):
    return " ".join(num(m[i][j]) for i in range(4) for j in range(4))


def header(tool_note):
    return ('<?xml version="1.0" encoding="utf-8"?>\n'
            '<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">\n'
            "  <asset>\n    <contributor><authoring_tool>Vantrel character generator (%s)</authoring_tool></contributor>\n"
            '    <unit name="meter" meter="1"/>\n    <up_axis>Y_UP</up_axis>\n  </asset>\n' % tool_note)


def box_geometry():
    positions, normals, indices, weights = [], [], [], []
    faces = [  # corner order turns counter-clockwise seen from outside
        ((0, 0, -1), [(0, 0, 0), (0, 1, 0), (1, 1, 0), (1, 0, 0)]),
        ((0, 0, 1), [(0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1)]),
        ((-1, 0, 0), [(0, 0, 0), (0, 0, 1), (0, 1, 1), (0, 1, 0)]),
        ((1, 0, 0), [(1, 0, 0), (1, 1, 0), (1, 1, 1), (1, 0, 1)]),
        ((0, -1, 0), [(0, 0, 0), (1, 0, 0), (1, 0, 1), (0, 0, 1)]),
        ((0, 1, 0), [(0, 1, 0), (0, 1, 1), (1, 1, 1), (1, 1, 0)]),
    ]
    for joint, lo, hi in BOXES:
        base = len(positions)
        corners = {}
        for cx in (0, 1):
            for cy in (0, 1):
                for cz in (0, 1):
                    corners[(cx, cy, cz)] = len(positions)
                    positions.append((hi[0] if cx else lo[0], hi[1] if cy else lo[1], hi[2] if cz else lo[2]))
                    weights.append(JOINT_INDEX[joint])
        for normal, quad in faces:
            n = len(normals)
            if normal[1] == 0:
                c = math.cos(SIDE_TILT)
                normal = (c * normal[0], -math.sin(SIDE_TILT), c * normal[2])
            normals.append(normal)
            a, b, c, d = (corners[q] for q in quad)
            indices += [(a, n), (b, n), (c, n), (a, n), (c, n), (d, n)]
        assert len(positions) == base + 8
    return positions, normals, indices, weights


def write_model(path):
    positions, normals, indices, weights = box_geometry()
    flat = lambda points: " ".join(num(v) for p in points for v in p)
    out = [header("model")]
    out.append('  <library_effects>\n    <effect id="body-fx"><profile_COMMON><technique sid="common"><phong>'
               "<ambient><color>0.3 0.25 0.2 1</color></ambient><diffuse><color>0.85 0.62 0.45 1</color></diffuse>"
               "<specular><color>0.2 0.2 0.2 1</color></specular><shininess><float>20</float></shininess>"
               "</phong></technique></profile_COMMON></effect>\n  </library_effects>\n")
    out.append('  <library_materials>\n    <material id="body" name="body"><instance_effect url="#body-fx"/></material>\n'
               "  </library_materials>\n")
    out.append('  <library_geometries>\n    <geometry id="Body-mesh" name="Body"><mesh>\n')
    out.append('      <source id="Body-positions"><float_array id="Body-positions-array" count="%d">%s</float_array>'
               '<technique_common><accessor source="#Body-positions-array" count="%d" stride="3">'
               '<param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>'
               "</accessor></technique_common></source>\n" % (3 * len(positions), flat(positions), len(positions)))
    out.append('      <source id="Body-normals"><float_array id="Body-normals-array" count="%d">%s</float_array>'
               '<technique_common><accessor source="#Body-normals-array" count="%d" stride="3">'
               '<param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>'
               "</accessor></technique_common></source>\n" % (3 * len(normals), flat(normals), len(normals)))
    out.append('      <vertices id="Body-vertices"><input semantic="POSITION" source="#Body-positions"/></vertices>\n')
    out.append('      <triangles material="body" count="%d"><input semantic="VERTEX" source="#Body-vertices" offset="0"/>'
               '<input semantic="NORMAL" source="#Body-normals" offset="1"/><p>%s</p></triangles>\n'
               % (len(indices) // 3, " ".join("%d %d" % pair for pair in indices)))
    out.append("    </mesh></geometry>\n  </library_geometries>\n")

    names = " ".join(name for name, _, _ in JOINTS)
    inverse_binds = " ".join(matrix_text(translation(tuple(-v for v in world_offset(name)))) for name, _, _ in JOINTS)
    out.append('  <library_controllers>\n    <controller id="Body-skin" name="Body"><skin source="#Body-mesh">\n')
    out.append("      <bind_shape_matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</bind_shape_matrix>\n")
    out.append('      <source id="Body-joints"><Name_array id="Body-joints-array" count="%d">%s</Name_array>'
               '<technique_common><accessor source="#Body-joints-array" count="%d" stride="1">'
               '<param name="JOINT" type="name"/></accessor></technique_common></source>\n'
               % (len(JOINTS), names, len(JOINTS)))
    out.append('      <source id="Body-bind-poses"><float_array id="Body-bind-poses-array" count="%d">%s</float_array>'
               '<technique_common><accessor source="#Body-bind-poses-array" count="%d" stride="16">'
               '<param name="TRANSFORM" type="float4x4"/></accessor></technique_common></source>\n'
               % (16 * len(JOINTS), inverse_binds, len(JOINTS)))
    out.append('      <source id="Body-weights"><float_array id="Body-weights-array" count="1">1</float_array>'
               '<technique_common><accessor source="#Body-weights-array" count="1" stride="1">'
               '<param name="WEIGHT" type="float"/></accessor></technique_common></source>\n')
    out.append('      <joints><input semantic="JOINT" source="#Body-joints"/>'
               '<input semantic="INV_BIND_MATRIX" source="#Body-bind-poses"/></joints>\n')
    out.append('      <vertex_weights count="%d"><input semantic="JOINT" source="#Body-joints" offset="0"/>'
               '<input semantic="WEIGHT" source="#Body-weights" offset="1"/><vcount>%s</vcount><v>%s</v>'
               "</vertex_weights>\n" % (len(weights), " ".join("1" for _ in weights),
                                        " ".join("%d 0" % w for w in weights)))
    out.append("    </skin></controller>\n  </library_controllers>\n")

    def joint_node(name, indent):
        text = '%s<node id="%s" name="%s" sid="%s" type="JOINT"><matrix sid="transform">%s</matrix>\n' % (
            indent, NODE_ID[name], name, name, matrix_text(translation(JOINTS[JOINT_INDEX[name]][2])))
        for child, parent, _ in JOINTS:
            if parent == name:
                text += joint_node(child, indent + "  ")
        return text + "%s</node>\n" % indent

    out.append('  <library_visual_scenes>\n    <visual_scene id="Scene" name="Scene">\n')
    out.append('      <node id="Armature" name="Armature" type="NODE">\n' + joint_node("Hips", "        ") +
               "      </node>\n")
    out.append('      <node id="Body" name="Body" type="NODE"><instance_controller url="#Body-skin">'
               "<skeleton>#Armature_Hips</skeleton><bind_material><technique_common>"
               '<instance_material symbol="body" target="#body"/></technique_common></bind_material>'
               "</instance_controller></node>\n")
    out.append('    </visual_scene>\n  </library_visual_scenes>\n  <scene><instance_visual_scene url="#Scene"/></scene>\n'
               "</COLLADA>\n")
    with open(path, "w", encoding="utf-8") as f:
        f.write("".join(out))


def write_animation(path, clip, duration, keys, pose):
    """pose(joint, phase 0..1) -> (angle about x in degrees, extra offset, angle about z)."""
    times = [duration * k / keys for k in range(keys + 1)]
    out = [header(clip), "  <library_animations>\n"]
    for name, _, offset in JOINTS:
        node = NODE_ID[name]
        matrices = []
        for k in range(keys + 1):
            angle_x, extra, angle_z = pose(name, k / keys)
            local = tuple(o + SCALE * e for o, e in zip(offset, extra))
            matrices.append(matrix_text(mul(translation(local), mul(rotation_z(angle_z), rotation_x(angle_x)))))
        n = len(times)
        out.append('    <animation id="%s-%s">\n' % (node, clip))
        out.append('      <source id="%s-%s-input"><float_array id="%s-%s-input-array" count="%d">%s</float_array>'
                   '<technique_common><accessor source="#%s-%s-input-array" count="%d" stride="1">'
                   '<param name="TIME" type="float"/></accessor></technique_common></source>\n'
                   % (node, clip, node, clip, n, " ".join(num(t) for t in times), node, clip, n))
        out.append('      <source id="%s-%s-output"><float_array id="%s-%s-output-array" count="%d">%s</float_array>'
                   '<technique_common><accessor source="#%s-%s-output-array" count="%d" stride="16">'
                   '<param name="TRANSFORM" type="float4x4"/></accessor></technique_common></source>\n'
                   % (node, clip, node, clip, 16 * n, " ".join(matrices), node, clip, n))
        out.append('      <source id="%s-%s-interpolation"><Name_array id="%s-%s-interpolation-array" count="%d">%s'
                   '</Name_array><technique_common><accessor source="#%s-%s-interpolation-array" count="%d" '
                   'stride="1"><param name="INTERPOLATION" type="name"/></accessor></technique_common></source>\n'
                   % (node, clip, node, clip, n, " ".join("LINEAR" for _ in times), node, clip, n))
        out.append('      <sampler id="%s-%s-sampler"><input semantic="INPUT" source="#%s-%s-input"/>'
                   '<input semantic="OUTPUT" source="#%s-%s-output"/>'
                   '<input semantic="INTERPOLATION" source="#%s-%s-interpolation"/></sampler>\n'
                   % (node, clip, node, clip, node, clip, node, clip))
        out.append('      <channel source="#%s-%s-sampler" target="%s/transform"/>\n    </animation>\n'
                   % (node, clip, node))
    out.append("  </library_animations>\n</COLLADA>\n")
    with open(path, "w", encoding="utf-8") as f:
        f.write("".join(out))


def idle_pose(name, phase):
    breath = math.sin(2 * math.pi * phase)
    if name == "Hips":
        return (0, (0, 0.02 * breath, 0), 0)
    if name == "Chest":
        return (-2 * breath, (0, 0, 0), 0)
    if name == "Head":
        return (1.5 * breath, (0, 0, 0), 0)
    if name.startswith("UpperArm"):
        side = 1 if name.endswith(".L") else -1
        return (2 * breath, (0, 0, 0), side * (4 + 1.5 * breath))
    if name.startswith("LowerArm"):
        return (6 + 2 * breath, (0, 0, 0), 0)
    return (0, (0, 0, 0), 0)


def run_pose(name, phase):
    swing = math.sin(2 * math.pi * phase)
    side = 1 if name.endswith(".L") else -1
    if name == "Hips":  # the body is lowest as each foot lands
        return (0, (0, 0.12 * abs(math.cos(2 * math.pi * phase)) - 0.06, 0), 0)
    if name == "Spine":
        return (-8, (0, 0, 0), 0)  # leaning into the run
    if name.startswith("UpperLeg"):
        return (40 * side * swing, (0, 0, 0), 0)
    if name.startswith("LowerLeg"):
        # The knee bends most while its leg swings forward, the foot trailing.
        recover = max(0.0, math.cos(2 * math.pi * phase + (0 if side > 0 else math.pi)))
        return (-(10 + 60 * recover), (0, 0, 0), 0)
    if name.startswith("UpperArm"):
        return (-35 * side * swing, (0, 0, 0), side * 6)
    if name.startswith("LowerArm"):
        return (45 + 15 * side * swing, (0, 0, 0), 0)
    return (0, (0, 0, 0), 0)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    folder = argv[1]
    os.makedirs(folder, exist_ok=True)
    write_model(os.path.join(folder, "c.dae"))
    write_animation(os.path.join(folder, "c-idle.dae"), "idle", 2.0, 8, idle_pose)
    write_animation(os.path.join(folder, "c-run.dae"), "run", 0.7, 12, run_pose)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
