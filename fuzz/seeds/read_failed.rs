#[error("cannot read {path}")]
struct ReadFailed { path: String, #[source] cause: io::Error }
