// Error types that `macro_rules!` macros write with a `lifetime` fragment:
// the compiler hands the derive every `$l` inside an invisible group, in each
// position a lifetime may stand. The macros take the type's name too, as
// such macros do (the expander, which reads source text, leaves them alone).
#![deny(warnings)]

use mishapkit::Error;
use std::borrow::Cow;
use std::error::Error as _;
use std::fmt::{Debug, Display};
use std::io;

#[derive(Debug)]
pub struct Located<'a> {
    pub text: &'a str,
}

// The example that used to be refused: a parameter and a reference.
macro_rules! borrowed {
    ($name:ident, $l:lifetime) => {
        #[derive(Debug, Error)]
        #[error("x")]
        pub struct $name<$l>(pub &$l str);
    };
}
borrowed!(Borrowed, 'a);

// The same written by hand, to compare with.
#[derive(Debug, Error)]
#[error("x")]
pub struct Written<'a>(pub &'a str);

// Parameters with bounds in both directions, references with `mut`, generic
// arguments and where clauses on lifetimes and on a type.
macro_rules! everywhere {
    ($name:ident, $l:lifetime, $m:lifetime) => {
        #[derive(Debug, Error)]
        #[error("{text} at {place:?}, {count}, {label}, {value}")]
        pub struct $name<$l, $m: $l, 'c: $m, T: $l + Display>
        where
            $l: 'c,
            T: Debug + $m,
        {
            pub text: &$l str,
            pub count: &$m mut usize,
            pub place: Located<$l>,
            pub label: Cow<$m, str>,
            pub value: T,
            pub other: &'c u8,
        }
    };
}
everywhere!(Everywhere, 'a, 'b);

pub trait Shown: Display + Debug {}
impl<T: Display + Debug> Shown for T {}

// Trait-object bounds and `for<..>` binders written with fragments.
macro_rules! bounds {
    ($name:ident, $l:lifetime, $f:lifetime) => {
        #[derive(Debug, Error)]
        #[error("{shown} {}", (self.measure)("four"))]
        pub struct $name<$l> {
            pub shown: Box<dyn Shown + $l>,
            pub measure: for<$f> fn(&$f str) -> usize,
            pub debug: &$l (dyn Debug + Sync + $l),
        }
    };
}
bounds!(Bounds, 'a, 'f);

// Sources whose types spell `'static` through the fragment, next to a
// borrowed non-source field, and `#[from]` into a generic item.
macro_rules! sources {
    ($dyn_source:ident, $read:ident, $parsed:ident, $l:lifetime, $s:lifetime) => {
        #[derive(Debug, Error)]
        #[error("borrowed source for {name}")]
        pub struct $dyn_source<$l> {
            pub name: &$l str,
            #[source]
            pub cause: &$s (dyn std::error::Error + $s),
        }

        #[derive(Debug, Error)]
        #[error("read {path}")]
        pub struct $read<$l> {
            pub path: Cow<$l, str>,
            #[source]
            pub cause: &$s io::Error,
        }

        #[derive(Debug, Error)]
        #[error("parse failed")]
        pub struct $parsed {
            #[from]
            pub cause: Located<$s>,
        }
    };
}
sources!(DynSource, Read, Parsed, 'a, 'static);

impl std::fmt::Display for Located<'_> {
    fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {
        f.write_str(self.text)
    }
}

impl std::error::Error for Located<'static> {}

// An enum: messages, a transparent variant, `#[from]` and a where clause.
macro_rules! enumerated {
    ($name:ident, $l:lifetime) => {
        #[derive(Debug, Error)]
        pub enum $name<$l, T>
        where
            T: $l + Debug,
        {
            #[error("borrowed {0}")]
            Borrowed(&$l str),
            #[error("held {held:?} near {near}")]
            Held { held: &$l T, near: Cow<$l, str> },
            #[error(transparent)]
            Io(#[from] io::Error),
        }
    };
}
enumerated!(Enumerated, 'a);

// A fragment forwarded once more as a `lifetime`, and once as a token tree.
macro_rules! forward_lifetime {
    ($name:ident, $l:lifetime) => {
        borrowed_again!($name, $l);
    };
}
macro_rules! borrowed_again {
    ($name:ident, $l:lifetime) => {
        #[derive(Debug, Error)]
        #[error("again {0}")]
        pub struct $name<$l>(pub &$l str);
    };
}
forward_lifetime!(Again, 'a);

macro_rules! forward_tree {
    ($name:ident, $l:lifetime) => {
        through_tree!($name, $l);
    };
}
macro_rules! through_tree {
    ($name:ident, $l:tt) => {
        #[derive(Debug, Error)]
        #[error("tree {0}")]
        pub struct $name<$l>(pub &$l str);
    };
}
forward_tree!(Tree, 't);

fn is_error<E: std::error::Error>(_: &E) {}

#[test]
fn a_lifetime_fragment_as_parameter_and_reference() {
    let text = String::from("borrowed");
    let e = Borrowed(&text);
    assert_eq!(e.to_string(), "x");
    assert!(e.source().is_none());
    assert_eq!(e.0, "borrowed");
    let w = Written(&text);
    assert_eq!(w.to_string(), e.to_string());
    assert_eq!(
        format!("{w:?}").replace("Written", "Borrowed"),
        format!("{e:?}")
    );
}

#[test]
fn lifetime_fragments_in_bounds_arguments_and_where_clauses() {
    let text = String::from("text");
    let other = 7;
    let mut count = 3;
    let e = Everywhere {
        text: &text,
        count: &mut count,
        place: Located { text: "here" },
        label: Cow::Borrowed("label"),
        value: 1.5,
        other: &other,
    };
    is_error(&e);
    assert_eq!(
        e.to_string(),
        "text at Located { text: \"here\" }, 3, label, 1.5"
    );
    *e.count += 1;
    assert_eq!(count, 4);
}

#[test]
fn lifetime_fragments_in_trait_objects_and_binders() {
    let shown = String::from("shown");
    let e = Bounds {
        shown: Box::new(&shown),
        measure: str::len,
        debug: &42u8,
    };
    is_error(&e);
    assert_eq!(e.to_string(), "shown 4");
    assert_eq!(format!("{:?}", e.debug), "42");
}

#[test]
fn static_sources_spelled_through_the_fragment() {
    static CAUSE: Located<'static> = Located { text: "cause" };
    let name = String::from("name");
    let e = DynSource {
        name: &name,
        cause: &CAUSE,
    };
    assert_eq!(e.to_string(), "borrowed source for name");
    assert_eq!(e.source().unwrap().to_string(), "cause");

    let io = Box::leak(Box::new(io::Error::other("disk")));
    let r = Read {
        path: Cow::Owned(String::from("/tmp/x")),
        cause: io,
    };
    assert_eq!(r.to_string(), "read /tmp/x");
    assert_eq!(r.source().unwrap().to_string(), "disk");

    let p: Parsed = Located { text: "bad" }.into();
    assert_eq!(p.to_string(), "parse failed");
    assert_eq!(p.source().unwrap().to_string(), "bad");
}

#[test]
fn an_enum_with_lifetime_fragments() {
    let text = String::from("text");
    let held = vec![1u8, 2];
    let a: Enumerated<'_, Vec<u8>> = Enumerated::Borrowed(&text);
    assert_eq!(a.to_string(), "borrowed text");
    assert!(a.source().is_none());
    let b: Enumerated<'_, Vec<u8>> = Enumerated::Held {
        held: &held,
        near: Cow::Borrowed("here"),
    };
    assert_eq!(b.to_string(), "held [1, 2] near here");
    let c: Enumerated<'_, Vec<u8>> = io::Error::other("inner").into();
    assert_eq!(c.to_string(), "inner");
    assert!(
        c.source().is_none(),
        "transparent forwards the inner source"
    );
    is_error(&c);
}

#[test]
fn forwarded_lifetime_fragments() {
    let text = String::from("t");
    assert_eq!(Again(&text).to_string(), "again t");
    assert_eq!(Tree(&text).to_string(), "tree t");
}
