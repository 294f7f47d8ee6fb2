// `{x}` on a field whose type has no Display: the complaint points at the
// message literal.
use mishapkit::Error;

#[derive(Debug)]
pub struct Point;

#[derive(Error, Debug)]
#[error("no route to {target}")]
pub struct NoRoute {
    target: Point,
}

fn main() {
    let _ = NoRoute { target: Point };
}
