#[error(transparent)]
pub struct Wrapper<E: std::error::Error = std::io::Error>(#[from] E);
