//! The decoder's builder over the compiler's own token model.

use proc_macro::{Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

use super::decode::{Build, Delimiter};

/// Tokens for the core's output, over the input's tables of spans and
/// leaves. The call and mixed site are asked for once, and the last span
/// located at a table span is kept: the core often places two tokens in a
/// row at the same input token, and each `located_at` is a call into the
/// compiler.
pub struct Compiler<'a> {
    spans: &'a [Span],
    leaves: &'a [TokenTree],
    call_site: Span,
    mixed_site: Span,
    located: Option<(u32, Span)>,
}

impl<'a> Compiler<'a> {
    pub fn new(spans: &'a [Span], leaves: &'a [TokenTree]) -> Compiler<'a> {
        Compiler {
            spans,
            leaves,
            call_site: Span::call_site(),
            mixed_site: Span::mixed_site(),
            located: None,
        }
    }
}

// The span methods are inlined even unoptimised, as cargo builds proc
// macros: they run for every span of the output.
#[allow(clippy::inline_always)]
impl Build for Compiler<'_> {
    type Span = Span;
    type Tree = TokenTree;
    type Stream = TokenStream;

    #[inline(always)]
    fn call_site(&self) -> Span {
        self.call_site
    }

    #[inline(always)]
    fn mixed_site(&self) -> Span {
        self.mixed_site
    }

    #[allow(clippy::manual_map)]
    #[inline(always)]
    fn input_span(&self, index: u32) -> Option<Span> {
        match self.spans.get(index as usize) {
            Some(span) => Some(*span),
            None => None,
        }
    }

    fn located_at(&mut self, index: u32) -> Option<Span> {
        if let Some((last, span)) = self.located {
            if last == index {
                return Some(span);
            }
        }
        let at = match self.spans.get(index as usize) {
            Some(at) => *at,
            None => return None,
        };
        let span = self.call_site.located_at(at);
        self.located = Some((index, span));
        Some(span)
    }

    #[inline(always)]
    fn resolved_at(&mut self, location: u32, hygiene: u32) -> Option<Span> {
        let location = *self.spans.get(location as usize)?;
        Some(self.spans.get(hygiene as usize)?.located_at(location))
    }

    // Matches here and in `input_span` and `parse`, where `cloned`,
    // `copied` and `ok` are one more call each unoptimised: 0.7 k
    // instructions a derive together (bench/derive-cost).
    #[allow(clippy::manual_map)]
    fn leaf(&self, index: u32) -> Option<TokenTree> {
        match self.leaves.get(index as usize) {
            Some(leaf) => Some(leaf.clone()),
            None => None,
        }
    }

    #[inline(always)]
    fn ident(&mut self, name: &str, raw: bool, span: Span) -> TokenTree {
        TokenTree::Ident(if raw {
            Ident::new_raw(name, span)
        } else {
            Ident::new(name, span)
        })
    }

    fn parse_ident(&mut self, text: &str, span: Span) -> Option<TokenTree> {
        let mut trees = text.parse::<TokenStream>().ok()?.into_iter();
        let (Some(TokenTree::Ident(mut ident)), None) = (trees.next(), trees.next()) else {
            return None;
        };
        ident.set_span(span);
        Some(TokenTree::Ident(ident))
    }

    #[inline(always)]
    fn punct(&mut self, ch: char, joint: bool, span: Span) -> TokenTree {
        let spacing = if joint {
            Spacing::Joint
        } else {
            Spacing::Alone
        };
        let mut punct = Punct::new(ch, spacing);
        punct.set_span(span);
        TokenTree::Punct(punct)
    }

    /// A literal from its source text. Parsing is a call into the compiler
    /// that costs about 4,000 instructions; the literal the core writes
    /// most, a one-digit integer without a suffix (a field index), is built
    /// here instead, into the literal the parse would give: the same kind,
    /// and the digit as its symbol. (Longer integers would need a loop of
    /// digits, whose code costs the shim's compile more than they save;
    /// `Literal::string` is no cheaper than the parse, as it escapes the
    /// text again, a character at a time.)
    fn literal(&mut self, text: &str, span: Span) -> Option<TokenTree> {
        let mut lit = if let [digit @ b'0'..=b'9'] = *text.as_bytes() {
            Literal::u8_unsuffixed(digit - b'0')
        } else {
            text.parse::<Literal>().ok()?
        };
        lit.set_span(span);
        Some(TokenTree::Literal(lit))
    }

    #[inline(always)]
    fn group(&mut self, delimiter: Delimiter, inner: TokenStream, span: Span) -> TokenTree {
        let delimiter = match delimiter {
            Delimiter::Parenthesis => proc_macro::Delimiter::Parenthesis,
            Delimiter::Brace => proc_macro::Delimiter::Brace,
            Delimiter::Bracket => proc_macro::Delimiter::Bracket,
            Delimiter::None => proc_macro::Delimiter::None,
        };
        let mut group = Group::new(delimiter, inner);
        group.set_span(span);
        TokenTree::Group(group)
    }

    #[inline(always)]
    #[allow(clippy::manual_ok_err)]
    fn parse(&mut self, text: &str) -> Option<TokenStream> {
        match text.parse::<TokenStream>() {
            Ok(stream) => Some(stream),
            Err(_) => None,
        }
    }

    #[inline(always)]
    fn copy(&mut self, stream: &TokenStream) -> TokenStream {
        stream.clone()
    }

    #[inline(always)]
    fn empty(&mut self) -> TokenStream {
        TokenStream::new()
    }

    /// Extending an empty stream is one call, as collecting would be, and
    /// needs no other generic code compiled.
    #[inline(always)]
    fn extend_trees(&mut self, stream: &mut TokenStream, trees: &mut Vec<TokenTree>, start: usize) {
        stream.extend(Moved::new(trees, start));
    }

    #[inline(always)]
    fn extend_stream(&mut self, stream: &mut TokenStream, more: TokenStream) {
        stream.extend(std::iter::once(more));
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
        // Never past the end: then no tree is taken.
        let end = trees.len();
        let start = if start > end { end } else { start };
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
