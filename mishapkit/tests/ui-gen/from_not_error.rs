// A `#[from]` field, and a field named `source`, are sources: their types
// must be errors. Each complaint points at the attribute or the field name.
use mishapkit::Error;

#[derive(Debug)]
pub struct Code;

#[derive(Error, Debug)]
#[error("request failed")]
pub struct FromCode(#[from] Code);

#[derive(Error, Debug)]
#[error("request failed")]
pub struct NamedSource {
    source: String,
}

#[derive(Error, Debug)]
#[error("request failed")]
pub struct OptionalSource {
    #[source]
    cause: Option<Code>,
}

fn main() {
    let _ = FromCode::from(Code);
    let _ = NamedSource {
        source: String::new(),
    };
    let _ = OptionalSource { cause: None };
}
