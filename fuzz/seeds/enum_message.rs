#[error("failed: {0}")]
enum E<'a, const N: usize> { A(&'static str), #[error("b {x} {}", .y)] B { x: u8, y: [u8; N] }, C(#[backtrace] std::backtrace::Backtrace) }
