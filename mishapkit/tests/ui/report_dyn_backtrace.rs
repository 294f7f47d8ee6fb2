// run-pass
// rustc-bootstrap
//
// With generic member access, a boxed report ends with the backtrace its
// error provides, exactly as a typed report of the same error does.
#![feature(error_generic_member_access)]
#![deny(warnings)]

use mishapkit::{DynReport, Error, Report};
use std::backtrace::Backtrace;

#[derive(Error, Debug)]
#[error("cannot read the index")]
pub struct ReadError {
    #[from]
    source: std::io::Error,
    backtrace: Backtrace,
}

fn main() {
    let report = Report::new(ReadError::from(std::io::Error::other("truncated")));
    let typed = format!("{report:?}");
    let boxed = DynReport::new(report.into_inner());
    assert_eq!(format!("{boxed:?}"), typed);
    assert_eq!(format!("{boxed:#}"), typed);
    println!("{boxed:?}");
}
