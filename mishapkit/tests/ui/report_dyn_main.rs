// run-fail
//
// A `main` that returns `DynReport` and meets errors of several types with
// `?`: a derived error, a standard library error, a boxed error and a
// message. Stdout shows the report of each; the last one fails `main`, and
// the runtime prints its chain with `Debug` on stderr, with status 1.
#![deny(warnings)]

use mishapkit::{DynReport, Error};
use std::io;

#[derive(Error, Debug)]
#[error("cannot bind the listener")]
pub struct BindError(#[source] io::Error);

#[derive(Error, Debug)]
pub enum AppError {
    #[error("cannot start the server")]
    Start(#[from] BindError),
}

fn start() -> Result<(), AppError> {
    Err(BindError(io::Error::other("port 80 is taken")))?
}

fn plugin() -> Result<(), Box<dyn std::error::Error + Send + Sync>> {
    Err(start().unwrap_err().into())
}

fn step(name: &str) -> Result<(), DynReport> {
    match name {
        "parse" => drop("http".parse::<u16>()?),
        "plugin" => plugin()?,
        "message" => Err("no workers configured")?,
        _ => start()?,
    }
    Ok(())
}

fn main() -> Result<(), DynReport> {
    for name in ["parse", "plugin", "message"] {
        if let Err(report) = step(name) {
            println!("{name}: {report}");
        }
    }
    step("start")?;
    Ok(())
}
