//! Job tokens of cargo's jobserver (the make protocol: a token is a byte
//! read from a pipe, and goes back by writing it). Cargo's own is an
//! anonymous pipe named by file descriptors, make 4.4's a named fifo. The
//! pipe is opened anew, so that it can be read without blocking (a blocked
//! read could not notice that a compiler has ended) while cargo's own
//! descriptors stay as they are. Descriptors can be opened anew only on
//! Linux; elsewhere, and on Windows, whose jobserver is a semaphore, the
//! script runs `NUM_JOBS` compilers.
//!
//! Only a pipe or a fifo is ever read or written: a path or descriptor
//! that names anything else is no jobserver. Tokens held go back when the
//! `Jobserver` is dropped, so every way out of a build returns them.

use crate::text::cat;
use std::fs;
use std::io::{Read, Write};
use std::time::Duration;

pub struct Jobserver {
    pipe: fs::File,
    held: Vec<u8>,
}

/// How `--jobserver-auth` names the jobserver.
#[cfg_attr(test, derive(Debug, PartialEq))]
pub enum Auth<'a> {
    Fifo(&'a str),
    /// The descriptor to read tokens from.
    Descriptor(&'a str),
}

/// The jobserver named in `MAKEFLAGS`-style flags: the last
/// `--jobserver-auth=` (or older tools' `--jobserver-fds=`) counts, as in make.
pub fn auth(flags: &str) -> Option<Auth<'_>> {
    let mut value = None;
    for word in crate::text::words(flags) {
        if let Some(auth) = word.strip_prefix("--jobserver-auth=") {
            value = Some(auth);
        } else if let Some(auth) = word.strip_prefix("--jobserver-fds=") {
            value = Some(auth);
        }
    }
    let value = value?;
    if let Some(path) = value.strip_prefix("fifo:") {
        return Some(Auth::Fifo(path));
    }
    let read = &value[..crate::text::find(value, ",")?];
    // A descriptor's number, digits only.
    crate::text::number(read)?;
    Some(Auth::Descriptor(read))
}

/// Tokens to keep while `running` compilers run (this process's own token
/// covers one of them), and one more when another is about to start.
pub fn tokens_to_keep(running: usize, starting_another: bool) -> usize {
    (running + usize::from(starting_another)).saturating_sub(1)
}

impl Jobserver {
    pub fn from_env() -> Option<Jobserver> {
        let flags = crate::vars::var("CARGO_MAKEFLAGS")?;
        let path = match auth(&flags)? {
            Auth::Fifo(path) => path.to_string(),
            Auth::Descriptor(read) => descriptor_path(read)?,
        };
        Some(Jobserver {
            pipe: open_pipe(&path)?,
            held: Vec::new(),
        })
    }

    pub fn held(&self) -> usize {
        self.held.len()
    }

    /// One more token, if one is free now.
    pub fn acquire(&mut self) -> bool {
        let mut byte = [0u8];
        match self.pipe.read(&mut byte) {
            Ok(1) => {
                self.held.push(byte[0]);
                true
            }
            _ => false,
        }
    }

    /// Gives back all tokens but `keep`.
    pub fn release_to(&mut self, keep: usize) {
        while self.held.len() > keep {
            let Some(token) = self.held.pop() else { break };
            // The pipe has room for every token there is, so a write fails
            // only when interrupted.
            for _ in 0..100 {
                if let Ok(1) = self.pipe.write(&[token]) {
                    break;
                }
                std::thread::sleep(Duration::from_millis(1));
            }
        }
    }
}

impl Drop for Jobserver {
    fn drop(&mut self) {
        self.release_to(0);
    }
}

/// `/proc/self/fd/R`: opening it gives a fresh open file of the same pipe.
#[cfg(any(target_os = "linux", target_os = "android"))]
#[allow(clippy::unnecessary_wraps)]
fn descriptor_path(read: &str) -> Option<String> {
    Some(cat(&["/proc/self/fd/", read]))
}

#[cfg(not(any(target_os = "linux", target_os = "android")))]
fn descriptor_path(_: &str) -> Option<String> {
    None
}

/// The pipe or fifo at `path`, for reading and writing, without blocking;
/// `None` for anything else. It is checked before it is opened (opening
/// some devices does something) and again after, on the file opened. std
/// sets `O_NONBLOCK` only through its socket types; the ioctl it uses works
/// on any descriptor, and this open file is this process's own.
#[cfg(unix)]
fn open_pipe(path: &str) -> Option<fs::File> {
    use std::os::fd::OwnedFd;
    use std::os::unix::net::UnixStream;
    if !is_fifo(fs::metadata(path)) {
        return None;
    }
    let Ok(file) = fs::OpenOptions::new().read(true).write(true).open(path) else {
        return None;
    };
    if !is_fifo(file.metadata()) {
        return None;
    }
    let stream = UnixStream::from(OwnedFd::from(file));
    match stream.set_nonblocking(true) {
        Ok(()) => Some(fs::File::from(OwnedFd::from(stream))),
        Err(_) => None,
    }
}

#[cfg(unix)]
fn is_fifo(metadata: std::io::Result<fs::Metadata>) -> bool {
    use std::os::unix::fs::FileTypeExt;
    matches!(metadata, Ok(metadata) if metadata.file_type().is_fifo())
}

#[cfg(not(unix))]
fn open_pipe(_: &str) -> Option<fs::File> {
    None
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn the_last_auth_counts_in_either_form() {
        let cases = [
            (
                "-j --jobserver-fds=3,4 --jobserver-auth=5,6",
                Some(Auth::Descriptor("5")),
            ),
            (
                "-j4 --jobserver-auth=fifo:/tmp/GMfifo1",
                Some(Auth::Fifo("/tmp/GMfifo1")),
            ),
            (
                "--jobserver-auth=fifo:/a --jobserver-auth=7,8",
                Some(Auth::Descriptor("7")),
            ),
            ("-j --jobserver-fds=3,4", Some(Auth::Descriptor("3"))),
            ("--jobserver-auth=x,4", None),
            ("--jobserver-auth=3", None),
            ("-j4", None),
        ];
        for (flags, expected) in cases {
            assert_eq!(auth(flags), expected, "{flags}");
        }
    }

    #[test]
    fn tokens_are_kept_only_for_compilers_that_run() {
        // running | about to start another | tokens kept
        let cases = [
            (0, false, 0),
            (0, true, 0),
            (1, false, 0),
            (1, true, 1),
            (3, false, 2),
            (3, true, 3),
        ];
        for (running, another, kept) in cases {
            assert_eq!(
                tokens_to_keep(running, another),
                kept,
                "{running} {another}"
            );
        }
    }

    #[cfg(unix)]
    #[test]
    fn only_a_fifo_is_opened_and_held_tokens_go_back() {
        let dir = std::env::temp_dir().join(format!("jobserver-test-{}", std::process::id()));
        fs::create_dir_all(&dir).unwrap();
        let file = dir.join("plain");
        fs::write(&file, "ABCDEF").unwrap();
        assert!(open_pipe(file.to_str().unwrap()).is_none());
        assert!(open_pipe(dir.to_str().unwrap()).is_none());
        assert!(open_pipe("/dev/null").is_none());
        assert_eq!(fs::read_to_string(&file).unwrap(), "ABCDEF");
        let fifo = dir.join("fifo");
        let made = std::process::Command::new("mkfifo").arg(&fifo).status();
        if made.is_ok_and(|status| status.success()) {
            let mut other = open_pipe(fifo.to_str().unwrap()).unwrap();
            other.write_all(b"++").unwrap();
            let mut jobserver = Jobserver {
                pipe: open_pipe(fifo.to_str().unwrap()).unwrap(),
                held: Vec::new(),
            };
            assert!(jobserver.acquire() && jobserver.acquire());
            assert!(!jobserver.acquire());
            jobserver.release_to(1);
            assert_eq!(jobserver.held(), 1);
            drop(jobserver);
            let mut back = [0u8; 4];
            assert_eq!(other.read(&mut back).unwrap(), 2);
        }
        fs::remove_dir_all(&dir).unwrap();
    }
}
