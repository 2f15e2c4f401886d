#!/usr/bin/env python3
"""Writes source/platform/gl/gl_entries.inc: the GL entry points past 1.1 that the
engine loads through eglGetProcAddress once a context is current.

Run by hand when the list of wanted API sections changes:
    tools/gl_entries.py /usr/include/GL/glext.h > source/platform/gl/gl_entries.inc
"""
import re
import sys

WANTED = re.compile(
    r"^GL_VERSION_(1_[2-5]|[234]_\d)$|^GL_EXT_(framebuffer_object|framebuffer_multisample|"
    r"framebuffer_blit|direct_state_access|stencil_two_side)$")

def main(path):
    section = None
    names = []
    seen = set()
    for line in open(path, encoding="utf-8"):
        m = re.match(r"#ifndef (GL_\w+)$", line.strip())
        if m:
            section = m.group(1)
            continue
        m = re.match(r"GLAPI .*?APIENTRY (gl\w+) \(", line)
        if m and section and WANTED.match(section) and m.group(1) not in seen:
            seen.add(m.group(1))
            names.append((section, m.group(1)))
    print("// GL entry points past 1.1, loaded by LoadGLEntryPoints. Written by tools/gl_entries.py.")
    last = None
    for section, name in names:
        if section != last:
            print(f"// {section}")
            last = section
        print(f"VANTREL_GL_ENTRY({name})")

if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "/usr/include/GL/glext.h")
