//! The compiler's tokens as the core's input: records written depth first,
//! with a table of the compiler's spans and of the leaves, which the
//! output's records point back into.

use proc_macro::{Spacing, Span, TokenStream, TokenTree};

use super::wire;

pub struct Input {
    pub bytes: Records,
    pub spans: Vec<Span>,
    pub leaves: Vec<TokenTree>,
}

impl Input {
    /// Writes the tokens depth first. The walk keeps its own stack of group
    /// iterators instead of recursing, so no nesting depth can overflow ours.
    /// Fails only for an input whose tables a u32 cannot count.
    pub fn flatten(stream: TokenStream) -> Result<Input, String> {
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
                    let span = input.span(span_close);
                    input.bytes.put(&wire::Close { delimiter, span }.bytes());
                }
                stack.pop();
                continue;
            };
            match tree {
                TokenTree::Group(group) => {
                    let span = input.span(group.span());
                    let span_open = input.span(group.span_open());
                    let delimiter = delimiter_code(group.delimiter());
                    let record = wire::Open {
                        delimiter,
                        span,
                        span_open,
                    };
                    input.bytes.put(&record.bytes());
                    let close = Some((delimiter, group.span_close()));
                    stack.push((group.stream().into_iter(), close));
                }
                TokenTree::Ident(ident) => {
                    input.text(false, ident.span(), &ident);
                    input.leaves.push(TokenTree::Ident(ident));
                }
                TokenTree::Literal(lit) => {
                    input.text(true, lit.span(), &lit);
                    input.leaves.push(TokenTree::Literal(lit));
                }
                TokenTree::Punct(punct) => {
                    let span = input.span(punct.span());
                    // Plain matches and casts rather than the conversion
                    // traits: unoptimised, each trait method is a call.
                    let spacing = match punct.spacing() {
                        Spacing::Joint => wire::SPACING_JOINT,
                        Spacing::Alone => wire::SPACING_ALONE,
                    };
                    // Punctuation is ASCII; anything else is refused by the core.
                    let ch = punct.as_char();
                    #[allow(clippy::cast_possible_truncation)]
                    let character = if (ch as u32) < 0x80 { ch as u8 } else { 0 };
                    let record = wire::Punct {
                        spacing,
                        character,
                        span,
                    };
                    input.bytes.put(&record.bytes());
                    input.leaves.push(TokenTree::Punct(punct));
                }
            }
        }
        let (Some(span_count), Some(leaf_count)) =
            (count(input.spans.len()), count(input.leaves.len()))
        else {
            return Err(String::from("input too large"));
        };
        input.bytes.set_u32(wire::Header::SPAN_COUNT, span_count);
        input.bytes.set_u32(wire::Header::LEAF_COUNT, leaf_count);
        Ok(input)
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

    /// An Ident or Literal record, which share one layout. The text is
    /// written straight into the buffer, and its length after it: a
    /// `String` per token costs calls and checks in an unoptimised build.
    fn text(&mut self, literal: bool, span: Span, token: &dyn std::fmt::Display) {
        const _: () = assert!(wire::Ident::SIZE == wire::Literal::SIZE);
        const _: () = assert!(wire::Ident::LENGTH == wire::Literal::LENGTH);
        let span = self.span(span);
        let at = self.bytes.len;
        let mut record = wire::Ident {
            aux: 0,
            span,
            length: 0,
        }
        .bytes();
        if literal {
            // The kind, the first byte of every record.
            record[0] = wire::LITERAL;
        }
        self.bytes.put(&record);
        let start = self.bytes.len;
        // Writing into memory cannot fail.
        let _ = std::fmt::write(&mut self.bytes, format_args!("{token}"));
        // A text too long for a u32 gets a length the core refuses.
        let n = self.bytes.len - start;
        #[allow(clippy::cast_possible_truncation)]
        let length = if n > u32::MAX as usize {
            u32::MAX
        } else {
            n as u32
        };
        self.bytes.set_u32(at + wire::Ident::LENGTH, length);
    }
}

/// The input buffer being written: `buf[..len]` holds the records, the
/// rest is room. Records go in as plain slice copies, since
/// `Vec::extend_from_slice` costs hundreds of instructions a call
/// unoptimised. It starts with room for the header.
pub struct Records {
    buf: Vec<u8>,
    pub len: usize,
}

impl Records {
    fn new() -> Records {
        Records {
            buf: vec![0; 2048],
            len: wire::Header::SIZE,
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

    pub fn written(&self) -> &[u8] {
        &self.buf[..self.len]
    }
}

impl std::fmt::Write for Records {
    fn write_str(&mut self, text: &str) -> std::fmt::Result {
        self.put(text.as_bytes());
        Ok(())
    }
}

/// `n` as a u32, if it fits: a comparison and a cast, where the
/// conversion trait is a call unoptimised.
fn count(n: usize) -> Option<u32> {
    if n > u32::MAX as usize {
        return None;
    }
    #[allow(clippy::cast_possible_truncation)]
    Some(n as u32)
}

fn delimiter_code(delimiter: proc_macro::Delimiter) -> u8 {
    match delimiter {
        proc_macro::Delimiter::Parenthesis => wire::DELIMITER_PARENTHESIS,
        proc_macro::Delimiter::Brace => wire::DELIMITER_BRACE,
        proc_macro::Delimiter::Bracket => wire::DELIMITER_BRACKET,
        proc_macro::Delimiter::None => wire::DELIMITER_NONE,
    }
}
