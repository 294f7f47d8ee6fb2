// run-fail
//
// A `main` that returns `Report<E>`: `?` wraps the error, the runtime prints
// the report with `Debug` on stderr (every source on its own line) and exits
// with status 1. Stdout shows the one-line form of the same chain.
#![deny(warnings)]

use mishapkit::{Error, Report};

#[derive(Error, Debug)]
#[error("port {0} is taken")]
pub struct PortTaken(u16);

#[derive(Error, Debug)]
#[error("cannot bind the listener")]
pub struct BindError(#[from] PortTaken);

#[derive(Error, Debug)]
pub enum AppError {
    #[error("cannot start the server")]
    Start(#[from] BindError),
}

fn bind(port: u16) -> Result<(), BindError> {
    Err(PortTaken(port))?;
    Ok(())
}

fn start() -> Result<(), AppError> {
    bind(80)?;
    Ok(())
}

fn main() -> Result<(), Report<AppError>> {
    if let Err(error) = start() {
        let report = Report::from(error);
        println!("{report}");
        println!("{report:#}");
    }
    start()?;
    Ok(())
}
