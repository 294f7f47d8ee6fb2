//! Error types of a small configuration loader, the way a user writes them.
//! `scripts/demo.sh` shows what `#[derive(Error)]` generates for each.

use std::io;
use std::path::PathBuf;

use mishapkit::Error;

/// Reading one file failed.
#[derive(Debug, Error)]
#[error("cannot read {}", path.display())]
pub struct ReadError {
    path: PathBuf,
    #[source]
    cause: io::Error,
}

/// A line of the file is not `key = value`.
#[derive(Debug, Error)]
#[error("line {line}: expected `key = value`, found {text:?}")]
pub struct SyntaxError {
    line: usize,
    text: String,
}

/// Everything loading can run into.
#[derive(Debug, Error)]
pub enum LoadError {
    #[error(transparent)]
    Read(#[from] ReadError),
    #[error("{0}")]
    Syntax(#[from] SyntaxError),
    #[error("missing key `{key}` (needed by {needed_by})")]
    Missing { key: String, needed_by: &'static str },
    #[error("value of `{0}` out of range: {1} not in {2:?}")]
    OutOfRange(String, i64, std::ops::Range<i64>),
    #[error("unsupported version {version:#x}")]
    Version { version: u32 },
}

/// A wrapper that is generic over what failed underneath.
#[derive(Debug, Error)]
#[error("while {doing}")]
pub struct Context<E: std::error::Error + 'static> {
    doing: String,
    #[source]
    inner: E,
}
