// A generic error is an error only for type arguments that meet the bounds
// its message and its source need.
use mishapkit::Error;

#[derive(Debug)]
pub struct Point;

#[derive(Error, Debug)]
#[error("bad value {0}")]
pub struct BadValue<T>(T);

#[derive(Error, Debug)]
#[error("while saving")]
pub struct Context<E> {
    #[source]
    inner: E,
}

fn report(error: &dyn std::error::Error) -> String {
    error.to_string()
}

fn main() {
    // Both meet the bounds.
    let _ = report(&BadValue(7));
    let _ = report(&Context {
        inner: std::fmt::Error,
    });
    // `Point` has no Display.
    let _ = report(&BadValue(Point));
    // `String` is no error.
    let _ = report(&Context {
        inner: String::new(),
    });
}
