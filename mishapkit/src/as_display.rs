// The generated `fmt` methods bind every field by reference and format a
// field written as `{name}` through `name.as_display()`, where `name: &T`.
//
// Std might one day implement `Display` for `Path`, so a blanket impl over
// every `T: Display` next to an impl for `Path` would be rejected by
// coherence. Instead the blanket impl is over references `&T`, while `Path`
// and `PathBuf` get impls on the types themselves: a reference type never
// unifies with `Path` or `PathBuf`, so the impls cannot overlap whatever std
// adds. Method lookup on `name: &PathBuf` tries `Self = PathBuf` (the receiver
// as it is matches `&self`) before `Self = &PathBuf` (one more borrow), so
// paths take their own impl and every other type the blanket one.

use core::fmt::Display;
#[cfg(feature = "std")]
use std::path::{self, Path, PathBuf};

/// Gives a value that displays the field: the field itself, or for paths
/// their `.display()` form.
pub trait AsDisplay<'a>: sealed::Sealed {
    /// What the message formats in place of the field.
    type Target: Display;

    /// The displayable view of the field.
    fn as_display(&'a self) -> Self::Target;
}

impl<'a, T: Display + ?Sized + 'a> AsDisplay<'a> for &T {
    type Target = &'a T;

    fn as_display(&'a self) -> &'a T {
        self
    }
}

#[cfg(feature = "std")]
impl<'a> AsDisplay<'a> for Path {
    type Target = path::Display<'a>;

    fn as_display(&'a self) -> path::Display<'a> {
        self.display()
    }
}

#[cfg(feature = "std")]
impl<'a> AsDisplay<'a> for PathBuf {
    type Target = path::Display<'a>;

    fn as_display(&'a self) -> path::Display<'a> {
        self.display()
    }
}

mod sealed {
    use core::fmt::Display;
    #[cfg(feature = "std")]
    use std::path::{Path, PathBuf};

    pub trait Sealed {}

    impl<T: Display + ?Sized> Sealed for &T {}
    #[cfg(feature = "std")]
    impl Sealed for Path {}
    #[cfg(feature = "std")]
    impl Sealed for PathBuf {}
}
