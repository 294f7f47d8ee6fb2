//! A `#![no_std]` library deriving its errors with mishapkit's `core-error`
//! feature and without its `std` feature: structs and enums, sources (plain,
//! optional, generic), `From`, and transparent forwarding.
#![no_std]
#![deny(warnings)]

use core::fmt;
use mishapkit::Error;

#[derive(Error, Debug, PartialEq, Eq)]
#[error("invalid digit {digit:?} at {position}")]
pub struct InvalidDigit {
    pub digit: char,
    pub position: usize,
}

#[derive(Error, Debug, PartialEq, Eq)]
#[error("checksum mismatch")]
pub struct Checksum;

/// A source kept behind its own `Display`, which formats through the
/// adapter for a field of a type that is not `Display` by itself.
#[derive(Debug, PartialEq, Eq)]
pub struct Register(pub u8);

impl fmt::Display for Register {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        write!(f, "r{}", self.0)
    }
}

#[derive(Error, Debug, PartialEq, Eq)]
pub enum ParseError {
    #[error("empty input")]
    Empty,
    #[error("bad number")]
    Digit(#[from] InvalidDigit),
    #[error("frame {index} of {register}")]
    Frame {
        index: u8,
        register: Register,
        #[source]
        cause: Checksum,
    },
    #[error(transparent)]
    Bus(BusError),
}

#[derive(Error, Debug, PartialEq, Eq)]
#[error("bus fault")]
pub struct BusError {
    #[source]
    pub cause: Option<Checksum>,
}

/// Transparent struct with a conversion: display and source are the inner
/// error's.
#[derive(Error, Debug, PartialEq, Eq)]
#[error(transparent)]
pub struct DecodeError(#[from] ParseError);

/// A generic source: the derive bounds `E` by core's error trait.
#[derive(Error, Debug)]
#[error("while reading {what}")]
pub struct Context<E> {
    pub what: &'static str,
    #[source]
    pub source: E,
}

/// Generic and transparent.
#[derive(Error, Debug)]
#[error(transparent)]
pub struct Opaque<E>(pub E);

#[derive(Error, Debug)]
pub enum Generic<E> {
    #[error("first: {0}")]
    First(E),
    #[error(transparent)]
    Wrapped(E),
}

/// Parses decimal digits, reporting the first bad one through `From`.
///
/// # Errors
///
/// [`ParseError::Empty`] for no digits, [`ParseError::Digit`] for a
/// character that is not one.
pub fn parse(text: &str) -> Result<u32, ParseError> {
    if text.is_empty() {
        return Err(ParseError::Empty);
    }
    let mut value = 0_u32;
    for (position, digit) in text.chars().enumerate() {
        let Some(d) = digit.to_digit(10) else {
            return Err(InvalidDigit { digit, position })?;
        };
        value = value * 10 + d;
    }
    Ok(value)
}

/// Decodes a frame: `?` converts the parse error into the transparent one.
///
/// # Errors
///
/// The parse error of `text`, wrapped.
pub fn decode(text: &str) -> Result<u32, DecodeError> {
    Ok(parse(text)?)
}

/// Where a `core::error::Error` is all a caller needs.
#[must_use]
pub fn source_of<'a>(
    error: &'a (dyn core::error::Error + 'static),
) -> Option<&'a (dyn core::error::Error + 'static)> {
    error.source()
}
