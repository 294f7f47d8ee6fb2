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

const IDENT: u8 = 0;
const PUNCT: u8 = 1;
const LITERAL: u8 = 2;
const OPEN: u8 = 3;
const CLOSE: u8 = 4;
const LEAF: u8 = 5;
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
    let input = Input::flatten(input);
    let (status, output) = call_core(&input.bytes);
    match status {
        STATUS_OK => input.rebuild(&output),
        STATUS_INTERNAL_ERROR => internal_error(&String::from_utf8_lossy(&output)),
        _ => internal_error("out of memory"),
    }
}

fn internal_error(message: &str) -> ! {
    panic!("mishapkit internal error: {message}")
}

/// Runs the core on `input`; returns its status and a copy of its output.
fn call_core(input: &[u8]) -> (i32, Vec<u8>) {
    let mut output: *mut u8 = std::ptr::null_mut();
    let mut output_len: usize = 0;
    // SAFETY: the core reads exactly `input.len()` bytes of `input`, catches
    // every exception, and on return either leaves `output` null or points
    // it at `output_len` bytes it allocated, which we copy and then release
    // through the core's own deallocator, once.
    unsafe {
        let status = mishapkit_derive_error(
            input.as_ptr(),
            input.len(),
            std::ptr::addr_of_mut!(output),
            std::ptr::addr_of_mut!(output_len),
        );
        let bytes = if output.is_null() {
            Vec::new()
        } else {
            let copy = std::slice::from_raw_parts(output, output_len).to_vec();
            mishapkit_free(output, output_len);
            copy
        };
        (status, bytes)
    }
}

struct Input {
    bytes: Vec<u8>,
    spans: Vec<Span>,
    leaves: Vec<TokenTree>,
}

impl Input {
    /// Writes the tokens depth first. The walk keeps its own stack of group
    /// iterators instead of recursing, so no nesting depth can overflow ours.
    fn flatten(stream: TokenStream) -> Input {
        let mut input = Input {
            bytes: vec![0; 8],
            spans: Vec::new(),
            leaves: Vec::new(),
        };
        let mut stack = vec![(stream.into_iter(), None::<Group>)];
        while let Some((iter, group)) = stack.last_mut() {
            let Some(tree) = iter.next() else {
                if let Some(group) = group.take() {
                    let span = input.span(group.span_close());
                    input.record(CLOSE, delimiter_code(group.delimiter()));
                    input.u32(span);
                }
                stack.pop();
                continue;
            };
            match &tree {
                TokenTree::Group(group) => {
                    let span = input.span(group.span());
                    let span_open = input.span(group.span_open());
                    input.record(OPEN, delimiter_code(group.delimiter()));
                    input.u32(span);
                    input.u32(span_open);
                    stack.push((group.stream().into_iter(), Some(group.clone())));
                    continue;
                }
                TokenTree::Ident(ident) => input.text(IDENT, 0, ident.span(), &ident.to_string()),
                TokenTree::Literal(lit) => input.text(LITERAL, 0, lit.span(), &lit.to_string()),
                TokenTree::Punct(punct) => {
                    let span = input.span(punct.span());
                    let joint = u8::from(punct.spacing() == Spacing::Joint);
                    input.record(PUNCT, joint);
                    // Punctuation is ASCII; anything else is refused by the core.
                    input.bytes.push(u8::try_from(punct.as_char()).unwrap_or(0));
                    input.u32(span);
                }
            }
            input.leaves.push(tree);
        }
        let counts = [count(input.spans.len()), count(input.leaves.len())];
        input.bytes[0..4].copy_from_slice(&counts[0].to_le_bytes());
        input.bytes[4..8].copy_from_slice(&counts[1].to_le_bytes());
        input
    }

    fn span(&mut self, span: Span) -> u32 {
        self.spans.push(span);
        count(self.spans.len() - 1)
    }

    fn record(&mut self, kind: u8, aux: u8) {
        self.bytes.extend_from_slice(&[kind, aux]);
    }

    fn u32(&mut self, value: u32) {
        self.bytes.extend_from_slice(&value.to_le_bytes());
    }

    fn text(&mut self, kind: u8, aux: u8, span: Span, text: &str) {
        let span = self.span(span);
        self.record(kind, aux);
        self.u32(span);
        self.u32(count(text.len()));
        self.bytes.extend_from_slice(text.as_bytes());
    }

    /// Rebuilds the core's output, again with an explicit stack of groups.
    fn rebuild(&self, output: &[u8]) -> TokenStream {
        let mut reader = Reader { bytes: output };
        let mut stack: Vec<(Vec<TokenTree>, Delimiter, Span)> =
            vec![(Vec::new(), Delimiter::None, Span::call_site())];
        while !reader.bytes.is_empty() {
            let kind = reader.u8();
            let aux = reader.u8();
            let tree = match kind {
                IDENT => {
                    let span = self.span_at(reader.u32());
                    let text = reader.text();
                    match text.strip_prefix("r#") {
                        Some(raw) => Ident::new_raw(raw, span).into(),
                        None => Ident::new(text, span).into(),
                    }
                }
                LITERAL => {
                    let span = self.span_at(reader.u32());
                    let text = reader.text();
                    let Ok(mut lit) = text.parse::<Literal>() else {
                        internal_error(&format!("the core produced an invalid literal `{text}`"))
                    };
                    lit.set_span(span);
                    lit.into()
                }
                PUNCT => {
                    let ch = char::from(reader.u8());
                    let spacing = if aux == 1 {
                        Spacing::Joint
                    } else {
                        Spacing::Alone
                    };
                    let mut punct = Punct::new(ch, spacing);
                    punct.set_span(self.span_at(reader.u32()));
                    punct.into()
                }
                OPEN => {
                    let span = self.span_at(reader.u32());
                    reader.u32(); // the opening delimiter's span: a group takes only one
                    stack.push((Vec::new(), delimiter(aux), span));
                    continue;
                }
                CLOSE => {
                    reader.u32();
                    if stack.len() < 2 {
                        internal_error("unbalanced groups in the core's output");
                    }
                    let (trees, delimiter, span) = stack.pop().unwrap();
                    let mut group = Group::new(delimiter, trees.into_iter().collect());
                    group.set_span(span);
                    group.into()
                }
                LEAF => {
                    let index = reader.u32() as usize;
                    match self.leaves.get(index) {
                        Some(leaf) => leaf.clone(),
                        None => internal_error("output names an input token that does not exist"),
                    }
                }
                _ => internal_error("unknown record in the core's output"),
            };
            stack.last_mut().unwrap().0.push(tree);
        }
        if stack.len() != 1 {
            internal_error("unbalanced groups in the core's output");
        }
        stack.pop().unwrap().0.into_iter().collect()
    }

    fn span_at(&self, code: u32) -> Span {
        match code {
            CALL_SITE => Span::call_site(),
            MIXED_SITE => Span::mixed_site(),
            _ if code & LOCATED_AT != 0 => {
                Span::call_site().located_at(self.input_span(code & !LOCATED_AT))
            }
            _ => self.input_span(code),
        }
    }

    fn input_span(&self, index: u32) -> Span {
        match self.spans.get(index as usize) {
            Some(span) => *span,
            None => internal_error("output span outside the span table"),
        }
    }
}

/// Reads the core's output; running out of bytes is the core's fault.
struct Reader<'a> {
    bytes: &'a [u8],
}

impl<'a> Reader<'a> {
    fn take(&mut self, n: usize) -> &'a [u8] {
        if n > self.bytes.len() {
            internal_error("truncated output from the core");
        }
        let (head, tail) = self.bytes.split_at(n);
        self.bytes = tail;
        head
    }

    fn u8(&mut self) -> u8 {
        self.take(1)[0]
    }

    fn u32(&mut self) -> u32 {
        u32::from_le_bytes(self.take(4).try_into().unwrap())
    }

    fn text(&mut self) -> &'a str {
        let len = self.u32() as usize;
        match std::str::from_utf8(self.take(len)) {
            Ok(text) => text,
            Err(_) => internal_error("token text from the core is not UTF-8"),
        }
    }
}

fn count(n: usize) -> u32 {
    u32::try_from(n).unwrap_or_else(|_| internal_error("input too large"))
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
