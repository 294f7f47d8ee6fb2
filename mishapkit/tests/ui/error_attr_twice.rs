// One message per struct or variant: the later one is reported.
use mishapkit::Error;

#[derive(Error, Debug)]
#[error("disk full")]
#[error("no space left")]
pub struct TwoMessages;

#[derive(Error, Debug)]
pub enum TwoVariantMessages {
    #[error("timed out")]
    #[error("took too long: {0}s")]
    Timeout(u64),
}

fn takes(_: impl std::error::Error) {}

fn main() {
    let _ = format!("{}", TwoMessages);
    takes(TwoMessages);
    let value = TwoVariantMessages::Timeout(3);
    let _ = format!("{}", value);
    takes(value);
}
