// run-pass
// rustc-bootstrap
//
// Backtrace fields of structs reach callers through `provide`: the struct's
// own, or its source's, which is asked first.
#![feature(error_generic_member_access)]
#![deny(warnings)]

use mishapkit::Error;
use std::backtrace::{Backtrace, BacktraceStatus};
use std::error::request_ref;
use std::sync::Arc;

#[derive(Error, Debug)]
#[error("leaf")]
struct Leaf;

#[derive(Error, Debug)]
#[error("own trace")]
struct Own {
    backtrace: Backtrace,
}

#[derive(Error, Debug)]
#[error("marked trace")]
struct Marked {
    #[backtrace]
    trace: Backtrace,
}

#[derive(Error, Debug)]
#[error("optional trace")]
struct OptionalTrace {
    #[backtrace]
    trace: Option<Backtrace>,
}

// The conversion captures the backtrace.
#[derive(Error, Debug)]
#[error("converted")]
struct Converted {
    #[from]
    source: Leaf,
    backtrace: Backtrace,
}

#[derive(Error, Debug)]
#[error("converted, maybe traced")]
struct ConvertedOptional {
    #[from]
    source: Leaf,
    #[backtrace]
    trace: Option<Backtrace>,
}

#[derive(Error, Debug, Clone)]
#[error("shared")]
struct Shared(#[from] Arc<Leaf>, #[backtrace] Arc<Backtrace>);

// The source's backtrace comes first, the struct's own second.
#[derive(Error, Debug)]
#[error("outer")]
struct Outer {
    #[source]
    inner: Own,
    #[backtrace]
    trace: Backtrace,
}

// `#[backtrace]` on the source: the request goes on to the source only.
#[derive(Error, Debug)]
#[error("forwarding")]
struct Forwarding {
    #[backtrace]
    source: Own,
}

#[derive(Error, Debug)]
#[error("forwarding a box")]
struct ForwardingBox {
    #[backtrace]
    #[source]
    cause: Box<dyn std::error::Error + Send + Sync>,
}

#[derive(Error, Debug)]
#[error("forwarding an option")]
struct ForwardingOptional {
    #[backtrace]
    source: Option<Own>,
}

fn trace() -> Backtrace {
    Backtrace::force_capture()
}

fn provided(error: &(dyn std::error::Error + 'static)) -> Option<*const Backtrace> {
    request_ref::<Backtrace>(error).map(std::ptr::from_ref)
}

fn main() {
    let own = Own { backtrace: trace() };
    assert_eq!(provided(&own), Some(std::ptr::from_ref(&own.backtrace)));

    let marked = Marked { trace: trace() };
    assert_eq!(provided(&marked), Some(std::ptr::from_ref(&marked.trace)));

    let optional = OptionalTrace {
        trace: Some(trace()),
    };
    let inside = optional.trace.as_ref().unwrap();
    assert_eq!(provided(&optional), Some(std::ptr::from_ref(inside)));
    assert_eq!(provided(&OptionalTrace { trace: None }), None);

    let converted = Converted::from(Leaf);
    assert_eq!(converted.backtrace.status(), BacktraceStatus::Captured);
    assert_eq!(
        provided(&converted),
        Some(std::ptr::from_ref(&converted.backtrace))
    );
    assert_eq!(converted.to_string(), "converted");

    let converted = ConvertedOptional::from(Leaf);
    let inside = converted.trace.as_ref().unwrap();
    assert_eq!(inside.status(), BacktraceStatus::Captured);
    assert_eq!(provided(&converted), Some(std::ptr::from_ref(inside)));

    let shared = Shared::from(Arc::new(Leaf)).clone();
    assert_eq!(provided(&shared), Some(Arc::as_ptr(&shared.1)));

    let outer = Outer {
        inner: Own { backtrace: trace() },
        trace: trace(),
    };
    assert_eq!(
        provided(&outer),
        Some(std::ptr::from_ref(&outer.inner.backtrace))
    );

    let forwarding = Forwarding {
        source: Own { backtrace: trace() },
    };
    assert_eq!(
        provided(&forwarding),
        Some(std::ptr::from_ref(&forwarding.source.backtrace))
    );

    let forwarding = ForwardingBox {
        cause: Box::new(Own { backtrace: trace() }),
    };
    let inner = forwarding.cause.downcast_ref::<Own>().unwrap();
    assert_eq!(
        provided(&forwarding),
        Some(std::ptr::from_ref(&inner.backtrace))
    );
    assert_eq!(
        provided(&ForwardingBox {
            cause: "no trace".into()
        }),
        None
    );

    let forwarding = ForwardingOptional {
        source: Some(Own { backtrace: trace() }),
    };
    let inner = forwarding.source.as_ref().unwrap();
    assert_eq!(
        provided(&forwarding),
        Some(std::ptr::from_ref(&inner.backtrace))
    );
    assert_eq!(provided(&ForwardingOptional { source: None }), None);
}
