//! `#[derive(Error)]`, the code-generating half of `mishapkit`.
//!
//! Everything the derive decides is made by the C++ core linked into this
//! crate. This file only registers the derive with the compiler and carries
//! tokens across: the input is flattened into byte records with a table of
//! the compiler's spans, and the core's answer is rebuilt from records that
//! point back into that table (or reuse an input token as it was), at the
//! call or mixed site, or located at a table span with call-site hygiene.
//! The byte format is described in `src/bridge.h`.

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::mem::ManuallyDrop;

const IDENT: u8 = 0;
const PUNCT: u8 = 1;
const LITERAL: u8 = 2;
const OPEN: u8 = 3;
const CLOSE: u8 = 4;
const LEAF: u8 = 5;
const TEXT: u8 = 6;
const AGAIN: u8 = 7;
/// Again records name only the first Text records of an output (the
/// core's `kKeptRuns`).
const KEPT_RUNS: usize = 32;
const CALL_SITE: u32 = u32::MAX;
const MIXED_SITE: u32 = u32::MAX - 1;
const LOCATED_AT: u32 = 1 << 31;

const STATUS_OK: i32 = 0;
const STATUS_INTERNAL_ERROR: i32 = 1;

extern "C" {
    fn mishapkit_derive_error(
        input: *const u8,
        input_len: usize,
        output: *mut *mut u8,
        output_len: *mut usize,
    ) -> i32;
    fn mishapkit_free(buffer: *mut u8, len: usize);
}

/// Derives `std::error::Error` for a struct or an enum, with a `Display`
/// implementation built from its messages and `From` conversions for the
/// fields that ask for one.
///
/// The companion crate `mishapkit` re-exports it as `mishapkit::Error`;
/// depend on that crate rather than on this one, since the generated code
/// calls a few of its helpers.
///
/// | attribute | where | what it does |
/// |---|---|---|
/// | `#[error("...")]` | struct, enum, variant | the message; `{name}`, `{0}`, `{0:?}` show fields |
/// | `#[error(transparent)]` | struct, enum, variant | message and source are those of the one field |
/// | `#[source]` | field | what `source()` returns; a field named `source` needs no attribute |
/// | `#[from]` | field | `impl From<FieldType>`, so `?` converts; the field is the source too |
/// | `#[backtrace]` | field | the backtrace offered through `Error::provide` (nightly only) |
///
/// The guide, with an example of each attribute and the compile errors the
/// derive reports, is the documentation of the
/// [`mishapkit` crate](../mishapkit/index.html).
#[proc_macro_derive(Error, attributes(backtrace, error, from, source))]
pub fn derive_error(input: TokenStream) -> TokenStream {
    let Some(timing) = timing::requested() else {
        return expand(input, |_| {});
    };
    timing.record(input)
}

/// The derive's three steps; `lap` is told when each ends (see `timing`).
fn expand(input: TokenStream, mut lap: impl FnMut(usize)) -> TokenStream {
    let input = Input::flatten(input);
    lap(input.bytes.len);
    let (status, output) = call_core(input.bytes.written());
    lap(output.bytes().len());
    match status {
        STATUS_OK => input.rebuild(output.bytes()),
        STATUS_INTERNAL_ERROR => internal_error(&String::from_utf8_lossy(output.bytes())),
        _ => internal_error("out of memory"),
    }
}

fn internal_error(message: &str) -> ! {
    panic!("mishapkit internal error: {message}")
}

/// Runs the core on `input`; returns its status and its output.
fn call_core(input: &[u8]) -> (i32, Output) {
    let mut output = Output {
        data: std::ptr::null_mut(),
        len: 0,
    };
    // SAFETY: the core reads exactly `input.len()` bytes of `input`, catches
    // every exception, and on return either leaves `output.data` null or
    // points it at `output.len` bytes it allocated, which `Output` owns.
    let status = unsafe {
        mishapkit_derive_error(
            input.as_ptr(),
            input.len(),
            std::ptr::addr_of_mut!(output.data),
            std::ptr::addr_of_mut!(output.len),
        )
    };
    (status, output)
}

/// The core's output buffer, read in place and released through the core's
/// own deallocator when dropped: a copy would cost an allocation and a
/// copy of every byte, for nothing.
struct Output {
    data: *mut u8,
    len: usize,
}

impl Output {
    fn bytes(&self) -> &[u8] {
        if self.data.is_null() {
            return &[];
        }
        // SAFETY: `data` points at `len` bytes the core allocated for us and
        // does not touch again; they live until `drop`.
        unsafe { std::slice::from_raw_parts(self.data, self.len) }
    }
}

impl Drop for Output {
    fn drop(&mut self) {
        if !self.data.is_null() {
            // SAFETY: allocated by the core, released once, through it.
            unsafe { mishapkit_free(self.data, self.len) };
        }
    }
}

struct Input {
    bytes: Records,
    spans: Vec<Span>,
    leaves: Vec<TokenTree>,
}

impl Input {
    /// Writes the tokens depth first. The walk keeps its own stack of group
    /// iterators instead of recursing, so no nesting depth can overflow ours.
    fn flatten(stream: TokenStream) -> Input {
        let mut input = Input {
            bytes: Records::new(),
            // Room for most derives' inputs, which then never grow.
            spans: Vec::with_capacity(64),
            leaves: Vec::with_capacity(64),
        };
        // Each open group keeps its delimiter and closing span, not the
        // group: cloning and dropping a group's stream are calls into the
        // compiler. Room for the nesting of most inputs: growing from one
        // entry reallocates at every doubling.
        let mut stack = Vec::with_capacity(8);
        stack.push((stream.into_iter(), None::<(u8, Span)>));
        while let Some((iter, group)) = stack.last_mut() {
            let Some(tree) = iter.next() else {
                if let Some((delimiter, span_close)) = group.take() {
                    let [s0, s1, s2, s3] = input.span(span_close).to_le_bytes();
                    input.bytes.put(&[CLOSE, delimiter, s0, s1, s2, s3]);
                }
                stack.pop();
                continue;
            };
            match tree {
                TokenTree::Group(group) => {
                    let [s0, s1, s2, s3] = input.span(group.span()).to_le_bytes();
                    let [o0, o1, o2, o3] = input.span(group.span_open()).to_le_bytes();
                    let delimiter = delimiter_code(group.delimiter());
                    let record = [OPEN, delimiter, s0, s1, s2, s3, o0, o1, o2, o3];
                    input.bytes.put(&record);
                    let close = Some((delimiter, group.span_close()));
                    stack.push((group.stream().into_iter(), close));
                }
                TokenTree::Ident(ident) => {
                    input.text(IDENT, ident.span(), &ident);
                    input.leaves.push(TokenTree::Ident(ident));
                }
                TokenTree::Literal(lit) => {
                    input.text(LITERAL, lit.span(), &lit);
                    input.leaves.push(TokenTree::Literal(lit));
                }
                TokenTree::Punct(punct) => {
                    let [s0, s1, s2, s3] = input.span(punct.span()).to_le_bytes();
                    // Plain matches and casts rather than the conversion
                    // traits: unoptimised, each trait method is a call.
                    let joint = match punct.spacing() {
                        Spacing::Joint => 1,
                        Spacing::Alone => 0,
                    };
                    // Punctuation is ASCII; anything else is refused by the core.
                    let ch = punct.as_char();
                    #[allow(clippy::cast_possible_truncation)]
                    let ch = if (ch as u32) < 0x80 { ch as u8 } else { 0 };
                    input.bytes.put(&[PUNCT, joint, ch, s0, s1, s2, s3]);
                    input.leaves.push(TokenTree::Punct(punct));
                }
            }
        }
        input.bytes.set_u32(0, count(input.spans.len()));
        input.bytes.set_u32(4, count(input.leaves.len()));
        input
    }

    /// The span's index in the table. It is not checked here: the header's
    /// count of spans is, once the walk ends and before the core sees any
    /// index, so an index that would not fit a u32 is never read.
    #[allow(clippy::cast_possible_truncation)]
    fn span(&mut self, span: Span) -> u32 {
        let index = self.spans.len() as u32;
        self.spans.push(span);
        index
    }

    /// An Ident or Literal record. The text is written straight into the
    /// buffer, and its length after it: a `String` per token costs calls
    /// and checks in an unoptimised build.
    fn text(&mut self, kind: u8, span: Span, token: &dyn std::fmt::Display) {
        let [s0, s1, s2, s3] = self.span(span).to_le_bytes();
        self.bytes.put(&[kind, 0, s0, s1, s2, s3, 0, 0, 0, 0]);
        let start = self.bytes.len;
        // Writing into memory cannot fail.
        let _ = std::fmt::write(&mut self.bytes, format_args!("{token}"));
        self.bytes.set_u32(start - 4, count(self.bytes.len - start));
    }

    /// Rebuilds the core's output, again with an explicit stack of groups.
    /// The records are read by index into `output`, with one length check
    /// per record: slice-splitting helpers, and a check per field, cost more
    /// than the rest of the reading in the unoptimised builds cargo makes of
    /// proc macros.
    fn rebuild(&self, output: &[u8]) -> TokenStream {
        let b = output;
        let mut pos = 0;
        let mut spans = Spans::new(&self.spans);
        // The trees built one by one, of every open group: each group's
        // start at `Level::start`. One vector for all, so that groups do
        // not each allocate and grow their own.
        let mut trees: Vec<TokenTree> = Vec::with_capacity(64);
        // The group being filled; `outer` holds the groups around it, with
        // room for the nesting of most outputs.
        let mut level = Level::new(Delimiter::None, spans.call_site, 0);
        let mut outer: Vec<Level> = Vec::with_capacity(8);
        let mut kept = Kept {
            runs: 0,
            slots: ManuallyDrop::new([const { None }; KEPT_RUNS]),
        };
        while pos < b.len() {
            // Every record is at least a kind, an aux byte and a u32.
            need(b, pos, 6);
            let (kind, aux) = (b[pos], b[pos + 1]);
            let tree = match kind {
                IDENT | LITERAL => {
                    need(b, pos, 10);
                    let span = spans.get(le32(b, pos + 2));
                    let len = le32(b, pos + 6) as usize;
                    let start = pos + 10;
                    let text = text_at(b, start, len);
                    pos = start + len;
                    if kind == LITERAL {
                        TokenTree::Literal(literal(text, span))
                    } else if len >= 2 && b[start] == b'r' && b[start + 1] == b'#' {
                        TokenTree::Ident(Ident::new_raw(&text[2..], span))
                    } else {
                        TokenTree::Ident(Ident::new(text, span))
                    }
                }
                PUNCT => {
                    need(b, pos, 7);
                    let spacing = if aux == 1 {
                        Spacing::Joint
                    } else {
                        Spacing::Alone
                    };
                    let mut punct = Punct::new(char::from(b[pos + 2]), spacing);
                    punct.set_span(spans.get(le32(b, pos + 3)));
                    pos += 7;
                    TokenTree::Punct(punct)
                }
                OPEN => {
                    // The opening delimiter's span is not read: a group
                    // takes only one.
                    need(b, pos, 10);
                    let span = spans.get(le32(b, pos + 2));
                    pos += 10;
                    let inner = Level::new(delimiter(aux), span, trees.len());
                    outer.push(std::mem::replace(&mut level, inner));
                    continue;
                }
                CLOSE => {
                    pos += 6;
                    let Some(parent) = outer.pop() else {
                        internal_error("unbalanced groups in the core's output");
                    };
                    let done = std::mem::replace(&mut level, parent);
                    let (delimiter, span) = (done.delimiter, done.span);
                    let mut group = Group::new(delimiter, done.finish(&mut trees));
                    group.set_span(span);
                    TokenTree::Group(group)
                }
                LEAF => {
                    let index = le32(b, pos + 2) as usize;
                    pos += 6;
                    match self.leaves.get(index) {
                        Some(leaf) => leaf.clone(),
                        None => internal_error("output names an input token that does not exist"),
                    }
                }
                TEXT => {
                    // Call-site tokens the core wrote as source text, which
                    // one parse turns into tokens at the call site.
                    let len = le32(b, pos + 2) as usize;
                    let text = text_at(b, pos + 6, len);
                    pos += 6 + len;
                    let Ok(run) = text.parse::<TokenStream>() else {
                        internal_error(&format!(
                            "the core produced tokens that do not parse `{text}`"
                        ))
                    };
                    kept.text(&run, aux == 1);
                    level.push_stream(run, &mut trees);
                    continue;
                }
                AGAIN => {
                    let run = kept.again(le32(b, pos + 2) as usize, aux == 1);
                    pos += 6;
                    level.push_stream(run, &mut trees);
                    continue;
                }
                _ => internal_error("unknown record in the core's output"),
            };
            trees.push(tree);
        }
        if !outer.is_empty() {
            internal_error("unbalanced groups in the core's output");
        }
        level.finish(&mut trees)
    }
}

/// The parses of the runs that Again records name, by their number among
/// the Text records (only the first ones are named): a copy of a stream is
/// one cheap call into the compiler, where a parse lexes every token again.
///
/// Not dropped: the last Again record naming a run takes it out, so every
/// slot ends empty, and dropping the empty slots would be a loop of calls
/// unoptimised. (A stream a broken core left here would be freed by the
/// compiler with every other handle of this expansion.)
struct Kept {
    runs: u32,
    slots: ManuallyDrop<[Option<TokenStream>; KEPT_RUNS]>,
}

impl Kept {
    /// Counts a Text record, keeping a copy of its parse if Again records
    /// will name it.
    fn text(&mut self, run: &TokenStream, keep: bool) {
        let number = self.runs as usize;
        self.runs += 1;
        if keep {
            if number >= KEPT_RUNS {
                internal_error("the core keeps a run past the first ones");
            }
            self.slots[number] = Some(run.clone());
        }
    }

    /// Run `number` again: a copy, or on its `last` use the kept stream
    /// itself.
    fn again(&mut self, number: usize, last: bool) -> TokenStream {
        if number >= KEPT_RUNS {
            internal_error("the core repeats a run past the first ones");
        }
        let slot = &mut self.slots[number];
        let run = if last { slot.take() } else { slot.clone() };
        let Some(run) = run else {
            internal_error("the core repeats a run it did not keep")
        };
        run
    }
}

/// The compiler's spans for the output's span codes. The call and mixed
/// site are asked for once, and the last span located at a table span is
/// kept: the core often places two tokens in a row at the same input
/// token, and each `located_at` is a call into the compiler.
struct Spans<'a> {
    table: &'a [Span],
    call_site: Span,
    mixed_site: Span,
    located: Option<(u32, Span)>,
}

impl<'a> Spans<'a> {
    fn new(table: &'a [Span]) -> Spans<'a> {
        Spans {
            table,
            call_site: Span::call_site(),
            mixed_site: Span::mixed_site(),
            located: None,
        }
    }

    // Inlined even unoptimised, as cargo builds proc macros: it runs for
    // every span of the output.
    #[allow(clippy::inline_always)]
    #[inline(always)]
    fn get(&mut self, code: u32) -> Span {
        match code {
            CALL_SITE => self.call_site,
            MIXED_SITE => self.mixed_site,
            _ if code & LOCATED_AT != 0 => self.located_at(code & !LOCATED_AT),
            _ => self.input_span(code),
        }
    }

    fn located_at(&mut self, index: u32) -> Span {
        if let Some((last, span)) = self.located {
            if last == index {
                return span;
            }
        }
        let span = self.call_site.located_at(self.input_span(index));
        self.located = Some((index, span));
        span
    }

    fn input_span(&self, index: u32) -> Span {
        match self.table.get(index as usize) {
            Some(span) => *span,
            None => internal_error("output span outside the span table"),
        }
    }
}

/// A literal from its source text. Parsing is a call into the compiler that
/// costs about 4,000 instructions; the literal the core writes most, a
/// one-digit integer without a suffix (a field index), is built here
/// instead, into the literal the parse would give: the same kind, and the
/// digit as its symbol. (Longer integers would need a loop of digits, whose
/// code costs the shim's compile more than they save; `Literal::string` is
/// no cheaper than the parse, as it escapes the text again, a character at
/// a time.)
fn literal(text: &str, span: Span) -> Literal {
    let mut lit = if let [digit @ b'0'..=b'9'] = *text.as_bytes() {
        Literal::u8_unsuffixed(digit - b'0')
    } else {
        let Ok(lit) = text.parse::<Literal>() else {
            internal_error(&format!("the core produced an invalid literal `{text}`"))
        };
        lit
    };
    lit.set_span(span);
    lit
}

/// The input buffer being written: `buf[..len]` holds the records, the
/// rest is room. Records go in as plain slice copies, since
/// `Vec::extend_from_slice` costs hundreds of instructions a call
/// unoptimised. It starts with room for the header.
struct Records {
    buf: Vec<u8>,
    len: usize,
}

impl Records {
    fn new() -> Records {
        Records {
            buf: vec![0; 2048],
            len: 8,
        }
    }

    fn put(&mut self, bytes: &[u8]) {
        let at = self.len;
        if bytes.len() > self.buf.len() - at {
            let mut bigger = vec![0; (self.buf.len() * 2).max(at + bytes.len())];
            bigger[..at].copy_from_slice(&self.buf[..at]);
            self.buf = bigger;
        }
        let end = at + bytes.len();
        self.buf[at..end].copy_from_slice(bytes);
        self.len = end;
    }

    /// Fills in a u32 field written earlier, a byte at a time: for four
    /// bytes, plain indexing costs less than a range and a slice copy in
    /// an unoptimised build.
    #[allow(clippy::cast_possible_truncation)]
    fn set_u32(&mut self, at: usize, value: u32) {
        let buf = self.buf.as_mut_slice();
        buf[at] = value as u8;
        buf[at + 1] = (value >> 8) as u8;
        buf[at + 2] = (value >> 16) as u8;
        buf[at + 3] = (value >> 24) as u8;
    }

    fn written(&self) -> &[u8] {
        &self.buf[..self.len]
    }
}

impl std::fmt::Write for Records {
    fn write_str(&mut self, text: &str) -> std::fmt::Result {
        self.put(text.as_bytes());
        Ok(())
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
struct Level {
    start: usize,
    done: Option<TokenStream>,
    delimiter: Delimiter,
    span: Span,
}

impl Level {
    fn new(delimiter: Delimiter, span: Span, start: usize) -> Level {
        Level {
            start,
            done: None,
            delimiter,
            span,
        }
    }

    /// Moves the trees built so far to the end of `done`.
    fn flush(&mut self, trees: &mut Vec<TokenTree>) {
        if trees.len() == self.start {
            return;
        }
        // Extending an empty stream is one call, as collecting would be,
        // and needs no other generic code compiled.
        if let Some(done) = &mut self.done {
            done.extend(Moved::new(trees, self.start));
        } else {
            let mut done = TokenStream::new();
            done.extend(Moved::new(trees, self.start));
            self.done = Some(done);
        }
    }

    fn push_stream(&mut self, stream: TokenStream, trees: &mut Vec<TokenTree>) {
        self.flush(trees);
        match &mut self.done {
            Some(done) => done.extend(std::iter::once(stream)),
            None => self.done = Some(stream),
        }
    }

    fn finish(mut self, trees: &mut Vec<TokenTree>) -> TokenStream {
        self.flush(trees);
        match self.done {
            Some(done) => done,
            None => TokenStream::new(),
        }
    }
}

/// The trees `trees[start..]`, moved out in order, `trees` cut back to
/// `start`: `Vec::drain` and the default `for_each` cost about 80
/// instructions a tree in the unoptimised builds cargo makes of proc
/// macros, and the compiler's `extend` takes every tree through `for_each`.
struct Moved<'a> {
    trees: *const TokenTree,
    next: usize,
    end: usize,
    // The trees stay in the vector's buffer, which must not move or be
    // written while they are read.
    _vec: std::marker::PhantomData<&'a mut Vec<TokenTree>>,
}

impl<'a> Moved<'a> {
    fn new(trees: &'a mut Vec<TokenTree>, start: usize) -> Moved<'a> {
        let end = trees.len();
        assert!(start <= end);
        // SAFETY: a shorter length only; the trees from `start` on are no
        // longer the vector's but this iterator's, which moves each out at
        // most once (a tree it does not reach is leaked, never dropped).
        unsafe { trees.set_len(start) };
        Moved {
            trees: trees.as_ptr(),
            next: start,
            end,
            _vec: std::marker::PhantomData,
        }
    }
}

impl Iterator for Moved<'_> {
    type Item = TokenTree;

    fn next(&mut self) -> Option<TokenTree> {
        if self.next == self.end {
            return None;
        }
        // SAFETY: `next` is below the vector's former length, so the tree
        // there is initialised, and it is read only this once.
        let tree = unsafe { std::ptr::read(self.trees.add(self.next)) };
        self.next += 1;
        Some(tree)
    }

    fn size_hint(&self) -> (usize, Option<usize>) {
        let n = self.end - self.next;
        (n, Some(n))
    }

    fn for_each<F: FnMut(TokenTree)>(mut self, mut f: F) {
        while self.next != self.end {
            // SAFETY: as in `next`.
            let tree = unsafe { std::ptr::read(self.trees.add(self.next)) };
            self.next += 1;
            f(tree);
        }
    }
}

/// Fails unless `n` bytes follow `pos`; running out of bytes is the core's
/// fault. Written so that no length can wrap the comparison around.
/// Inlined even unoptimised, like `le32`: both run for every record.
#[allow(clippy::inline_always)]
#[inline(always)]
fn need(b: &[u8], pos: usize, n: usize) {
    if n > b.len() - pos {
        internal_error("truncated output from the core");
    }
}

/// The u32 at `at`, whose bytes the caller has checked are there.
#[allow(clippy::inline_always)]
#[inline(always)]
fn le32(b: &[u8], at: usize) -> u32 {
    u32::from(b[at])
        | u32::from(b[at + 1]) << 8
        | u32::from(b[at + 2]) << 16
        | u32::from(b[at + 3]) << 24
}

/// `len` bytes of token text at `at`.
fn text_at(b: &[u8], at: usize, len: usize) -> &str {
    need(b, at, len);
    match std::str::from_utf8(&b[at..at + len]) {
        Ok(text) => text,
        Err(_) => internal_error("token text from the core is not UTF-8"),
    }
}

fn count(n: usize) -> u32 {
    if n > u32::MAX as usize {
        internal_error("input too large");
    }
    #[allow(clippy::cast_possible_truncation)]
    let n = n as u32;
    n
}

fn delimiter_code(delimiter: Delimiter) -> u8 {
    match delimiter {
        Delimiter::Parenthesis => 0,
        Delimiter::Brace => 1,
        Delimiter::Bracket => 2,
        Delimiter::None => 3,
    }
}

fn delimiter(code: u8) -> Delimiter {
    match code {
        0 => Delimiter::Parenthesis,
        1 => Delimiter::Brace,
        2 => Delimiter::Bracket,
        3 => Delimiter::None,
        _ => internal_error("unknown delimiter in the core's output"),
    }
}

/// Per-derive timing for people measuring the derive: with
/// `MISHAPKIT_TIMING=1` each derive prints the microseconds of its three
/// steps to stderr; with any other value (but `0` or nothing) the line is
/// appended to the file of that name. The variable is read once per process,
/// so a derive without it pays for one check of a `OnceLock`.
mod timing {
    use std::fs::OpenOptions;
    use std::io::Write;
    use std::path::PathBuf;
    use std::sync::OnceLock;
    use std::time::Instant;

    use proc_macro::TokenStream;

    pub enum Timing {
        Stderr,
        File(PathBuf),
    }

    pub fn requested() -> Option<&'static Timing> {
        static TIMING: OnceLock<Option<Timing>> = OnceLock::new();
        TIMING
            .get_or_init(|| {
                let value = std::env::var_os("MISHAPKIT_TIMING")?;
                match value.to_str() {
                    Some("" | "0") => None,
                    Some("1") => Some(Timing::Stderr),
                    _ => Some(Timing::File(PathBuf::from(value))),
                }
            })
            .as_ref()
    }

    impl Timing {
        /// Runs the derive on `input`, noting when each step ends, and
        /// writes one line: `mishapkit-timing flatten_us=... core_us=...
        /// rebuild_us=... input_bytes=... output_bytes=...`.
        pub fn record(&self, input: TokenStream) -> TokenStream {
            let start = Instant::now();
            let mut laps = [(start, 0); 2];
            let mut step = 0;
            let output = super::expand(input, |bytes| {
                if let Some(lap) = laps.get_mut(step) {
                    *lap = (Instant::now(), bytes);
                }
                step += 1;
            });
            let end = Instant::now();
            let us = |a: Instant, b: Instant| (b - a).as_secs_f64() * 1e6;
            let line = format!(
                "mishapkit-timing flatten_us={:.1} core_us={:.1} rebuild_us={:.1} input_bytes={} output_bytes={}\n",
                us(start, laps[0].0),
                us(laps[0].0, laps[1].0),
                us(laps[1].0, end),
                laps[0].1,
                laps[1].1,
            );
            // Timing is best effort: a line that cannot be written is lost.
            match self {
                Timing::Stderr => {
                    let _ = std::io::stderr().write_all(line.as_bytes());
                }
                Timing::File(path) => {
                    if let Ok(mut file) = OpenOptions::new().append(true).create(true).open(path) {
                        let _ = file.write_all(line.as_bytes());
                    }
                }
            }
            output
        }
    }
}
