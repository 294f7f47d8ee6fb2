//! `#[derive(Error)]`, the code-generating half of `mishapkit`.
//!
//! Everything the derive decides is made by the C++ core linked into this
//! crate. This file only registers the derive with the compiler and carries
//! tokens across: the input is flattened into byte records with a table of
//! the compiler's spans, and the core's answer is rebuilt from records that
//! point back into that table (or reuse an input token as it was), at the
//! call or mixed site, or located at a table span with call-site hygiene.
//! The byte format is defined in `src/wire.def` (from which `shim::wire`
//! is generated, by `src/shim/generate_wire.rs`) and described in `src/bridge.h`.
//!
//! The entry is here; the rest by concern: `shim::encode` writes the input,
//! `shim::decode` checks and rebuilds the output (over `shim::tokens`, the
//! compiler's token model, or a test's own), and `shim::timing` measures.

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, TokenStream, TokenTree};

mod shim {
    pub mod decode;
    pub mod encode;
    pub mod timing;
    pub mod tokens;
    pub mod wire;
}

use shim::{decode, encode, timing, tokens};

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
        return expand(input, &mut |_| {});
    };
    timing.record(input)
}

/// The derive's three steps; `lap` is told when each ends (see `timing`).
/// Whatever goes wrong on the way is one compile error at the call site.
/// `lap` is a `dyn`, so that the derive and the timing share one copy of
/// this function (two calls through a pointer a derive).
fn expand(input: TokenStream, lap: &mut dyn FnMut(usize)) -> TokenStream {
    let input = match encode::Input::flatten(input) {
        Ok(input) => input,
        Err(message) => return internal_error(&message),
    };
    lap(input.bytes.len);
    let (status, output) = call_core(input.bytes.written());
    lap(output.bytes().len());
    let mut builder = tokens::Compiler::new(&input.spans, &input.leaves);
    match decode::answer(&mut builder, status, output.bytes()) {
        Ok(tokens) => tokens,
        Err(message) => internal_error(&message),
    }
}

/// `::core::compile_error! { "internal error in the derive: ..." }`, at the
/// call site, built token by token: nothing in it can fail. Each token is
/// added as a stream of its own, through the one `extend` the decoder's
/// builder compiles already (collecting a vector would compile three more
/// generic functions).
fn internal_error(message: &str) -> TokenStream {
    fn push(out: &mut TokenStream, tree: TokenTree) {
        out.extend(std::iter::once(TokenStream::from(tree)));
    }
    fn path(out: &mut TokenStream, name: &str) {
        push(out, TokenTree::Punct(Punct::new(':', Spacing::Joint)));
        push(out, TokenTree::Punct(Punct::new(':', Spacing::Alone)));
        let span = proc_macro::Span::call_site();
        push(out, TokenTree::Ident(Ident::new(name, span)));
    }
    let mut text = String::from("internal error in the derive: ");
    text.push_str(message);
    let mut out = TokenStream::new();
    path(&mut out, "core");
    path(&mut out, "compile_error");
    push(&mut out, TokenTree::Punct(Punct::new('!', Spacing::Alone)));
    let message = TokenStream::from(TokenTree::Literal(Literal::string(&text)));
    push(
        &mut out,
        TokenTree::Group(Group::new(Delimiter::Brace, message)),
    );
    out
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
/// copy of every byte, for nothing. What the bytes say is checked by
/// `decode`; only their extent is the C entry's word.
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
