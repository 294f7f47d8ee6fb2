// A message holding a text-direction control, written as itself, is one
// error at the literal the user wrote, as in hand-written code: the derive
// hands the literal back, or escapes the control where it rewrites it.
use mishapkit::Error;

#[derive(Error, Debug)]
#[error("plain ‮ text")]
pub struct Plain;

#[derive(Error, Debug)]
#[error("field ‮ {code}")]
pub struct Named {
    code: u8,
}

#[derive(Error, Debug)]
#[error("positional ‮ {0}")]
pub struct Positional(u8);

#[derive(Error, Debug)]
pub enum Variants {
    #[error("variant ‮ {0}")]
    Tuple(u8),
}

macro_rules! from_caller {
    ($msg:literal) => {
        #[derive(Error, Debug)]
        #[error($msg)]
        pub struct FromCaller(u8);
    };
}

from_caller!("caller ‮ {0}");

fn main() {}
