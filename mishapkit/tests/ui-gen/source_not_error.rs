// A `#[source]` field whose type is no error: the compiler's complaint points
// at `source` in the attribute.
use mishapkit::Error;

#[derive(Debug)]
pub struct Code;

#[derive(Error, Debug)]
#[error("request failed")]
pub struct RequestFailed {
    #[source]
    code: Code,
}

fn main() {
    let _ = RequestFailed { code: Code };
}
