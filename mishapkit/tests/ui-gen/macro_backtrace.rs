// run-pass
// rustc-bootstrap
//
// Source and backtrace attributes written by a macro's caller: the generated
// `provide` still reaches the fields through its own `self`.
#![feature(error_generic_member_access)]
#![deny(warnings)]

use mishapkit::Error;
use std::backtrace::Backtrace;
use std::error::request_ref;

#[derive(Error, Debug)]
#[error("own trace")]
struct Own {
    backtrace: Backtrace,
}

macro_rules! forwarding {
    ($name:ident, $(#[$source:meta])*; $(#[$trace:meta])*) => {
        #[derive(Error, Debug)]
        #[error("forwarding")]
        struct $name {
            $(#[$source])*
            inner: Option<Own>,
            $(#[$trace])*
            trace: Backtrace,
        }
    };
}

forwarding!(Optional, #[source]; #[backtrace]);

macro_rules! through {
    ($name:ident, $($tt:tt)*) => {
        #[derive(Error, Debug)]
        #[error("through")]
        struct $name {
            $($tt)*
            cause: Own,
        }
    };
}

through!(Through, #[backtrace] #[source]);

macro_rules! variants {
    ($name:ident, $m:meta) => {
        #[derive(Error, Debug)]
        enum $name {
            #[error("with source")]
            WithSource {
                #[$m]
                cause: Own,
                backtrace: Backtrace,
            },
        }
    };
}

variants!(Variants, source);

fn provided(error: &(dyn std::error::Error + 'static)) -> Option<*const Backtrace> {
    request_ref::<Backtrace>(error).map(std::ptr::from_ref)
}

fn own() -> Own {
    Own {
        backtrace: Backtrace::force_capture(),
    }
}

fn main() {
    let optional = Optional {
        inner: Some(own()),
        trace: Backtrace::force_capture(),
    };
    let inner = optional.inner.as_ref().unwrap();
    assert_eq!(provided(&optional), Some(std::ptr::from_ref(&inner.backtrace)));
    let empty = Optional {
        inner: None,
        trace: Backtrace::force_capture(),
    };
    assert_eq!(provided(&empty), Some(std::ptr::from_ref(&empty.trace)));

    let through = Through { cause: own() };
    assert_eq!(
        provided(&through),
        Some(std::ptr::from_ref(&through.cause.backtrace))
    );
    assert_eq!(
        std::error::Error::source(&through).map(ToString::to_string),
        Some("own trace".to_string())
    );

    let variant = Variants::WithSource {
        cause: own(),
        backtrace: Backtrace::force_capture(),
    };
    let Variants::WithSource { cause, .. } = &variant;
    assert_eq!(provided(&variant), Some(std::ptr::from_ref(&cause.backtrace)));
}
