// run-pass
// rustc-bootstrap
//
// An application's error enum with backtraces: variants that capture one
// on conversion, forward the request to their source, provide their own,
// or have none.
#![feature(error_generic_member_access)]
#![deny(warnings)]

use mishapkit::Error;
use std::backtrace::{Backtrace, BacktraceStatus};
use std::error::request_ref;
use std::io;
use std::num::ParseIntError;

#[derive(Error, Debug)]
#[error("traced")]
struct Traced {
    backtrace: Backtrace,
}

#[derive(Error, Debug)]
enum AppError {
    // The source is asked first, then the variant's own backtrace.
    #[error("cannot read the configuration")]
    Io {
        #[from]
        source: io::Error,
        backtrace: Backtrace,
    },
    #[error("bad configuration at {line}:{col}")]
    Parse { line: usize, col: usize },
    #[error("invalid port {0:?}")]
    Port(String, #[source] ParseIntError),
    #[error("worker {id} failed")]
    Worker {
        id: u32,
        #[source]
        cause: Traced,
        backtrace: Backtrace,
    },
    // `#[backtrace]` on the source: only the source is asked.
    #[error("cache unavailable")]
    Cache {
        #[backtrace]
        source: Option<Traced>,
    },
    #[error("task failed")]
    Task(
        #[backtrace]
        #[source]
        Traced,
    ),
    // `#[backtrace]` on a field of its own: the source is not asked.
    #[error("job {0} failed")]
    Job(u32, #[source] Traced, #[backtrace] Backtrace),
    #[error("interrupted")]
    Interrupted {
        #[backtrace]
        trace: Option<Backtrace>,
    },
    #[error(transparent)]
    Other(#[from] Box<dyn std::error::Error + Send + Sync>),
}

fn load(path: &str) -> Result<Vec<u8>, AppError> {
    Ok(std::fs::read(path)?)
}

fn traced() -> Traced {
    Traced {
        backtrace: Backtrace::force_capture(),
    }
}

fn provided(error: &AppError) -> Option<*const Backtrace> {
    request_ref::<Backtrace>(error).map(std::ptr::from_ref)
}

fn chain(error: &(dyn std::error::Error + 'static)) -> Vec<String> {
    let mut messages = Vec::new();
    let mut next = Some(error);
    while let Some(error) = next {
        messages.push(error.to_string());
        next = error.source();
    }
    messages
}

fn main() {
    let io = load("/nonexistent/mishapkit/e2e").unwrap_err();
    let AppError::Io { source, backtrace } = &io else {
        panic!("expected Io, got {io:?}")
    };
    assert_eq!(source.kind(), io::ErrorKind::NotFound);
    assert_eq!(backtrace.status(), BacktraceStatus::Captured);
    assert_eq!(provided(&io), Some(std::ptr::from_ref(backtrace)));
    assert_eq!(chain(&io)[0], "cannot read the configuration");

    let parse = AppError::Parse { line: 3, col: 9 };
    assert_eq!(parse.to_string(), "bad configuration at 3:9");
    assert_eq!(provided(&parse), None);

    let port = AppError::Port("x".into(), "x".parse::<u16>().unwrap_err());
    assert_eq!(
        chain(&port),
        [r#"invalid port "x""#, "invalid digit found in string"]
    );
    assert_eq!(provided(&port), None);

    let worker = AppError::Worker {
        id: 4,
        cause: traced(),
        backtrace: Backtrace::force_capture(),
    };
    let AppError::Worker { cause, .. } = &worker else {
        unreachable!()
    };
    assert_eq!(
        provided(&worker),
        Some(std::ptr::from_ref(&cause.backtrace))
    );
    assert_eq!(chain(&worker), ["worker 4 failed", "traced"]);

    let cache = AppError::Cache {
        source: Some(traced()),
    };
    let AppError::Cache {
        source: Some(inner),
    } = &cache
    else {
        unreachable!()
    };
    assert_eq!(provided(&cache), Some(std::ptr::from_ref(&inner.backtrace)));
    assert_eq!(provided(&AppError::Cache { source: None }), None);

    let task = AppError::Task(traced());
    let AppError::Task(inner) = &task else {
        unreachable!()
    };
    assert_eq!(provided(&task), Some(std::ptr::from_ref(&inner.backtrace)));

    let job = AppError::Job(2, traced(), Backtrace::force_capture());
    let AppError::Job(_, _, own) = &job else {
        unreachable!()
    };
    assert_eq!(provided(&job), Some(std::ptr::from_ref(own)));
    assert_eq!(chain(&job), ["job 2 failed", "traced"]);

    let interrupted = AppError::Interrupted {
        trace: Some(Backtrace::force_capture()),
    };
    let AppError::Interrupted { trace: Some(own) } = &interrupted else {
        unreachable!()
    };
    assert_eq!(provided(&interrupted), Some(std::ptr::from_ref(own)));
    assert_eq!(provided(&AppError::Interrupted { trace: None }), None);

    let other = AppError::from(Box::<dyn std::error::Error + Send + Sync>::from("gone"));
    assert_eq!(other.to_string(), "gone");
    assert_eq!(provided(&other), None);
}
