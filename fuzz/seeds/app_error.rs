pub enum AppError<T> where T: Clone {
    #[error("i/o")] Io(#[from] std::io::Error),
    #[error("parse error at {line}:{col}: {msg:?}")] Parse { line: usize, col: usize, msg: String },
    #[error(transparent)] Other(#[from] Box<dyn std::error::Error + Send + Sync>),
    #[error("value {0:#x}")] Value(T),
    #[error("with trace")] Traced { #[source] inner: Option<std::io::Error>, backtrace: std::backtrace::Backtrace },
    #[error("unit")] Unit,
}
