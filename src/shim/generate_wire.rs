//! The byte format between the core and the shim, as Rust for the shim,
//! generated from the table the C++ core includes (`src/wire.def`), so that
//! neither side spells a code or an offset of its own. The output is
//! committed as `src/shim/wire_generated.rs`, which `src/shim/wire.rs`
//! `include!`s; a unit test there checks that it is what this generator
//! makes of the table now, and rewrites it with `MISHAPKIT_BLESS=1`. Users'
//! builds never run the generator: in the build script it cost 146 M of the
//! 1,010 M instructions rustc spent compiling the script.
//!
//! Each record kind becomes a struct of its fields (the kind byte aside)
//! with `SIZE`, an offset constant per field, `split`, which takes the
//! fields of a record at the start of a buffer, if it holds one, and the
//! bytes after it (the decoder's one check per record), and `bytes`, its
//! fixed part as written. The other entries become constants.

// Index loops, written when this ran in every user's build script (each
// iterator adaptor is code rustc compiles); kept as they are.
#![allow(clippy::needless_range_loop)]

const TABLE: &str = "src/wire.def";

/// A record kind (or the header): its names, code (empty for the header),
/// size, and fields (name, offset, width).
struct Record<'a> {
    camel: &'a str,
    snake: &'a str,
    code: &'a str,
    size: usize,
    fields: [(&'a str, usize, usize); 4],
    count: usize,
}

fn fault(what: &str, line: &str) -> String {
    let mut message = String::from(TABLE);
    message.push_str(": ");
    message.push_str(what);
    message.push_str(": ");
    message.push_str(line);
    message
}

fn trim(text: &str) -> &str {
    let b = text.as_bytes();
    let (mut start, mut end) = (0, b.len());
    while start < end && (b[start] == b' ' || b[start] == b'\t' || b[start] == b'\r') {
        start += 1;
    }
    while end > start && (b[end - 1] == b' ' || b[end - 1] == b'\t' || b[end - 1] == b'\r') {
        end -= 1;
    }
    &text[start..end]
}

/// A small decimal number (sizes and offsets).
fn small(text: &str) -> Option<usize> {
    let b = text.as_bytes();
    if b.is_empty() || b.len() > 4 {
        return None;
    }
    let mut n = 0;
    for i in 0..b.len() {
        if !b[i].is_ascii_digit() {
            return None;
        }
        n = n * 10 + usize::from(b[i] - b'0');
    }
    Some(n)
}

/// A code as written: decimal, or `0x` and hex digits. It is copied into
/// the module as it is.
fn is_code(text: &str) -> bool {
    let b = text.as_bytes();
    let (from, hex) = if b.len() > 2 && b[0] == b'0' && b[1] == b'x' {
        (2, true)
    } else {
        (0, false)
    };
    if b.len() == from || b.len() > 10 {
        return false;
    }
    for i in from..b.len() {
        if !(b[i].is_ascii_digit() || (hex && b[i].is_ascii_hexdigit())) {
            return false;
        }
    }
    true
}

fn push_number(out: &mut String, n: usize) {
    if n >= 10 {
        push_number(out, n / 10);
    }
    let digit = n % 10;
    out.push_str(&"0123456789"[digit..=digit]);
}

fn push_upper(out: &mut String, name: &str) {
    out.push_str(&name.to_ascii_uppercase());
}

/// The entry on `line`: its name and arguments, split at commas.
fn entry(line: &str) -> Result<(&str, [&str; 4], usize), String> {
    let b = line.as_bytes();
    let mut open = 0;
    while open < b.len() && b[open] != b'(' {
        open += 1;
    }
    if open == b.len() || b[b.len() - 1] != b')' {
        return Err(fault("not an entry", line));
    }
    let mut args = [""; 4];
    let mut n = 0;
    let mut from = open + 1;
    for i in open + 1..b.len() {
        if b[i] == b',' || i == b.len() - 1 {
            if n == 4 {
                return Err(fault("too many arguments", line));
            }
            args[n] = trim(&line[from..i]);
            n += 1;
            from = i + 1;
        }
    }
    Ok((&line[..open], args, n))
}

/// The fields of record `r`, from every `WIRE_FIELD` line of the table
/// that names it (the table is read again for each record: a few dozen
/// lines, where a vector of records would be one more generic type to
/// compile).
fn fields_of<'a>(text: &'a str, r: &mut Record<'a>) -> Result<(), String> {
    for raw in text.lines() {
        let line = trim(raw);
        if !line.starts_with("WIRE_FIELD(") {
            continue;
        }
        let (_, args, n) = entry(line)?;
        if n != 4 || args[0] != r.snake {
            continue;
        }
        let (Some(at), Some(width)) = (small(args[2]), small(args[3])) else {
            return Err(fault("bad field", line));
        };
        if r.count == 4 || !(width == 1 || width == 4) || at + width > r.size {
            return Err(fault("bad field", line));
        }
        r.fields[r.count] = (args[1], at, width);
        r.count += 1;
    }
    Ok(())
}

/// The module for the table `text`, or what is wrong with the table.
pub fn generate(text: &str) -> Result<String, String> {
    let mut out = String::from("// Generated by src/shim/generate_wire.rs from src/wire.def: do not edit.\n// `MISHAPKIT_BLESS=1 cargo test -p mishapkit_impl` writes it again.\n\n");
    let mut structs = String::new();
    for raw in text.lines() {
        let line = trim(raw);
        if !line.starts_with("WIRE_") {
            continue;
        }
        let (name, args, n) = entry(line)?;
        let (prefix, ty) = match (name, n) {
            ("WIRE_HEADER" | "WIRE_RECORD", _) => {
                let header = name == "WIRE_HEADER";
                let (size, code) = if header && n == 1 {
                    (small(args[0]), "")
                } else if !header && n == 4 && is_code(args[2]) {
                    (small(args[3]), args[2])
                } else {
                    (None, "")
                };
                let Some(size) = size else {
                    return Err(fault("bad record", line));
                };
                let mut r = Record {
                    camel: if header { "Header" } else { args[0] },
                    snake: if header { "header" } else { args[1] },
                    code,
                    size,
                    fields: [("", 0, 0); 4],
                    count: 0,
                };
                fields_of(text, &mut r)?;
                write_record(&mut structs, &r);
                if !header {
                    out.push_str("pub const ");
                    push_upper(&mut out, args[1]);
                    out.push_str(": u8 = ");
                    out.push_str(code);
                    out.push_str(";\n");
                }
                continue;
            }
            ("WIRE_FIELD", 4) => continue,
            ("WIRE_SPAN", 3) => ("SPAN_", "u32"),
            ("WIRE_DELIMITER", 3) => ("DELIMITER_", "u8"),
            ("WIRE_SPACING", 3) => ("SPACING_", "u8"),
            ("WIRE_FLAG", 3) => ("FLAG_", "u8"),
            ("WIRE_STATUS", 3) => ("STATUS_", "i32"),
            ("WIRE_LIMIT", 3) => ("", "usize"),
            _ => return Err(fault("unknown entry", line)),
        };
        if !is_code(args[2]) {
            return Err(fault("bad value", line));
        }
        out.push_str("pub const ");
        out.push_str(prefix);
        push_upper(&mut out, args[1]);
        out.push_str(": ");
        out.push_str(ty);
        out.push_str(" = ");
        out.push_str(args[2]);
        out.push_str(";\n");
    }
    out.push_str(&structs);
    Ok(out)
}

/// The struct of one record kind, with its constants, `split` and
/// `bytes`: one text, written in order.
#[allow(clippy::too_many_lines)]
fn write_record(out: &mut String, r: &Record) {
    let fields = &r.fields[..r.count];
    out.push_str("\n/// The fixed part of `");
    out.push_str(r.camel);
    out.push_str(if r.code.is_empty() {
        "`.\n"
    } else {
        "` records.\n"
    });
    out.push_str("pub struct ");
    out.push_str(r.camel);
    out.push_str(" {\n");
    for i in 0..fields.len() {
        out.push_str("    pub ");
        out.push_str(fields[i].0);
        out.push_str(if fields[i].2 == 1 {
            ": u8,\n"
        } else {
            ": u32,\n"
        });
    }
    out.push_str("}\n\nimpl ");
    out.push_str(r.camel);
    out.push_str(" {\n    pub const SIZE: usize = ");
    push_number(out, r.size);
    out.push_str(";\n");
    for i in 0..fields.len() {
        out.push_str("    pub const ");
        push_upper(out, fields[i].0);
        out.push_str(": usize = ");
        push_number(out, fields[i].1);
        out.push_str(";\n");
    }
    // Inlined even unoptimised, as cargo builds proc macros: it runs for
    // every record. One slice pattern checks the length once and reads
    // every byte without a check of its own, where indexing costs a bounds
    // and an overflow check a byte, in the shim's compile as at run time.
    out.push_str("\n    /// The record at the start of `b` and the bytes after its fixed\n");
    out.push_str("    /// part, if `b` holds that.\n");
    out.push_str("    #[allow(clippy::inline_always)]\n    #[inline(always)]\n");
    out.push_str("    pub fn split(b: &[u8]) -> Option<(");
    out.push_str(r.camel);
    out.push_str(", &[u8])> {\n        let [");
    for position in 0..r.size {
        if position == 0 && !r.code.is_empty() {
            out.push('_');
        } else {
            out.push('b');
            push_number(out, position);
        }
        out.push_str(", ");
    }
    out.push_str("rest @ ..] = b else {\n            return None;\n        };\n");
    out.push_str("        let record = ");
    out.push_str(r.camel);
    out.push_str(" {\n");
    for i in 0..fields.len() {
        let (name, at, width) = fields[i];
        out.push_str("            ");
        out.push_str(name);
        out.push_str(": ");
        for k in 0..width {
            if k > 0 {
                out.push_str(" | ");
            }
            // `as` casts: each `u32::from` is a trait call to resolve,
            // which costs the shim's compile more than the reading itself.
            if width > 1 {
                out.push('(');
            }
            out.push_str("*b");
            push_number(out, at + k);
            if width > 1 {
                out.push_str(" as u32)");
            }
            if k > 0 {
                out.push_str(" << ");
                push_number(out, 8 * k);
            }
        }
        out.push_str(",\n");
    }
    out.push_str("        };\n        Some((record, rest))\n");
    out.push_str("    }\n\n    /// The fixed part as written.\n");
    out.push_str("    #[allow(clippy::inline_always, clippy::cast_possible_truncation)]\n");
    out.push_str("    #[inline(always)]\n    pub fn bytes(&self) -> [u8; ");
    push_number(out, r.size);
    out.push_str("] {\n        [");
    for position in 0..r.size {
        if position > 0 {
            out.push_str(", ");
        }
        let mut field = None;
        for i in 0..fields.len() {
            if position >= fields[i].1 && position < fields[i].1 + fields[i].2 {
                field = Some(fields[i]);
            }
        }
        match field {
            Some((name, at, width)) => {
                let shift = 8 * (position - at);
                if shift > 0 {
                    out.push('(');
                }
                out.push_str("self.");
                out.push_str(name);
                if shift > 0 {
                    out.push_str(" >> ");
                    push_number(out, shift);
                    out.push(')');
                }
                if width > 1 {
                    out.push_str(" as u8");
                }
            }
            None if position == 0 && !r.code.is_empty() => push_upper(out, r.snake),
            None => out.push('0'),
        }
    }
    out.push_str("]\n    }\n}\n");
}
