// A transparent struct over a type that is no error: the complaint points at
// `transparent`.
use mishapkit::Error;

#[derive(Debug)]
pub struct Code;

impl std::fmt::Display for Code {
    fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {
        f.write_str("code 500")
    }
}

#[derive(Error, Debug)]
#[error(transparent)]
pub struct Wrapper(Code);

fn main() {
    let _ = Wrapper(Code);
}
