#!/usr/bin/env python3
"""Writes, from the binding's header src/matlab/cuZEMRA3Dm.h, what MATLAB's loadlibrary needs to
load the binding without a C compiler: the prototype file src/matlab/cuZEMRA3Dm_proto.m and the
source of its thunk library, src/matlab/cuZEMRA3Dm_thunk.c (built as cuZEMRA3Dm_thunk_pcwin64.dll
on Windows, cuZEMRA3Dm_thunk_glnxa64.so on Linux). Run it after changing the header; the results
are committed, and a test checks that they are up to date. Needs clang-format (tools/setup).

    python3 tools/make_matlab_prototype.py [OUTPUT_FOLDER]

A 64-bit MATLAB calls a library function through a thunk named in the prototype: the thunk gets
the function's address and the arguments packed one after another, each in a whole number of
machine words, and makes the call with the platform's C calling convention."""
import re
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
HEADER = ROOT / "src" / "matlab" / "cuZEMRA3Dm.h"

# C type in the header: (MATLAB type, C type in the thunk).
TYPES = {
    "void": ("void", "void"),
    "bool": ("bool", "bool"),
    "int32_t": ("int32", "int32_t"),
    "uint32_t": ("uint32", "uint32_t"),
    "const char*": ("cstring", "const char*"),
    "const void*": ("voidPtr", "const void*"),
    "const double*": ("doublePtr", "const double*"),
    "const int32_t*": ("int32Ptr", "const int32_t*"),
}


def parse(text):
    """The header's records {name: [(field, C type)]} and functions [(name, result, [(argument, C type)])]."""
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.DOTALL)
    records = {}
    for body, name in re.findall(r"typedef struct \w+ \{(.*?)\} (\w+);", text, re.DOTALL):
        fields = [(f, " ".join(t.split())) for t, f in re.findall(r"([\w ]+?\*?)\s*(\w+);", body)]
        records[name] = fields
    for name in records:
        TYPES[f"const {name}*"] = (f"{name}Ptr", "const void*")
    functions = []
    for result, name, arguments in re.findall(r"^ZEMRA_BINDING_API\s+([^()]+?)\s*\b(cuZEMRA3Dm_\w+)\(([^)]*)\);", text,
                                              re.MULTILINE):
        parsed = []
        if arguments.strip() != "void":
            for argument in arguments.split(","):
                words = " ".join(argument.split())
                ctype, argname = re.match(r"(.+?\*?)\s*(\w+)$", words).groups()
                parsed.append((argname, ctype.replace(" *", "*")))
        functions.append((name, result.replace(" *", "*"), parsed))
    return records, functions


def thunk_name(result, arguments):
    return "".join([TYPES[result][0]] + ([TYPES[t][0] for _, t in arguments] or ["void"])) + "Thunk"


def prototype(records, functions):
    lines = [
        "function [methodinfo, structs, enuminfo, ThunkLibName] = cuZEMRA3Dm_proto",
        "%CUZEMRA3DM_PROTO The functions of the MATLAB binding cuZEMRA3Dm, for loadlibrary without a compiler:",
        "%   loadlibrary('cuZEMRA3Dm', @cuZEMRA3Dm_proto)",
        "% (cuZEMRA3Dm_load does that). Keep this file beside the thunk library cuZEMRA3Dm_thunk_pcwin64.dll",
        "% (Windows) or cuZEMRA3Dm_thunk_glnxa64.so (Linux). Written by tools/make_matlab_prototype.py",
        "% from cuZEMRA3Dm.h.",
        "ival = {cell(1, 0)};",
        "structs = [];",
        "enuminfo = [];",
        "fcnNum = 1;",
        "fcns = struct('name', ival, 'calltype', ival, 'LHS', ival, 'RHS', ival, 'alias', ival, 'thunkname', ival);",
        "MfilePath = fileparts(mfilename('fullpath'));",
        "ThunkLibName = fullfile(MfilePath, ['cuZEMRA3Dm_thunk_' lower(computer)]);",
    ]
    for name, result, arguments in functions:
        rhs = "[]" if not arguments else "{" + ", ".join(f"'{TYPES[t][0]}'" for _, t in arguments) + "}"
        declaration = ", ".join(f"{t} {a}" for a, t in arguments) or "void"
        lines.append(f"% {result} {name}({declaration});")
        lines.append(f"fcns.thunkname{{fcnNum}} = '{thunk_name(result, arguments)}'; fcns.name{{fcnNum}} = '{name}'; "
                     f"fcns.calltype{{fcnNum}} = 'Thunk'; fcns.LHS{{fcnNum}} = '{TYPES[result][0]}'; "
                     f"fcns.RHS{{fcnNum}} = {rhs}; fcnNum = fcnNum + 1;")
    for name, fields in records.items():
        members = ", ".join(f"'{f}', '{TYPES[t][0]}'" for f, t in fields)
        lines.append(f"structs.{name}.members = struct({members});")
    lines.append("methodinfo = fcns;")
    return "\n".join(lines) + "\n"


def thunks(functions):
    lines = [
        "/* The thunks through which a 64-bit MATLAB calls the functions of cuZEMRA3Dm_proto.m: each",
        "   takes the function's address and its arguments packed one after another, each in a whole",
        "   number of machine words. Written by tools/make_matlab_prototype.py from cuZEMRA3Dm.h. */",
        "#include <stdbool.h>",
        "#include <stddef.h>",
        "#include <stdint.h>",
        "#include <string.h>",
        "",
        "#if defined(_WIN32)",
        "#  define ZEMRA_THUNK __declspec(dllexport)",
        "#else",
        "#  define ZEMRA_THUNK __attribute__((visibility(\"default\")))",
        "#endif",
        "",
        "/* Copies the next argument, `size` bytes, from the packed arguments; returns what follows it. */",
        "static const char* Next(const char* callstack, void* value, size_t size)",
        "{",
        "    memcpy(value, callstack, size);",
        "    return callstack + (size + sizeof(size_t) - 1) / sizeof(size_t) * sizeof(size_t);",
        "}",
        "",
    ]
    seen = set()
    for name, result, arguments in functions:
        thunk = thunk_name(result, arguments)
        if thunk in seen:
            continue
        seen.add(thunk)
        ctypes = [TYPES[t][1] for _, t in arguments]
        signature = ", ".join(ctypes) or "void"
        lines.append(f"ZEMRA_THUNK {TYPES[result][1]} {thunk}(void (*fcn)(void), const char* callstack, int stacksize)")
        lines.append("{")
        lines.append("    (void)stacksize;" if arguments else "    (void)callstack;\n    (void)stacksize;")
        for i, ctype in enumerate(ctypes):
            lines.append(f"    {ctype} p{i};")
            lines.append(f"    callstack = Next(callstack, &p{i}, sizeof p{i});")
        call = f"(({TYPES[result][1]}(*)({signature}))fcn)({', '.join(f'p{i}' for i in range(len(ctypes)))})"
        lines.append(f"    {call};" if result == "void" else f"    return {call};")
        lines.append("}")
        lines.append("")
    return formatted("\n".join(lines))


def formatted(source):
    """`source` as tools/format wants it (clang-format with the tree's .clang-format)."""
    result = subprocess.run(["clang-format", f"--assume-filename={ROOT / 'src' / 'matlab' / 'cuZEMRA3Dm_thunk.c'}"],
                            input=source, capture_output=True, text=True, check=True)
    return result.stdout


def main():
    output = Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "src" / "matlab"
    records, functions = parse(HEADER.read_text())
    (output / "cuZEMRA3Dm_proto.m").write_text(prototype(records, functions))
    (output / "cuZEMRA3Dm_thunk.c").write_text(thunks(functions))


if __name__ == "__main__":
    main()
