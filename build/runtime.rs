//! The C++ runtime linked besides the core: none, since the core needs
//! none (it throws nothing and includes no standard header). `CXXSTDLIB` and
//! its host forms remain as an override, for a `CXXFLAGS` that makes the
//! core need one (a sanitizer's, for example); empty means none.

use crate::vars;

pub fn cxx_runtime(target: &str) -> Option<String> {
    let (lib, _) = vars::host_var("CXXSTDLIB", target, true)?;
    chosen(&lib)
}

/// The runtime a `CXXSTDLIB` value names: none when it is blank.
fn chosen(lib: &str) -> Option<String> {
    let lib = lib.trim_ascii();
    if lib.is_empty() {
        None
    } else {
        Some(lib.to_string())
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn only_cxxstdlib_links_a_runtime() {
        let targets = [
            "x86_64-unknown-linux-gnu",
            "aarch64-apple-darwin",
            "x86_64-unknown-freebsd",
            "aarch64-linux-android",
            "x86_64-pc-windows-gnu",
            "x86_64-pc-windows-msvc",
        ];
        for target in targets {
            let unset = vars::first_set(&vars::forms("CXXSTDLIB", target), &|_| None, true);
            assert_eq!(unset, None, "{target}");
        }
        assert_eq!(chosen("foo").as_deref(), Some("foo"));
        assert_eq!(chosen(" c++ ").as_deref(), Some("c++"));
        assert_eq!(chosen(""), None);
        assert_eq!(chosen("  "), None);
    }
}
