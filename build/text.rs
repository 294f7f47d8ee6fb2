//! Substring search, lines and words, and decimal numbers, by bytes. std's `str::contains`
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

// Lines, words and parts, by bytes: `str::lines`, `split_ascii_whitespace`
// and `split` with a `char` bring their iterator adaptors and searchers
// along, 800 lines of LLVM IR and 2.6 M instructions of rustc's compile of
// the script.

/// The lines of `text`, without their `\n` or `\r\n`, as `str::lines`.
pub fn lines(text: &str) -> Vec<&str> {
    let bytes = text.as_bytes();
    let mut lines = Vec::new();
    let mut start = 0;
    for at in 0..bytes.len() {
        if bytes[at] == b'\n' {
            let end = if at > start && bytes[at - 1] == b'\r' {
                at - 1
            } else {
                at
            };
            lines.push(&text[start..end]);
            start = at + 1;
        }
    }
    if start < bytes.len() {
        lines.push(&text[start..]);
    }
    lines
}

/// The words of `text` between ASCII blanks, as `split_ascii_whitespace`.
pub fn words(text: &str) -> Vec<&str> {
    let bytes = text.as_bytes();
    let mut words = Vec::new();
    let mut start = 0;
    for at in 0..bytes.len() {
        if bytes[at].is_ascii_whitespace() {
            if start < at {
                words.push(&text[start..at]);
            }
            start = at + 1;
        }
    }
    if start < bytes.len() {
        words.push(&text[start..]);
    }
    words
}

/// `text` cut at every `separator`, an ASCII character, as `str::split`.
pub fn split(text: &str, separator: u8) -> Vec<&str> {
    let bytes = text.as_bytes();
    let mut parts = Vec::new();
    let mut start = 0;
    for at in 0..bytes.len() {
        if bytes[at] == separator {
            parts.push(&text[start..at]);
            start = at + 1;
        }
    }
    parts.push(&text[start..]);
    parts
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

    #[test]
    fn lines_words_and_parts_as_str_gives_them() {
        let texts = [
            "",
            "\n",
            "a",
            "a\nb\n",
            "a\r\nb",
            "a\r\n\r\nb\r",
            "\r\n",
            " \t a  b\x0c\rc\n",
            "x--y-",
            "-",
        ];
        for text in texts {
            assert_eq!(lines(text), text.lines().collect::<Vec<_>>(), "{text:?}");
            let blanks: Vec<_> = text.split_ascii_whitespace().collect();
            assert_eq!(words(text), blanks, "{text:?}");
            assert_eq!(
                split(text, b'-'),
                text.split('-').collect::<Vec<_>>(),
                "{text:?}"
            );
        }
    }
}
