// Two `#[from]` variants of one type written two ways: the derive compares
// types as written, so the compiler reports the clash of the two `From`
// implementations.
use mishapkit::Error;
use std::io;

#[derive(Error, Debug)]
pub enum LoadError {
    #[error("cannot read")]
    Read(#[from] io::Error),
    #[error("cannot write")]
    Write(#[from] std::io::Error),
}

fn main() {
    let _ = LoadError::Read(io::Error::other("x"));
}
