// Several faults in one type: only the first one met is reported.
use mishapkit::Error;

// Attributes are read before any rule is checked.
#[derive(Error, Debug)]
#[from]
#[error]
pub struct GrammarFirst;

// The item's own attributes before the field count of transparent.
#[derive(Error, Debug)]
#[from]
#[error(transparent)]
pub struct PlacementFirst(std::io::Error, u32);

// An earlier variant's missing message before a later variant's fault.
#[derive(Error, Debug)]
pub enum EarlierVariantFirst {
    #[error("timed out")]
    Timeout,
    Refused,
    #[error("closed")]
    #[source]
    Closed,
}

// Rules across the fields before the rule on one field.
#[derive(Error, Debug)]
#[error("read failed")]
pub struct FieldListFirst {
    #[error("free bytes")]
    free: u64,
    #[source]
    first: std::io::Error,
    #[source]
    second: std::io::Error,
}

fn takes(_: impl std::error::Error) {}

fn main() {
    let _ = format!("{}", GrammarFirst);
    takes(GrammarFirst);
    let a = PlacementFirst(std::io::Error::other("a"), 1);
    let _ = format!("{}", a);
    takes(a);
    let b = EarlierVariantFirst::Refused;
    let _ = format!("{}", b);
    takes(b);
    let c = FieldListFirst {
        free: 0,
        first: std::io::Error::other("c"),
        second: std::io::Error::other("d"),
    };
    let _ = format!("{}", c);
    takes(c);
}
