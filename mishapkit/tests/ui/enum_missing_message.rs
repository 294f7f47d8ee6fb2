// Once one variant has a message, every variant needs one (or to be
// transparent); the variant without is reported as a whole.
use mishapkit::Error;

#[derive(Error, Debug)]
pub enum Request {
    #[error("timed out")]
    Timeout,
    #[error(transparent)]
    Io(std::io::Error),
    Refused { port: u16 },
}

fn takes(_: impl std::error::Error) {}

fn main() {
    let value = Request::Refused { port: 80 };
    let _ = format!("{}", value);
    takes(value);
}
