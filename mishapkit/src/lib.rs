//! Derive `std::error::Error` for your own error types.

pub use mishapkit_impl::Error;

#[doc(hidden)]
pub mod __private {}
