//! The byte format between the core and the shim, as Rust for the shim:
//! generated into `OUT_DIR` from the table the C++ core includes
//! (`src/wire.def`), so that neither side spells a code or an offset of its
//! own. The shim `include!`s the module (`src/shim/wire.rs`).
//!
//! Each record kind becomes a struct of its fields (the kind byte aside)
//! with `SIZE`, an offset constant per field, `fits`, which says whether
//! a buffer holds the record's fixed part at an offset, `read`, which
//! takes its fields from there (the decoder's one check per record), and
//! `bytes`, its fixed part as written. The other entries become constants.
//! Plain string building, like the rest of the build script: it runs on
//! every clean build.

use std::fs;
use std::path::Path;

const TABLE: &str = "src/wire.def";

/// One `WIRE_NAME(a, b, ...)` line of the table.
struct Entry<'a> {
    name: &'a str,
    args: Vec<&'a str>,
}

/// A record kind (or the header), with its fields: name, offset, width.
struct Record<'a> {
    camel: &'a str,
    snake: &'a str,
    code: Option<&'a str>,
    size: usize,
    fields: Vec<(&'a str, usize, usize)>,
}

/// Writes the shim's module of wire constants into `out_dir`.
pub fn write_module(manifest_dir: &Path, out_dir: &Path) -> Result<(), String> {
    let table = manifest_dir.join(TABLE);
    let text = match fs::read_to_string(&table) {
        Ok(text) => text,
        Err(e) => return Err(String::from(TABLE) + ": " + &e.to_string()),
    };
    let module = generate(&text)?;
    let out = out_dir.join("wire.rs");
    // Left alone when unchanged, so that the shim is not rebuilt for nothing.
    if fs::read_to_string(&out).ok().as_deref() == Some(module.as_str()) {
        return Ok(());
    }
    match fs::write(&out, module) {
        Ok(()) => Ok(()),
        Err(e) => Err(out.display().to_string() + ": " + &e.to_string()),
    }
}

/// The entries of the table, in order; anything that is not one is skipped.
fn entries(text: &str) -> Result<Vec<Entry<'_>>, String> {
    let mut out = Vec::new();
    for line in text.lines() {
        let line = line.trim();
        if !line.starts_with("WIRE_") {
            continue;
        }
        let (Some(open), true) = (line.find('('), line.ends_with(')')) else {
            return Err(String::from(TABLE) + ": not an entry: " + line);
        };
        let mut args = Vec::new();
        for arg in line[open + 1..line.len() - 1].split(',') {
            args.push(arg.trim());
        }
        out.push(Entry {
            name: &line[..open],
            args,
        });
    }
    Ok(out)
}

fn number(text: &str) -> Result<u64, String> {
    let parsed = match text.strip_prefix("0x") {
        Some(hex) => u64::from_str_radix(hex, 16),
        None => text.parse(),
    };
    parsed.map_err(|_| String::from(TABLE) + ": not a number: " + text)
}

fn small(text: &str) -> Result<usize, String> {
    match usize::try_from(number(text)?) {
        Ok(n) => Ok(n),
        Err(_) => Err(String::from(TABLE) + ": too large: " + text),
    }
}

fn arity(entry: &Entry, n: usize) -> Result<(), String> {
    if entry.args.len() == n {
        Ok(())
    } else {
        Err(String::from(TABLE) + ": wrong number of arguments to " + entry.name)
    }
}

fn generate(text: &str) -> Result<String, String> {
    let entries = entries(text)?;
    let mut records: Vec<Record> = Vec::new();
    let mut constants = String::new();
    for entry in &entries {
        let args = &entry.args;
        let (prefix, ty) = match entry.name {
            "WIRE_HEADER" => {
                arity(entry, 1)?;
                records.push(Record {
                    camel: "Header",
                    snake: "header",
                    code: None,
                    size: small(args[0])?,
                    fields: Vec::new(),
                });
                continue;
            }
            "WIRE_RECORD" => {
                arity(entry, 4)?;
                let code = args[2];
                number(code)?;
                records.push(Record {
                    camel: args[0],
                    snake: args[1],
                    code: Some(code),
                    size: small(args[3])?,
                    fields: Vec::new(),
                });
                constants.push_str("pub const ");
                constants.push_str(&args[1].to_ascii_uppercase());
                constants.push_str(": u8 = ");
                constants.push_str(code);
                constants.push_str(";\n");
                continue;
            }
            "WIRE_FIELD" => {
                arity(entry, 4)?;
                let Some(record) = records.iter_mut().find(|r| r.snake == args[0]) else {
                    return Err(String::from(TABLE) + ": field of no record: " + args[0]);
                };
                let (at, width) = (small(args[2])?, small(args[3])?);
                if !(width == 1 || width == 4) || at + width > record.size {
                    return Err(String::from(TABLE) + ": bad field " + args[1]);
                }
                record.fields.push((args[1], at, width));
                continue;
            }
            "WIRE_SPAN" => ("SPAN_", "u32"),
            "WIRE_DELIMITER" => ("DELIMITER_", "u8"),
            "WIRE_SPACING" => ("SPACING_", "u8"),
            "WIRE_FLAG" => ("FLAG_", "u8"),
            "WIRE_STATUS" => ("STATUS_", "i32"),
            "WIRE_LIMIT" => ("", "usize"),
            _ => return Err(String::from(TABLE) + ": unknown entry " + entry.name),
        };
        arity(entry, 3)?;
        number(args[2])?;
        constants.push_str("pub const ");
        constants.push_str(prefix);
        constants.push_str(&args[1].to_ascii_uppercase());
        constants.push_str(": ");
        constants.push_str(ty);
        constants.push_str(" = ");
        constants.push_str(args[2]);
        constants.push_str(";\n");
    }
    let mut out = String::from("// Generated by build/wire.rs from src/wire.def.\n\n");
    out.push_str(&constants);
    for record in &records {
        write_record(&mut out, record);
    }
    Ok(out)
}

/// The struct of one record kind, with its constants, `read` and `bytes`.
fn write_record(out: &mut String, r: &Record) {
    let size = r.size.to_string();
    out.push_str("\n/// The fixed part of `");
    out.push_str(r.camel);
    out.push_str(if r.code.is_some() {
        "` records.\n"
    } else {
        "`.\n"
    });
    out.push_str("pub struct ");
    out.push_str(r.camel);
    out.push_str(" {\n");
    for &(name, _, width) in &r.fields {
        out.push_str("    pub ");
        out.push_str(name);
        out.push_str(if width == 1 { ": u8,\n" } else { ": u32,\n" });
    }
    out.push_str("}\n\nimpl ");
    out.push_str(r.camel);
    out.push_str(" {\n    pub const SIZE: usize = ");
    out.push_str(&size);
    out.push_str(";\n");
    for &(name, at, _) in &r.fields {
        out.push_str("    pub const ");
        out.push_str(&name.to_ascii_uppercase());
        out.push_str(": usize = ");
        out.push_str(&at.to_string());
        out.push_str(";\n");
    }
    write_read(out, r);
    write_bytes(out, r);
    out.push_str("}\n");
}

/// `fits` and `read`: whether a record's fixed part is there, and its fields.
fn write_read(out: &mut String, r: &Record) {
    let size = r.size.to_string();
    // Inlined even unoptimised, as cargo builds proc macros: one runs for
    // every record.
    out.push_str("\n    /// Whether `b` holds the whole fixed part of a record at `at`.\n");
    out.push_str("    #[allow(clippy::inline_always)]\n    #[inline(always)]\n");
    out.push_str(
        "    pub fn fits(b: &[u8], at: usize) -> bool {\n        at <= b.len() && b.len() - at >= ",
    );
    out.push_str(&size);
    out.push_str("\n    }\n\n");
    out.push_str("    /// The fields of the record at `at`, which `fits`.\n");
    out.push_str("    #[allow(clippy::inline_always)]\n    #[inline(always)]\n");
    out.push_str("    pub fn read(b: &[u8], at: usize) -> ");
    out.push_str(r.camel);
    out.push_str(" {\n        ");
    out.push_str(r.camel);
    out.push_str(" {\n");
    for &(name, at, width) in &r.fields {
        out.push_str("            ");
        out.push_str(name);
        out.push_str(": ");
        if width == 1 {
            push_byte(out, at);
        } else {
            for k in 0..4 {
                if k > 0 {
                    out.push_str(" | ");
                }
                out.push_str("u32::from(");
                push_byte(out, at + k);
                out.push(')');
                if k > 0 {
                    out.push_str(" << ");
                    out.push_str(&(8 * k).to_string());
                }
            }
        }
        out.push_str(",\n");
    }
    out.push_str("        }\n    }\n\n");
}

/// `bytes`: the fixed part as written, field by field.
fn write_bytes(out: &mut String, r: &Record) {
    let size = r.size.to_string();
    out.push_str("    /// The fixed part as written.\n");
    out.push_str("    #[allow(clippy::inline_always, clippy::cast_possible_truncation)]\n");
    out.push_str("    #[inline(always)]\n    pub fn bytes(&self) -> [u8; ");
    out.push_str(&size);
    out.push_str("] {\n        [");
    for position in 0..r.size {
        if position > 0 {
            out.push_str(", ");
        }
        let field = r
            .fields
            .iter()
            .find(|&&(_, at, width)| position >= at && position < at + width);
        match (field, r.code) {
            (Some(&(name, at, width)), _) => {
                if width == 1 {
                    out.push_str("self.");
                    out.push_str(name);
                } else {
                    let shift = 8 * (position - at);
                    if shift == 0 {
                        out.push_str("self.");
                        out.push_str(name);
                    } else {
                        out.push_str("(self.");
                        out.push_str(name);
                        out.push_str(" >> ");
                        out.push_str(&shift.to_string());
                        out.push(')');
                    }
                    out.push_str(" as u8");
                }
            }
            (None, Some(_)) if position == 0 => out.push_str(&r.snake.to_ascii_uppercase()),
            (None, _) => out.push('0'),
        }
    }
    out.push_str("]\n    }\n");
}

fn push_byte(out: &mut String, at: usize) {
    if at == 0 {
        out.push_str("b[at]");
        return;
    }
    out.push_str("b[at + ");
    out.push_str(&at.to_string());
    out.push(']');
}
