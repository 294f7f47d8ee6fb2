//! The Visual Studio C++ tools on msvc hosts: whether a cl.exe builds for
//! this host's architecture, and where the tools and the Windows SDK are
//! when cargo was not started from a developer prompt.
//!
//! This matters on Windows hosts only, so elsewhere the search is left out
//! of the script, which every clean build compiles. Tests on other hosts
//! build the script with `--cfg mishapkit_all_hosts` to run it against
//! a stand-in installation (cargo does not know that cfg, hence the allow).
#![allow(unexpected_cfgs)]

/// What the search reads, watched on msvc hosts.
pub const VARS: &[&str] = &[
    "VCToolsInstallDir",
    "VCINSTALLDIR",
    "VSCMD_ARG_TGT_ARCH",
    "WindowsSdkDir",
    "WindowsSDKVersion",
    "INCLUDE",
    "LIB",
    "ProgramFiles(x86)",
    "ProgramFiles",
];

#[cfg(not(any(windows, mishapkit_all_hosts)))]
mod absent {
    use crate::compiler::Compiler;

    #[allow(clippy::unnecessary_wraps)]
    pub fn check_arch(_: &Compiler, _: &str) -> Result<(), String> {
        Ok(())
    }
}

#[cfg(not(any(windows, mishapkit_all_hosts)))]
pub use absent::check_arch;

#[cfg(any(windows, mishapkit_all_hosts))]
pub use present::{check_arch, find};

#[cfg(any(windows, mishapkit_all_hosts))]
mod present {
    use crate::compiler::{identify, Compiler, Family};
    use std::env;
    use std::fs;
    use std::path::{Path, PathBuf};

    /// Visual Studio's name for a triple's architecture.
    pub fn arch_of(triple: &str) -> Option<&'static str> {
        match triple.split('-').next()? {
            "x86_64" => Some("x64"),
            "i586" | "i686" => Some("x86"),
            "aarch64" | "arm64ec" => Some("arm64"),
            _ => None,
        }
    }

    /// An architecture as a banner or `VSCMD_ARG_TGT_ARCH` names it, in
    /// `arch_of`'s terms.
    fn normal(name: &str) -> String {
        match name.to_ascii_lowercase().as_str() {
            "amd64" | "x64" => "x64".to_string(),
            other => other.to_string(),
        }
    }

    /// What a cl.exe builds for when it is not `needed`: the architecture
    /// its banner ends with, else the prompt's.
    pub fn mismatch(needed: &str, banner: &str, prompt: Option<&str>) -> Option<String> {
        if !banner.is_empty() && normal(banner) != needed {
            return Some(normal(banner));
        }
        let prompt = prompt.filter(|p| !p.trim().is_empty() && normal(p.trim()) != needed)?;
        Some(format!("{} (VSCMD_ARG_TGT_ARCH)", normal(prompt.trim())))
    }

    /// How to get a prompt for `needed`: its Start menu name, and the
    /// arguments of vcvarsall.bat and of VsDevCmd.bat.
    pub fn advice(needed: &str) -> String {
        let (menu, vsdevcmd) = match needed {
            "x64" => ("x64", "amd64"),
            "arm64" => ("ARM64", "arm64"),
            other => (other, other),
        };
        format!(
            "open the \"{menu} Native Tools Command Prompt\" of Visual Studio, or run \
             `vcvarsall.bat {needed}` (in PowerShell: `Enter-VsDevShell` with `-DevCmdArguments \
             -arch={vsdevcmd}`)"
        )
    }

    pub fn check_arch(compiler: &Compiler, target: &str) -> Result<(), String> {
        let Some(needed) = arch_of(target) else {
            return Ok(());
        };
        if !matches!(compiler.family, Family::Msvc) {
            return Ok(());
        }
        match mismatch(needed, &compiler.builds_for, None) {
            Some(found) => Err(format!(
                "compiles for {found}, but this host ({target}) needs {needed}: {}",
                advice(needed)
            )),
            None => Ok(()),
        }
    }

    /// cl.exe on PATH when it fits this host, else the Visual Studio tools,
    /// else clang-cl.
    pub fn find(target: &str) -> Compiler {
        let mut passed_over = None;
        if let Ok(cl) = crate::compiler::probe("cl.exe", Vec::new(), "PATH") {
            match adopt(cl, target) {
                Ok(cl) => return cl,
                Err(why) => passed_over = Some(why),
            }
        }
        if let Some(cl) = search(target) {
            return cl;
        }
        if let Ok(clang_cl) = crate::compiler::probe("clang-cl", Vec::new(), "PATH") {
            return clang_cl;
        }
        if let Some(why) = passed_over {
            if !why.is_empty() {
                crate::report::fail(&why);
            }
        }
        crate::report::fail(
            "no C++ compiler found: cl.exe is not on PATH and no Visual Studio C++ tools were found \
             (VCToolsInstallDir, VCINSTALLDIR, vswhere); install Visual Studio or its Build Tools \
             with the \"Desktop development with C++\" workload, run cargo from a Developer Command \
             Prompt, or set CXX",
        )
    }

    /// A cl.exe from PATH: used as it is from a developer prompt for this
    /// host's architecture; outside one, with the variables a prompt would
    /// set, from the tools folder it is in. `Err` passes it over for the
    /// search, with what to say if nothing else is found (or nothing).
    pub fn adopt(cl: Compiler, target: &str) -> Result<Compiler, String> {
        let Some(needed) = arch_of(target) else {
            return Ok(cl);
        };
        let prompt = env::var("VSCMD_ARG_TGT_ARCH").ok();
        if let Some(found) = mismatch(needed, &cl.builds_for, prompt.as_deref()) {
            return Err(format!(
                "cl.exe on PATH compiles for {found}, but this host ({target}) needs {needed}, \
                 and no Visual Studio C++ tools for {needed} were found: {}, or set CXX",
                advice(needed)
            ));
        }
        let prompt_vars =
            env::var_os("VCINSTALLDIR").is_some() || env::var_os("VCToolsInstallDir").is_some();
        if prompt_vars && env::var_os("INCLUDE").is_some() {
            return Ok(cl);
        }
        let on_path = env::var_os("PATH").and_then(|path| {
            env::split_paths(&path)
                .map(|dir| dir.join("cl.exe"))
                .find(|file| file.is_file())
        });
        if let Some((tools, host_dir)) = on_path.as_deref().and_then(tools_of) {
            let mut cl = cl;
            set_up(&mut cl, &tools, &host_dir, needed);
            cl.program = on_path.unwrap_or_default().to_string_lossy().into_owned();
            return Ok(cl);
        }
        // Set up by hand, as far as can be told.
        if env::var_os("INCLUDE").is_some() {
            return Ok(cl);
        }
        Err(String::new())
    }

    /// The tools folder and host folder of `<tools>\bin\Host<h>\<arch>\cl.exe`.
    pub fn tools_of(cl: &Path) -> Option<(PathBuf, String)> {
        let host_dir = cl.parent()?.parent()?;
        let bin = host_dir.parent()?;
        let host_name = host_dir.file_name()?.to_string_lossy().into_owned();
        let fits = host_name.to_ascii_lowercase().starts_with("host")
            && bin.file_name()?.eq_ignore_ascii_case("bin");
        Some((bin.parent()?.to_path_buf(), host_name)).filter(|_| fits)
    }

    /// Host folders to take the tools for `arch` from, in turn: a native
    /// compiler first. Windows on ARM runs x64 and x86 programs, and before
    /// Visual Studio 2022 17.4 has no `HostARM64` tools.
    pub fn host_dirs(arch: &str) -> &'static [&'static str] {
        match arch {
            "arm64" => &["HostARM64", "HostX64", "HostX86"],
            "x86" => &["HostX86", "HostX64"],
            _ => &["HostX64", "HostX86"],
        }
    }

    /// cl.exe and lib.exe of the Visual Studio C++ tools, found as a developer
    /// prompt would: the tools folder from `VCToolsInstallDir`, else the default
    /// tools version under `VCINSTALLDIR`, else under the newest installation
    /// that vswhere reports; the headers and libraries from those tools and the
    /// newest Windows 10/11 SDK.
    pub fn search(target: &str) -> Option<Compiler> {
        let arch = arch_of(target)?;
        let tools = tools_dir(arch)?;
        for host_dir in host_dirs(arch) {
            let cl = tools.join("bin").join(host_dir).join(arch).join("cl.exe");
            if !cl.is_file() {
                continue;
            }
            let mut compiler = Compiler::new(&cl.to_string_lossy(), Vec::new(), "Visual Studio");
            set_up(&mut compiler, &tools, host_dir, arch);
            if let Ok(compiler) = identify(compiler) {
                return Some(compiler);
            }
        }
        None
    }

    /// PATH, INCLUDE and LIB for the tools under `host_dir` that build for
    /// `arch`, and the lib.exe beside them.
    fn set_up(compiler: &mut Compiler, tools: &Path, host_dir: &str, arch: &str) {
        let host_bin = tools.join("bin").join(host_dir);
        let bin = host_bin.join(arch);
        let mut paths = vec![bin.clone()];
        // A cross cl.exe loads its DLLs from the host's own folder.
        let own = match host_dir.to_ascii_lowercase().as_str() {
            "hostx86" => "x86",
            "hostarm64" => "arm64",
            _ => "x64",
        };
        if own != arch {
            paths.push(host_bin.join(own));
        }
        if let Some(path) = env::var_os("PATH") {
            paths.extend(env::split_paths(&path));
        }
        if let Ok(path) = env::join_paths(paths) {
            compiler
                .env
                .push(("PATH".to_string(), path.to_string_lossy().into_owned()));
        }
        let sdk = windows_sdk();
        let mut include = vec![tools.join("include")];
        let mut lib = vec![tools.join("lib").join(arch)];
        if let Some((sdk_include, sdk_lib)) = &sdk {
            include.extend(["ucrt", "shared", "um"].map(|part| sdk_include.join(part)));
            lib.extend(["ucrt", "um"].map(|part| sdk_lib.join(part).join(arch)));
        }
        let existing = |name: &str| env::var_os(name).map(|v| v.to_string_lossy().into_owned());
        compiler.env.push((
            "INCLUDE".to_string(),
            prepend(&include, existing("INCLUDE").as_deref()),
        ));
        compiler
            .env
            .push(("LIB".to_string(), prepend(&lib, existing("LIB").as_deref())));
        compiler.archiver = Some(bin.join("lib.exe").to_string_lossy().into_owned());
    }

    /// `dirs` in front of a `;`-separated list (INCLUDE and LIB are so on
    /// Windows, whatever this script runs on).
    pub fn prepend(dirs: &[PathBuf], existing: Option<&str>) -> String {
        let mut parts: Vec<String> = dirs
            .iter()
            .map(|dir| dir.to_string_lossy().into_owned())
            .collect();
        parts.extend(existing.filter(|e| !e.is_empty()).map(str::to_string));
        parts.join(";")
    }

    fn tools_dir(arch: &str) -> Option<PathBuf> {
        if let Some(dir) = env::var_os("VCToolsInstallDir") {
            return Some(PathBuf::from(dir));
        }
        let vc = match env::var_os("VCINSTALLDIR") {
            Some(dir) => PathBuf::from(dir),
            None => vswhere(arch)?.join("VC"),
        };
        let file = vc.join("Auxiliary/Build/Microsoft.VCToolsVersion.default.txt");
        let version = fs::read_to_string(file).ok()?;
        Some(vc.join("Tools/MSVC").join(version.trim()))
    }

    fn program_files() -> Option<PathBuf> {
        env::var_os("ProgramFiles(x86)")
            .or_else(|| env::var_os("ProgramFiles"))
            .map(PathBuf::from)
    }

    /// The newest Visual Studio installation with the C++ tools for `arch`.
    fn vswhere(arch: &str) -> Option<PathBuf> {
        let exe = program_files()?.join("Microsoft Visual Studio/Installer/vswhere.exe");
        let component = if arch == "arm64" {
            "Microsoft.VisualStudio.Component.VC.Tools.ARM64"
        } else {
            "Microsoft.VisualStudio.Component.VC.Tools.x86.x64"
        };
        let output = crate::compiler::command(&exe.to_string_lossy())
            .args(["-latest", "-products", "*", "-requires", component])
            .args(["-property", "installationPath", "-utf8"])
            .output()
            .ok()?;
        let text = String::from_utf8_lossy(&output.stdout);
        let path = text.lines().next()?.trim();
        if !output.status.success() || path.is_empty() {
            return None;
        }
        Some(PathBuf::from(path))
    }

    /// The Windows SDK's versioned include and library folders:
    /// `WindowsSdkDir` and `WindowsSDKVersion` when a developer prompt set them,
    /// else the newest version with the C runtime headers under the default
    /// `Windows Kits\10` folder.
    fn windows_sdk() -> Option<(PathBuf, PathBuf)> {
        let root = match env::var_os("WindowsSdkDir") {
            Some(dir) => PathBuf::from(dir),
            None => program_files()?.join("Windows Kits/10"),
        };
        let version = match env::var("WindowsSDKVersion") {
            Ok(v) if !v.trim().is_empty() => v.trim().trim_end_matches('\\').to_string(),
            _ => newest_sdk(&root.join("Include"))?,
        };
        Some((
            root.join("Include").join(&version),
            root.join("Lib").join(&version),
        ))
    }

    fn newest_sdk(include: &Path) -> Option<String> {
        let versions = fs::read_dir(include).ok()?.flatten().filter_map(|entry| {
            let name = entry.file_name().to_string_lossy().into_owned();
            entry.path().join("ucrt").is_dir().then_some(name)
        });
        versions.max_by_key(|name| sdk_order(name))
    }

    /// `10.0.22621.0` as numbers, so that 10.0.9.0 sorts before it.
    pub fn sdk_order(version: &str) -> Vec<u32> {
        version
            .split('.')
            .map(|part| part.parse().unwrap_or(0))
            .collect()
    }

    #[cfg(test)]
    mod tests {
        use super::*;

        #[test]
        fn architectures_are_checked_against_the_host() {
            assert_eq!(arch_of("x86_64-pc-windows-msvc"), Some("x64"));
            assert_eq!(arch_of("i686-pc-windows-msvc"), Some("x86"));
            assert_eq!(arch_of("aarch64-pc-windows-msvc"), Some("arm64"));
            assert_eq!(arch_of("thumbv7a-pc-windows-msvc"), None);
            // needed | banner | VSCMD_ARG_TGT_ARCH | what is reported
            let cases: &[(&str, &str, Option<&str>, Option<&str>)] = &[
                ("x64", "x64", None, None),
                ("x64", "x86", Some("x64"), Some("x86")),
                ("x64", "", Some("x86"), Some("x86 (VSCMD_ARG_TGT_ARCH)")),
                ("x64", "x64", Some("x86"), Some("x86 (VSCMD_ARG_TGT_ARCH)")),
                ("x64", "", Some("amd64"), None),
                ("arm64", "ARM64", Some("arm64"), None),
                ("arm64", "x64", None, Some("x64")),
                ("x86", "", Some(""), None),
            ];
            for (needed, banner, prompt, found) in cases {
                assert_eq!(
                    mismatch(needed, banner, *prompt).as_deref(),
                    *found,
                    "{needed} {banner} {prompt:?}"
                );
            }
            assert!(advice("x64").contains("\"x64 Native Tools Command Prompt\""));
            assert!(advice("arm64").contains("-arch=arm64"));
        }

        #[test]
        fn host_folders_and_tools_folders() {
            assert_eq!(host_dirs("arm64"), ["HostARM64", "HostX64", "HostX86"]);
            assert_eq!(host_dirs("x64"), ["HostX64", "HostX86"]);
            assert_eq!(host_dirs("x86"), ["HostX86", "HostX64"]);
            let cl = Path::new("/VS/VC/Tools/MSVC/14.40/bin/HostX64/arm64/cl.exe");
            assert_eq!(
                tools_of(cl),
                Some((
                    PathBuf::from("/VS/VC/Tools/MSVC/14.40"),
                    "HostX64".to_string()
                ))
            );
            assert_eq!(tools_of(Path::new("/usr/local/bin/cl.exe")), None);
            assert_eq!(tools_of(Path::new("cl.exe")), None);
        }

        #[test]
        fn lists_go_in_front_and_versions_sort_as_numbers() {
            let dirs = [PathBuf::from("/t/include"), PathBuf::from("/sdk/ucrt")];
            assert_eq!(
                prepend(&dirs, Some("C:\\Other")),
                "/t/include;/sdk/ucrt;C:\\Other"
            );
            assert_eq!(prepend(&dirs, Some("")), "/t/include;/sdk/ucrt");
            assert_eq!(prepend(&dirs[..1], None), "/t/include");
            assert!(sdk_order("10.0.9.0") < sdk_order("10.0.22621.0"));
        }
    }
}
