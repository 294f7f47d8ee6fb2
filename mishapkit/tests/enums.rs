// Enums deriving Error, checked through what a user sees at run time:
// messages per variant, source() dispatch, From per variant.
#![deny(warnings)]

use mishapkit::Error;
use std::error::Error as _;
use std::fmt::{self, Display};
use std::io;
use std::num::ParseIntError;

fn address(error: &(dyn std::error::Error + 'static)) -> *const () {
    std::ptr::from_ref(error).cast()
}

fn address_of<T: ?Sized>(value: &T) -> *const () {
    std::ptr::from_ref(value).cast()
}

fn assert_error<E: std::error::Error + Send + Sync + 'static>(_: &E) {}

// Every message of the chain that starts at `error`.
fn chain(error: &(dyn std::error::Error + 'static)) -> Vec<String> {
    let mut messages = Vec::new();
    let mut next = Some(error);
    while let Some(error) = next {
        messages.push(error.to_string());
        next = error.source();
    }
    messages
}

#[derive(Debug)]
struct Leaf;

impl Display for Leaf {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str("leaf")
    }
}

impl std::error::Error for Leaf {}

// A small application's error: I/O and parsing below it, an escape hatch
// for anything else, and plain conditions without payload.
mod app {
    use super::{io, Error, Leaf, ParseIntError};

    #[derive(Error, Debug)]
    #[error("{line}:{col}: {message}")]
    pub struct SyntaxError {
        pub line: usize,
        pub col: usize,
        pub message: &'static str,
    }

    #[derive(Error, Debug)]
    pub enum AppError {
        #[error("cannot read the configuration")]
        Io(#[from] io::Error),
        #[error("bad configuration at {line}:{col}")]
        Parse {
            line: usize,
            col: usize,
            #[source]
            cause: SyntaxError,
        },
        #[error("invalid port {0:?}")]
        Port(String, #[source] ParseIntError),
        #[error("cache unavailable")]
        Cache { source: Option<Leaf> },
        #[error("interrupted")]
        Interrupted,
        #[error("shutting down")]
        ShuttingDown {},
        #[error(transparent)]
        Other(#[from] Box<dyn std::error::Error + Send + Sync>),
    }

    pub fn read_port(text: &str) -> Result<u16, AppError> {
        if text.is_empty() {
            let reason: Box<dyn std::error::Error + Send + Sync> = "empty input".into();
            return Err(reason.into());
        }
        let text = text.trim();
        text.parse::<u16>()
            .map_err(|cause| AppError::Port(text.to_string(), cause))
    }

    pub fn load(path: &str) -> Result<Vec<u8>, AppError> {
        Ok(std::fs::read(path)?)
    }

    pub fn parse(line: usize, col: usize) -> AppError {
        AppError::Parse {
            line,
            col,
            cause: SyntaxError {
                line,
                col,
                message: "expected `=`",
            },
        }
    }
}

#[test]
fn application_error_messages() {
    use app::AppError;
    let port = app::read_port("80x").unwrap_err();
    let cases: [(&AppError, &str); 6] = [
        (&app::parse(3, 14), "bad configuration at 3:14"),
        (&port, r#"invalid port "80x""#),
        (&AppError::Cache { source: None }, "cache unavailable"),
        (&AppError::Interrupted, "interrupted"),
        (&AppError::ShuttingDown {}, "shutting down"),
        (
            &AppError::from(Box::<dyn std::error::Error + Send + Sync>::from(
                "disk full",
            )),
            "disk full",
        ),
    ];
    for (error, expected) in cases {
        assert_eq!(error.to_string(), expected);
    }
    assert_error(&port);
}

#[test]
fn application_error_sources_walk_to_the_end() {
    use app::AppError;

    let parse = app::parse(1, 2);
    assert_eq!(
        chain(&parse),
        ["bad configuration at 1:2", "1:2: expected `=`"]
    );
    let AppError::Parse { cause, .. } = &parse else {
        unreachable!()
    };
    assert_eq!(address(parse.source().unwrap()), address_of(cause));

    let port = app::read_port("-1").unwrap_err();
    assert_eq!(
        chain(&port),
        [r#"invalid port "-1""#, "invalid digit found in string"]
    );

    let cached = AppError::Cache { source: Some(Leaf) };
    assert_eq!(chain(&cached), ["cache unavailable", "leaf"]);
    assert!(AppError::Cache { source: None }.source().is_none());
    assert!(AppError::Interrupted.source().is_none());
    assert!(AppError::ShuttingDown {}.source().is_none());

    // Transparent: the message and the source of the boxed error itself.
    let nested: Box<dyn std::error::Error + Send + Sync> = Box::new(app::parse(5, 6));
    let other = AppError::from(nested);
    assert_eq!(
        chain(&other),
        ["bad configuration at 5:6", "5:6: expected `=`"]
    );
}

#[test]
fn application_error_converts_with_question_mark() {
    use app::AppError;

    let missing = app::load("/nonexistent/mishapkit/e2e").unwrap_err();
    let AppError::Io(io_error) = &missing else {
        panic!("expected Io, got {missing:?}")
    };
    assert_eq!(io_error.kind(), io::ErrorKind::NotFound);
    assert_eq!(address(missing.source().unwrap()), address_of(io_error));
    assert_eq!(missing.to_string(), "cannot read the configuration");

    let empty = app::read_port("").unwrap_err();
    assert!(matches!(empty, AppError::Other(_)));
    assert_eq!(empty.to_string(), "empty input");
    assert_eq!(app::read_port(" 8080 ").unwrap(), 8080);
}

// Message forms inside variants, where fields are match bindings.
#[derive(Error, Debug)]
enum VariantMessages {
    #[error("cannot open {path}")]
    Open { path: std::path::PathBuf },
    #[error("{} of {} bytes, last {:#04x}", .0.len(), .1, .0[.0.len() - 1])]
    Short(Vec<u8>, usize),
    #[error("unknown {r#type} {r#type:?}")]
    Unknown { r#type: &'static str },
    #[error("{{braced}} {code:>5}|{code:<3}|")]
    Padded { code: u16 },
}

#[test]
fn variant_messages_format_their_fields() {
    let cases: [(VariantMessages, &str); 4] = [
        (
            VariantMessages::Open {
                path: "/var/log/app.log".into(),
            },
            "cannot open /var/log/app.log",
        ),
        (
            VariantMessages::Short(vec![1, 0xab], 4),
            "2 of 4 bytes, last 0xab",
        ),
        (
            VariantMessages::Unknown { r#type: "shape" },
            r#"unknown shape "shape""#,
        ),
        (VariantMessages::Padded { code: 42 }, "{braced}    42|42 |"),
    ];
    for (error, expected) in cases {
        assert_eq!(error.to_string(), expected);
    }
}

// Conversions of variants: optional and named from fields, boxed sources.
#[derive(Error, Debug)]
enum Conversions {
    #[error("maybe a float")]
    Optional(#[from] Option<std::num::ParseFloatError>),
    #[error("named")]
    Named {
        #[from]
        source: std::fmt::Error,
    },
}

#[test]
fn variant_conversions() {
    let float = Conversions::from("x".parse::<f64>().unwrap_err());
    let Conversions::Optional(Some(inner)) = &float else {
        panic!("expected Optional(Some(_)), got {float:?}")
    };
    assert_eq!(address(float.source().unwrap()), address_of(inner));

    let named: Conversions = std::fmt::Error.into();
    assert!(matches!(named, Conversions::Named { .. }));
    assert_eq!(
        named.source().unwrap().to_string(),
        std::fmt::Error.to_string()
    );
}

// One message on the enum serves every variant without its own, each
// read against that variant's fields.
#[derive(Error, Debug)]
#[error("request failed with {0}")]
enum Inherited {
    Status(u16),
    Reason(&'static str, u8),
    #[error("timed out after {secs}s")]
    Timeout {
        secs: u64,
    },
    #[error("cancelled")]
    Cancelled,
}

#[derive(Error, Debug)]
#[error("plain enum message")]
enum InheritedPlain {
    First,
    Second { detail: u8 },
}

#[test]
fn enum_message_is_inherited_and_rewritten_per_variant() {
    let cases: [(Inherited, &str); 4] = [
        (Inherited::Status(404), "request failed with 404"),
        (Inherited::Reason("teapot", 1), "request failed with teapot"),
        (Inherited::Timeout { secs: 30 }, "timed out after 30s"),
        (Inherited::Cancelled, "cancelled"),
    ];
    for (error, expected) in cases {
        assert_eq!(error.to_string(), expected);
    }
    if let Inherited::Reason(_, code) = Inherited::Reason("x", 2) {
        assert_eq!(code, 2);
    }
    assert_eq!(InheritedPlain::First.to_string(), "plain enum message");
    let second = InheritedPlain::Second { detail: 3 };
    assert_eq!(second.to_string(), "plain enum message");
    if let InheritedPlain::Second { detail } = second {
        assert_eq!(detail, 3);
    }
}

// Transparent as a whole: every variant forwards to its one field.
#[derive(Error, Debug)]
#[error(transparent)]
enum Either {
    Left(Inherited),
    Right { inner: WithSource },
    Converted(#[from] ParseIntError),
}

#[derive(Error, Debug)]
#[error("with source")]
struct WithSource {
    source: Leaf,
}

#[test]
fn transparent_enum_forwards_every_variant() {
    let left = Either::Left(Inherited::Cancelled);
    assert_eq!(left.to_string(), "cancelled");
    assert!(left.source().is_none());

    let right = Either::Right {
        inner: WithSource { source: Leaf },
    };
    assert_eq!(right.to_string(), "with source");
    let Either::Right { inner } = &right else {
        unreachable!()
    };
    assert_eq!(address(right.source().unwrap()), address_of(&inner.source));

    let converted = Either::from("q".parse::<i8>().unwrap_err());
    assert_eq!(converted.to_string(), "invalid digit found in string");
    assert!(converted.source().is_none());
}

mod generic {
    use super::Error;

    #[derive(Error, Debug)]
    pub enum Lookup<K, V> {
        #[error("invalid value {0:?}")]
        Invalid(V),
        #[error("no entry for {key}")]
        Missing { key: K },
        #[error("empty")]
        Empty,
    }

    #[derive(Error, Debug)]
    pub enum Wrapped<E> {
        #[error(transparent)]
        Inner(E),
        #[error("retrying")]
        Retry(#[source] Option<E>),
        #[error("gave up")]
        GaveUp,
    }

    #[derive(Error, Debug)]
    pub enum Borrowing<'a> {
        #[error("unknown name {0}")]
        Unknown(&'a str),
    }

    #[derive(Error, Debug)]
    pub enum Bounded<T>
    where
        T: Clone,
    {
        #[error("{0:?}")]
        Value(T),
    }
}

#[test]
fn generic_enums_with_concrete_types() {
    use generic::{Borrowing, Bounded, Lookup, Wrapped};

    let invalid: Lookup<&str, Vec<u8>> = Lookup::Invalid(vec![1]);
    assert_eq!(invalid.to_string(), "invalid value [1]");
    let missing: Lookup<&str, ()> = Lookup::Missing { key: "k" };
    assert_eq!(missing.to_string(), "no entry for k");
    assert_eq!(Lookup::<u8, u8>::Empty.to_string(), "empty");
    assert_error(&Lookup::<String, i32>::Empty);

    let inner = Wrapped::Inner(WithSource { source: Leaf });
    assert_eq!(inner.to_string(), "with source");
    assert_eq!(inner.source().unwrap().to_string(), "leaf");
    let retry = Wrapped::Retry(Some(Leaf));
    assert_eq!(chain(&retry), ["retrying", "leaf"]);
    assert!(Wrapped::<Leaf>::Retry(None).source().is_none());
    assert!(Wrapped::<Leaf>::GaveUp.source().is_none());

    let name = String::from("bob");
    let unknown = Borrowing::Unknown(&name);
    assert_eq!(unknown.to_string(), "unknown name bob");
    let as_error: &dyn std::error::Error = &unknown;
    assert!(as_error.source().is_none());

    assert_eq!(Bounded::Value('c').to_string(), "'c'");
}

// No display attributes: the derive writes the error impl and the
// conversions, the user writes Display.
#[derive(Error, Debug)]
enum HandWritten {
    Busy,
    Failed(#[from] io::Error),
    Nested { source: Leaf },
}

impl Display for HandWritten {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        match self {
            HandWritten::Busy => f.write_str("busy"),
            HandWritten::Failed(_) => f.write_str("failed"),
            HandWritten::Nested { .. } => f.write_str("nested"),
        }
    }
}

#[test]
fn hand_written_display() {
    assert_eq!(HandWritten::Busy.to_string(), "busy");
    assert!(HandWritten::Busy.source().is_none());
    let failed = HandWritten::from(io::Error::other("x"));
    assert_eq!(failed.to_string(), "failed");
    assert_eq!(failed.source().unwrap().to_string(), "x");
    let nested = HandWritten::Nested { source: Leaf };
    assert_eq!(chain(&nested), ["nested", "leaf"]);
}

// The derive's import and a type named `Error` share one scope.
mod named_error {
    use mishapkit::Error;

    #[derive(Error, Debug)]
    pub enum Error {
        #[error("out of memory")]
        OutOfMemory,
        #[error(transparent)]
        Io(#[from] std::io::Error),
    }

    pub fn fail() -> Result<(), Error> {
        Err(Error::OutOfMemory)
    }

    pub fn convert() -> Result<(), Error> {
        let failed: Result<(), std::io::Error> = Err(std::io::Error::other("io"));
        failed?;
        Ok(())
    }
}

#[test]
fn a_type_named_error() {
    assert_eq!(
        named_error::fail().unwrap_err().to_string(),
        "out of memory"
    );
    assert_eq!(named_error::convert().unwrap_err().to_string(), "io");
}

#[derive(Error, Debug)]
enum Never {}

#[test]
fn an_enum_without_variants_is_an_error() {
    fn takes(error: Result<(), Never>) -> Option<Box<dyn std::error::Error>> {
        error
            .err()
            .map(|never| Box::new(never) as Box<dyn std::error::Error>)
    }
    assert!(takes(Ok(())).is_none());
}
