// The generated `source` methods call `.as_dyn_error()` on whatever the user
// marked as the source: a concrete error held by value, a match binding `&E`,
// the `&E` that `.as_ref()?` yields for an optional source, or a boxed trait
// object. Method lookup tries the receiver as it is, then with one borrow,
// then after each deref, so each of those shapes lands on one of the impls
// below: the blanket impl for sized errors, or one impl per `dyn Error`
// flavour once a `Box` or `Arc` has been dereferenced.

#[cfg(not(feature = "std"))]
use core::error::Error;
use core::panic::UnwindSafe;
#[cfg(feature = "std")]
use std::error::Error;

/// Views a value as an error trait object that lives as long as the value's
/// own lifetime bound `'a`.
pub trait AsDynError<'a>: sealed::Sealed {
    /// The value as `&dyn Error`.
    fn as_dyn_error(&self) -> &(dyn Error + 'a);
}

// A `Sized` error cannot overlap with the trait-object impls below: no
// `dyn Error + ...` type is `Sized`.
impl<'a, T: Error + 'a> AsDynError<'a> for T {
    fn as_dyn_error(&self) -> &(dyn Error + 'a) {
        self
    }
}

// Every combination of the auto traits an error object is commonly stored
// with. `dyn Error + Sync + Send` is the same type as `dyn Error + Send + Sync`,
// so one spelling per set is enough.
macro_rules! impl_for_trait_objects {
    ($([$($auto:ident)*])*) => {$(
        impl<'a> AsDynError<'a> for dyn Error $(+ $auto)* + 'a {
            fn as_dyn_error(&self) -> &(dyn Error + 'a) {
                self
            }
        }

        impl sealed::Sealed for dyn Error $(+ $auto)* + '_ {}
    )*};
}

impl_for_trait_objects! {
    []
    [Send]
    [Sync]
    [UnwindSafe]
    [Send Sync]
    [Send UnwindSafe]
    [Sync UnwindSafe]
    [Send Sync UnwindSafe]
}

mod sealed {
    #[cfg(not(feature = "std"))]
    use core::error::Error;
    #[cfg(feature = "std")]
    use std::error::Error;

    pub trait Sealed {}

    impl<T: Error> Sealed for T {}
}
