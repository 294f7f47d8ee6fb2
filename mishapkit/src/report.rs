// An error together with its chain of sources, printed the way an
// application shows a failure to a person. The chain is walked afresh on
// every print, and never further than `MAX_SOURCES`, so that a `source()`
// that leads back to an earlier error cannot make a print run forever.

use std::error::Error;
use std::fmt::{self, Debug, Display, Formatter, Write as _};

#[cfg(error_generic_member_access)]
use std::backtrace::{Backtrace, BacktraceStatus};

/// The most sources a report prints; beyond them it says it stopped.
const MAX_SOURCES: usize = 64;

/// What the multi-line form puts in front of each line after the first of a
/// source's message: as wide as the `    0: ` before its first line.
const CONTINUATION: &str = "       ";

/// An error with everything that caused it, ready to be shown to a person.
///
/// `Report` wraps an error and prints it with its chain of
/// [`source()`](Error::source)s. Returning `Result<(), Report<E>>` from
/// `main` turns a failure into the whole chain on standard error, since the
/// runtime prints a failed `main`'s error with `Debug`; `?` converts any `E`
/// into `Report<E>`.
///
/// It prints in two forms:
///
/// - `Display` (`{}`) gives one line: the error, then each source, joined
///   by `": "`, as in `cannot start: cannot load the config: file not found`.
/// - The alternate `Display` (`{:#}`) and `Debug` (`{:?}`, with or without
///   `#`) give the multi-line form: the error on its own line, then, if
///   there are sources, an empty line, `Caused by:` and one line per source,
///   numbered from 0 with the numbers right-aligned so that the colons line
///   up. A source whose message runs over several lines has its further
///   lines indented under the first. Nothing follows the last line, not even
///   a newline.
///
/// ```text
/// cannot start
///
/// Caused by:
///     0: cannot load the config
///     1: file not found
/// ```
///
/// Where the compiler offers `std::error::request_ref` (the unstable
/// `error_generic_member_access`, which this crate turns on by itself
/// wherever the compiler allows it) and an error of the chain provides a
/// captured [`Backtrace`](std::backtrace::Backtrace), the multi-line form
/// ends with an empty line, `Stack backtrace:` and the backtrace. Of
/// several, it shows the one provided deepest in the chain, nearest to
/// where the failure began.
///
/// A chain that cycles, or is merely very long, is cut off after 64
/// sources: the one-line form then ends with `: ... (stopped after 64
/// sources)`, the multi-line form with a line `    ... (stopped after 64
/// sources)`.
///
/// `Report` is not an [`Error`] itself: that is what lets `?` convert every
/// error type into it, and it keeps a report from becoming the source of
/// another error, where its chain would be printed twice.
///
/// `?` converts only from `E` itself. For a `main` that meets errors of
/// several types, or boxed errors, [`DynReport`] is the report to return;
/// its documentation weighs the two.
///
/// # Examples
///
/// ```
/// use mishapkit::{Error, Report};
///
/// #[derive(Error, Debug)]
/// #[error("file not found")]
/// struct NotFound;
///
/// #[derive(Error, Debug)]
/// #[error("cannot load the config")]
/// struct ConfigError(#[from] NotFound);
///
/// #[derive(Error, Debug)]
/// #[error("cannot start")]
/// struct StartError(#[from] ConfigError);
///
/// let report = Report::new(StartError(ConfigError(NotFound)));
/// assert_eq!(
///     report.to_string(),
///     "cannot start: cannot load the config: file not found",
/// );
/// assert_eq!(
///     format!("{report:#}"),
///     "cannot start\n\nCaused by:\n    0: cannot load the config\n    1: file not found",
/// );
/// assert_eq!(format!("{report:?}"), format!("{report:#}"));
/// ```
///
/// In `main`:
///
/// ```no_run
/// use mishapkit::{Error, Report};
///
/// #[derive(Error, Debug)]
/// #[error("cannot start")]
/// struct StartError(#[source] std::io::Error);
///
/// fn start() -> Result<(), StartError> {
///     Err(StartError(std::io::Error::other("port 80 is taken")))
/// }
///
/// fn main() -> Result<(), Report<StartError>> {
///     start()?;
///     Ok(())
/// }
/// ```
///
/// A failing `main` of this kind exits with status 1 and prints:
///
/// ```text
/// Error: cannot start
///
/// Caused by:
///     0: port 80 is taken
/// ```
pub struct Report<E> {
    error: E,
}

// `'static` because the sources of an error are `'static` trait objects and
// the request for a backtrace needs the outer error to be one as well. It is
// required everywhere, whether or not the compiler offers that request, so
// that code which builds on one compiler builds on every other.
impl<E: Error + 'static> Report<E> {
    /// Wraps `error` in a report.
    pub fn new(error: E) -> Self {
        Report { error }
    }

    /// The wrapped error.
    pub fn inner(&self) -> &E {
        &self.error
    }

    /// Unwraps the error.
    pub fn into_inner(self) -> E {
        self.error
    }
}

impl<E: Error + 'static> From<E> for Report<E> {
    fn from(error: E) -> Self {
        Report::new(error)
    }
}

impl<E: Error + 'static> Display for Report<E> {
    fn fmt(&self, f: &mut Formatter<'_>) -> fmt::Result {
        display(&self.error, f)
    }
}

impl<E: Error + 'static> Debug for Report<E> {
    fn fmt(&self, f: &mut Formatter<'_>) -> fmt::Result {
        multi_line(&self.error, f)
    }
}

/// A [`Report`] of any error, boxed: the error type for a `main` whose `?`
/// meets errors of several types.
///
/// `?` converts into a `DynReport` everything that converts into a
/// `Box<dyn Error + Send + Sync>`: every error type that is `Send + Sync`,
/// such a box itself, and a `String` or `&str`, which becomes an error with
/// that message. It prints exactly as a `Report` of the same error does.
///
/// ```no_run
/// use mishapkit::{DynReport, Error};
///
/// #[derive(Error, Debug)]
/// #[error("cannot read the config")]
/// struct ConfigError(#[from] std::io::Error);
///
/// fn load() -> Result<String, ConfigError> {
///     Ok(std::fs::read_to_string("/etc/app.toml")?)
/// }
///
/// fn workers() -> Result<u8, Box<dyn std::error::Error + Send + Sync>> {
///     Ok(std::env::var("WORKERS")?.parse()?)
/// }
///
/// fn main() -> Result<(), DynReport> {
///     let config = load()?;
///     let port: u16 = config.trim().parse()?;
///     let workers = workers()?;
///     if workers == 0 {
///         return Err("no workers".into());
///     }
///     println!("{workers} workers on port {port}");
///     Ok(())
/// }
/// ```
///
/// Where `/etc/app.toml` does not exist, this program exits with status 1
/// and prints:
///
/// ```text
/// Error: cannot read the config
///
/// Caused by:
///     0: No such file or directory (os error 2)
/// ```
///
/// # Why a type of its own
///
/// `Report<E>` converts from `E` itself, for every error type `E`, so that
/// `?` wraps whatever error a function returns. A second conversion into
/// `Report<Box<dyn Error + Send + Sync>>` from every error would overlap with
/// it as far as the compiler can tell (it must allow for the standard
/// library making that box an error one day), and the box is not an error
/// today, so `Report` cannot hold it at all. `DynReport` is the boxed
/// counterpart, and the two choose differently:
///
/// - `Report<E>` keeps the error's type: [`Report::inner`] gives back an
///   `E`, and a function returning `Result<T, Report<E>>` says which errors
///   it has. `?` converts only from `E`.
/// - `DynReport` forgets the type: [`DynReport::inner`] gives back a
///   `dyn Error`, to be looked into with `downcast_ref`. `?` converts from
///   every error type that is `Send + Sync`, and from boxes and messages.
///
/// A `Box<dyn Error>` without `Send + Sync`, and an error type that is not
/// both, convert into neither; `?` on one fails with
/// `` `?` couldn't convert the error: `dyn std::error::Error: Send` is not satisfied ``
/// (and the same for `Sync`). Make such a function return
/// `Box<dyn Error + Send + Sync>` (which is what `?` makes of any error that
/// is both), or wrap the error in a report of its own with `Report::new`.
pub struct DynReport {
    error: Box<dyn Error + Send + Sync + 'static>,
}

impl DynReport {
    /// Boxes `error` (anything that converts into the box) in a report.
    pub fn new(error: impl Into<Box<dyn Error + Send + Sync + 'static>>) -> Self {
        DynReport {
            error: error.into(),
        }
    }

    /// The wrapped error; `downcast_ref` finds its type.
    #[must_use]
    pub fn inner(&self) -> &(dyn Error + Send + Sync + 'static) {
        &*self.error
    }

    /// Unwraps the boxed error.
    #[must_use]
    pub fn into_inner(self) -> Box<dyn Error + Send + Sync + 'static> {
        self.error
    }
}

impl<E: Into<Box<dyn Error + Send + Sync + 'static>>> From<E> for DynReport {
    fn from(error: E) -> Self {
        DynReport::new(error)
    }
}

impl Display for DynReport {
    fn fmt(&self, f: &mut Formatter<'_>) -> fmt::Result {
        display(&*self.error, f)
    }
}

impl Debug for DynReport {
    fn fmt(&self, f: &mut Formatter<'_>) -> fmt::Result {
        multi_line(&*self.error, f)
    }
}

fn display(error: &(dyn Error + 'static), f: &mut Formatter<'_>) -> fmt::Result {
    if f.alternate() {
        multi_line(error, f)
    } else {
        one_line(error, f)
    }
}

// The error's sources, outermost first, at most one beyond the limit so that
// the printers can tell there are more.
fn sources<'a>(
    error: &'a (dyn Error + 'static),
) -> impl Iterator<Item = &'a (dyn Error + 'static)> {
    std::iter::successors(error.source(), |&error| error.source()).take(MAX_SOURCES + 1)
}

fn one_line(error: &(dyn Error + 'static), f: &mut Formatter<'_>) -> fmt::Result {
    write!(f, "{error}")?;
    for (index, source) in sources(error).enumerate() {
        if index == MAX_SOURCES {
            return write!(f, ": ... (stopped after {MAX_SOURCES} sources)");
        }
        write!(f, ": {source}")?;
    }
    Ok(())
}

fn multi_line(error: &(dyn Error + 'static), f: &mut Formatter<'_>) -> fmt::Result {
    write!(f, "{error}")?;
    for (index, source) in sources(error).enumerate() {
        if index == 0 {
            f.write_str("\n\nCaused by:")?;
        }
        if index == MAX_SOURCES {
            write!(f, "\n    ... (stopped after {MAX_SOURCES} sources)")?;
            break;
        }
        write!(f, "\n{index:>5}: ")?;
        write!(
            Indented {
                out: f,
                line_start: false,
            },
            "{source}"
        )?;
    }
    #[cfg(error_generic_member_access)]
    write_backtrace(error, f)?;
    Ok(())
}

#[cfg(error_generic_member_access)]
fn write_backtrace(error: &(dyn Error + 'static), f: &mut Formatter<'_>) -> fmt::Result {
    let Some(backtrace) = std::iter::once(error)
        .chain(sources(error).take(MAX_SOURCES))
        .filter_map(std::error::request_ref::<Backtrace>)
        .filter(|backtrace| backtrace.status() == BacktraceStatus::Captured)
        .last()
    else {
        return Ok(());
    };
    // The frames end with a newline; the report ends without one, as it
    // does when there is no backtrace.
    let frames = backtrace.to_string();
    write!(f, "\n\nStack backtrace:\n{}", frames.trim_end_matches('\n'))
}

// Passes text on, putting `CONTINUATION` at the start of every line after
// the first that has any text; empty lines stay empty.
struct Indented<'a, 'b> {
    out: &'a mut Formatter<'b>,
    line_start: bool,
}

impl fmt::Write for Indented<'_, '_> {
    fn write_str(&mut self, text: &str) -> fmt::Result {
        for piece in text.split_inclusive('\n') {
            if self.line_start && piece != "\n" {
                self.out.write_str(CONTINUATION)?;
            }
            self.out.write_str(piece)?;
            self.line_start = piece.ends_with('\n');
        }
        Ok(())
    }
}
