//! Per-derive timing for people measuring the derive: with
//! `MISHAPKIT_TIMING=1` each derive prints the microseconds of its three
//! steps to stderr; with any other value (but `0` or nothing) the line is
//! appended to the file of that name. The variable is read once per process,
//! so a derive without it pays for one check of a `OnceLock`.

use std::fs::OpenOptions;
use std::io::Write;
use std::path::PathBuf;
use std::sync::OnceLock;
use std::time::Instant;

use proc_macro::TokenStream;

pub enum Timing {
    Stderr,
    File(PathBuf),
}

pub fn requested() -> Option<&'static Timing> {
    static TIMING: OnceLock<Option<Timing>> = OnceLock::new();
    TIMING
        .get_or_init(|| {
            let value = std::env::var_os("MISHAPKIT_TIMING")?;
            match value.to_str() {
                Some("" | "0") => None,
                Some("1") => Some(Timing::Stderr),
                _ => Some(Timing::File(PathBuf::from(value))),
            }
        })
        .as_ref()
}

impl Timing {
    /// Runs the derive on `input`, noting when each step ends, and
    /// writes one line: `mishapkit-timing flatten_us=... core_us=...
    /// rebuild_us=... input_bytes=... output_bytes=...`.
    pub fn record(&self, input: TokenStream) -> TokenStream {
        let start = Instant::now();
        let mut laps = [(start, 0); 2];
        let mut step = 0;
        let output = crate::expand(input, &mut |bytes| {
            if let Some(lap) = laps.get_mut(step) {
                *lap = (Instant::now(), bytes);
            }
            step += 1;
        });
        let end = Instant::now();
        let us = |a: Instant, b: Instant| (b - a).as_secs_f64() * 1e6;
        let line = format!(
            "mishapkit-timing flatten_us={:.1} core_us={:.1} rebuild_us={:.1} input_bytes={} output_bytes={}\n",
            us(start, laps[0].0),
            us(laps[0].0, laps[1].0),
            us(laps[1].0, end),
            laps[0].1,
            laps[1].1,
        );
        // Timing is best effort: a line that cannot be written is lost, and
        // one `write` of a short line is taken to write it all (`write_all`
        // would compile a loop for each of the two writers).
        match self {
            Timing::Stderr => {
                let _ = std::io::stderr().write(line.as_bytes());
            }
            Timing::File(path) => {
                if let Ok(mut file) = OpenOptions::new().append(true).create(true).open(path) {
                    let _ = file.write(line.as_bytes());
                }
            }
        }
        output
    }
}
