// Core has no backtrace type. The derive's `core-error` output names
// `__private::Backtrace` wherever it captures or provides a backtrace, so
// without std a backtrace field meets this alias, whose projection nothing
// can satisfy (no crate but this one may implement the trait for `()`):
// rustc reports the unimplemented trait with the message below, at the
// derive, where naming `std` from a `#![no_std]` crate would only say that
// `std` cannot be found.

#[diagnostic::on_unimplemented(
    message = "backtrace fields need std, and mishapkit is built without its `std` feature",
    label = "this derive captures or provides a backtrace",
    note = "core has no backtrace type: a `#![no_std]` crate cannot hold a backtrace field",
    note = "in a std crate, depend on mishapkit with its default `std` feature"
)]
pub trait BacktraceNeedsStd {
    type Backtrace;
}

pub type Backtrace = <() as BacktraceNeedsStd>::Backtrace;
