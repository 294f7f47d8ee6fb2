// A keyword placeholder with no field declared `r#type` is left to the
// compiler, which reports it as it does in `format!`: the raw name is not
// found, at the placeholder. A plain `format!` beside it shows the same.
use mishapkit::Error;

#[derive(Error, Debug)]
#[error("no entry of kind {type}")]
pub struct Missing {
    kind: u8,
}

#[derive(Error, Debug)]
pub enum Lookup {
    #[error("{fn:?} for {kind}")]
    Function { kind: u8 },
}

fn main() {
    let _ = format!("no entry of kind {type}");
    let m = Missing { kind: 1 };
    let _ = (m.to_string(), m.kind);
    let _ = Lookup::Function { kind: 2 }.to_string();
}
