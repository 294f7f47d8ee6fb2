//! A `#![no_std]` library that breaks the derive's rules: backtrace fields,
//! which need std (provided, and captured by a `From`), and a missing
//! message. The backtrace errors come from type-checking, which must still
//! run after the derive error: the placeholder impls must not name std
//! either.
#![no_std]
#![cfg_attr(feature = "nightly", feature(error_generic_member_access))]

use mishapkit::Error;

#[derive(Debug)]
pub struct Trace;

#[derive(Error, Debug)]
#[error("sensor failed")]
pub struct Traced {
    #[backtrace]
    trace: Trace,
}

#[derive(Error, Debug)]
pub enum Captured {
    #[error("bus fault")]
    Bus {
        #[from]
        source: Bus,
        #[backtrace]
        trace: Option<Trace>,
    },
}

#[derive(Error, Debug)]
#[error("bus")]
pub struct Bus;

#[derive(Error, Debug)]
pub enum Missing {
    #[error("first")]
    First,
    Second,
}
