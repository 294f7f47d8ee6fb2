// A union cannot derive Error. The derive reports exactly that, over the
// union, and still gives it placeholder impls: the call below type-checks.
use mishapkit::Error;

#[derive(Error)]
pub union Bits {
    word: u32,
    bytes: [u8; 4],
}

impl std::fmt::Debug for Bits {
    fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {
        // SAFETY: both fields are plain bytes of the same size.
        let (word, bytes) = unsafe { (self.word, self.bytes) };
        write!(f, "Bits({word:#x}, {bytes:?})")
    }
}

fn takes_error(error: impl std::error::Error) -> String {
    format!("{error:?}")
}

fn main() {
    println!("{}", takes_error(Bits { word: 1 }));
}
