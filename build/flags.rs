//! The compiler's arguments before each unit, per dialect: the language
//! with no standard headers, exceptions or RTTI (the core needs none), the
//! optimisation, then the user's `CXXFLAGS`.

use crate::compiler::{Compiler, Family};
use crate::report::fail;
use crate::text::{cat, has};
use crate::vars;

/// What cargo asks of this build.
pub struct Profile<'a> {
    /// `OPT_LEVEL`: 0 to 3, `s` or `z`.
    pub opt: &'a str,
    /// Whether `DEBUG` asks for debug info.
    pub debug: bool,
    /// `MACOSX_DEPLOYMENT_TARGET`.
    #[cfg(any(
        target_vendor = "apple",
        target_os = "freebsd",
        target_os = "openbsd",
        target_os = "netbsd",
        target_os = "dragonfly",
        mishapkit_all_hosts
    ))]
    pub deployment: Option<&'a str>,
}

/// The flags for this build, the user's last. Records the user's flags in
/// `compiler.user_flags` for messages.
pub fn compile_flags(compiler: &mut Compiler, root: &str, target: &str) -> Vec<String> {
    let opt = vars::var("OPT_LEVEL").unwrap_or_default();
    #[cfg(any(
        target_vendor = "apple",
        target_os = "freebsd",
        target_os = "openbsd",
        target_os = "netbsd",
        target_os = "dragonfly",
        mishapkit_all_hosts
    ))]
    let deployment = vars::var("MACOSX_DEPLOYMENT_TARGET");
    let profile = Profile {
        opt: &opt,
        debug: !matches!(vars::var("DEBUG").as_deref(), None | Some("false" | "0")),
        #[cfg(any(
            target_vendor = "apple",
            target_os = "freebsd",
            target_os = "openbsd",
            target_os = "netbsd",
            target_os = "dragonfly",
            mishapkit_all_hosts
        ))]
        deployment: deployment.as_deref(),
    };
    let mut flags = own_flags(compiler, root, target, &profile);
    // The `core-error` feature: the generated code names core's error items
    // (src/error_paths.h).
    if vars::var("CARGO_FEATURE_CORE_ERROR").is_some() {
        let define = if compiler.msvc { "/D" } else { "-D" };
        flags.push(cat(&[define, "MISHAPKIT_CORE_ERROR"]));
    }
    compiler.user_flags = vars::host_var("CXXFLAGS", target, true);
    if let Some((value, var)) = &compiler.user_flags {
        match vars::split_flags(value, vars::shell_escaped_flags()) {
            Ok(mut words) => flags.append(&mut words),
            Err(e) => fail(&cat(&[
                var,
                " is read with shell quoting (CC_SHELL_ESCAPED_FLAGS is set), and ",
                e,
                ": fix ",
                var,
                ", or unset CC_SHELL_ESCAPED_FLAGS",
            ])),
        }
    }
    flags
}

pub fn own_flags(compiler: &Compiler, root: &str, target: &str, profile: &Profile) -> Vec<String> {
    #[cfg(any(windows, mishapkit_all_hosts))]
    if compiler.msvc {
        return msvc_flags(compiler, root, target, profile);
    }
    let mut flags = Vec::new();
    #[cfg(any(
        target_vendor = "apple",
        target_os = "freebsd",
        target_os = "openbsd",
        target_os = "netbsd",
        target_os = "dragonfly",
        mishapkit_all_hosts
    ))]
    crate::retarget::push_flags(
        &mut flags,
        &compiler.family,
        &compiler.builds_for,
        target,
        profile.deployment,
    );
    // GCC from 12 on can drop std::move and std::forward calls in the
    // front end; without it, unoptimised code gets one function per
    // moved type.
    if matches!(compiler.family, Family::Gcc) && compiler.version.0 >= 12 {
        push(&mut flags, &["-ffold-simple-inlines"]);
    }
    // The core includes no header from outside the project and throws
    // nothing, so a host's C++ headers and runtime never meet it.
    push(
        &mut flags,
        &[
            "-std=c++20",
            "-fno-exceptions",
            "-fno-rtti",
            "-nostdinc",
            "-nostdinc++",
        ],
    );
    // Windows code is position independent anyway; MinGW warns on -fPIC.
    if !has(target, "windows") {
        push(&mut flags, &["-fPIC"]);
    }
    let level = match profile.opt {
        "1" => "-O1",
        "2" => "-O2",
        "3" => "-O3",
        "s" | "z" => "-Os",
        _ => "-O0",
    };
    push(&mut flags, &["-pipe", level]);
    // Unoptimised code keeps a frame pointer in every function: three
    // instructions a call, about 5% of the core's work per derive. The
    // unwind tables that exceptions and debuggers use do not need it.
    // Apple's arm64 ABI does, so it keeps its frame pointers.
    if level == "-O0" && !has(target, "apple") {
        push(&mut flags, &["-fomit-frame-pointer"]);
    }
    flags.push(cat(&["-I", root]));
    // Line tables only: backtraces and debuggers get file and line at no
    // measurable cost, where full debug info (-g) makes the build ~12% slower.
    if profile.debug {
        push(&mut flags, &["-g1"]);
    }
    flags
}

/// cl.exe's and clang-cl's flags.
#[cfg(any(windows, mishapkit_all_hosts))]
fn msvc_flags(compiler: &Compiler, root: &str, target: &str, profile: &Profile) -> Vec<String> {
    let mut flags = Vec::new();
    if !matches!(compiler.family, Family::Msvc) && crate::compiler::is_msvc_target(target) {
        // clang-cl's default target depends on how it was built.
        flags.push(cat(&["--target=", target]));
    }
    let level = match profile.opt {
        "1" | "s" | "z" => "/O1",
        "2" | "3" => "/O2",
        _ => "/Od",
    };
    push(
        &mut flags,
        // No exceptions or RTTI; objects that name no C runtime (/Zl), so
        // they link with whichever the final link takes (/MD by default,
        // /MT under +crt-static); no standard include paths (/X).
        &[
            "/nologo",
            "/std:c++20",
            "/EHs-c-",
            "/GR-",
            "/Zl",
            "/X",
            "/utf-8",
            level,
        ],
    );
    if profile.debug {
        // cl.exe has no line-tables-only mode; clang-cl does.
        push(&mut flags, &["/Z7"]);
        if matches!(compiler.family, Family::Clang) {
            push(&mut flags, &["-gline-tables-only"]);
        }
    }
    flags.push(cat(&["/I", root]));
    flags
}

fn push(flags: &mut Vec<String>, words: &[&str]) {
    for word in words {
        flags.push((*word).to_string());
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    fn compiler(program: &str, family: Family, version: (usize, usize)) -> Compiler {
        let mut compiler = Compiler::new(program, Vec::new(), "PATH");
        compiler.family = family;
        compiler.version = version;
        compiler
    }

    #[test]
    fn each_dialect_gets_its_flags() {
        let debug = Profile {
            opt: "0",
            debug: true,
            deployment: None,
        };
        let release = Profile {
            opt: "3",
            debug: false,
            deployment: None,
        };
        let small = Profile {
            opt: "s",
            debug: false,
            deployment: None,
        };
        let gxx = compiler("g++", Family::Gcc, (12, 2));
        let clang = compiler("clang++", Family::Clang, (14, 0));
        let apple = compiler("c++", Family::AppleClang, (15, 0));
        let cl = compiler("cl.exe", Family::Msvc, (19, 40));
        let clang_cl = compiler("clang-cl", Family::Clang, (14, 0));
        let msvc = "x86_64-pc-windows-msvc";
        let cases: &[(&Compiler, &str, &Profile, &str)] = &[
            (&gxx, "x86_64-unknown-linux-gnu", &debug,
             "-ffold-simple-inlines -std=c++20 -fno-exceptions -fno-rtti -nostdinc -nostdinc++ -fPIC -pipe -O0 -fomit-frame-pointer -I/r -g1"),
            (&clang, "x86_64-unknown-linux-gnu", &release, "-std=c++20 -fno-exceptions -fno-rtti -nostdinc -nostdinc++ -fPIC -pipe -O3 -I/r"),
            (&gxx, "x86_64-pc-windows-gnu", &small, "-ffold-simple-inlines -std=c++20 -fno-exceptions -fno-rtti -nostdinc -nostdinc++ -pipe -Os -I/r"),
            (&apple, "aarch64-apple-darwin", &debug,
             "--target=arm64-apple-macosx11.0 -std=c++20 -fno-exceptions -fno-rtti -nostdinc -nostdinc++ -fPIC -pipe -O0 -I/r -g1"),
            (&cl, msvc, &debug, "/nologo /std:c++20 /EHs-c- /GR- /Zl /X /utf-8 /Od /Z7 /I/r"),
            (&cl, msvc, &small, "/nologo /std:c++20 /EHs-c- /GR- /Zl /X /utf-8 /O1 /I/r"),
            (&clang_cl, msvc, &debug,
             "--target=x86_64-pc-windows-msvc /nologo /std:c++20 /EHs-c- /GR- /Zl /X /utf-8 /Od /Z7 -gline-tables-only /I/r"),
        ];
        for (compiler, target, profile, expected) in cases {
            let flags = own_flags(compiler, "/r", target, profile).join(" ");
            assert_eq!(flags, *expected, "{} for {target}", compiler.program);
        }
    }
}
