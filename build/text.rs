//! Substring search and decimal numbers, by bytes. std's `str::contains`
//! and `str::find` with a `&str` pattern add 1,700 lines of LLVM IR to the
//! script (its two-way and SIMD searchers), and `str::parse::<usize>` 330,
//! for a handful of short needles and one number: together about 5% of the
//! instructions rustc spends on the script, which every clean build compiles.

/// `parts` joined. Messages and paths are built so rather than with
/// `format!`: 42 `format!` calls turned into `cat` took 31 M instructions
/// (3%) off rustc's compile of the script (bench/build-script-cost).
pub fn cat(parts: &[&str]) -> String {
    let mut text = String::new();
    for part in parts {
        text.push_str(part);
    }
    text
}

/// A value as `Display` shows it; through `dyn`, so that every type shares
/// one instance of the formatting code.
pub fn show(value: &dyn std::fmt::Display) -> String {
    value.to_string()
}

/// Where `part` first occurs in `text`.
pub fn find(text: &str, part: &str) -> Option<usize> {
    let (text, part) = (text.as_bytes(), part.as_bytes());
    let mut at = 0;
    while at + part.len() <= text.len() {
        if &text[at..at + part.len()] == part {
            return Some(at);
        }
        at += 1;
    }
    None
}

pub fn has(text: &str, part: &str) -> bool {
    find(text, part).is_some()
}

/// A number of decimal digits only, as in `NUM_JOBS` or a descriptor;
/// too many digits saturate.
pub fn number(text: &str) -> Option<usize> {
    if text.is_empty() {
        return None;
    }
    let mut n: usize = 0;
    for byte in text.bytes() {
        if !byte.is_ascii_digit() {
            return None;
        }
        n = n
            .saturating_mul(10)
            .saturating_add(usize::from(byte - b'0'));
    }
    Some(n)
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn finds_parts_and_reads_numbers() {
        let cases = [
            ("error: x", "error", Some(0)),
            ("a: error: b", "error", Some(3)),
            ("ab", "abc", None),
            ("ab", "", Some(0)),
            ("", "a", None),
        ];
        for (text, part, at) in cases {
            assert_eq!(find(text, part), at, "{text:?} {part:?}");
        }
        let numbers = [
            ("12", Some(12)),
            ("0", Some(0)),
            ("", None),
            ("1a", None),
            ("-1", None),
            ("99999999999999999999999", Some(usize::MAX)),
        ];
        for (text, n) in numbers {
            assert_eq!(number(text), n, "{text:?}");
        }
    }
}
