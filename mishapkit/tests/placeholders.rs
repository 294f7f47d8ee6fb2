// Names inside a message's placeholders, read as the compiler reads them in
// `format!`: identifiers in any script, and keywords that name the fields
// declared with `r#`.
#![deny(warnings)]

use mishapkit::Error;
use std::fmt::{self, Debug, Display};

#[derive(Error, Debug)]
#[error("Größe {größe} über {grenze:?}, {_ü}")]
pub struct Measure {
    größe: u32,
    grenze: Option<u32>,
    _ü: &'static str,
}

// A name that is no field, given as an explicit argument.
#[derive(Error, Debug)]
#[error("{größe} mal {faktor}", faktor = .größe * 2)]
pub struct Scaled {
    größe: u32,
}

// A generic field named in another script gets its bound like any other.
#[derive(Error, Debug)]
#[error("wert {wert}")]
pub struct Wert<T> {
    wert: T,
}

#[derive(Error, Debug)]
pub enum Ville {
    #[error("rue {rue} à {côté:?}")]
    Adresse { rue: String, côté: char },
    #[error("{日本}")]
    Kanji { 日本: u8 },
}

#[test]
fn non_ascii_names_are_fields() {
    let m = Measure {
        größe: 7,
        grenze: Some(5),
        _ü: "ü",
    };
    assert_eq!(m.to_string(), "Größe 7 über Some(5), ü");
    assert_eq!(Scaled { größe: 3 }.to_string(), "3 mal 6");
    assert_eq!(
        Ville::Adresse {
            rue: "Haute".to_string(),
            côté: 'g',
        }
        .to_string(),
        "rue Haute à 'g'"
    );
    assert_eq!(Ville::Kanji { 日本: 1 }.to_string(), "1");
}

fn render_wert<T: Display + Debug>(wert: T) -> String {
    Wert { wert }.to_string()
}

#[test]
fn non_ascii_generic_field_is_bounded() {
    assert_eq!(render_wert(1.5), "wert 1.5");
    assert_eq!(render_wert("x"), "wert x");
}

#[derive(Error, Debug)]
#[error("no entry of kind {type}")]
pub struct Missing {
    r#type: &'static str,
}

#[derive(Error, Debug)]
#[error("kind {type:?}, {r#type}, again {type}")]
pub struct Quoted {
    r#type: String,
}

#[derive(Error, Debug)]
pub enum Token {
    #[error("{match:#x} in {fn}")]
    Matched { r#match: u32, r#fn: &'static str },
    #[error("{async} {await:?} {gen}")]
    Edition {
        r#async: bool,
        r#await: u8,
        r#gen: char,
    },
    #[error("{type}", type = "explicit")]
    Explicit { r#type: u8 },
}

// Only a `T: Display` bound lets `{type}` print a generic field.
#[derive(Error, Debug)]
#[error("kind {type}")]
pub struct Generic<T> {
    r#type: T,
}

#[derive(Error, Debug)]
#[error("kind {type:?}")]
pub struct GenericDebug<T> {
    r#type: T,
}

fn render<T: Display + Debug>(kind: T) -> String {
    Generic { r#type: kind }.to_string()
}

fn render_debug<T: Debug>(kind: T) -> String {
    GenericDebug { r#type: kind }.to_string()
}

// Debug, not Display: it prints only through `{type:?}`.
#[derive(Debug)]
pub struct Opaque;

// Display, not Debug: it prints only through `{type}`.
pub struct Shown;

impl Display for Shown {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str("shown")
    }
}

#[test]
fn keyword_placeholders_name_raw_fields() {
    assert_eq!(
        Missing { r#type: "file" }.to_string(),
        "no entry of kind file"
    );
    assert_eq!(
        Quoted {
            r#type: "a\"b".to_string()
        }
        .to_string(),
        "kind \"a\\\"b\", a\"b, again a\"b"
    );
    assert_eq!(
        Token::Matched {
            r#match: 255,
            r#fn: "main",
        }
        .to_string(),
        "0xff in main"
    );
    assert_eq!(
        Token::Edition {
            r#async: true,
            r#await: 2,
            r#gen: 'g',
        }
        .to_string(),
        "true 2 g"
    );
    assert_eq!(Token::Explicit { r#type: 1 }.to_string(), "explicit");
}

#[test]
fn keyword_placeholder_over_generic_field_is_bounded() {
    assert_eq!(render(4), "kind 4");
    assert_eq!(render("four"), "kind four");
    assert_eq!(render_debug(Opaque), "kind Opaque");
    // A type that is Display without Debug: the Display impl asks for no more
    // than the message needs.
    let shown: &dyn Display = &Generic { r#type: Shown };
    assert_eq!(shown.to_string(), "kind shown");
}
