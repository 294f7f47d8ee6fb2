// `error` needs an argument list.
use mishapkit::Error;

#[derive(Error, Debug)]
#[error]
pub struct BareError;

#[derive(Error, Debug)]
#[error = "disk full"]
pub struct ErrorWithValue;

fn takes(_: impl std::error::Error) {}

fn main() {
    let _ = format!("{}", BareError);
    takes(BareError);
    let _ = format!("{}", ErrorWithValue);
    takes(ErrorWithValue);
}
