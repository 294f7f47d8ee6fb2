//! Running the compiler over the units, at most `jobs` at a time and, under
//! cargo's jobserver, only as many as it grants tokens for (this process
//! holds one already). Each compiler writes its messages to a file beside
//! its object, so no threads are needed to drain pipes.

use crate::compiler::Compiler;
use crate::jobserver::{tokens_to_keep, Jobserver};
use crate::text::{cat, show};
use std::fs;
use std::process::Child;
use std::time::Duration;

/// A compiler run: the process, its command line for the log, its object,
/// the file its messages go to, and how it ended.
pub struct Run {
    child: Child,
    pub command: String,
    pub object: String,
    pub log: String,
    pub running: bool,
    pub ok: bool,
}

pub enum Failure {
    /// Some compiler failed: the runs started, in the order of the units,
    /// all ended.
    Compile(Vec<Run>),
    /// A compiler succeeded but wrote no object: the object and the command.
    NoObject(String, String),
    /// The compiler could not be started, or its log not written.
    Start(String),
}

/// Compiles the units; the objects, in the order of the units. After a
/// failure no further unit is started.
pub fn compile_all(
    compiler: &Compiler,
    flags: &[String],
    units: &[String],
    out_dir: &str,
    jobs: usize,
) -> Result<Vec<String>, Failure> {
    // Dropped on every way out of here, which gives its tokens back.
    let mut jobserver = Jobserver::from_env();
    let mut runs: Vec<Run> = Vec::new();
    let mut running = 0;
    let mut failed = false;
    loop {
        while runs.len() < units.len() && !failed && running < jobs {
            if let Some(jobserver) = jobserver.as_mut() {
                if running > jobserver.held() && !jobserver.acquire() {
                    break;
                }
            }
            let i = runs.len();
            runs.push(start(compiler, flags, &units[i], i, out_dir)?);
            running += 1;
        }
        if running == 0 {
            break;
        }
        let Some(ok) = wait_any(&mut runs) else {
            continue;
        };
        running -= 1;
        failed |= !ok;
        // Tokens go back as soon as they are not needed, so that other
        // crates' jobs can start.
        if let Some(jobserver) = jobserver.as_mut() {
            let another = runs.len() < units.len() && !failed;
            jobserver.release_to(tokens_to_keep(running, another));
        }
    }
    if failed {
        return Err(Failure::Compile(runs));
    }
    let mut objects = Vec::new();
    for run in runs {
        if fs::metadata(&run.object).is_err() {
            return Err(Failure::NoObject(run.object, run.command));
        }
        objects.push(run.object);
    }
    Ok(objects)
}

fn start(
    compiler: &Compiler,
    flags: &[String],
    unit: &str,
    index: usize,
    out_dir: &str,
) -> Result<Run, Failure> {
    let stem = format!("{out_dir}/unit_{index:02}");
    let object = cat(&[&stem, if compiler.msvc { ".obj" } else { ".o" }]);
    let log = cat(&[&stem, ".log"]);
    // A stale object from an earlier build must not stand in for this one.
    let _ = fs::remove_file(&object);
    let mut command = compiler.command();
    for flag in flags {
        command.arg(flag);
    }
    // Only msvc hosts take an MSVC-style compiler (compiler::find).
    #[cfg(any(windows, mishapkit_all_hosts))]
    if compiler.msvc {
        // /Tp: a path that starts with `/` would read as an option.
        command.arg("/c");
        command.arg(cat(&["/Tp", unit]));
        command.arg(cat(&["/Fo", &object]));
    }
    if !compiler.msvc {
        command.arg("-c").arg(unit).arg("-o").arg(&object);
    }
    let file = match fs::File::create(&log) {
        Ok(file) => file,
        Err(e) => {
            return Err(Failure::Start(cat(&[
                "cannot write ",
                &log,
                ": ",
                &show(&e),
            ])))
        }
    };
    if let Ok(copy) = file.try_clone() {
        command.stdout(copy);
    }
    command.stderr(file);
    match command.spawn() {
        Ok(child) => Ok(Run {
            child,
            command: format!("{:?}", *command),
            object,
            log,
            running: true,
            ok: true,
        }),
        Err(e) => Err(Failure::Start(cat(&[
            "the C++ compiler `",
            &compiler.program,
            "` (from ",
            &compiler.origin,
            ") does not run: ",
            &show(&e),
        ]))),
    }
}

/// Whether the first run found to have ended succeeded, looking every few
/// milliseconds: whichever ends first gives its token back first.
fn wait_any(runs: &mut [Run]) -> Option<bool> {
    for run in runs {
        if run.running && !matches!(run.child.try_wait(), Ok(None)) {
            run.running = false;
            run.ok = matches!(run.child.wait(), Ok(status) if status.success());
            return Some(run.ok);
        }
    }
    std::thread::sleep(Duration::from_millis(2));
    None
}
