//! The C++ runtime the core needs linked, in one place: `CXXSTDLIB` and its
//! host forms override (empty: none); otherwise each host's own.

use crate::compiler::is_msvc_target;
use crate::text::has;
use crate::vars;

pub fn cxx_runtime(target: &str) -> Option<String> {
    match vars::host_var("CXXSTDLIB", target, true) {
        Some((lib, _)) if lib.trim_ascii().is_empty() => None,
        Some((lib, _)) => Some(lib.trim_ascii().to_string()),
        None => Some(host_runtime(target)?.to_string()),
    }
}

/// rustc's msvc targets link it by themselves (the objects name it); Apple
/// systems, FreeBSD, OpenBSD and Android ship clang with libc++; NetBSD,
/// `DragonFly`, `MinGW` and Linux use GCC's libstdc++.
pub fn host_runtime(target: &str) -> Option<&'static str> {
    if is_msvc_target(target) {
        None
    } else if has(target, "android") {
        Some("c++_shared")
    } else if has(target, "apple")
        || has(target, "freebsd")
        || has(target, "openbsd")
        || has(target, "windows-gnullvm")
    {
        Some("c++")
    } else {
        Some("stdc++")
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn each_host_links_its_own_runtime() {
        let cases = [
            ("x86_64-unknown-linux-gnu", Some("stdc++")),
            ("aarch64-apple-darwin", Some("c++")),
            ("x86_64-unknown-freebsd", Some("c++")),
            ("x86_64-unknown-netbsd", Some("stdc++")),
            ("aarch64-linux-android", Some("c++_shared")),
            ("x86_64-pc-windows-gnu", Some("stdc++")),
            ("x86_64-pc-windows-gnullvm", Some("c++")),
            ("x86_64-pc-windows-msvc", None),
        ];
        for (target, runtime) in cases {
            assert_eq!(host_runtime(target), runtime, "{target}");
        }
    }
}
