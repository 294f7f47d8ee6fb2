// A field formatted with a trait its type lacks: `{0:?}` needs Debug,
// `{code:x}` needs LowerHex. The complaint points at the message.
use mishapkit::Error;

// `Debug` by hand, so that only the message asks `Token` for `Debug`.
#[derive(Error)]
#[error("unexpected {0:?}")]
pub struct NoDebug(Token);

pub struct Token;

impl std::fmt::Debug for NoDebug {
    fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {
        f.write_str("NoDebug")
    }
}

#[derive(Error, Debug)]
#[error("bad code {code:x}")]
pub struct NoHex {
    code: String,
}

fn main() {
    let _ = NoDebug(Token);
    let _ = NoHex {
        code: String::new(),
    };
}
