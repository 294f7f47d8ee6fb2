// The derive's `core-error` output reaches the backtrace type through here,
// as core has none: `__private::Backtrace` where it provides a backtrace,
// `<() as __private::BacktraceSupport>::capture()` where it captures one.
// With std these are std's. Without, `()` has no impl (and no other crate
// may give it one), so rustc reports each use with the message below, at
// the derive, where naming `std` from a `#![no_std]` crate would only say
// that `std` cannot be found.

#[diagnostic::on_unimplemented(
    message = "backtrace fields need std, and mishapkit is built without its `std` feature",
    label = "this derive captures or provides a backtrace",
    note = "core has no backtrace type: a `#![no_std]` crate cannot hold a backtrace field",
    note = "in a std crate, depend on mishapkit with its default `std` feature"
)]
pub trait BacktraceSupport {
    type Backtrace;

    fn capture() -> Self::Backtrace;
}

#[cfg(feature = "std")]
impl BacktraceSupport for () {
    type Backtrace = std::backtrace::Backtrace;

    fn capture() -> std::backtrace::Backtrace {
        std::backtrace::Backtrace::capture()
    }
}

#[cfg(not(feature = "std"))]
pub type Backtrace = <() as BacktraceSupport>::Backtrace;
