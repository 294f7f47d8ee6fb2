// The generated `provide` methods hand the request on to the source field
// with `source.mishapkit_provide(request)`. A method name of our own keeps
// that call from resolving to some other `provide` (an inherent method of
// the field's type, or another trait's in the user's scope). The blanket impl
// over `?Sized` errors serves sized sources directly and, through deref, the
// trait object inside a `Box<dyn Error + Send + Sync>`.

#[cfg(not(feature = "std"))]
use core::error::{Error, Request};
#[cfg(feature = "std")]
use std::error::{Error, Request};

/// Forwards a request for generic member access to an error's `provide`.
pub trait MishapkitProvide: sealed::Sealed {
    /// Offers the request to this value's own `provide`.
    fn mishapkit_provide<'a>(&'a self, request: &mut Request<'a>);
}

impl<T: Error + ?Sized> MishapkitProvide for T {
    fn mishapkit_provide<'a>(&'a self, request: &mut Request<'a>) {
        self.provide(request);
    }
}

mod sealed {
    #[cfg(not(feature = "std"))]
    use core::error::Error;
    #[cfg(feature = "std")]
    use std::error::Error;

    pub trait Sealed {}

    impl<T: Error + ?Sized> Sealed for T {}
}
