// Under `#![no_implicit_prelude]` the paths the generated code names by
// `std::` and `mishapkit::` are not in scope.
mod errors {
    #![no_implicit_prelude]

    #[derive(::mishapkit::Error, ::core::fmt::Debug)]
    #[error("disk full")]
    pub struct DiskFull;
}

fn main() {
    let _ = errors::DiskFull;
}
