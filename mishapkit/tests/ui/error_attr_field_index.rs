// `.N` in the arguments of a message is a field position: no suffix, and it
// must fit in 32 bits. Reported at the integer.
use mishapkit::Error;

#[derive(Error, Debug)]
#[error("code {}", .0u8)]
pub struct SuffixedIndex(u8);

#[derive(Error, Debug)]
#[error("code {}", .4294967296)]
pub struct IndexTooLarge(u8);

fn takes(_: impl std::error::Error) {}

fn main() {
    let a = SuffixedIndex(1);
    let _ = format!("{}", a);
    takes(a);
    let b = IndexTooLarge(2);
    let _ = format!("{}", b);
    takes(b);
}
