// Unions have no variant or field to take a message or a source from; the
// whole definition is reported, and the type still gets both traits.
use mishapkit::Error;

#[derive(Error)]
pub union Number {
    int: u32,
    float: f32,
}

impl std::fmt::Debug for Number {
    fn fmt(&self, f: &mut std::fmt::Formatter) -> std::fmt::Result {
        f.write_str("Number")
    }
}

fn takes(_: impl std::error::Error) {}

fn main() {
    let value = Number { int: 1 };
    let _ = format!("{}", value);
    takes(value);
}
