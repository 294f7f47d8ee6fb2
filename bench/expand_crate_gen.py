#!/usr/bin/env python3
"""Writes the two user crates bench/expand-crate compares.

    expand_crate_gen.py derive DIR N MISHAPKIT_PATH
        DIR/derive: N error types written with #[derive(Error)].
    expand_crate_gen.py pasted DIR N MISHAPKIT_PATH EXPANSION
        DIR/pasted: the same types without the derive, each followed by the
        code the expander printed for it (EXPANSION, the expander's output
        for DIR/derive/src/lib.rs).

The types repeat a cycle of 20 shapes, so any N of at least 20 keeps these
shares (a judgement of what an application's or a library's error module
holds, not a survey):

    enums, 4 to 7 variants each                         8 of 20 (40%)
    structs with named fields, {name} / {path:?},
      a #[source] io::Error                             3 of 20 (15%)
    tuple structs, {0} / {0:?} and {1}                  2 of 20 (10%)
    unit struct                                         1 of 20  (5%)
    struct with #[from] (ParseIntError)                 1 of 20  (5%)
    transparent struct over Box<dyn Error + Send + Sync> 1 of 20  (5%)
    positional {} with .field arguments                 1 of 20  (5%)
    bare {path} of a PathBuf (shown through display())  1 of 20  (5%)
    generic over E: Error + 'static, E the #[source]    1 of 20  (5%)
    generic over T shown with {value} (T: Display
      inferred)                                         1 of 20  (5%)

Inside the enums the variants mix the same shapes: #[from] io::Error and
#[from] of one of the crate's own structs (about one in four variants is a
conversion), #[source] with a PathBuf shown as {path:?}, {0} and {name}
shorthand, positional {} with .field arguments, transparent and unit
variants.

One message, in the type EDIT_TYPE, holds EDIT_FROM, which no other
message has; bench/expand-crate edits it in both crates to time incremental
checks after editing one message: "header" swapped for "footer" (and back),
which keeps the message's length, and "long" added before it (and removed),
which moves everything after it.
"""

import json
import re
import sys

EDIT_FROM = "the header of"
CYCLE = 20


def manifest(name, mishapkit_path):
    return f"""[package]
name = "{name}"
version = "0.1.0"
edition = "2021"
publish = false

[dependencies]
mishapkit = {{ path = {json.dumps(mishapkit_path)} }}

[workspace]
"""


def struct_k(k):
    """The name of the k-th type of the cycle's named-field struct shape,
    which enums convert from."""
    return f"ReadFailed{k}"


def enum_type(i, k):
    """An enum whose variants mix the shapes; which ones varies with i."""
    variants = [
        f"""    #[error("i/o failed while loading item {i}")]
    Io(#[from] io::Error),""",
        f"""    #[error("cannot read {{path:?}}")]
    Read {{
        path: PathBuf,
        #[source]
        source: io::Error,
    }},""",
        f"""    #[error("line {{line}}: {{message}}")]
    Syntax {{ line: usize, message: String }},""",
        f"""    #[error("missing key `{{0}}` in section {i}")]
    Missing(String),""",
    ]
    extra = [
        f"""    #[error(transparent)]
    Load(#[from] {struct_k(k)}),""",
        f"""    #[error("expected {{}} entries, found {{}}", .expected, .found.len())]
    Count {{ expected: usize, found: Vec<u32> }},""",
        """    #[error("the input is empty")]
    Empty,""",
        """    #[error("invalid number {0:?}")]
    Number(String, #[source] ParseIntError),""",
        """    #[error("value {value} out of range {low}..{high}")]
    Range { value: i64, low: i64, high: i64 },""",
    ]
    # Four to seven variants: the four common ones and a rotating few more.
    take = i % 4
    chosen = variants + [extra[(i + j) % len(extra)] for j in range(take)]
    body = "\n".join(chosen)
    return f"""#[derive(Debug, Error)]
pub enum LoadError{i} {{
{body}
}}
"""


def struct_type(i, slot, k):
    if slot == 0:
        what = EDIT_FROM if i == EDIT_TYPE else "the data of"
        return f"""#[derive(Debug, Error)]
#[error("cannot parse {what} {{path:?}} at byte {{offset}}")]
pub struct {struct_k(k)} {{
    pub path: PathBuf,
    pub offset: u64,
    #[source]
    pub cause: io::Error,
}}
"""
    if slot == 1:
        return f"""#[derive(Debug, Error)]
#[error("cannot write {{len}} bytes to {{path:?}}")]
pub struct WriteFailed{i} {{
    pub path: PathBuf,
    pub len: usize,
    #[source]
    pub cause: io::Error,
}}
"""
    if slot == 2:
        return f"""#[derive(Debug, Error)]
#[error("lock {{name}} is held by process {{pid}}")]
pub struct LockHeld{i} {{
    pub name: String,
    pub pid: u32,
    #[source]
    pub cause: io::Error,
}}
"""
    if slot == 3:
        return f"""#[derive(Debug, Error)]
#[error("unknown option `{{0}}` (item {i})")]
pub struct UnknownOption{i}(pub String);
"""
    if slot == 4:
        return f"""#[derive(Debug, Error)]
#[error("unexpected token {{0:?}} at column {{1}}")]
pub struct UnexpectedToken{i}(pub char, pub usize);
"""
    if slot == 5:
        return f"""#[derive(Debug, Error)]
#[error("the connection was closed ({i})")]
pub struct Closed{i};
"""
    if slot == 6:
        return f"""#[derive(Debug, Error)]
#[error("not a port number")]
pub struct BadPort{i} {{
    #[from]
    pub source: ParseIntError,
}}
"""
    if slot == 7:
        return f"""#[derive(Debug, Error)]
#[error(transparent)]
pub struct Opaque{i}(Box<dyn std::error::Error + Send + Sync>);
"""
    if slot == 8:
        return f"""#[derive(Debug, Error)]
#[error("expected {{}} arguments, got {{}}", .expected, .given.len())]
pub struct WrongArity{i} {{
    pub expected: usize,
    pub given: Vec<String>,
}}
"""
    if slot == 9:
        return f"""#[derive(Debug, Error)]
#[error("no such directory {{path}}")]
pub struct NoDirectory{i} {{
    pub path: PathBuf,
}}
"""
    if slot == 10:
        return f"""#[derive(Debug, Error)]
#[error("while {{doing}}")]
pub struct Context{i}<E: std::error::Error + 'static> {{
    pub doing: String,
    #[source]
    pub inner: E,
}}
"""
    # slot 11
    return f"""#[derive(Debug, Error)]
#[error("invalid {{what}}: {{value}}")]
pub struct Invalid{i}<T> {{
    pub what: &'static str,
    pub value: T,
}}
"""


def types(n):
    """Yields (name, source) for n types."""
    # In each cycle, slots 0-7 are enums and 8-19 structs; enums take their
    # #[from] of a struct from the same cycle (k, the cycle's number).
    for i in range(n):
        k, slot = divmod(i, CYCLE)
        if slot < 8:
            # The struct an enum converts from may lie past N; then that
            # variant converts from fmt::Error.
            source = enum_type(i, k)
            if k * CYCLE + 8 >= n:
                source = source.replace(f"Load(#[from] {struct_k(k)})", "Other(#[from] std::fmt::Error)")
            yield f"LoadError{i}", source
        else:
            source = struct_type(i, slot - 8, k)
            yield re.search(r"pub (?:struct|enum) (\w+)", source).group(1), source


HEADER = """use std::io;
use std::num::ParseIntError;
use std::path::PathBuf;
"""


def write_derive(directory, n, mishapkit_path):
    with open(f"{directory}/derive/Cargo.toml", "w") as f:
        f.write(manifest("errs_derive", mishapkit_path))
    with open(f"{directory}/derive/src/lib.rs", "w") as f:
        f.write(HEADER + "\nuse mishapkit::Error;\n")
        for _, source in types(n):
            f.write("\n" + source)


def strip_attributes(source):
    source = source.replace("#[derive(Debug, Error)]", "#[derive(Debug)]")
    source = re.sub(r"^\s*#\[error\(.*\)\]\n", "", source, flags=re.M)
    source = re.sub(r"^\s*#\[(?:source|from|backtrace)\]\n", "", source, flags=re.M)
    return re.sub(r"#\[(?:source|from|backtrace)\] ", "", source)


def expansion_blocks(text):
    """The expander's output cut at its per-type headers, by type name."""
    blocks = {}
    name = None
    lines = []
    for line in text.splitlines(keepends=True):
        header = re.match(r"// #\[derive\(Error\)\] for (\w+) ", line)
        if header:
            if name:
                blocks[name] = "".join(lines)
            name = header.group(1)
            lines = []
        elif name:
            lines.append(line)
        elif line.strip():
            sys.exit(f"unexpected expander output before the first type: {line}")
    if name:
        blocks[name] = "".join(lines)
    return blocks


def write_pasted(directory, n, mishapkit_path, expansion_file):
    with open(expansion_file) as f:
        blocks = expansion_blocks(f.read())
    with open(f"{directory}/pasted/Cargo.toml", "w") as f:
        f.write(manifest("errs_pasted", mishapkit_path))
    with open(f"{directory}/pasted/src/lib.rs", "w") as f:
        # Pasted code is spared none of the lints derive output is.
        f.write("#![allow(warnings)]\n\n" + HEADER)
        for name, source in types(n):
            if name not in blocks:
                sys.exit(f"the expander printed nothing for {name}")
            f.write("\n" + strip_attributes(source) + blocks.pop(name).rstrip() + "\n")
    if blocks:
        sys.exit(f"the expander printed types the crate lacks: {', '.join(blocks)}")


# The type whose message the incremental check edits: the first named-field
# struct of the cycle nearest the middle of the crate.
EDIT_TYPE = 0


def main():
    global EDIT_TYPE
    if len(sys.argv) < 5 or sys.argv[1] not in ("derive", "pasted"):
        sys.exit(__doc__)
    kind, directory, n, mishapkit_path = sys.argv[1:5]
    n = int(n)
    if n < CYCLE:
        sys.exit(f"N must be at least {CYCLE}, the length of the cycle of shapes")
    EDIT_TYPE = (n // 2) // CYCLE * CYCLE + 8
    if kind == "derive":
        write_derive(directory, n, mishapkit_path)
    else:
        write_pasted(directory, n, mishapkit_path, sys.argv[5])


if __name__ == "__main__":
    main()
