//! Telling a GNU-style compiler which host to build for. On macOS the
//! architecture and the deployment target always go along, as rustc links
//! for them (a `CXX` under Rosetta, or a universal clang, would otherwise
//! build for its own default). Elsewhere a clang gets the host's triple
//! when its default target is another architecture or system.

use crate::compiler::Family;
use crate::text::{cat, has, split};

/// The deployment target rustc links a macOS host's code for when
/// `MACOSX_DEPLOYMENT_TARGET` is not set (`rustc --print deployment-target`).
pub fn default_deployment_target(triple: &str) -> &'static str {
    match split(triple, b'-')[0] {
        "aarch64" | "arm64e" => "11.0",
        _ => "10.12",
    }
}

/// Apple's name for a triple's architecture.
fn apple_arch(triple: &str) -> &str {
    match split(triple, b'-')[0] {
        "aarch64" => "arm64",
        "i686" => "i386",
        other => other,
    }
}

/// The flags for `target`, given the compiler's family and its default
/// target (empty when unknown) and `MACOSX_DEPLOYMENT_TARGET`, appended to
/// `flags`.
pub fn push_flags(
    flags: &mut Vec<String>,
    family: &Family,
    builds_for: &str,
    target: &str,
    deployment: Option<&str>,
) {
    if has(target, "apple-darwin") {
        let arch = apple_arch(target);
        let mut version = default_deployment_target(target);
        if let Some(set) = deployment {
            if !set.trim_ascii().is_empty() {
                version = set.trim_ascii();
            }
        }
        match family {
            Family::Clang | Family::AppleClang => {
                flags.push(cat(&["--target=", arch, "-apple-macosx", version]));
                return;
            }
            // GCC builds for its own architecture only.
            Family::Gcc => {}
            Family::Msvc | Family::Unknown => {
                flags.push("-arch".to_string());
                flags.push(arch.to_string());
            }
        }
        flags.push(cat(&["-mmacosx-version-min=", version]));
    } else if matches!(family, Family::Clang)
        && !builds_for.is_empty()
        && !same_host(builds_for, target)
    {
        flags.push(cat(&["--target=", target]));
    }
}

/// Whether two triples name one architecture and system, in clang's
/// spellings or rustc's (`amd64-unknown-freebsd14.0`, `x86_64-unknown-freebsd`).
pub fn same_host(a: &str, b: &str) -> bool {
    arch_family(a) == arch_family(b) && system(a) == system(b)
}

fn arch_family(triple: &str) -> &str {
    match split(triple, b'-')[0] {
        "amd64" | "x86_64" => "x86_64",
        "arm64" | "aarch64" => "aarch64",
        "i386" | "i486" | "i586" | "i686" => "x86",
        other => other,
    }
}

fn system(triple: &str) -> &str {
    const SYSTEMS: [&str; 9] = [
        "android",
        "linux",
        "freebsd",
        "openbsd",
        "netbsd",
        "dragonfly",
        "windows",
        "darwin",
        "macos",
    ];
    for system in &SYSTEMS {
        if has(triple, system) {
            return if *system == "macos" { "darwin" } else { system };
        }
    }
    ""
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn macos_gets_its_architecture_and_deployment_target() {
        let cases: &[(Family, &str, Option<&str>, &[&str])] = &[
            (
                Family::AppleClang,
                "aarch64-apple-darwin",
                None,
                &["--target=arm64-apple-macosx11.0"],
            ),
            (
                Family::AppleClang,
                "x86_64-apple-darwin",
                None,
                &["--target=x86_64-apple-macosx10.12"],
            ),
            (
                Family::Clang,
                "x86_64-apple-darwin",
                Some(" 10.15 "),
                &["--target=x86_64-apple-macosx10.15"],
            ),
            (
                Family::AppleClang,
                "aarch64-apple-darwin",
                Some(""),
                &["--target=arm64-apple-macosx11.0"],
            ),
            (
                Family::AppleClang,
                "arm64e-apple-darwin",
                None,
                &["--target=arm64e-apple-macosx11.0"],
            ),
            (
                Family::Gcc,
                "aarch64-apple-darwin",
                Some("13.0"),
                &["-mmacosx-version-min=13.0"],
            ),
            (
                Family::Unknown,
                "x86_64h-apple-darwin",
                None,
                &["-arch", "x86_64h", "-mmacosx-version-min=10.12"],
            ),
        ];
        for (family, target, deployment, expected) in cases {
            // The compiler's own default target does not matter on macOS.
            let mut found = Vec::new();
            push_flags(
                &mut found,
                family,
                "arm64-apple-darwin23.1.0",
                target,
                *deployment,
            );
            assert_eq!(found, expected.to_vec(), "{family:?} {target}");
        }
    }

    #[test]
    fn a_clang_for_another_host_gets_a_triple() {
        let cases: &[(Family, &str, &str, &[&str])] = &[
            (
                Family::Clang,
                "amd64-unknown-freebsd14.0",
                "x86_64-unknown-freebsd",
                &[],
            ),
            (
                Family::Clang,
                "x86_64-unknown-freebsd14.0",
                "x86_64-unknown-freebsd",
                &[],
            ),
            (
                Family::Clang,
                "aarch64-unknown-freebsd14.0",
                "x86_64-unknown-freebsd",
                &["--target=x86_64-unknown-freebsd"],
            ),
            (
                Family::Clang,
                "x86_64-unknown-linux-gnu",
                "x86_64-unknown-openbsd",
                &["--target=x86_64-unknown-openbsd"],
            ),
            (
                Family::Clang,
                "x86_64-pc-linux-gnu",
                "x86_64-unknown-linux-gnu",
                &[],
            ),
            (
                Family::Clang,
                "aarch64-linux-gnu",
                "x86_64-unknown-linux-gnu",
                &["--target=x86_64-unknown-linux-gnu"],
            ),
            (Family::Clang, "", "x86_64-unknown-netbsd", &[]),
            // GCC cannot build for another host, whatever it is told.
            (
                Family::Gcc,
                "aarch64-linux-gnu",
                "x86_64-unknown-linux-gnu",
                &[],
            ),
        ];
        for (family, builds_for, target, expected) in cases {
            let mut found = Vec::new();
            push_flags(&mut found, family, builds_for, target, None);
            assert_eq!(found, expected.to_vec(), "{builds_for} {target}");
        }
    }
}
