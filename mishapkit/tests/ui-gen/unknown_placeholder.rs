// A placeholder that names no field: a misspelt name, and a position in a
// struct with named fields or beyond the last positional field.
use mishapkit::Error;

#[derive(Error, Debug)]
#[error("cannot open {pth}")]
pub struct Misspelt {
    path: String,
}

#[derive(Error, Debug)]
#[error("cannot open {0}")]
pub struct NamedByPosition {
    path: String,
}

#[derive(Error, Debug)]
#[error("cannot open {0} after {1} attempts")]
pub struct PastTheEnd(String);

fn main() {
    let _ = Misspelt {
        path: String::new(),
    };
    let _ = NamedByPosition {
        path: String::new(),
    };
    let _ = PastTheEnd(String::new());
}
