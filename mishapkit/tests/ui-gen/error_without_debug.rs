// `std::error::Error` requires `Debug`: a type that derives `Error` without
// it gets the compiler's complaint at `Error` in the derive list.
use mishapkit::Error;

#[derive(Error)]
#[error("disk full")]
pub struct DiskFull;

fn main() {
    let _ = DiskFull;
}
