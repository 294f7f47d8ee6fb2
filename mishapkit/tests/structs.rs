// Structs deriving Error, checked through what a user sees at run time:
// messages, source() and conversions.
#![deny(warnings)]

use mishapkit::Error;
use std::error::Error as _;
use std::fmt::{self, Display};
use std::io;
use std::num::ParseIntError;
use std::path::{Path, PathBuf};

// The address an error reference points at, to tell which field `source()`
// returned.
fn address(error: &(dyn std::error::Error + 'static)) -> *const () {
    std::ptr::from_ref(error).cast()
}

fn address_of<T: ?Sized>(value: &T) -> *const () {
    std::ptr::from_ref(value).cast()
}

fn assert_error<E: std::error::Error + 'static>(_: &E) {}

fn assert_send_sync<T: Send + Sync>(_: &T) {}

// Whether a value is an error, whatever its lifetimes.
fn is_error(_: &dyn std::error::Error) {}

// A source for the tests below, with a source of its own.
#[derive(Debug)]
struct Leaf;

impl Display for Leaf {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str("leaf")
    }
}

impl std::error::Error for Leaf {}

#[derive(Error, Debug)]
#[error("middle")]
struct Middle {
    source: Leaf,
}

mod messages {
    use super::{Error, Path, PathBuf};

    #[derive(Error, Debug)]
    #[error("connection reset")]
    pub struct Unit;

    #[derive(Error, Debug)]
    #[error("nothing inside")]
    pub struct NoFields {}

    #[derive(Error, Debug)]
    #[error("user {name} holds {count} keys")]
    pub struct Named {
        pub name: String,
        pub count: usize,
    }

    #[derive(Error, Debug)]
    #[error("{1} before {0}")]
    pub struct Positional(pub &'static str, pub i32);

    #[derive(Error, Debug)]
    #[error("got {0:?}, wanted {1:?}")]
    pub struct Debugged(pub String, pub Option<u8>);

    #[derive(Error, Debug)]
    #[error("status {code:#x} ({code})")]
    pub struct Hex {
        pub code: u32,
    }

    #[derive(Error, Debug)]
    #[error("{} of {} done, first {}", .done, .total, .items[0])]
    pub struct ExplicitNamed {
        pub done: usize,
        pub total: usize,
        pub items: Vec<&'static str>,
    }

    #[derive(Error, Debug)]
    #[error("pair ends in {}, sum {}", .0.1, .0.0 + .0.1)]
    pub struct ExplicitNested(pub (u8, u8));

    #[derive(Error, Debug)]
    #[error("over by {excess}, limit {limit}", excess = .0 - .1, limit = .1)]
    pub struct ExplicitComputed(pub u64, pub u64);

    #[derive(Error, Debug)]
    #[error("unknown {r#type} {r#ref:?}")]
    pub struct RawNames {
        pub r#type: &'static str,
        pub r#ref: u8,
    }

    #[derive(Error, Debug)]
    #[error("{{literal}} {0} }}")]
    pub struct Braces(pub u8);

    #[derive(Error, Debug)]
    #[error("[{name:>6}] [{name:<6}] {0:?} then {0}", name = "ab")]
    pub struct FormatOptions(pub &'static str);

    #[derive(Error, Debug)]
    #[error("{value} then {value:?} then {value:x}")]
    pub struct SameFieldTwice {
        pub value: u8,
    }

    #[derive(Error, Debug)]
    #[error("cannot open {path}, nor {also}, nor {boxed}")]
    pub struct Paths {
        pub path: PathBuf,
        pub also: &'static Path,
        pub boxed: Box<Path>,
    }

    #[derive(Error, Debug)]
    #[error("at {_hidden}")]
    pub struct Underscored {
        pub _hidden: u8,
    }

    /// Documented, with other attributes around the derive's.
    #[derive(Error, Debug, Clone, PartialEq)]
    #[non_exhaustive]
    #[error("with company")]
    pub struct Decorated {
        /// The field's own docs.
        pub inner: u8,
    }
}

#[test]
fn messages_render_fields_and_arguments() {
    use messages::{
        Braces, Debugged, Decorated, ExplicitComputed, ExplicitNamed, ExplicitNested,
        FormatOptions, Hex, Named, NoFields, Paths, Positional, RawNames, SameFieldTwice,
        Underscored, Unit,
    };
    let cases: [(&dyn Display, &str); 16] = [
        (&Unit, "connection reset"),
        (&NoFields {}, "nothing inside"),
        (
            &Named {
                name: "ann".into(),
                count: 3,
            },
            "user ann holds 3 keys",
        ),
        (&Positional("b", 1), "1 before b"),
        (
            &Debugged("x\"y".into(), Some(4)),
            r#"got "x\"y", wanted Some(4)"#,
        ),
        (&Hex { code: 255 }, "status 0xff (255)"),
        (
            &ExplicitNamed {
                done: 2,
                total: 5,
                items: vec!["a", "b"],
            },
            "2 of 5 done, first a",
        ),
        (&ExplicitNested((3, 4)), "pair ends in 4, sum 7"),
        (&ExplicitComputed(12, 10), "over by 2, limit 10"),
        (
            &RawNames {
                r#type: "kind",
                r#ref: 9,
            },
            "unknown kind 9",
        ),
        (&Braces(5), "{literal} 5 }"),
        (&FormatOptions("v"), "[    ab] [ab    ] \"v\" then v"),
        (&SameFieldTwice { value: 26 }, "26 then 26 then 1a"),
        (
            &Paths {
                path: PathBuf::from("/etc/app.toml"),
                also: Path::new("rel/dir"),
                boxed: Path::new("/tmp/x").into(),
            },
            "cannot open /etc/app.toml, nor rel/dir, nor /tmp/x",
        ),
        (&Underscored { _hidden: 1 }, "at 1"),
        (&Decorated { inner: 0 }, "with company"),
    ];
    for (error, expected) in cases {
        assert_eq!(error.to_string(), expected);
    }
    assert_eq!(Decorated { inner: 1 }.clone(), Decorated { inner: 1 });
}

mod sources {
    use super::{io, Error, Leaf, Middle};

    #[derive(Error, Debug)]
    #[error("cannot read {path}")]
    pub struct Explicit {
        pub path: String,
        #[source]
        pub cause: io::Error,
    }

    #[derive(Error, Debug)]
    #[error("by name")]
    pub struct ByName {
        pub source: Middle,
    }

    // The attribute on another field wins over a field named `source`,
    // wherever it stands.
    #[derive(Error, Debug)]
    #[error("attribute wins")]
    pub struct AttributeWins {
        pub source: Leaf,
        #[source]
        pub real: Middle,
    }

    #[derive(Error, Debug)]
    #[error("positional")]
    pub struct Positional(pub u8, #[source] pub Leaf);

    #[derive(Error, Debug)]
    #[error("optional")]
    pub struct Optional {
        #[source]
        pub cause: Option<Middle>,
    }

    #[derive(Error, Debug)]
    #[error("optional by name")]
    pub struct OptionalByName {
        pub source: Option<Leaf>,
    }

    #[derive(Error, Debug)]
    #[error("boxed")]
    pub struct Boxed {
        #[source]
        pub cause: Box<dyn std::error::Error + Send + Sync>,
    }

    #[derive(Error, Debug)]
    #[error("boxed plain")]
    pub struct BoxedPlain(#[source] pub Box<dyn std::error::Error>);

    #[derive(Error, Debug)]
    #[error("boxed optional")]
    pub struct BoxedOptional(#[source] pub Option<Box<dyn std::error::Error + Send + Sync>>);

    #[derive(Error, Debug)]
    #[error("unwind safe")]
    pub struct BoxedUnwindSafe(
        #[source] pub Box<dyn std::error::Error + Send + Sync + std::panic::UnwindSafe>,
    );

    #[derive(Error, Debug)]
    #[error("no source at all")]
    pub struct NoSource {
        pub sourced: u8,
    }
}

#[test]
fn source_returns_the_marked_field() {
    use sources::{AttributeWins, ByName, Explicit, NoSource, Positional};

    let explicit = Explicit {
        path: "a".into(),
        cause: io::Error::other("disk"),
    };
    assert_eq!(
        address(explicit.source().unwrap()),
        address_of(&explicit.cause)
    );
    assert_eq!(explicit.to_string(), "cannot read a");

    let by_name = ByName {
        source: Middle { source: Leaf },
    };
    assert_eq!(
        address(by_name.source().unwrap()),
        address_of(&by_name.source)
    );

    let wins = AttributeWins {
        source: Leaf,
        real: Middle { source: Leaf },
    };
    assert_eq!(address(wins.source().unwrap()), address_of(&wins.real));

    let positional = Positional(1, Leaf);
    assert_eq!(
        address(positional.source().unwrap()),
        address_of(&positional.1)
    );
    assert_eq!(positional.0, 1);

    let none = NoSource { sourced: 0 };
    assert!(none.source().is_none());
    assert_eq!(none.sourced, 0);
}

#[test]
fn optional_source_is_none_while_the_field_is() {
    use sources::{Optional, OptionalByName};

    let some = Optional {
        cause: Some(Middle { source: Leaf }),
    };
    let inner = some.cause.as_ref().unwrap();
    assert_eq!(address(some.source().unwrap()), address_of(inner));
    assert!(Optional { cause: None }.source().is_none());

    let by_name = OptionalByName { source: Some(Leaf) };
    assert_eq!(by_name.source().unwrap().to_string(), "leaf");
    assert!(OptionalByName { source: None }.source().is_none());
}

#[test]
fn boxed_trait_objects_are_sources() {
    use sources::{Boxed, BoxedOptional, BoxedPlain, BoxedUnwindSafe};

    // The source is the error inside the box, not the box.
    let boxed = Boxed {
        cause: Box::new(Middle { source: Leaf }),
    };
    assert_eq!(address(boxed.source().unwrap()), address_of(&*boxed.cause));
    assert_eq!(
        boxed.source().unwrap().source().unwrap().to_string(),
        "leaf"
    );

    let plain = BoxedPlain("text".into());
    assert_eq!(plain.source().unwrap().to_string(), "text");

    let optional = BoxedOptional(Some("maybe".into()));
    assert_eq!(optional.source().unwrap().to_string(), "maybe");
    assert!(BoxedOptional(None).source().is_none());

    let unwind = BoxedUnwindSafe(Box::new(Leaf));
    assert_eq!(unwind.source().unwrap().to_string(), "leaf");

    // Errors holding boxed sources stay Send + Sync where the box is.
    assert_send_sync(&boxed);
}

#[test]
fn source_chain_walks_to_the_end() {
    let top = sources::Explicit {
        path: "settings".into(),
        cause: io::Error::other(sources::ByName {
            source: Middle { source: Leaf },
        }),
    };
    let mut chain = Vec::new();
    let mut next: Option<&(dyn std::error::Error + 'static)> = Some(&top);
    while let Some(error) = next {
        chain.push(error.to_string());
        next = error.source();
    }
    // An io::Error shows the message of the error it wraps, and that
    // error's source as its own.
    assert_eq!(chain, ["cannot read settings", "by name", "middle", "leaf"]);
}

mod transparent {
    use super::{io, Error, Middle};

    #[derive(Error, Debug)]
    #[error(transparent)]
    pub struct Tuple(pub Middle);

    #[derive(Error, Debug)]
    #[error(transparent)]
    pub struct Named {
        pub inner: Middle,
    }

    #[derive(Error, Debug)]
    #[error(transparent)]
    pub struct Boxed(pub Box<dyn std::error::Error + Send + Sync>);

    #[derive(Error, Debug)]
    #[error(transparent)]
    pub struct Converting(#[from] pub io::Error);
}

#[test]
fn transparent_forwards_message_and_source() {
    let tuple = transparent::Tuple(Middle { source: Leaf });
    assert_eq!(tuple.to_string(), "middle");
    // The wrapped error's source, not the wrapped error itself.
    assert_eq!(
        address(tuple.source().unwrap()),
        address_of(&tuple.0.source)
    );

    let named = transparent::Named {
        inner: Middle { source: Leaf },
    };
    assert_eq!(named.to_string(), "middle");
    assert_eq!(
        address(named.source().unwrap()),
        address_of(&named.inner.source)
    );

    let boxed = transparent::Boxed(Box::new(Middle { source: Leaf }));
    assert_eq!(boxed.to_string(), "middle");
    assert_eq!(boxed.source().unwrap().to_string(), "leaf");
    let leaf = transparent::Boxed(Box::new(Leaf));
    assert!(leaf.source().is_none());

    let converted = transparent::Converting::from(io::Error::new(io::ErrorKind::NotFound, "gone"));
    assert_eq!(converted.to_string(), "gone");
    assert_eq!(converted.0.kind(), io::ErrorKind::NotFound);

    // Display flags reach the wrapped error's own formatting.
    let padded = transparent::Boxed("ab".into());
    assert_eq!(format!("{padded:>4}"), "  ab");
}

mod conversions {
    use super::{io, Error, ParseIntError};

    #[derive(Error, Debug)]
    #[error("tuple")]
    pub struct Tuple(#[from] pub ParseIntError);

    #[derive(Error, Debug)]
    #[error("named")]
    pub struct Named {
        #[from]
        pub source: io::Error,
    }

    #[derive(Error, Debug)]
    #[error("optional")]
    pub struct Optional {
        #[from]
        pub cause: Option<ParseIntError>,
    }

    #[derive(Error, Debug)]
    #[error("boxed")]
    pub struct Boxed(#[from] pub Box<dyn std::error::Error + Send + Sync>);
}

fn parse_number(text: &str) -> Result<u32, conversions::Tuple> {
    Ok(text.parse::<u32>()?)
}

fn read_missing() -> Result<(), conversions::Named> {
    std::fs::read("/nonexistent/mishapkit/e2e")?;
    Ok(())
}

#[test]
fn from_fields_convert_with_question_mark() {
    assert_eq!(parse_number("17").unwrap(), 17);
    let error = parse_number("x").unwrap_err();
    assert_eq!(error.0, "x".parse::<u32>().unwrap_err());
    assert_eq!(address(error.source().unwrap()), address_of(&error.0));

    let named = read_missing().unwrap_err();
    assert_eq!(named.source.kind(), io::ErrorKind::NotFound);
    assert_eq!(address(named.source().unwrap()), address_of(&named.source));

    let optional = conversions::Optional::from("-".parse::<u8>().unwrap_err());
    assert!(optional.cause.is_some());
    assert_eq!(
        optional.source().unwrap().to_string(),
        "invalid digit found in string"
    );

    let boxed: conversions::Boxed = Box::<dyn std::error::Error + Send + Sync>::from("b").into();
    assert_eq!(boxed.source().unwrap().to_string(), "b");
}

mod generic {
    use super::Error;

    #[derive(Error, Debug)]
    #[error("bad value {0}")]
    pub struct BadValue<T>(pub T);

    #[derive(Error, Debug)]
    #[error("{label}: {value:?}")]
    pub struct Labelled<L, V> {
        pub label: L,
        pub value: V,
    }

    #[derive(Error, Debug)]
    #[error("while {doing}")]
    pub struct Context<E> {
        pub doing: &'static str,
        #[source]
        pub inner: E,
    }

    #[derive(Error, Debug)]
    #[error("maybe")]
    pub struct MaybeContext<E> {
        pub source: Option<E>,
    }

    #[derive(Error, Debug)]
    #[error(transparent)]
    pub struct Transparent<E>(pub E);

    #[derive(Error, Debug)]
    #[error("{0:?}")]
    pub struct Bounded<T>(pub T)
    where
        T: Clone;

    #[derive(Error, Debug)]
    #[error("missing {name}")]
    pub struct Borrowed<'a> {
        pub name: &'a str,
    }

    #[derive(Error, Debug)]
    #[error("bytes {0:?}")]
    pub struct Fixed<const N: usize>(pub [u8; N]);

    #[derive(Error, Debug)]
    #[error("defaulted {0}")]
    pub struct Defaulted<T = u8>(pub T);
}

#[test]
fn generic_structs_with_concrete_types() {
    use generic::{
        BadValue, Borrowed, Bounded, Context, Defaulted, Fixed, Labelled, MaybeContext, Transparent,
    };

    assert_eq!(BadValue(7).to_string(), "bad value 7");
    assert_eq!(BadValue("seven").to_string(), "bad value seven");
    assert_error(&BadValue(String::new()));

    assert_eq!(
        Labelled {
            label: "size",
            value: [1, 2]
        }
        .to_string(),
        "size: [1, 2]"
    );

    let context = Context {
        doing: "saving",
        inner: Middle { source: Leaf },
    };
    assert_eq!(context.to_string(), "while saving");
    assert_eq!(
        address(context.source().unwrap()),
        address_of(&context.inner)
    );
    let nested = Context {
        doing: "outer",
        inner: Context {
            doing: "inner",
            inner: Leaf,
        },
    };
    assert_eq!(nested.source().unwrap().to_string(), "while inner");

    assert_eq!(
        MaybeContext { source: Some(Leaf) }
            .source()
            .unwrap()
            .to_string(),
        "leaf"
    );
    assert!(MaybeContext::<Leaf> { source: None }.source().is_none());

    let transparent = Transparent(Middle { source: Leaf });
    assert_eq!(transparent.to_string(), "middle");
    assert_eq!(transparent.source().unwrap().to_string(), "leaf");
    // Neither the message nor a transparent wrapper needs 'static.
    let key = String::from("key");
    let borrowed = Borrowed { name: &key };
    assert_eq!(borrowed.to_string(), "missing key");
    is_error(&borrowed);
    let wrapped = Transparent(Borrowed { name: &key });
    assert_eq!(wrapped.to_string(), "missing key");
    is_error(&wrapped);

    assert_eq!(Bounded(vec![1]).to_string(), "[1]");
    assert_eq!(Fixed([1, 2, 3]).to_string(), "bytes [1, 2, 3]");
    assert_eq!(Defaulted::<u8>(4).to_string(), "defaulted 4");
    assert_error(&Fixed([0; 2]));
}
