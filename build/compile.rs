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

/// A compiler run: the process while it runs, its command line for the log,
/// the file its messages go to, and how it ended.
pub struct Run {
    pub index: usize,
    child: Child,
    pub command: String,
    pub log: String,
    pub ok: bool,
}

pub enum Failure {
    /// Some compiler failed: the runs that ended.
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
    let suffix = if compiler.msvc { "obj" } else { "o" };
    let mut stems = Vec::new();
    let mut objects = Vec::new();
    for i in 0..units.len() {
        let stem = format!("{out_dir}/unit_{i:02}");
        objects.push(cat(&[&stem, ".", suffix]));
        stems.push(stem);
    }
    let mut commands = Vec::new();
    let mut running: Vec<Run> = Vec::new();
    let mut ended: Vec<Run> = Vec::new();
    let mut failed = false;
    loop {
        while commands.len() < units.len() && !failed && running.len() < jobs {
            if let Some(jobserver) = jobserver.as_mut() {
                if running.len() > jobserver.held() && !jobserver.acquire() {
                    break;
                }
            }
            let i = commands.len();
            let run = start(compiler, flags, &units[i], &stems[i], &objects[i], i)?;
            commands.push(run.command.clone());
            running.push(run);
        }
        if running.is_empty() {
            break;
        }
        let Some(at) = wait_any(&mut running) else {
            continue;
        };
        let mut run = running.swap_remove(at);
        run.ok = matches!(run.child.wait(), Ok(status) if status.success());
        failed |= !run.ok;
        ended.push(run);
        // Tokens go back as soon as they are not needed, so that other
        // crates' jobs can start.
        if let Some(jobserver) = jobserver.as_mut() {
            let another = commands.len() < units.len() && !failed;
            jobserver.release_to(tokens_to_keep(running.len(), another));
        }
    }
    if failed {
        return Err(Failure::Compile(ended));
    }
    for i in 0..objects.len() {
        if fs::metadata(&objects[i]).is_err() {
            return Err(Failure::NoObject(objects[i].clone(), commands[i].clone()));
        }
    }
    Ok(objects)
}

fn start(
    compiler: &Compiler,
    flags: &[String],
    unit: &str,
    stem: &str,
    object: &str,
    index: usize,
) -> Result<Run, Failure> {
    // A stale object from an earlier build must not stand in for this one.
    let _ = fs::remove_file(object);
    let log = cat(&[stem, ".log"]);
    let mut command = compiler.command();
    for flag in flags {
        command.arg(flag);
    }
    if compiler.msvc {
        // /Tp: a path that starts with `/` would read as an option.
        command.arg("/c");
        command.arg(cat(&["/Tp", unit]));
        command.arg(cat(&["/Fo", object]));
    } else {
        command.arg("-c").arg(unit).arg("-o").arg(object);
    }
    let described = format!("{command:?}");
    let file = fs::File::create(&log)
        .map_err(|e| Failure::Start(cat(&["cannot write ", &log, ": ", &show(&e)])))?;
    if let Ok(copy) = file.try_clone() {
        command.stdout(copy);
    }
    command.stderr(file);
    let child = command.spawn().map_err(|e| {
        Failure::Start(cat(&[
            "the C++ compiler `",
            &compiler.program,
            "` (from ",
            &compiler.origin,
            ") does not run: ",
            &show(&e),
        ]))
    })?;
    Ok(Run {
        index,
        child,
        command: described,
        log,
        ok: true,
    })
}

/// The first run found to have ended, looking every few milliseconds:
/// whichever ends first gives its token back first.
fn wait_any(running: &mut [Run]) -> Option<usize> {
    for at in 0..running.len() {
        if !matches!(running[at].child.try_wait(), Ok(None)) {
            return Some(at);
        }
    }
    std::thread::sleep(Duration::from_millis(2));
    None
}
