// The companion's traits on their own, called the way generated code calls
// them, on the receiver shapes that code produces.
#![deny(warnings)]

use mishapkit::__private::{AsDisplay as _, AsDynError as _};
use std::error::Error;
use std::fmt::{self, Display};
use std::panic::UnwindSafe;
use std::path::{Path, PathBuf};

#[derive(Debug)]
struct Leaf;

impl Display for Leaf {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str("leaf")
    }
}

impl Error for Leaf {}

fn data<T: ?Sized>(value: &T) -> *const () {
    std::ptr::from_ref(value).cast()
}

// What a generated `source` returns must be a 'static error object.
fn as_source<'a>(error: &'a (dyn Error + 'static)) -> &'a (dyn Error + 'static) {
    error
}

#[test]
fn as_dyn_error_views_the_error_itself() {
    let leaf = Leaf;
    assert_eq!(data(leaf.as_dyn_error()), data(&leaf));

    // A match binding, and what `.as_ref()?` yields: a reference.
    let binding = &leaf;
    assert_eq!(data(binding.as_dyn_error()), data(&leaf));
    let optional = Some(Leaf);
    let inner = optional.as_ref().unwrap();
    assert_eq!(data(inner.as_dyn_error()), data(inner));
    assert_eq!(data(as_source(inner.as_dyn_error())), data(inner));

    // A box of a sized error is an error of its own.
    let boxed = Box::new(Leaf);
    assert_eq!(data(boxed.as_dyn_error()), data(&boxed));
}

macro_rules! check_trait_object {
    ($($ty:ty),* $(,)?) => {$({
        let boxed: Box<$ty> = Box::new(Leaf);
        // Through the box to the object inside it, by value and by binding.
        assert_eq!(data(boxed.as_dyn_error()), data(&*boxed), "{}", stringify!($ty));
        let binding = &boxed;
        assert_eq!(data(binding.as_dyn_error()), data(&*boxed), "{}", stringify!($ty));
        let source = as_source(boxed.as_dyn_error());
        assert_eq!(source.to_string(), "leaf");
    })*};
}

#[test]
fn as_dyn_error_reaches_every_boxed_trait_object() {
    check_trait_object!(
        dyn Error,
        dyn Error + Send,
        dyn Error + Sync,
        dyn Error + UnwindSafe,
        dyn Error + Send + Sync,
        dyn Error + Sync + Send,
        dyn Error + Send + UnwindSafe,
        dyn Error + Sync + UnwindSafe,
        dyn Error + Send + Sync + UnwindSafe,
    );
}

#[test]
fn as_dyn_error_serves_borrowed_errors() {
    // Transparent wrappers of non-'static errors only need the shorter view.
    #[derive(Debug)]
    struct Borrowed<'a>(&'a str);
    impl Display for Borrowed<'_> {
        fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
            f.write_str(self.0)
        }
    }
    impl Error for Borrowed<'_> {}

    let text = String::from("short-lived");
    let borrowed = Borrowed(&text);
    assert_eq!(borrowed.as_dyn_error().to_string(), "short-lived");
    assert!(Error::source(borrowed.as_dyn_error()).is_none());
}

fn shown<T: Display>(value: &T) -> String {
    value.as_display().to_string()
}

#[test]
fn as_display_shows_fields_by_reference() {
    let text = String::from("text");
    let binding = &text;
    assert_eq!(format!("{}", binding.as_display()), "text");

    let slice: &str = "slice";
    let binding = &slice;
    assert_eq!(binding.as_display().to_string(), "slice");

    // The view formats as the field does, flags included.
    let number = 26_u8;
    let binding = &number;
    assert_eq!(format!("[{:>4}]", binding.as_display()), "[  26]");
    assert_eq!(format!("{:x}", binding.as_display()), "1a");

    assert_eq!(shown(&Leaf), "leaf");
    assert_eq!(shown(&7_i64), "7");
}

#[test]
fn as_display_shows_paths_through_display() {
    let owned = PathBuf::from("/srv/data.db");
    let binding = &owned;
    assert_eq!(binding.as_display().to_string(), "/srv/data.db");

    let borrowed: &Path = Path::new("relative/file");
    let binding = &borrowed;
    assert_eq!(binding.as_display().to_string(), "relative/file");

    let boxed: Box<Path> = Path::new("/boxed").into();
    let binding = &boxed;
    assert_eq!(binding.as_display().to_string(), "/boxed");
}
