// A source must be `dyn Error + 'static`: a borrowed source is reported at
// its type.
use mishapkit::Error;

#[derive(Debug)]
pub struct Located<'a> {
    text: &'a str,
}

#[derive(Error, Debug)]
#[error("read failed")]
pub struct BorrowedSource<'a> {
    #[source]
    cause: &'a std::io::Error,
}

#[derive(Error, Debug)]
#[error("parse failed")]
pub struct FromBorrowing<'a> {
    #[from]
    cause: Located<'a>,
}

#[derive(Error, Debug)]
pub enum NestedBorrow<'a> {
    #[error("parse failed")]
    Parse(#[source] Box<Located<'a>>),
}

fn takes(_: impl std::error::Error) {}

fn main() {
    let io = std::io::Error::other("a");
    let a = BorrowedSource { cause: &io };
    let _ = format!("{}", a);
    takes(a);
    let b = FromBorrowing { cause: Located { text: "b" } };
    let _ = format!("{}", b);
    takes(b);
    let c = NestedBorrow::Parse(Box::new(Located { text: "c" }));
    let _ = format!("{}", c);
    takes(c);
}
