//! The objects into one static library, and how rustc is to link it.

use crate::compiler::{command, is_msvc_target, tool_name, Compiler};
use crate::report::fail;
use crate::text::{cat, has, show};
use crate::vars;
use std::fs;
use std::path::Path;

pub const LIB: &str = "mishapkit_core";

/// Whether the core is linked as a whole archive, whose members the linker
/// takes without the archive's symbol index: GNU ld, gold and lld do so,
/// and every member is needed anyway. So on Linux the archive is written
/// without an index. GNU `ar` builds one by opening each member through its
/// plugins, which where clang is installed means loading LLVM's gold plugin
/// and all of LLVM with it: about 20 ms at the end of every build, for one
/// object as for four. Elsewhere (ld64, lib.exe) the archive keeps its index.
pub fn whole_archive(target: &str) -> bool {
    has(target, "linux")
}

/// The archiver when `AR` names none: the one found with the compiler,
/// else `llvm-lib` or `lib.exe` beside an MSVC-style compiler named by its
/// folder, else `llvm-lib` for clang-cl, `lib.exe` on msvc hosts, `ar`.
pub fn default_archiver(
    compiler: &Compiler,
    target: &str,
    is_file: &dyn Fn(&str) -> bool,
) -> String {
    // Only msvc hosts take an MSVC-style compiler (compiler::find).
    #[cfg(any(windows, mishapkit_all_hosts))]
    if compiler.msvc || is_msvc_target(target) {
        return msvc_archiver(compiler, is_file);
    }
    let _ = (compiler, target, is_file);
    "ar".to_string()
}

/// `llvm-lib` for clang-cl, else `lib.exe`: the one beside the compiler
/// when it was named by its folder.
#[cfg(any(windows, mishapkit_all_hosts))]
fn msvc_archiver(compiler: &Compiler, is_file: &dyn Fn(&str) -> bool) -> String {
    use crate::compiler::{folder_of, Family};
    if let Some(archiver) = &compiler.archiver {
        return archiver.clone();
    }
    let clang_cl = compiler.msvc && matches!(compiler.family, Family::Clang);
    let names: &[&str] = if clang_cl {
        &["llvm-lib", "lib"]
    } else {
        &["lib"]
    };
    if let Some(folder) = folder_of(&compiler.program) {
        let separator = if compiler.program[folder.len()..].starts_with('\\') {
            "\\"
        } else {
            "/"
        };
        for name in names {
            for suffix in &[".exe", ""] {
                let path = cat(&[folder, separator, name, suffix]);
                if is_file(&path) {
                    return path;
                }
            }
        }
    }
    if clang_cl {
        "llvm-lib".to_string()
    } else {
        "lib.exe".to_string()
    }
}

fn is_file(path: &str) -> bool {
    Path::new(path).is_file()
}

pub fn archive(compiler: &Compiler, objects: &[String], out_dir: &str, target: &str) {
    let (ar, origin) = match vars::host_var("AR", target, false) {
        Some(found) => found,
        None => (
            default_archiver(compiler, target, &is_file),
            "AR".to_string(),
        ),
    };
    // rustc looks for NAME.lib on msvc targets and libNAME.a elsewhere.
    let lib = if is_msvc_target(target) {
        cat(&[out_dir, "/", LIB, ".lib"])
    } else {
        cat(&[out_dir, "/lib", LIB, ".a"])
    };
    // `ar r` keeps members it is not given, so start from nothing.
    let _ = fs::remove_file(&lib);
    let (program, words) = vars::split_command(&ar, Path::new(ar.trim_ascii()).is_file());
    let mut command = command(&program);
    for word in &words {
        command.arg(word);
    }
    compiler.set_env(&mut command);
    let name = tool_name(&program);
    if name == "lib" || name.starts_with("llvm-lib") {
        command.arg("/NOLOGO").arg(cat(&["/OUT:", &lib]));
    } else {
        command
            .arg(if whole_archive(target) { "crS" } else { "crs" })
            .arg(&lib);
    }
    for object in objects {
        command.arg(object);
    }
    match command.output() {
        Ok(output) if output.status.success() => {}
        Ok(output) => fail(&format!(
            "archiving the C++ core failed with `{ar}`: set {origin} to a working archiver\n{command:?}\n{}{}",
            String::from_utf8_lossy(&output.stdout),
            String::from_utf8_lossy(&output.stderr),
        )),
        Err(e) => fail(&cat(&["the archiver `", &ar, "` does not run (", &show(&e), "): install it, or set ", &origin, " to an archiver (ar, llvm-ar, lib.exe, llvm-lib)"])),
    }
}

#[cfg(test)]
#[allow(clippy::type_complexity)]
mod tests {
    use super::*;
    use crate::compiler::Family;

    #[test]
    fn the_archiver_beside_the_compiler_comes_first() {
        let msvc = "x86_64-pc-windows-msvc";
        let mut clang_cl = Compiler::new("C:\\LLVM\\bin\\clang-cl.exe", Vec::new(), "CXX");
        clang_cl.family = Family::Clang;
        let mut cl = Compiler::new("/vs/bin/HostX64/x64/cl.exe", Vec::new(), "PATH");
        cl.family = Family::Msvc;
        let mut bare = Compiler::new("clang-cl", Vec::new(), "PATH");
        bare.family = Family::Clang;
        let gxx = Compiler::new("/opt/gcc/bin/g++", Vec::new(), "CXX");
        let files = ["C:\\LLVM\\bin\\llvm-lib.exe", "/vs/bin/HostX64/x64/lib.exe"];
        let exists = |path: &str| files.contains(&path);
        let none = |_: &str| false;
        let cases: &[(&Compiler, &dyn Fn(&str) -> bool, &str)] = &[
            (&clang_cl, &exists, "C:\\LLVM\\bin\\llvm-lib.exe"),
            (&clang_cl, &none, "llvm-lib"),
            (&cl, &exists, "/vs/bin/HostX64/x64/lib.exe"),
            (&cl, &none, "lib.exe"),
            (&bare, &exists, "llvm-lib"),
        ];
        for (compiler, is_file, expected) in cases {
            assert_eq!(
                default_archiver(compiler, msvc, is_file),
                *expected,
                "{}",
                compiler.program
            );
        }
        assert_eq!(
            default_archiver(&gxx, "x86_64-unknown-linux-gnu", &exists),
            "ar"
        );
        let mut found = Compiler::new("cl.exe", Vec::new(), "Visual Studio");
        found.archiver = Some("X:\\lib.exe".to_string());
        assert_eq!(default_archiver(&found, msvc, &none), "X:\\lib.exe");
    }
}
