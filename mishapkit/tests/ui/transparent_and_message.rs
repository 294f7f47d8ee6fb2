// Transparent and a message exclude each other; the message is reported.
use mishapkit::Error;

#[derive(Error, Debug)]
#[error(transparent)]
#[error("read failed")]
pub struct BothOnStruct(std::io::Error);

#[derive(Error, Debug)]
pub enum BothOnVariant {
    #[error("read failed")]
    #[error(transparent)]
    Read(std::io::Error),
}

// The enum's message reaches the transparent variant, and is the one reported.
#[derive(Error, Debug)]
#[error("load failed")]
pub enum InheritedMessage {
    #[error(transparent)]
    Read(std::io::Error),
}

fn takes(_: impl std::error::Error) {}

fn main() {
    let a = BothOnStruct(std::io::Error::other("a"));
    let _ = format!("{}", a);
    takes(a);
    let b = BothOnVariant::Read(std::io::Error::other("b"));
    let _ = format!("{}", b);
    takes(b);
    let c = InheritedMessage::Read(std::io::Error::other("c"));
    let _ = format!("{}", c);
    takes(c);
}
