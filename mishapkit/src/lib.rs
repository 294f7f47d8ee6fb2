//! Derive [`std::error::Error`] for your own error types.
//!
//! Write `#[derive(Error)]` on a struct or an enum and describe it with a few
//! attributes; the derive writes the `std::error::Error` implementation, a
//! [`Display`](std::fmt::Display) implementation built from the messages, and
//! `From` conversions for the fields that ask for one. Nothing of this crate
//! shows in your public API: the generated code is plain standard library
//! trait implementations.
//!
//! ```toml
//! [dependencies]
//! mishapkit = { path = "/path/to/checkout/mishapkit" }
//! ```
//!
//! Until the crate is published, the path is that of the `mishapkit`
//! folder in a checkout of its repository, absolute or relative to your
//! `Cargo.toml`; `cargo add --path /path/to/checkout/mishapkit` writes the
//! line for you.
//!
//! | attribute | where | what it does |
//! |---|---|---|
//! | `#[error("...")]` | struct, enum, variant | the display message, with `{field}` shorthand |
//! | `#[error(transparent)]` | struct, enum, variant | display and source come from the single field |
//! | `#[source]` | field | the underlying error returned by `source()` |
//! | `#[from]` | field | a `From` conversion from the field's type; implies `#[source]` |
//! | `#[backtrace]` | field | the field that provides a `Backtrace` |
//!
//! # Messages
//!
//! `#[error("...")]` takes a format string as `format!` does. A placeholder
//! may name a field: `{path}` for a named field, `{0}` for a positional one,
//! with any formatting options after the colon (`{0:?}`, `{code:#x}`). A
//! field named with a keyword is written as it is declared, `{r#type}`. A
//! message without placeholders is written out as it stands.
//!
//! ```
//! use mishapkit::Error;
//! use std::path::PathBuf;
//!
//! #[derive(Error, Debug)]
//! #[error("cannot open {path}")]
//! pub struct OpenFailed {
//!     path: PathBuf,
//! }
//!
//! #[derive(Error, Debug)]
//! #[error("unexpected byte {0:#04x} at offset {1}")]
//! pub struct BadByte(u8, usize);
//!
//! #[derive(Error, Debug)]
//! #[error("unsupported {r#type} value {value:?}")]
//! pub struct Unsupported {
//!     r#type: &'static str,
//!     value: String,
//! }
//!
//! #[derive(Error, Debug)]
//! #[error("connection reset")]
//! pub struct Reset;
//!
//! let open = OpenFailed { path: PathBuf::from("/etc/app.toml") };
//! assert_eq!(open.to_string(), "cannot open /etc/app.toml");
//! assert_eq!(BadByte(0x1f, 12).to_string(), "unexpected byte 0x1f at offset 12");
//! let value = Unsupported { r#type: "colour", value: "mauve".into() };
//! assert_eq!(value.to_string(), r#"unsupported colour value "mauve""#);
//! assert_eq!(Reset.to_string(), "connection reset");
//! ```
//!
//! `Path` and `PathBuf` fields have no `Display` of their own; a bare `{path}`
//! shows them through [`Path::display`](std::path::Path::display).
//!
//! ## Explicit arguments
//!
//! After the format string come ordinary format arguments. Inside them, a
//! field of the error is written `.name` or `.0` (`.0.1` reaches into a tuple
//! field) at the start of an expression.
//!
//! ```
//! use mishapkit::Error;
//!
//! #[derive(Error, Debug)]
//! #[error("expected {} items, got {}", .expected, .items.len())]
//! pub struct WrongCount {
//!     expected: usize,
//!     items: Vec<u32>,
//! }
//!
//! #[derive(Error, Debug)]
//! #[error("limit exceeded by {excess}", excess = .0 - .1)]
//! pub struct OverLimit(u64, u64);
//!
//! let count = WrongCount { expected: 3, items: vec![1, 2] };
//! assert_eq!(count.to_string(), "expected 3 items, got 2");
//! assert_eq!(OverLimit(12, 10).to_string(), "limit exceeded by 2");
//! ```
//!
//! ## Enums
//!
//! Each variant carries its own message. A message on the enum itself serves
//! every variant that has none, and is read against that variant's fields.
//!
//! ```
//! use mishapkit::Error;
//!
//! #[derive(Error, Debug)]
//! pub enum ConfigError {
//!     #[error("missing key `{0}`")]
//!     Missing(String),
//!     #[error("invalid value for {key}: {reason}")]
//!     Invalid { key: String, reason: String },
//!     #[error("config file is empty")]
//!     Empty,
//! }
//!
//! #[derive(Error, Debug)]
//! #[error("request failed with status {status}")]
//! pub enum HttpError {
//!     NotFound { status: u16 },
//!     #[error("rate limited, retry in {retry_after}s")]
//!     RateLimited { retry_after: u64 },
//!     Server { status: u16, body: String },
//! }
//!
//! assert_eq!(ConfigError::Missing("port".into()).to_string(), "missing key `port`");
//! let invalid = ConfigError::Invalid { key: "port".into(), reason: "not a number".into() };
//! assert_eq!(invalid.to_string(), "invalid value for port: not a number");
//! assert_eq!(ConfigError::Empty.to_string(), "config file is empty");
//!
//! assert_eq!(HttpError::NotFound { status: 404 }.to_string(), "request failed with status 404");
//! assert_eq!(HttpError::RateLimited { retry_after: 30 }.to_string(), "rate limited, retry in 30s");
//! let server = HttpError::Server { status: 503, body: String::new() };
//! assert_eq!(server.to_string(), "request failed with status 503");
//! ```
//!
//! # Sources
//!
//! `source()` returns the field marked `#[source]`. A field named `source` is
//! the source without any attribute (an attribute on another field wins). The
//! source may be optional (`Option<E>`: `source()` is `None` while it is
//! `None`) and may be a boxed trait object such as
//! `Box<dyn Error + Send + Sync>`.
//!
//! ```
//! use mishapkit::Error;
//! use std::error::Error as _;
//! use std::io;
//!
//! #[derive(Error, Debug)]
//! #[error("cannot read {path}")]
//! pub struct ReadFailed {
//!     path: String,
//!     #[source]
//!     cause: io::Error,
//! }
//!
//! #[derive(Error, Debug)]
//! #[error("not a port number")]
//! pub struct BadPort {
//!     source: std::num::ParseIntError,
//! }
//!
//! #[derive(Error, Debug)]
//! #[error("task {id} failed")]
//! pub struct TaskFailed {
//!     id: u32,
//!     #[source]
//!     cause: Option<Box<dyn std::error::Error + Send + Sync>>,
//! }
//!
//! let read = ReadFailed { path: "a.txt".into(), cause: io::Error::other("disk on fire") };
//! assert_eq!(read.source().unwrap().to_string(), "disk on fire");
//!
//! let port = BadPort { source: "http".parse::<u16>().unwrap_err() };
//! assert_eq!(port.source().unwrap().to_string(), "invalid digit found in string");
//!
//! let failed = TaskFailed { id: 7, cause: Some("timed out".into()) };
//! assert_eq!(failed.source().unwrap().to_string(), "timed out");
//! assert!(TaskFailed { id: 8, cause: None }.source().is_none());
//! ```
//!
//! # Transparent errors
//!
//! `#[error(transparent)]` hands both the message and `source()` on to the
//! one field, as if the wrapper were not there. It is how a public error type
//! hides its representation, and how an enum passes other errors through.
//! On the enum itself it applies to every variant without a message of its
//! own.
//!
//! ```
//! use mishapkit::Error;
//! use std::error::Error as _;
//!
//! #[derive(Error, Debug)]
//! #[error(transparent)]
//! pub struct PublicError(Internal);
//!
//! #[derive(Error, Debug)]
//! #[error("internal failure")]
//! struct Internal {
//!     source: std::fmt::Error,
//! }
//!
//! #[derive(Error, Debug)]
//! pub enum AppError {
//!     #[error("bad input: {0}")]
//!     Input(String),
//!     #[error(transparent)]
//!     Other(#[from] Box<dyn std::error::Error + Send + Sync>),
//! }
//!
//! let public = PublicError(Internal { source: std::fmt::Error });
//! assert_eq!(public.to_string(), "internal failure");
//! assert_eq!(public.source().unwrap().to_string(), std::fmt::Error.to_string());
//!
//! let other = AppError::from(Box::<dyn std::error::Error + Send + Sync>::from("gone"));
//! assert_eq!(other.to_string(), "gone");
//! ```
//!
//! # Conversions
//!
//! `#[from]` on a field generates `impl From<FieldType>`, so `?` converts
//! that error into yours. The field is the source as well. Besides it, the
//! struct or variant may only hold a backtrace field, which the conversion
//! fills with [`Backtrace::capture`](std::backtrace::Backtrace::capture). A
//! field of type `Option<E>` converts from `E`.
//!
//! ```
//! use mishapkit::Error;
//! use std::num::ParseIntError;
//!
//! #[derive(Error, Debug)]
//! pub enum LoadError {
//!     #[error("cannot read the settings")]
//!     Io(#[from] std::io::Error),
//!     #[error("not a number")]
//!     Number(#[from] ParseIntError),
//! }
//!
//! #[derive(Error, Debug)]
//! #[error("no usable value")]
//! pub struct NoValue {
//!     #[from]
//!     cause: Option<ParseIntError>,
//! }
//!
//! fn parse(text: &str) -> Result<u32, LoadError> {
//!     Ok(text.trim().parse::<u32>()?)
//! }
//!
//! assert_eq!(parse(" 42 ").unwrap(), 42);
//! assert!(matches!(parse("many"), Err(LoadError::Number(_))));
//! let none: NoValue = "x".parse::<u8>().unwrap_err().into();
//! assert!(none.cause.is_some());
//! ```
//!
//! # Backtraces
//!
//! A field of type [`Backtrace`](std::backtrace::Backtrace), or a field
//! marked `#[backtrace]` (also `Option<Backtrace>` or `Arc<Backtrace>`), is
//! offered to callers through `Error::provide`, so
//! `std::error::request_ref::<Backtrace>(&error)` finds it. When the error
//! also has a source, the request goes to the source first, so the innermost
//! backtrace wins; an enum variant whose backtrace field carries an explicit
//! `#[backtrace]` offers only its own. `#[backtrace]` on the source field
//! itself passes the request on to the source alone.
//!
//! `provide` and `request_ref` are unstable: the crate that declares the
//! error needs `#![feature(error_generic_member_access)]`, so this example
//! only runs where the compiler allows that feature.
//!
#![cfg_attr(error_generic_member_access, doc = "```")]
#![cfg_attr(not(error_generic_member_access), doc = "```ignore")]
//! #![feature(error_generic_member_access)]
//!
//! use mishapkit::Error;
//! use std::backtrace::Backtrace;
//!
//! #[derive(Error, Debug)]
//! #[error("cannot load the index")]
//! pub struct IndexError {
//!     #[from]
//!     source: std::io::Error,
//!     backtrace: Backtrace,
//! }
//!
//! let error = IndexError::from(std::io::Error::other("truncated"));
//! let trace = std::error::request_ref::<Backtrace>(&error).unwrap();
//! assert!(std::ptr::eq(trace, &error.backtrace));
//! ```
//!
#![doc = include_str!("../docs/no_std.md")]
//!
//! # Generics
//!
//! Generic error types work as written. The derive infers the bounds each
//! implementation needs from how the fields are used: a field formatted with
//! `{0:?}` needs `Debug`, a source field of type `E` needs
//! `E: Error + 'static`, and the error implementation needs the type to be
//! `Debug + Display`. So the implementations exist exactly for the type
//! arguments that support them.
//!
//! ```
//! use mishapkit::Error;
//! use std::error::Error as _;
//!
//! #[derive(Error, Debug)]
//! pub enum LookupError<K> {
//!     #[error("no entry for {0:?}")]
//!     Missing(K),
//!     #[error("key {key:?} is locked")]
//!     Locked { key: K },
//! }
//!
//! #[derive(Error, Debug)]
//! #[error("while {doing}")]
//! pub struct Context<E> {
//!     doing: &'static str,
//!     #[source]
//!     inner: E,
//! }
//!
//! let missing = LookupError::Missing("alice");
//! assert_eq!(missing.to_string(), r#"no entry for "alice""#);
//!
//! let context = Context { doing: "saving", inner: LookupError::Locked { key: 7 } };
//! assert_eq!(context.to_string(), "while saving");
//! assert_eq!(context.source().unwrap().to_string(), "key 7 is locked");
//! ```
//!
//! # Writing `Display` yourself
//!
//! Leave out the messages, and the derive writes only the error
//! implementation (with `source()` and the conversions); the `Display`
//! implementation is yours.
//!
//! ```
//! use mishapkit::Error;
//! use std::fmt;
//!
//! #[derive(Error, Debug)]
//! pub enum Status {
//!     Busy,
//!     Failed(#[source] std::io::Error),
//! }
//!
//! impl fmt::Display for Status {
//!     fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
//!         match self {
//!             Status::Busy => f.write_str("busy, try later"),
//!             Status::Failed(_) => f.write_str("failed"),
//!         }
//!     }
//! }
//!
//! assert_eq!(Status::Busy.to_string(), "busy, try later");
//! ```
//!
//! # Printing an error and its causes
//!
//! An error's message says what failed, and its `source()` says why, one
//! level at a time. To show a person the whole story, print the error and
//! then walk the sources:
//!
//! ```
//! use mishapkit::Error;
//! use std::error::Error as _;
//!
//! #[derive(Error, Debug)]
//! #[error("cannot start the server")]
//! pub struct StartError(#[from] ConfigError);
//!
//! #[derive(Error, Debug)]
//! #[error("cannot read the config")]
//! pub struct ConfigError(#[from] std::io::Error);
//!
//! let error = StartError::from(ConfigError::from(std::io::Error::other("disk on fire")));
//! let mut text = error.to_string();
//! let mut cause = error.source();
//! while let Some(source) = cause {
//!     text.push_str(": ");
//!     text.push_str(&source.to_string());
//!     cause = source.source();
//! }
//! assert_eq!(text, "cannot start the server: cannot read the config: disk on fire");
//! ```
//!
//! [`Report`] does this for you, on one line with `{}` or one cause per line
//! with `{:#}` and `{:?}`, and it stops on a chain that loops back on itself.
//! Make it the error type of `main`, and a failure prints the whole chain:
//! `?` wraps the error in a report, and the runtime prints it with `Debug`.
//!
//! ```no_run
//! use mishapkit::{Error, Report};
//!
//! #[derive(Error, Debug)]
//! #[error("cannot start the server")]
//! pub struct StartError(#[from] ConfigError);
//!
//! #[derive(Error, Debug)]
//! #[error("cannot read the config")]
//! pub struct ConfigError(#[from] std::io::Error);
//!
//! fn start(config: &str) -> Result<(), StartError> {
//!     std::fs::read_to_string(config).map_err(ConfigError::from)?;
//!     Ok(())
//! }
//!
//! fn main() -> Result<(), Report<StartError>> {
//!     start("/etc/server.toml")?;
//!     Ok(())
//! }
//! ```
//!
//! On Linux, where `/etc/server.toml` does not exist, this program exits with
//! status 1 and prints:
//!
//! ```text
//! Error: cannot start the server
//!
//! Caused by:
//!     0: cannot read the config
//!     1: No such file or directory (os error 2)
//! ```
//!
//! A `main` whose `?` meets errors of several types, as one returning
//! `Box<dyn Error>` does, returns a [`DynReport`] instead: `?` boxes every
//! error that is `Send + Sync` (and a `Box<dyn Error + Send + Sync>`, or a
//! message) into it, and it prints as `Report` does. Such a `main` changes
//! only its return type and gains one line, `use mishapkit::DynReport;`.
//!
//! ```no_run
//! use mishapkit::DynReport;
//!
//! fn main() -> Result<(), DynReport> {
//!     let text = std::fs::read_to_string("/etc/server.toml")?;
//!     let port: u16 = text.trim().parse()?;
//!     println!("port {port}");
//!     Ok(())
//! }
//! ```
//!
//! # A type named `Error`
//!
//! The crate exports the derive macro and no type or trait named `Error`, so
//! a module's own error type may take that name right beside the import.
//!
//! ```
//! use mishapkit::Error;
//!
//! #[derive(Error, Debug)]
//! pub enum Error {
//!     #[error("out of memory")]
//!     OutOfMemory,
//! }
//!
//! fn fail() -> Result<(), Error> {
//!     Err(Error::OutOfMemory)
//! }
//!
//! assert_eq!(fail().unwrap_err().to_string(), "out of memory");
//! ```
//!
//! # Common compile errors
//!
//! A definition that breaks a rule gets one error from the derive, placed
//! over the part at fault. Each error below is quoted as the compiler shows
//! it (with the names of the example that gives it), with its cause and the
//! fix. What the derive generates in the meantime, and which further errors
//! that can cause, is described [at the end](#after-an-error-of-the-derive).
//!
//! ## The message attribute
//!
//! - `expected attribute arguments in parentheses: #[error(...)]`: a bare
//!   `#[error]`. Write `#[error("message")]` or `#[error(transparent)]`.
//! - `expected parentheses: #[error(...)]`: `#[error = "message"]`. Write
//!   `#[error("message")]`.
//! - `unexpected end of input, expected string literal`: an empty
//!   `#[error()]`. The message comes first, as a string literal.
//! - `expected string literal`: the first argument is neither a string
//!   literal nor `transparent`, as in `#[error(MESSAGE)]` or
//!   `#[error(("text"))]`. Write the literal, or pass the value as an
//!   argument: `#[error("{}", MESSAGE)]`.
//! - `unexpected token`: something follows `transparent`, as in
//!   `#[error(transparent, "text")]`. `transparent` stands alone.
//! - `only one #[error(...)] attribute is allowed`: two messages on one
//!   struct, enum or variant. Keep one.
//! - `duplicate #[error(transparent)] attribute`: `#[error(transparent)]`
//!   twice on one struct, enum or variant. Keep one.
//! - `cannot have both #[error(transparent)] and a display attribute`: a
//!   struct, enum or variant with a message and `#[error(transparent)]`.
//!   Keep the message, or forward to the field, not both.
//! - `expected unsuffixed integer`: a field written with a suffix among the
//!   message's arguments, `.0u8`. Write `.0`.
//! - `number too large to fit in target type`: a field position among the
//!   arguments that does not fit in 32 bits, `.4294967296`. Write the
//!   position of a field.
//!
//! ## Where attributes go
//!
//! - `not expected here; the #[error(...)] attribute belongs on top of a struct or an enum variant`:
//!   a message on a field. Move it to the struct or variant that holds the
//!   field.
//! - `#[error(transparent)] needs to go outside the enum or struct, not on an individual field`:
//!   `transparent` on a field. Put it on the struct or variant that holds
//!   the field.
//! - `not expected here; the #[source] attribute belongs on a specific field`,
//!   and the same for `#[from]` and `#[backtrace]`: the attribute stands on
//!   a struct, an enum or a variant. Move it to the field it means.
//! - `unexpected token in attribute`: `#[source]` or `#[backtrace]` with
//!   arguments, `#[source(io)]` or `#[backtrace = "full"]`. They take none.
//!   (`#[from(...)]` and `#[from = ...]` are left alone, for other derives.)
//! - `duplicate #[source] attribute`, `duplicate #[from] attribute`,
//!   `duplicate #[backtrace] attribute`: the attribute twice on one field,
//!   or on two fields of one struct or variant, which has at most one
//!   source, one `#[from]` field and one backtrace. Keep one.
//!
//! ## Sources and conversions
//!
//! - `#[from] is only supported on the source field, not any other field`:
//!   `#[from]` on one field and `#[source]` on another. `#[from]` makes its
//!   field the source: drop the `#[source]`, or move `#[from]` to the source
//!   field.
//! - `deriving From requires no fields other than source and backtrace`:
//!   `#[from]` in a struct or variant with other fields, which the
//!   conversion would have no values for. Drop `#[from]` and build the
//!   error with `map_err`, or move the other fields elsewhere.
//! - `cannot derive From because another variant has the same source type`:
//!   two variants take `#[from]` of the same type, and there can be only
//!   one `From` for it. Keep `#[from]` on one variant and mark the other's
//!   field `#[source]`, building that variant with `map_err`.
//! - `non-static lifetimes are not allowed in the source of an error, because std::error::Error requires the source is dyn Error + 'static`:
//!   the source field borrows, as `&'a io::Error` or
//!   `Box<dyn Error + 'a>` do. Store an owned error (or a `'static`
//!   reference) in the source field.
//!
//! ## Transparent errors and enums
//!
//! - `#[error(transparent)] requires exactly one field`: a transparent
//!   struct or variant with no field or several. Give it one field, or a
//!   message.
//! - `transparent error struct can't contain #[source]`,
//!   `transparent variant can't contain #[source]`: the field of a
//!   transparent struct or variant is marked `#[source]`. Drop the
//!   attribute: transparent already hands `source()` on to the field.
//! - `missing #[error("...")] display attribute`: a variant with neither a
//!   message nor `#[error(transparent)]`, in an enum whose other variants
//!   have messages. Give it one, put a message on the enum for all variants
//!   without their own, or leave out every message and implement `Display`
//!   yourself.
//! - `union as errors are not supported`: the derive on a `union`. Use a
//!   struct or an enum.
//!
//! ## A field of the wrong type
//!
//! The compiler reports these over the code the derive generated, pointing
//! at the attribute, the field name or the message that asked for a trait
//! the field's type does not have. Two of them name
//! `mishapkit::__private::AsDynError` and `mishapkit::__private::AsDisplay`:
//! those are helpers the generated code calls, not part of the API; what is
//! missing is the trait in the first line of the note,
//! `the following trait bounds were not satisfied`.
//!
//! - ``the method `as_dyn_error` exists for struct `Code`, but its trait bounds were not satisfied``
//!   (E0599; ``for reference `&Code` `` when the field is an `Option<Code>`,
//!   ``for struct `String` `` for a `String`), with the note
//!   ``` `Code: std::error::Error` which is required by `Code: mishapkit::__private::AsDynError<'_>` ```:
//!   a source field whose type is not an error. That is a field marked
//!   `#[source]` or `#[from]`, a field named `source`, or the one field of
//!   an `#[error(transparent)]` struct or variant. Implement
//!   `std::error::Error` for the type (derive it), or store the value in a
//!   type that is an error: a message in a `String` can become a
//!   `Box<dyn std::error::Error + Send + Sync>` with `.into()`. If the field
//!   is no source, drop the attribute, or rename a field called `source`.
//! - ``the method `as_display` exists for reference `&Point`, but its trait bounds were not satisfied``
//!   (E0599), with the note
//!   ``` `Point: std::fmt::Display` which is required by `&Point: mishapkit::__private::AsDisplay<'_>` ```:
//!   a message shows a field with `{field}` whose type has no `Display`.
//!   Implement `Display` for the type, show it with `{field:?}`, or pass
//!   what to show as an argument: `#[error("at {}", .point.name)]`.
//! - `` `Token` doesn't implement `Debug` `` (E0277), over the message: a
//!   message shows a field with `{0:?}` whose type has no `Debug`. Derive
//!   `Debug` for the type, as the compiler suggests. (When the error type
//!   derives `Debug` itself, that derive reports the field first.)
//! - ``the trait bound `String: LowerHex` is not satisfied`` (E0277), over
//!   the message, and likewise for `{:x}`, `{:X}`, `{:o}`, `{:b}`, `{:e}`,
//!   `{:E}` and the traits they name: the field's type does not have the
//!   formatting trait the placeholder asks for. Use a placeholder its type
//!   supports, or pass a value that has the trait as an argument.
//! - `` `DiskFull` doesn't implement `Debug` `` (E0277), over the type's
//!   name, with ``required by a bound in `std::error::Error` ``: the type
//!   derives `Error` but not `Debug`, which every error needs. Add `Debug`
//!   to the derive list, `#[derive(Error, Debug)]`, or implement it.
//! - ``cannot find value `pth` in this scope`` (E0425), over the message: a
//!   placeholder names no field, here `{pth}` for the field `path`. Correct
//!   the name between the braces (the compiler's suggestion to write
//!   `#[error(path)]` is not one to follow).
//! - `invalid reference to positional argument 0 (no arguments were given)`,
//!   and `invalid reference to positional argument 1 (there is 1 argument)`:
//!   a position with no field behind it, `{0}` in a struct with named fields,
//!   or `{1}` in a tuple struct with one field. Name the field, `{path}`, or
//!   use a position the tuple has.
//!
//! ## Beyond the rules
//!
//! - `nesting deeper than 256 levels is not supported`: parentheses,
//!   brackets, braces or types nested more than 256 levels deep in the
//!   definition. Name a part of it with a type alias.
//! - Other `expected ...` and `unexpected token` errors over code the
//!   compiler accepts, and `internal error in the derive: ...`, are
//!   faults of the derive: please report them with the definition.
//!
//! The compiler reports these over the code the derive generated:
//!
//! - ``no `MishapkitProvide` in `__private` ``, with
//!   ``use of unstable library feature `error_generic_member_access` ``: a
//!   backtrace field on a stable compiler. Backtraces need nightly Rust and
//!   the feature in your crate (see [Backtraces](#backtraces)).
//! - ``cannot find module or crate `std` in this scope``: the type is in a
//!   `#![no_std]` crate or under `#![no_implicit_prelude]`, and the
//!   generated code names `std::error::Error` and `mishapkit::__private`.
//!   In a `no_std` crate add `extern crate std;` at its root; in a module
//!   without the prelude add `use ::std;` and `use ::mishapkit;`.
//! - ``conflicting implementations of trait `From<...>` for type ...``:
//!   two variants take `#[from]` of one type written two ways (`io::Error`
//!   and `std::io::Error`). The derive compares types as written, so this
//!   case is left to the compiler; the fix is that of `cannot derive From
//!   because another variant has the same source type` above.
//!
//! ## After an error of the derive
//!
//! Once the derive has reported an error in a type, it generates for that
//! type only two stand-ins, and nothing else, until the error is fixed: an
//! implementation of `std::error::Error` whose `source()` is `None`, and an
//! implementation of `Display`. Code that uses the type as an error still
//! type-checks, so most of the crate reports nothing more. These further
//! errors can follow, and go away with the derive's own error:
//!
//! - `` `?` couldn't convert the error to `LoadError` `` (E0277), with
//!   ``the trait `From<std::io::Error>` is not implemented for `LoadError` ``:
//!   no `From` conversion of the type is generated, not even those of its
//!   valid variants or fields, so every `?` that relies on one fails. In an
//!   enum where one variant lacks a message, the `#[from]` of the others is
//!   gone too.
//! - ``conflicting implementations of trait `std::fmt::Display` for type `Status` ``
//!   (E0119): a type without messages whose `Display` you implement
//!   yourself gets the stand-in `Display` as well, and the two clash.
#![cfg_attr(error_generic_member_access, feature(error_generic_member_access))]
#![cfg_attr(not(feature = "std"), no_std)]

mod as_display;
mod as_dyn_error;
mod backtrace;
#[cfg(error_generic_member_access)]
mod provide;
#[cfg(feature = "std")]
mod report;

/// `#[derive(Error)]` for your own error types: write
/// `#[derive(mishapkit::Error)]`, or `use mishapkit::Error;` and
/// `#[derive(Error)]`, even beside a type of your own named `Error` (see
/// [A type named `Error`](crate#a-type-named-error)).
///
/// It implements `std::error::Error` for a struct or an enum, `Display`
/// from the `#[error("...")]` messages, and `From` for each `#[from]`
/// field. The [crate documentation](crate) describes every attribute.
///
/// ```
/// use mishapkit::Error;
/// use std::error::Error as _;
///
/// #[derive(Error, Debug)]
/// pub enum FetchError {
///     // `{0}` is the variant's first field.
///     #[error("no such page: {0}")]
///     NotFound(String),
///     // A conversion, so that `?` turns an `io::Error` into a `FetchError`.
///     #[error("cannot read the cache")]
///     Cache(#[from] std::io::Error),
/// }
///
/// fn cached(path: &str) -> Result<String, FetchError> {
///     Ok(std::fs::read_to_string(path)?)
/// }
///
/// let missing = FetchError::NotFound("/about".into());
/// assert_eq!(missing.to_string(), "no such page: /about");
/// assert!(missing.source().is_none());
///
/// let error = cached("/nonexistent/cache/page").unwrap_err();
/// assert_eq!(error.to_string(), "cannot read the cache");
/// assert!(error.source().is_some());
/// ```
pub use mishapkit_impl::Error;
#[cfg(feature = "std")]
pub use report::{DynReport, Report};

// The examples of the package's README and of the repository's, compiled as
// doc tests. (The repository's is not in the package: run from an unpacked
// package, `cargo test --doc` finds no file `../../README.md`.)
#[cfg(doctest)]
#[doc = include_str!("../README.md")]
struct PackageReadme;

#[cfg(doctest)]
#[doc = include_str!("../../README.md")]
struct RepositoryReadme;

// Items the generated code names by path. They are not part of the API and
// may change with the derive.
#[doc(hidden)]
pub mod __private {
    pub use crate::as_display::AsDisplay;
    pub use crate::as_dyn_error::AsDynError;
    #[cfg(not(feature = "std"))]
    pub use crate::backtrace::Backtrace;
    pub use crate::backtrace::BacktraceSupport;
    #[cfg(error_generic_member_access)]
    pub use crate::provide::MishapkitProvide;
    #[cfg(feature = "std")]
    pub use std::backtrace::Backtrace;
}
