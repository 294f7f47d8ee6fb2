// After a derive error the type still implements `Error` and `Display`, but
// nothing else the derive would have generated: the `From` conversions of
// every variant are gone, so a `?` that needs one fails too; and a `Display`
// written by hand clashes with the stand-in one.
use mishapkit::Error;
use std::fmt;

#[derive(Error, Debug)]
pub enum LoadError {
    #[error("cannot read")]
    Io(#[from] std::io::Error),
    Parse(String),
}

fn read(path: &str) -> Result<String, LoadError> {
    Ok(std::fs::read_to_string(path)?)
}

#[derive(Error, Debug)]
pub struct Status {
    #[source]
    #[source]
    cause: std::io::Error,
}

impl fmt::Display for Status {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str("status")
    }
}

fn takes(_: impl std::error::Error) {}

fn main() {
    let _ = read("config.toml");
    takes(LoadError::Parse(String::new()));
    takes(Status {
        cause: std::io::Error::other("x"),
    });
}
