// run-fail
//
// Two errors that are each other's source: the report stops after 64
// sources and says so, in both forms.
#![deny(warnings)]

use mishapkit::Report;
use std::error::Error;
use std::fmt;
use std::sync::OnceLock;

#[derive(Debug)]
struct Looping {
    name: &'static str,
    next: OnceLock<&'static Looping>,
}

impl fmt::Display for Looping {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str(self.name)
    }
}

impl Error for Looping {
    fn source(&self) -> Option<&(dyn Error + 'static)> {
        self.next.get().map(|next| *next as &(dyn Error + 'static))
    }
}

#[derive(Debug)]
struct Top(&'static Looping);

impl fmt::Display for Top {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str("top")
    }
}

impl Error for Top {
    fn source(&self) -> Option<&(dyn Error + 'static)> {
        Some(self.0)
    }
}

fn main() -> Result<(), Report<Top>> {
    let ping: &'static Looping = Box::leak(Box::new(Looping {
        name: "ping",
        next: OnceLock::new(),
    }));
    let pong: &'static Looping = Box::leak(Box::new(Looping {
        name: "pong",
        next: OnceLock::new(),
    }));
    ping.next.set(pong).unwrap();
    pong.next.set(ping).unwrap();
    let report = Report::new(Top(ping));
    println!("{report}");
    Err(report)
}
