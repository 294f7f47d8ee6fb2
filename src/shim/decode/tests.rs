//! The decoder against outputs no sound core writes, and against random
//! outputs, through a builder that records what it is asked to build.

use super::{answer, rebuild, Build, Delimiter, TRUNCATED};
use crate::shim::wire;

#[derive(Clone, Copy, PartialEq, Eq, Debug)]
enum Sp {
    Call,
    Mixed,
    Input(u32),
    Located(u32),
    /// Location, hygiene.
    Resolved(u32, u32),
}

#[derive(Clone, PartialEq, Eq, Debug)]
enum Tree {
    Ident(String, bool, Sp),
    Punct(char, bool, Sp),
    Literal(String, Sp),
    Group(Delimiter, Vec<Tree>, Sp),
    /// A Text record's parse, as one tree.
    Run(String),
}

/// Builds trees a test can compare, with an input of `spans` spans and
/// these leaves. Its parses refuse what a test needs refused: a literal
/// that is not digits or a quoted string, text whose brackets do not
/// balance, a name with a character that is not alphanumeric.
struct Recorder {
    spans: u32,
    leaves: Vec<Tree>,
}

impl Recorder {
    fn new() -> Recorder {
        Recorder {
            spans: 4,
            leaves: vec![
                Tree::Ident("a".into(), false, Sp::Input(0)),
                Tree::Punct('+', false, Sp::Input(1)),
            ],
        }
    }
}

impl Build for Recorder {
    type Span = Sp;
    type Tree = Tree;
    type Stream = Vec<Tree>;

    fn call_site(&self) -> Sp {
        Sp::Call
    }
    fn mixed_site(&self) -> Sp {
        Sp::Mixed
    }
    fn input_span(&self, index: u32) -> Option<Sp> {
        (index < self.spans).then_some(Sp::Input(index))
    }
    fn located_at(&mut self, index: u32) -> Option<Sp> {
        (index < self.spans).then_some(Sp::Located(index))
    }
    fn resolved_at(&mut self, location: u32, hygiene: u32) -> Option<Sp> {
        (location < self.spans && hygiene < self.spans).then_some(Sp::Resolved(location, hygiene))
    }
    fn leaf(&self, index: u32) -> Option<Tree> {
        self.leaves.get(index as usize).cloned()
    }
    fn ident(&mut self, name: &str, raw: bool, span: Sp) -> Tree {
        Tree::Ident(name.into(), raw, span)
    }
    fn parse_ident(&mut self, text: &str, span: Sp) -> Option<Tree> {
        let name = text.strip_prefix("r#").unwrap_or(text);
        let word = name.chars().all(|c| c.is_alphanumeric() || c == '_');
        (word && !name.is_empty()).then(|| Tree::Ident(name.into(), name.len() < text.len(), span))
    }
    fn punct(&mut self, ch: char, joint: bool, span: Sp) -> Tree {
        Tree::Punct(ch, joint, span)
    }
    fn literal(&mut self, text: &str, span: Sp) -> Option<Tree> {
        let digits = !text.is_empty() && text.bytes().all(|c| c.is_ascii_digit());
        let quoted = text.len() >= 2 && text.starts_with('"') && text.ends_with('"');
        (digits || quoted).then(|| Tree::Literal(text.into(), span))
    }
    fn group(&mut self, delimiter: Delimiter, inner: Vec<Tree>, span: Sp) -> Tree {
        Tree::Group(delimiter, inner, span)
    }
    fn parse(&mut self, text: &str) -> Option<Vec<Tree>> {
        let mut open = Vec::new();
        for c in text.chars() {
            match c {
                '(' | '[' | '{' => open.push(c),
                ')' | ']' | '}' => {
                    let want = match c {
                        ')' => '(',
                        ']' => '[',
                        _ => '{',
                    };
                    if open.pop() != Some(want) {
                        return None;
                    }
                }
                _ => {}
            }
        }
        open.is_empty().then(|| vec![Tree::Run(text.into())])
    }
    fn copy(&mut self, stream: &Vec<Tree>) -> Vec<Tree> {
        stream.clone()
    }
    fn empty(&mut self) -> Vec<Tree> {
        Vec::new()
    }
    fn extend_trees(&mut self, stream: &mut Vec<Tree>, trees: &mut Vec<Tree>, start: usize) {
        stream.extend(trees.drain(start..));
    }
    fn extend_stream(&mut self, stream: &mut Vec<Tree>, more: Vec<Tree>) {
        stream.extend(more);
    }
}

// Records as the core writes them, through the table's own layouts.

fn len(text: &[u8]) -> u32 {
    u32::try_from(text.len()).unwrap()
}

fn with_text(mut fixed: Vec<u8>, text: &[u8]) -> Vec<u8> {
    fixed.extend_from_slice(text);
    fixed
}

fn ident(text: &str, span: u32) -> Vec<u8> {
    let record = wire::Ident {
        aux: 0,
        span,
        length: len(text.as_bytes()),
    };
    with_text(record.bytes().to_vec(), text.as_bytes())
}

fn ident_at(text: &str, location: u32, hygiene: u32) -> Vec<u8> {
    let record = wire::IdentAt {
        aux: 0,
        location,
        hygiene,
        length: len(text.as_bytes()),
    };
    with_text(record.bytes().to_vec(), text.as_bytes())
}

fn literal(text: &str, span: u32) -> Vec<u8> {
    let record = wire::Literal {
        aux: 0,
        span,
        length: len(text.as_bytes()),
    };
    with_text(record.bytes().to_vec(), text.as_bytes())
}

fn punct(character: u8, spacing: u8, span: u32) -> Vec<u8> {
    let record = wire::Punct {
        spacing,
        character,
        span,
    };
    record.bytes().to_vec()
}

fn open(delimiter: u8, span: u32) -> Vec<u8> {
    let record = wire::Open {
        delimiter,
        span,
        span_open: span,
    };
    record.bytes().to_vec()
}

fn close(delimiter: u8, span: u32) -> Vec<u8> {
    wire::Close { delimiter, span }.bytes().to_vec()
}

fn leaf(index: u32) -> Vec<u8> {
    wire::Leaf {
        aux: 0,
        leaf: index,
    }
    .bytes()
    .to_vec()
}

fn text(run: &[u8], kept: u8) -> Vec<u8> {
    let record = wire::Text {
        kept,
        length: len(run),
    };
    with_text(record.bytes().to_vec(), run)
}

fn again(run: u32, last: u8) -> Vec<u8> {
    wire::Again { last, run }.bytes().to_vec()
}

fn cat(parts: &[Vec<u8>]) -> Vec<u8> {
    parts.concat()
}

/// `n` kept runs, one after the other.
fn kept_runs(n: usize) -> Vec<u8> {
    let mut out = Vec::new();
    for _ in 0..n {
        out.extend(text(b"x y", wire::FLAG_KEPT));
    }
    out
}

fn decode(bytes: &[u8]) -> Result<Vec<Tree>, String> {
    rebuild(&mut Recorder::new(), bytes)
}

const CALL: u32 = wire::SPAN_CALL_SITE;
const BIT: u32 = wire::SPAN_LOCATED_AT_BIT;
const PAREN: u8 = wire::DELIMITER_PARENTHESIS;
const KEPT: u8 = wire::FLAG_KEPT;
const LAST: u8 = wire::FLAG_LAST;

/// Each output, decoded, is refused with a message that says why.
fn assert_refused(cases: &[(&str, Vec<u8>, &str)]) {
    for (name, bytes, message) in cases {
        match decode(bytes) {
            Ok(trees) => panic!("{name}: accepted as {trees:?}"),
            Err(e) => assert!(e.contains(message), "{name}: {e}"),
        }
    }
}

/// Leaves, spans and runs that are not there, or no longer.
#[test]
fn outputs_naming_what_is_not_there_are_refused() {
    assert_refused(&[
        ("leaf past the input's", leaf(2), "does not exist"),
        (
            "leaf with a flag",
            cat(&[vec![wire::LEAF, 1], 0u32.to_le_bytes().to_vec()]),
            "flag",
        ),
        ("ident span past the table", ident("a", 4), "span table"),
        ("location past the table", ident_at("a", 4, 0), "span table"),
        ("hygiene past the table", ident_at("a", 0, 4), "span table"),
        (
            "located span past the table",
            ident("a", BIT | 4),
            "span table",
        ),
        ("largest plain index", ident("a", 0x7FFF_FFFF), "span table"),
        ("punct span past the table", punct(b'+', 0, 4), "span table"),
        ("literal span past the table", literal("1", 9), "span table"),
        (
            "group span past the table",
            cat(&[open(PAREN, 4), close(PAREN, 0)]),
            "span table",
        ),
        ("again before any run", again(0, LAST), "did not keep"),
        (
            "again of a run not kept",
            cat(&[text(b"x", 0), again(0, LAST)]),
            "did not keep",
        ),
        (
            "again of a later run",
            cat(&[text(b"x", KEPT), again(1, LAST)]),
            "did not keep",
        ),
        (
            "again after the last",
            cat(&[text(b"x", KEPT), again(0, LAST), again(0, 0)]),
            "did not keep",
        ),
        ("a 33rd run kept", kept_runs(33), "past the first ones"),
        (
            "again of the 33rd run",
            cat(&[kept_runs(32), text(b"x", 0), again(32, LAST)]),
            "past the first ones",
        ),
        (
            "again far past the kept runs",
            cat(&[kept_runs(1), again(u32::MAX, LAST)]),
            "past",
        ),
    ]);
}

/// Text, kinds, flags and tokens that no sound core writes.
#[test]
fn outputs_no_sound_core_writes_are_refused() {
    assert_refused(&[
        (
            "ident text not UTF-8",
            with_text(ident("a", 0)[..10].to_vec(), b"\xc3"),
            "UTF-8",
        ),
        (
            "literal text not UTF-8",
            with_text(literal("1", 0)[..10].to_vec(), b"\xff"),
            "UTF-8",
        ),
        ("run text not UTF-8", text(b"a \xc3", 0), "UTF-8"),
        ("unknown kind", vec![9, 0, 0, 0, 0, 0], "unknown record"),
        ("unknown kind 255", vec![255], "unknown record"),
        ("unknown spacing", punct(b'+', 2, 0), "spacing"),
        (
            "unknown delimiter",
            cat(&[open(4, 0), close(4, 0)]),
            "delimiter",
        ),
        ("unknown text flag", text(b"x", 2), "flag"),
        (
            "unknown again flag",
            cat(&[text(b"x", KEPT), again(0, 2)]),
            "flag",
        ),
        (
            "ident with a flag",
            with_text(vec![wire::IDENT, 1, 0, 0, 0, 0, 1, 0, 0, 0], b"a"),
            "flag",
        ),
        ("close without open", close(PAREN, 0), "unbalanced"),
        ("open without close", open(PAREN, 0), "unbalanced"),
        (
            "close of another delimiter",
            cat(&[open(PAREN, 0), close(wire::DELIMITER_BRACE, 0)]),
            "unbalanced",
        ),
        ("letter as punctuation", punct(b'a', 0, 0), "punctuation"),
        ("nul as punctuation", punct(0, 0, 0), "punctuation"),
        ("non-ASCII as punctuation", punct(0xE9, 0, 0), "punctuation"),
        ("empty identifier", ident("", 0), "identifier"),
        ("identifier from a digit", ident("1a", 0), "identifier"),
        ("identifier with a space", ident("a b", 0), "identifier"),
        ("raw self", ident("r#self", 0), "identifier"),
        ("raw underscore", ident("r#_", 0), "identifier"),
        ("raw nothing", ident("r#", 0), "identifier"),
        ("twice raw", ident("r#r#a", 0), "identifier"),
        (
            "non-ASCII that is no name",
            ident("\u{e9}-", 0),
            "identifier",
        ),
        (
            "literal that does not parse",
            literal("1 2", 0),
            "invalid literal",
        ),
        ("text that does not parse", text(b"( ]", 0), "do not parse"),
    ]);
}

/// The same shapes, well formed, are accepted: each case above fails for
/// its one fault. Limits included: the 32nd kept run is named, the last
/// span and leaf are there.
#[test]
fn well_formed_neighbours_are_accepted() {
    let cases: Vec<(&str, Vec<u8>, usize)> = vec![
        ("last leaf", leaf(1), 1),
        (
            "ident at two spans",
            cat(&[ident_at("a", 3, 0), ident_at("r#b", 0, 3)]),
            2,
        ),
        (
            "last span, plain and located",
            cat(&[ident("a", 3), ident("a", BIT | 3)]),
            2,
        ),
        (
            "call and mixed site",
            cat(&[punct(b'+', 1, CALL), punct(b'\'', 0, CALL - 1)]),
            2,
        ),
        (
            "again of the 32nd run",
            cat(&[kept_runs(32), again(31, 0), again(31, LAST)]),
            34,
        ),
        (
            "kept, named, handed on",
            cat(&[text(b"x", KEPT), again(0, 0), again(0, LAST)]),
            3,
        ),
        (
            "raw and underscore",
            cat(&[ident("r#type", 0), ident("_", 0), ident("r#a_1", 0)]),
            3,
        ),
        ("non-ASCII name", ident("r#\u{e9}t\u{e9}", 0), 1),
        (
            "literals",
            cat(&[literal("1", 0), literal("\"a b\"", CALL)]),
            2,
        ),
        (
            "every delimiter",
            {
                let mut out = Vec::new();
                for d in [
                    PAREN,
                    wire::DELIMITER_BRACE,
                    wire::DELIMITER_BRACKET,
                    wire::DELIMITER_NONE,
                ] {
                    out.extend(open(d, CALL));
                    out.extend(close(d, BIT | 1));
                }
                out
            },
            4,
        ),
        ("empty output", Vec::new(), 0),
    ];
    for (name, bytes, trees) in cases {
        match decode(&bytes) {
            Ok(out) => assert_eq!(out.len(), trees, "{name}: {out:?}"),
            Err(e) => panic!("{name}: {e}"),
        }
    }
}

/// Every record kind cut anywhere inside it is a truncated output, its text
/// included, wherever in the output it stands.
#[test]
fn every_record_cut_short_is_truncated() {
    let records = [
        ident("name", 0),
        ident_at("name", 1, 2),
        literal("\"text\"", CALL),
        punct(b'#', 1, 2),
        open(PAREN, 0),
        close(PAREN, 0),
        leaf(0),
        text(b"a b c", KEPT),
        again(0, LAST),
    ];
    for record in &records {
        for cut in 1..record.len() {
            for before in [Vec::new(), cat(&[text(b"a b c", KEPT), open(PAREN, 0)])] {
                let bytes = cat(&[before, record[..cut].to_vec()]);
                assert_eq!(
                    decode(&bytes),
                    Err(String::from(TRUNCATED)),
                    "{record:?} cut at {cut}"
                );
            }
        }
    }
}

#[test]
fn statuses_other_than_ok_are_messages() {
    let mut b = Recorder::new();
    assert_eq!(
        answer(&mut b, wire::STATUS_INTERNAL_ERROR, b"bridge: x"),
        Err("bridge: x".into())
    );
    assert_eq!(
        answer(&mut b, wire::STATUS_INTERNAL_ERROR, b"bad \xff"),
        Err("bad \u{fffd}".into())
    );
    assert_eq!(
        answer(&mut b, wire::STATUS_OUT_OF_MEMORY, &[]),
        Err("out of memory".into())
    );
    for status in [3, -1, i32::MAX] {
        let e = answer(&mut b, status, &leaf(0)).unwrap_err();
        assert!(e.contains("unknown status"), "{status}: {e}");
    }
    assert_eq!(answer(&mut b, wire::STATUS_OK, &leaf(0)).unwrap().len(), 1);
}

/// xorshift64*: enough to vary the outputs, and the same on every run.
struct Rng(u64);

impl Rng {
    fn next(&mut self) -> u64 {
        self.0 ^= self.0 >> 12;
        self.0 ^= self.0 << 25;
        self.0 ^= self.0 >> 27;
        self.0.wrapping_mul(0x2545_F491_4F6C_DD1D)
    }

    fn below(&mut self, n: usize) -> usize {
        usize::try_from(self.next() % n as u64).unwrap()
    }
}

/// An index into the recorder's span table.
fn index(rng: &mut Rng) -> u32 {
    u32::try_from(rng.below(4)).unwrap()
}

/// A span code of any kind, and what it stands for.
fn random_span(rng: &mut Rng) -> (u32, Sp) {
    let k = index(rng);
    match rng.below(4) {
        0 => (CALL, Sp::Call),
        1 => (CALL - 1, Sp::Mixed),
        2 => (k, Sp::Input(k)),
        _ => (BIT | k, Sp::Located(k)),
    }
}

/// A random well-formed output and the trees it stands for: records of
/// every kind at every kind of span, nested groups, runs kept and named
/// again up to the limit. Also the offsets where its records start.
fn random_output(rng: &mut Rng) -> (Vec<u8>, Vec<Tree>, Vec<usize>) {
    const DELIMITERS: [(u8, Delimiter); 4] = [
        (wire::DELIMITER_PARENTHESIS, Delimiter::Parenthesis),
        (wire::DELIMITER_BRACE, Delimiter::Brace),
        (wire::DELIMITER_BRACKET, Delimiter::Bracket),
        (wire::DELIMITER_NONE, Delimiter::None),
    ];
    let leaves = Recorder::new().leaves;
    let mut out = Vec::new();
    let mut starts = Vec::new();
    // The trees of each open group, the outermost first, with its delimiter.
    let mut open_groups: Vec<(Vec<Tree>, u8, Delimiter, Sp)> =
        vec![(Vec::new(), 0, Delimiter::None, Sp::Call)];
    // Runs by number: text and whether a copy is still kept.
    let mut runs: Vec<(String, bool)> = Vec::new();
    let count = rng.below(40);
    for _ in 0..count {
        starts.push(out.len());
        let (code, sp) = random_span(rng);
        let depth = open_groups.len();
        let trees = &mut open_groups.last_mut().unwrap().0;
        match rng.below(10) {
            0 => {
                let names = ["a", "r#type", "_x1", "\u{e9}l\u{e9}"];
                let name = names[rng.below(names.len())];
                out.extend(ident(name, code));
                let raw = name.starts_with("r#");
                let bare = name.strip_prefix("r#").unwrap_or(name);
                trees.push(Tree::Ident(bare.into(), raw, sp));
            }
            1 => {
                let c = b"+-#'<>:!"[rng.below(8)];
                let joint = rng.below(2) == 1;
                out.extend(punct(c, u8::from(joint), code));
                trees.push(Tree::Punct(char::from(c), joint, sp));
            }
            2 => {
                let texts = ["0", "17", "\"s\"", "\"a b\""];
                let t = texts[rng.below(texts.len())];
                out.extend(literal(t, code));
                trees.push(Tree::Literal(t.into(), sp));
            }
            9 => {
                let (location, hygiene) = (index(rng), index(rng));
                out.extend(ident_at("at", location, hygiene));
                trees.push(Tree::Ident(
                    "at".into(),
                    false,
                    Sp::Resolved(location, hygiene),
                ));
            }
            3 => {
                let k = rng.below(leaves.len());
                out.extend(leaf(u32::try_from(k).unwrap()));
                trees.push(leaves[k].clone());
            }
            4 => {
                let (d, delimiter) = DELIMITERS[rng.below(4)];
                out.extend(open(d, code));
                open_groups.push((Vec::new(), d, delimiter, sp));
            }
            5 if depth > 1 => {
                let (inner, d, delimiter, sp) = open_groups.pop().unwrap();
                out.extend(close(d, code));
                open_groups
                    .last_mut()
                    .unwrap()
                    .0
                    .push(Tree::Group(delimiter, inner, sp));
            }
            6 | 7 => {
                let run = String::from("run ") + &runs.len().to_string();
                let keep = runs.len() < wire::KEPT_RUNS && rng.below(2) == 1;
                out.extend(text(run.as_bytes(), u8::from(keep)));
                trees.push(Tree::Run(run.clone()));
                runs.push((run, keep));
            }
            _ => {
                let kept: Vec<usize> = (0..runs.len()).filter(|&k| runs[k].1).collect();
                if kept.is_empty() {
                    starts.pop();
                    continue;
                }
                let k = kept[rng.below(kept.len())];
                let last = rng.below(3) == 0;
                out.extend(again(u32::try_from(k).unwrap(), u8::from(last)));
                trees.push(Tree::Run(runs[k].0.clone()));
                runs[k].1 = !last;
            }
        }
    }
    while open_groups.len() > 1 {
        let (inner, d, delimiter, sp) = open_groups.pop().unwrap();
        starts.push(out.len());
        out.extend(close(d, CALL));
        open_groups
            .last_mut()
            .unwrap()
            .0
            .push(Tree::Group(delimiter, inner, sp));
    }
    (out, open_groups.pop().unwrap().0, starts)
}

/// Random outputs come back as the trees they stand for; cut inside any of
/// their records they are truncated, and with any byte changed they are
/// trees or a message, never a panic.
#[test]
fn random_outputs_decode_and_damage_is_caught() {
    let mut rng = Rng(0x9E37_79B9_7F4A_7C15);
    for round in 0..400 {
        let (bytes, trees, starts) = random_output(&mut rng);
        assert_eq!(decode(&bytes), Ok(trees), "round {round}: {bytes:?}");
        for cut in 0..bytes.len() {
            if !starts.contains(&cut) {
                assert_eq!(
                    decode(&bytes[..cut]),
                    Err(String::from(TRUNCATED)),
                    "round {round}, cut {cut}"
                );
            }
        }
        for _ in 0..20 {
            if bytes.is_empty() {
                break;
            }
            let mut damaged = bytes.clone();
            let at = rng.below(damaged.len());
            damaged[at] = u8::try_from(rng.next() & 0xFF).unwrap();
            let _ = decode(&damaged);
        }
    }
}
