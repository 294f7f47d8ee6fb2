// Error types declared through macro_rules!: role attributes, messages and
// fields reach the derive as fragments that carry the hygiene of the place
// they were written, and the generated code must still see its own `self`,
// bindings and formatter.
#![deny(warnings)]

use mishapkit::Error;
use std::error::Error as _;
use std::io;

fn chain(error: &(dyn std::error::Error + 'static)) -> Vec<String> {
    let mut messages = Vec::new();
    let mut next = Some(error);
    while let Some(error) = next {
        messages.push(error.to_string());
        next = error.source();
    }
    messages
}

fn not_found() -> io::Error {
    io::Error::new(io::ErrorKind::NotFound, "missing")
}

// Role attributes written by the caller, as `$(#[$m:meta])*`.
macro_rules! metas_struct {
    ($name:ident, $(#[$m:meta])*) => {
        #[derive(Error, Debug)]
        #[error("metas")]
        pub struct $name {
            $(#[$m])*
            cause: io::Error,
        }
    };
}

metas_struct!(MetaSource, #[source]);
metas_struct!(MetaFrom, #[from]);
metas_struct!(MetaBoth, #[source] #[from]);

// One attribute as `#[$m]`, on a tuple field.
macro_rules! meta_tuple {
    ($name:ident, $m:meta) => {
        #[derive(Error, Debug)]
        #[error("meta tuple {0}")]
        pub struct $name(#[$m] io::Error);
    };
}

meta_tuple!(TupleSource, source);
meta_tuple!(TupleFrom, from);

// A whole attribute as token trees.
macro_rules! tt_struct {
    ($name:ident, $($tt:tt)*) => {
        #[derive(Error, Debug)]
        $($tt)*
        pub struct $name(io::Error);
    };
}

tt_struct!(TtTransparent, #[error(transparent)]);

macro_rules! meta_transparent {
    ($name:ident, $m:meta) => {
        #[derive(Error, Debug)]
        #[$m]
        pub struct $name {
            inner: io::Error,
        }
    };
}

meta_transparent!(MetaTransparent, error(transparent));

macro_rules! tt_field_struct {
    ($name:ident, $($tt:tt)*) => {
        #[derive(Error, Debug)]
        #[error("tt field")]
        pub struct $name {
            $($tt)* cause: Option<io::Error>,
        }
    };
}

tt_field_struct!(TtOptionalSource, #[source]);

// The same through enum variants.
macro_rules! metas_enum {
    ($name:ident, $(#[$variant:meta])*; $(#[$field:meta])*) => {
        #[derive(Error, Debug)]
        pub enum $name {
            #[error("io")]
            Io($(#[$field])* io::Error),
            $(#[$variant])*
            Other(Box<dyn std::error::Error + Send + Sync>),
            #[error("named")]
            Named {
                $(#[$field])*
                cause: std::fmt::Error,
            },
        }
    };
}

metas_enum!(EnumMetas, #[error(transparent)]; #[source]);
metas_enum!(EnumMetasFrom, #[error(transparent)]; #[from]);

macro_rules! tt_enum {
    ($name:ident, [$($variant:tt)*] [$($field:tt)*]) => {
        #[derive(Error, Debug)]
        pub enum $name {
            $($variant)*
            Wrapped($($field)* io::Error),
            #[error("plain")]
            Plain,
        }
    };
}

tt_enum!(EnumTtTransparent, [#[error(transparent)]] []);
tt_enum!(EnumTtFrom, [#[error("wrapped")]] [#[from]]);

#[test]
fn forwarded_role_attributes_find_the_generated_self_and_bindings() {
    let source = MetaSource { cause: not_found() };
    assert_eq!(chain(&source), ["metas", "missing"]);
    let from = MetaFrom::from(not_found());
    assert_eq!(chain(&from), ["metas", "missing"]);
    let both = MetaBoth::from(not_found());
    assert_eq!(chain(&both), ["metas", "missing"]);

    let tuple = TupleSource(not_found());
    assert_eq!(chain(&tuple), ["meta tuple missing", "missing"]);
    let tuple = TupleFrom::from(not_found());
    assert_eq!(chain(&tuple), ["meta tuple missing", "missing"]);

    // Transparent: the display and the source of the wrapped error.
    let inner = io::Error::other(MetaSource { cause: not_found() });
    let transparent = TtTransparent(inner);
    assert_eq!(chain(&transparent), ["metas", "missing"]);
    let transparent = MetaTransparent { inner: not_found() };
    assert_eq!(chain(&transparent), ["missing"]);

    let optional = TtOptionalSource { cause: None };
    assert!(optional.source().is_none());
    let optional = TtOptionalSource {
        cause: Some(not_found()),
    };
    assert_eq!(chain(&optional), ["tt field", "missing"]);
}

#[test]
fn forwarded_role_attributes_in_enums() {
    assert_eq!(chain(&EnumMetas::Io(not_found())), ["io", "missing"]);
    let other = EnumMetas::Other(Box::new(MetaSource { cause: not_found() }));
    assert_eq!(chain(&other), ["metas", "missing"]);
    let named = EnumMetas::Named {
        cause: std::fmt::Error,
    };
    assert_eq!(
        chain(&named),
        ["named", "an error occurred when formatting an argument"]
    );

    let io = EnumMetasFrom::from(not_found());
    assert_eq!(chain(&io), ["io", "missing"]);
    let named = EnumMetasFrom::from(std::fmt::Error);
    assert!(matches!(named, EnumMetasFrom::Named { .. }));

    let wrapped = EnumTtTransparent::Wrapped(not_found());
    assert_eq!(chain(&wrapped), ["missing"]);
    assert!(EnumTtTransparent::Plain.source().is_none());
    let wrapped = EnumTtFrom::from(not_found());
    assert_eq!(chain(&wrapped), ["wrapped", "missing"]);
}

// The message comes from the caller; the fields are the macro's own.
macro_rules! caller_message {
    ($named:ident, $tuple:ident, $variants:ident, $msg:literal, $tuple_msg:literal) => {
        #[derive(Error, Debug)]
        #[error($msg)]
        pub struct $named {
            code: u16,
            kind: &'static str,
        }

        #[derive(Error, Debug)]
        #[error($tuple_msg)]
        pub struct $tuple(u16, &'static str);

        #[derive(Error, Debug)]
        pub enum $variants {
            #[error($msg)]
            Named { code: u16, kind: &'static str },
            #[error($tuple_msg)]
            Tuple(u16, &'static str),
        }
    };
}

caller_message!(
    CallerNamed,
    CallerTuple,
    CallerEnum,
    "{kind} failed with {code:#x}",
    "{1} failed with {0}"
);

// The message is the macro's own; the fields come from the caller.
macro_rules! caller_fields {
    ($named:ident, $variants:ident, $code:ident, $kind:ident) => {
        #[derive(Error, Debug)]
        #[error("{kind} failed with {code:#x}")]
        pub struct $named {
            $code: u16,
            $kind: &'static str,
        }

        #[derive(Error, Debug)]
        pub enum $variants {
            #[error("{kind} failed with {code:#x}")]
            Named { $code: u16, $kind: &'static str },
        }
    };
}

caller_fields!(FieldsNamed, FieldsEnum, code, kind);

#[test]
fn messages_and_fields_from_different_sides_of_a_macro() {
    let named = CallerNamed {
        code: 0x1f,
        kind: "read",
    };
    assert_eq!(named.to_string(), "read failed with 0x1f");
    assert_eq!(CallerTuple(3, "write").to_string(), "write failed with 3");
    let variant = CallerEnum::Named {
        code: 0x20,
        kind: "open",
    };
    assert_eq!(variant.to_string(), "open failed with 0x20");
    assert_eq!(
        CallerEnum::Tuple(4, "seek").to_string(),
        "seek failed with 4"
    );

    let fields = FieldsNamed {
        code: 0x21,
        kind: "sync",
    };
    assert_eq!(fields.to_string(), "sync failed with 0x21");
    let variant = FieldsEnum::Named {
        code: 0x22,
        kind: "close",
    };
    assert_eq!(variant.to_string(), "close failed with 0x22");
}

// A field that shares its name with the formatter parameter.
#[derive(Error, Debug)]
#[error("formatter field {__formatter} of {other}")]
pub struct FormatterField {
    __formatter: u8,
    other: u8,
}

#[derive(Error, Debug)]
pub enum FormatterVariants {
    #[error("variant formatter {__formatter:?}")]
    Named { __formatter: u8 },
    #[error("no braces")]
    Plain { __formatter: u8 },
    #[error(transparent)]
    Transparent { __formatter: io::Error },
}

#[derive(Error, Debug)]
#[error(transparent)]
pub struct FormatterTransparent {
    __formatter: io::Error,
}

#[test]
fn a_field_named_like_the_formatter_is_just_a_field() {
    let field = FormatterField {
        __formatter: 5,
        other: 6,
    };
    assert_eq!(field.to_string(), "formatter field 5 of 6");
    assert_eq!(
        FormatterVariants::Named { __formatter: 9 }.to_string(),
        "variant formatter 9"
    );
    let plain = FormatterVariants::Plain { __formatter: 1 };
    assert_eq!(plain.to_string(), "no braces");
    let transparent = FormatterVariants::Transparent {
        __formatter: not_found(),
    };
    assert_eq!(transparent.to_string(), "missing");
    let transparent = FormatterTransparent {
        __formatter: not_found(),
    };
    assert_eq!(transparent.to_string(), "missing");
}

// Explicit arguments naming fields: the whole definition from the caller
// and the derive from the macro, or the attribute alone from the caller.
macro_rules! caller_definition {
    ($(#[$m:meta])* pub struct $name:ident { $($field:ident: $ty:ty),* $(,)? }) => {
        #[derive(Error, Debug)]
        $(#[$m])*
        pub struct $name {
            $($field: $ty),*
        }
    };
}

caller_definition!(
    #[error("explicit {} {x}", .code, x = .kind)]
    pub struct Explicit {
        code: u8,
        kind: u8,
    }
);

macro_rules! caller_attribute {
    ($name:ident, $variants:ident, $m:meta) => {
        #[derive(Error, Debug)]
        #[$m]
        pub struct $name(u8, u8);

        #[derive(Error, Debug)]
        pub enum $variants {
            #[$m]
            Tuple(u8, u8),
        }
    };
}

caller_attribute!(ExplicitTuple, ExplicitVariants, error("{} of {}", .1, .0 + 1));

#[test]
fn explicit_arguments_from_either_side() {
    assert_eq!(Explicit { code: 1, kind: 2 }.to_string(), "explicit 1 2");
    assert_eq!(ExplicitTuple(1, 5).to_string(), "5 of 2");
    assert_eq!(ExplicitVariants::Tuple(2, 6).to_string(), "6 of 3");
}
