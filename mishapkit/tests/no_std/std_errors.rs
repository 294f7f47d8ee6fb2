//! A std library in the same build as `core_errors`: it depends on mishapkit
//! with the default features, while `core_errors` turns on `core-error`, so
//! this crate's derives name core's error trait too. Its tests check that
//! they are std's very trait, and how both crates' errors behave.
#![deny(warnings)]
#![cfg_attr(feature = "backtrace", feature(error_generic_member_access))]

use mishapkit::Error;
use std::io;
use std::path::PathBuf;

#[derive(Error, Debug)]
pub enum AppError {
    #[error("cannot decode the config")]
    Decode(#[from] core_errors::DecodeError),
    #[error("cannot open {path}")]
    Open {
        path: PathBuf,
        #[source]
        cause: io::Error,
    },
    #[error(transparent)]
    Io(#[from] io::Error),
}

/// A backtrace field, provided through `provide`: std only, and nightly.
#[cfg(feature = "backtrace")]
#[derive(Error, Debug)]
#[error("traced")]
pub struct Traced {
    #[from]
    pub source: io::Error,
    pub backtrace: std::backtrace::Backtrace,
}

#[cfg(feature = "backtrace")]
#[derive(Error, Debug)]
pub enum TracedEnum {
    #[error("marked")]
    Marked {
        #[backtrace]
        trace: Option<std::backtrace::Backtrace>,
    },
    #[error("forwarded")]
    Forwarded(
        #[from]
        #[backtrace]
        Traced,
    ),
}

#[cfg(test)]
mod tests {
    use super::AppError;
    use core_errors::{
        decode, parse, source_of, BusError, Checksum, Context, DecodeError, Generic, InvalidDigit,
        Opaque, ParseError, Register,
    };
    use std::error::Error as StdError;
    use std::io;

    fn chain(error: &(dyn StdError + 'static)) -> Vec<String> {
        std::iter::successors(Some(error), |&e| e.source())
            .map(ToString::to_string)
            .collect()
    }

    #[test]
    fn no_std_errors_are_std_errors() {
        let frame = ParseError::Frame {
            index: 3,
            register: Register(7),
            cause: Checksum,
        };
        let cases: [(&(dyn StdError + 'static), &[&str]); 8] = [
            (&ParseError::Empty, &["empty input"]),
            (
                &ParseError::from(InvalidDigit {
                    digit: 'x',
                    position: 2,
                }),
                &["bad number", "invalid digit 'x' at 2"],
            ),
            (&frame, &["frame 3 of r7", "checksum mismatch"]),
            // Transparent: the wrapped error's message, and its source.
            (
                &ParseError::Bus(BusError {
                    cause: Some(Checksum),
                }),
                &["bus fault", "checksum mismatch"],
            ),
            (&BusError { cause: None }, &["bus fault"]),
            (
                &Context {
                    what: "header",
                    source: Checksum,
                },
                &["while reading header", "checksum mismatch"],
            ),
            (
                &Opaque(BusError {
                    cause: Some(Checksum),
                }),
                &["bus fault", "checksum mismatch"],
            ),
            (&Generic::First(Checksum), &["first: checksum mismatch"]),
        ];
        for (error, expected) in cases {
            assert_eq!(chain(error), expected);
        }
        assert_eq!(
            chain(&Generic::Wrapped(frame)),
            ["frame 3 of r7", "checksum mismatch"]
        );
    }

    #[test]
    fn conversions_and_question_mark() {
        assert_eq!(parse("42"), Ok(42));
        assert_eq!(decode(""), Err(DecodeError::from(ParseError::Empty)));
        let error = decode("4y").unwrap_err();
        assert_eq!(chain(&error), ["bad number", "invalid digit 'y' at 1"]);
        assert!(source_of(&error).is_some_and(<dyn StdError>::is::<InvalidDigit>));

        let app: AppError = error.into();
        assert_eq!(
            chain(&app),
            [
                "cannot decode the config",
                "bad number",
                "invalid digit 'y' at 1"
            ]
        );
    }

    #[test]
    fn std_crate_with_core_paths() {
        let open = AppError::Open {
            path: "/etc/app.toml".into(),
            cause: io::Error::new(io::ErrorKind::NotFound, "gone"),
        };
        assert_eq!(chain(&open), ["cannot open /etc/app.toml", "gone"]);
        assert!(open.source().is_some_and(<dyn StdError>::is::<io::Error>));

        // Transparent over io::Error: the io error's message, and no source.
        let io_error: AppError = io::Error::other("disk full").into();
        assert_eq!(chain(&io_error), ["disk full"]);

        let boxed: Box<dyn StdError + Send + Sync> = Box::new(open);
        assert!(boxed.downcast_ref::<AppError>().is_some());
    }

    #[cfg(feature = "backtrace")]
    #[test]
    fn backtraces_in_a_std_crate() {
        use super::{Traced, TracedEnum};
        use std::backtrace::Backtrace;
        use std::error::request_ref;

        let traced = Traced::from(io::Error::other("inner"));
        assert!(std::ptr::eq(
            request_ref::<Backtrace>(&traced).unwrap(),
            std::ptr::from_ref(&traced.backtrace)
        ));
        let forwarded = TracedEnum::from(Traced::from(io::Error::other("inner")));
        assert!(request_ref::<Backtrace>(&forwarded).is_some());
        let marked = TracedEnum::Marked {
            trace: Some(Backtrace::capture()),
        };
        assert!(request_ref::<Backtrace>(&marked).is_some());
        assert!(request_ref::<Backtrace>(&TracedEnum::Marked { trace: None }).is_none());
    }
}
