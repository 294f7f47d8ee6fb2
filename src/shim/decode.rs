//! The core's answer as tokens. Every record is checked before it is
//! trusted: a buffer that is cut short, names a span, leaf or run that is
//! not there, holds text that is not UTF-8 or tokens the compiler would
//! refuse, or has a kind, flag or status this shim does not know, gives a
//! message instead of tokens, never a panic or a read out of bounds.
//!
//! The decoder is written against `Build`, the few operations on the
//! compiler's token model it needs, so that tests drive it with a builder
//! of their own, without a compiler (`src/shim/tokens.rs` has the real one).

use std::mem::ManuallyDrop;

use super::wire;

#[cfg(test)]
mod tests;

/// A group's delimiter, as the records give it. Only the tests copy,
/// compare and print them: each derived trait costs the shim's compile a
/// few million instructions (`Clone` and `Copy` 4 M together).
#[cfg_attr(test, derive(Clone, Copy, PartialEq, Eq, Debug))]
pub enum Delimiter {
    Parenthesis,
    Brace,
    Bracket,
    None,
}

/// What the decoder asks of the token model. Names and texts it hands on
/// have been checked: `ident` gets an ASCII identifier the compiler
/// accepts; anything else goes through a parse, which may refuse it.
pub trait Build {
    type Span: Copy;
    type Tree;
    type Stream;

    fn call_site(&self) -> Self::Span;
    fn mixed_site(&self) -> Self::Span;
    /// Entry `index` of the input's span table, if there is one.
    fn input_span(&self, index: u32) -> Option<Self::Span>;
    /// The location of entry `index`, with the call site's hygiene.
    fn located_at(&mut self, index: u32) -> Option<Self::Span>;
    /// The location of entry `location`, with the hygiene of entry `hygiene`.
    fn resolved_at(&mut self, location: u32, hygiene: u32) -> Option<Self::Span>;
    /// A copy of the input's leaf `index`, if there is one.
    fn leaf(&self, index: u32) -> Option<Self::Tree>;
    fn ident(&mut self, name: &str, raw: bool, span: Self::Span) -> Self::Tree;
    /// An identifier that is not plain ASCII (`r#` prefix included), if
    /// the compiler takes it for one.
    fn parse_ident(&mut self, text: &str, span: Self::Span) -> Option<Self::Tree>;
    fn punct(&mut self, ch: char, joint: bool, span: Self::Span) -> Self::Tree;
    fn literal(&mut self, text: &str, span: Self::Span) -> Option<Self::Tree>;
    fn group(&mut self, delimiter: Delimiter, inner: Self::Stream, span: Self::Span) -> Self::Tree;
    /// Source text as tokens at the call site, if it parses.
    fn parse(&mut self, text: &str) -> Option<Self::Stream>;
    fn copy(&mut self, stream: &Self::Stream) -> Self::Stream;
    fn empty(&mut self) -> Self::Stream;
    /// Moves `trees[start..]` to the end of `stream`, `trees` cut back to `start`.
    fn extend_trees(
        &mut self,
        stream: &mut Self::Stream,
        trees: &mut Vec<Self::Tree>,
        start: usize,
    );
    fn extend_stream(&mut self, stream: &mut Self::Stream, more: Self::Stream);
}

/// What the C entry's status and output say: the output's tokens, or the
/// message of the compile error to report instead.
pub fn answer<B: Build>(b: &mut B, status: i32, output: &[u8]) -> Result<B::Stream, String> {
    match status {
        wire::STATUS_OK => match records(b, output) {
            Ok(stream) => Ok(stream),
            Err(fault) => Err(fault.message()),
        },
        wire::STATUS_INTERNAL_ERROR => Err(String::from_utf8_lossy(output).into_owned()),
        wire::STATUS_OUT_OF_MEMORY => Err(String::from("out of memory")),
        // (Without the number: formatting it costs the shim's compile 1%.)
        _ => Err(String::from("unknown status from the core")),
    }
}

/// Why an output was refused: a fixed message, or one about a text of the
/// output. Small and built only on the way out, so that the loop's checks
/// cost a comparison each.
enum Fault<'a> {
    Is(&'static str),
    Text(&'static str, &'a [u8]),
}

impl Fault<'_> {
    fn message(&self) -> String {
        match *self {
            Fault::Is(what) => String::from(what),
            Fault::Text(what, bytes) => {
                let text = String::from_utf8_lossy(bytes);
                String::from(what) + " `" + &text + "`"
            }
        }
    }
}

const TRUNCATED: &str = "truncated output from the core";
const UNBALANCED: &str = "unbalanced groups in the core's output";
const OUTSIDE: &str = "output span outside the span table";

/// Rebuilds the core's output, or says why it cannot.
#[cfg(test)]
pub fn rebuild<B: Build>(b: &mut B, output: &[u8]) -> Result<B::Stream, String> {
    match records(b, output) {
        Ok(stream) => Ok(stream),
        Err(fault) => Err(fault.message()),
    }
}

/// The records, with an explicit stack of groups. Each is split off the
/// front of the rest by one slice pattern, a length check with no call:
/// slice-splitting helpers, and a check per field, cost more than the rest
/// of the reading in the unoptimised builds cargo makes of proc macros
/// (only a text is split off by a call). For the same
/// reason there is one arm per record kind in one loop, where functions
/// would cost a call a record, and no `?`, which is two calls a check.
#[allow(clippy::too_many_lines)]
fn records<'a, B: Build>(b: &mut B, output: &'a [u8]) -> Result<B::Stream, Fault<'a>> {
    // The records not read yet.
    let mut rest = output;
    // The trees built one by one, of every open group: each group's start
    // at `Level::start`. One vector for all, so that groups do not each
    // allocate and grow their own.
    let mut trees: Vec<B::Tree> = Vec::with_capacity(64);
    // The group being filled; `outer` holds the groups around it, with
    // room for the nesting of most outputs.
    // The outermost level is no group: no Close can match its code.
    let mut level = Level::new(u8::MAX, Delimiter::None, b.call_site(), 0);
    let mut outer: Vec<Level<B>> = Vec::with_capacity(8);
    let mut kept = Kept::new();
    // Every fault leaves the loop for the one exit after it, so that the
    // vectors and streams above are dropped in one place: an early return
    // from each check would repeat their drops, which rustc then checks and
    // compiles again for each (a third of the shim's compile time).
    let fault = loop {
        let [kind, ..] = *rest else {
            if !outer.is_empty() {
                break Fault::Is(UNBALANCED);
            }
            let (_, _, stream) = level.finish(b, &mut trees);
            return Ok(stream);
        };
        let tree = match kind {
            // The two forms differ only in how they give the span.
            wire::IDENT | wire::IDENT_AT => {
                let (at, length, aux, tail) = if kind == wire::IDENT {
                    let Some((r, tail)) = wire::Ident::split(rest) else {
                        break Fault::Is(TRUNCATED);
                    };
                    (span(b, r.span), r.length, r.aux, tail)
                } else {
                    let Some((r, tail)) = wire::IdentAt::split(rest) else {
                        break Fault::Is(TRUNCATED);
                    };
                    (b.resolved_at(r.location, r.hygiene), r.length, r.aux, tail)
                };
                let Some(span) = at else {
                    break Fault::Is(OUTSIDE);
                };
                let Some((bytes, after)) = tail.split_at_checked(length as usize) else {
                    break Fault::Is(TRUNCATED);
                };
                rest = after;
                if aux != 0 {
                    break Fault::Is("unknown flag on an identifier");
                }
                match ident(b, bytes, span) {
                    Ok(tree) => tree,
                    Err(what) => break Fault::Text(what, bytes),
                }
            }
            wire::LITERAL => {
                let Some((r, tail)) = wire::Literal::split(rest) else {
                    break Fault::Is(TRUNCATED);
                };
                let Some(span) = span(b, r.span) else {
                    break Fault::Is(OUTSIDE);
                };
                let (text, after) = match text_at(tail, r.length) {
                    Ok(split) => split,
                    Err(what) => break Fault::Is(what),
                };
                rest = after;
                if r.aux != 0 {
                    break Fault::Is("unknown flag on a literal");
                }
                let Some(lit) = b.literal(text, span) else {
                    let what = "the core produced an invalid literal";
                    break Fault::Text(what, text.as_bytes());
                };
                lit
            }
            wire::PUNCT => {
                let Some((r, after)) = wire::Punct::split(rest) else {
                    break Fault::Is(TRUNCATED);
                };
                rest = after;
                let joint = match r.spacing {
                    wire::SPACING_ALONE => false,
                    wire::SPACING_JOINT => true,
                    _ => break Fault::Is("unknown spacing in the core's output"),
                };
                if PUNCT[r.character as usize] != MEMBER {
                    break Fault::Is("the core produced a punctuation that is not one");
                }
                let Some(span) = span(b, r.span) else {
                    break Fault::Is(OUTSIDE);
                };
                b.punct(r.character as char, joint, span)
            }
            wire::OPEN => {
                let Some((r, after)) = wire::Open::split(rest) else {
                    break Fault::Is(TRUNCATED);
                };
                rest = after;
                let Some(delimiter) = delimiter(r.delimiter) else {
                    break Fault::Is(UNKNOWN_DELIMITER);
                };
                let Some(span) = span(b, r.span) else {
                    break Fault::Is(OUTSIDE);
                };
                // The opening delimiter's span is not read: a group takes
                // only one.
                let inner = Level::new(r.delimiter, delimiter, span, trees.len());
                // Moves, where `mem::replace` is a call unoptimised.
                outer.push(level);
                level = inner;
                continue;
            }
            wire::CLOSE => {
                let Some((r, after)) = wire::Close::split(rest) else {
                    break Fault::Is(TRUNCATED);
                };
                rest = after;
                // Its span is not read: a group takes the Open's.
                if r.delimiter != level.code {
                    break Fault::Is(UNBALANCED);
                }
                let Some(parent) = outer.pop() else {
                    break Fault::Is(UNBALANCED);
                };
                let done = level;
                level = parent;
                let (delimiter, span, inner) = done.finish(b, &mut trees);
                b.group(delimiter, inner, span)
            }
            wire::LEAF => {
                let Some((r, after)) = wire::Leaf::split(rest) else {
                    break Fault::Is(TRUNCATED);
                };
                rest = after;
                if r.aux != 0 {
                    break Fault::Is("unknown flag on an input token");
                }
                let Some(leaf) = b.leaf(r.leaf) else {
                    break Fault::Is("output names an input token that does not exist");
                };
                leaf
            }
            wire::TEXT => {
                // Call-site tokens the core wrote as source text, which one
                // parse turns into tokens at the call site.
                let Some((r, tail)) = wire::Text::split(rest) else {
                    break Fault::Is(TRUNCATED);
                };
                let (text, after) = match text_at(tail, r.length) {
                    Ok(split) => split,
                    Err(what) => break Fault::Is(what),
                };
                rest = after;
                let Some(keep) = flag(r.kept, wire::FLAG_KEPT) else {
                    break Fault::Is(UNKNOWN_FLAG);
                };
                let Some(run) = b.parse(text) else {
                    let what = "the core produced tokens that do not parse";
                    break Fault::Text(what, text.as_bytes());
                };
                if let Err(what) = kept.text(b, &run, keep) {
                    break Fault::Is(what);
                }
                level.push_stream(b, run, &mut trees);
                continue;
            }
            wire::AGAIN => {
                let Some((r, after)) = wire::Again::split(rest) else {
                    break Fault::Is(TRUNCATED);
                };
                rest = after;
                let Some(last) = flag(r.last, wire::FLAG_LAST) else {
                    break Fault::Is(UNKNOWN_FLAG);
                };
                let run = match kept.again(b, r.run, last) {
                    Ok(run) => run,
                    Err(what) => break Fault::Is(what),
                };
                level.push_stream(b, run, &mut trees);
                continue;
            }
            _ => break Fault::Is("unknown record in the core's output"),
        };
        trees.push(tree);
    };
    Err(fault)
}

const UNKNOWN_DELIMITER: &str = "unknown delimiter in the core's output";
const UNKNOWN_FLAG: &str = "unknown flag in the core's output";

/// The span an output span code stands for, if it names one.
fn span<B: Build>(b: &mut B, code: u32) -> Option<B::Span> {
    match code {
        wire::SPAN_CALL_SITE => Some(b.call_site()),
        wire::SPAN_MIXED_SITE => Some(b.mixed_site()),
        _ if code & wire::SPAN_LOCATED_AT_BIT != 0 => {
            b.located_at(code & !wire::SPAN_LOCATED_AT_BIT)
        }
        _ => b.input_span(code),
    }
}

#[allow(clippy::inline_always)]
#[inline(always)]
fn delimiter(code: u8) -> Option<Delimiter> {
    match code {
        wire::DELIMITER_PARENTHESIS => Some(Delimiter::Parenthesis),
        wire::DELIMITER_BRACE => Some(Delimiter::Brace),
        wire::DELIMITER_BRACKET => Some(Delimiter::Bracket),
        wire::DELIMITER_NONE => Some(Delimiter::None),
        _ => None,
    }
}

/// A flag byte: `set` or 0.
#[allow(clippy::inline_always)]
#[inline(always)]
fn flag(value: u8, set: u8) -> Option<bool> {
    if value == set {
        Some(true)
    } else if value == 0 {
        Some(false)
    } else {
        None
    }
}

/// Byte classes by table, a row of 16 bytes a line, `1` for a member: a
/// load and a comparison each, where the `is_ascii_*` methods and
/// `matches!` over many values are calls or chains of tests unoptimised.
/// Written out, as a table built by a `const fn` is evaluated in the
/// compiler's interpreter: a loop over the members cost the shim's compile
/// 9 M instructions, over all 256 bytes 24 M.
const MEMBER: u8 = b'1';

/// ASCII letters, digits and `_`.
static WORD: &[u8; 256] = b"\
    ................\
    ................\
    ................\
    1111111111......\
    .111111111111111\
    11111111111....1\
    .111111111111111\
    11111111111.....\
    ................\
    ................\
    ................\
    ................\
    ................\
    ................\
    ................\
    ................";

/// The characters the compiler takes as punctuation.
static PUNCT: &[u8; 256] = b"\
    ................\
    ................\
    .1.11111..111111\
    ..........111111\
    1...............\
    ..............1.\
    ................\
    ............1.1.\
    ................\
    ................\
    ................\
    ................\
    ................\
    ................\
    ................\
    ................";

/// An identifier record's text as a tree: plain ASCII names are built
/// directly, once checked as the compiler would check them (it panics on a
/// name it refuses); any other text must be UTF-8 and parse as one
/// identifier.
fn ident<B: Build>(b: &mut B, bytes: &[u8], span: B::Span) -> Result<B::Tree, &'static str> {
    let (raw, name) = match bytes {
        [b'r', b'#', name @ ..] => (true, name),
        name => (false, name),
    };
    // Not empty, no digit first, and word characters only, taken four at
    // a time by slice patterns, which unoptimised cost neither a call nor
    // a bounds check a byte (a `for` loop costs a call a byte).
    let mut plain = match name {
        [first, ..] => first.wrapping_sub(b'0') > 9,
        [] => false,
    };
    // The entries' common bits, which are `MEMBER`'s only if every byte's
    // entry is `MEMBER`.
    let mut all = MEMBER;
    let mut rest = name;
    while let [a, b, c, d, more @ ..] = rest {
        all &= WORD[*a as usize] & WORD[*b as usize] & WORD[*c as usize] & WORD[*d as usize];
        rest = more;
    }
    all &= match *rest {
        [a, b, c] => WORD[a as usize] & WORD[b as usize] & WORD[c as usize],
        [a, b] => WORD[a as usize] & WORD[b as usize],
        [a] => WORD[a as usize],
        _ => MEMBER,
    };
    plain &= all == MEMBER;
    if plain {
        // SAFETY: every byte is an ASCII letter, digit or `_`, as just
        // checked, so the bytes are UTF-8. (The check `from_utf8` would
        // repeat costs more than the rest of an identifier's decoding.)
        let text = unsafe { std::str::from_utf8_unchecked(bytes) };
        if !raw {
            return Ok(b.ident(text, false, span));
        }
        // Names that cannot be raw: `_` and the path keywords.
        let name = &text[2..];
        if matches!(name, "_" | "self" | "super" | "Self" | "crate") {
            return Err(INVALID);
        }
        return Ok(b.ident(name, true, span));
    }
    let Ok(text) = std::str::from_utf8(bytes) else {
        return Err(NOT_UTF8);
    };
    // ASCII that is not a plain name is no identifier. (A loop of our own:
    // `is_ascii` brings 500 lines of SIMD and iterator code into the
    // shim's compile, for a path no sound core takes.)
    let mut ascii = true;
    let mut i = 0;
    while i < bytes.len() {
        ascii &= bytes[i] < 0x80;
        i += 1;
    }
    if ascii {
        return Err(INVALID);
    }
    match b.parse_ident(text, span) {
        Some(tree) => Ok(tree),
        None => Err(INVALID),
    }
}

const NOT_UTF8: &str = "token text from the core is not UTF-8";
const INVALID: &str = "the core produced an invalid identifier";

/// `len` bytes of token text at the start of `b`, and the bytes after.
fn text_at(b: &[u8], len: u32) -> Result<(&str, &[u8]), &'static str> {
    let Some((bytes, after)) = b.split_at_checked(len as usize) else {
        return Err(TRUNCATED);
    };
    match std::str::from_utf8(bytes) {
        Ok(text) => Ok((text, after)),
        Err(_) => Err(NOT_UTF8),
    }
}

/// The contents of a group being rebuilt: the stream finished so far (runs
/// parsed from text, with the trees between them) and the trees built one
/// by one since, which are those of the shared vector from `start` on.
/// Each addition to `done` is one call into the compiler, so a run that
/// opens a group takes the trees after it without a further concatenation
/// of streams. (Keeping each run with the trees after it as a stream of
/// its own, and joining those once at the end, makes fewer calls but costs
/// more: the compiler copies every tree of the streams it joins.)
struct Level<B: Build> {
    /// The delimiter's code, which the Close must repeat.
    code: u8,
    start: usize,
    done: Option<B::Stream>,
    delimiter: Delimiter,
    span: B::Span,
}

impl<B: Build> Level<B> {
    fn new(code: u8, delimiter: Delimiter, span: B::Span, start: usize) -> Level<B> {
        Level {
            code,
            start,
            done: None,
            delimiter,
            span,
        }
    }

    /// Moves the trees built so far to the end of `done`.
    fn flush(&mut self, b: &mut B, trees: &mut Vec<B::Tree>) {
        if trees.len() == self.start {
            return;
        }
        if let Some(done) = &mut self.done {
            b.extend_trees(done, trees, self.start);
        } else {
            let mut done = b.empty();
            b.extend_trees(&mut done, trees, self.start);
            self.done = Some(done);
        }
    }

    fn push_stream(&mut self, b: &mut B, stream: B::Stream, trees: &mut Vec<B::Tree>) {
        self.flush(b, trees);
        match &mut self.done {
            Some(done) => b.extend_stream(done, stream),
            None => self.done = Some(stream),
        }
    }

    /// The group's delimiter and span, and its finished stream.
    fn finish(mut self, b: &mut B, trees: &mut Vec<B::Tree>) -> (Delimiter, B::Span, B::Stream) {
        self.flush(b, trees);
        let stream = match self.done {
            Some(done) => done,
            None => b.empty(),
        };
        (self.delimiter, self.span, stream)
    }
}

/// The parses of the runs that Again records name, by their number among
/// the Text records (only the first ones are named): a copy of a stream is
/// one cheap call into the compiler, where a parse lexes every token again.
///
/// Not dropped: the last Again record naming a run takes it out, so every
/// slot ends empty, and dropping the empty slots would be a loop of calls
/// unoptimised. (A stream a broken core left here is freed by the compiler
/// with every other handle of this expansion.)
struct Kept<S> {
    runs: u32,
    slots: ManuallyDrop<[Option<S>; wire::KEPT_RUNS]>,
}

impl<S> Kept<S> {
    fn new() -> Kept<S> {
        Kept {
            runs: 0,
            slots: ManuallyDrop::new([const { None }; wire::KEPT_RUNS]),
        }
    }

    /// Counts a Text record, keeping a copy of its parse if Again records
    /// will name it.
    fn text<B: Build<Stream = S>>(
        &mut self,
        b: &mut B,
        run: &S,
        keep: bool,
    ) -> Result<(), &'static str> {
        let number = self.runs as usize;
        self.runs = self.runs.saturating_add(1);
        if keep {
            let Some(slot) = self.slots.get_mut(number) else {
                return Err("the core keeps a run past the first ones");
            };
            *slot = Some(b.copy(run));
        }
        Ok(())
    }

    /// Run `number` again: a copy, or on its `last` use the kept stream
    /// itself.
    fn again<B: Build<Stream = S>>(
        &mut self,
        b: &mut B,
        number: u32,
        last: bool,
    ) -> Result<S, &'static str> {
        let Some(slot) = self.slots.get_mut(number as usize) else {
            return Err("the core repeats a run past the first ones");
        };
        let run = match slot {
            Some(run) if !last => Some(b.copy(run)),
            _ => slot.take(),
        };
        match run {
            Some(run) => Ok(run),
            None => Err("the core repeats a run it did not keep"),
        }
    }
}
