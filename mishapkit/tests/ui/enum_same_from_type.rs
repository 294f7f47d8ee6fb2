// Two variants cannot both convert from one type: the later field is reported.
use mishapkit::Error;

#[derive(Error, Debug)]
pub enum Load {
    #[error("read failed")]
    Read(#[from] std::io::Error),
    #[error("parse failed")]
    Parse(#[from] std::num::ParseIntError),
    #[error("write failed")]
    Write {
        #[from]
        cause: std::io::Error,
    },
}

fn takes(_: impl std::error::Error) {}

fn main() {
    let value = Load::Read(std::io::Error::other("a"));
    let _ = format!("{}", value);
    takes(value);
}
