// The guide's "Common compile errors" quotes what the compiler prints. Each
// entry's quote must appear in the expected output of a compile-fail case
// (`tests/ui*/NAME.stderr`), so that an entry cannot drift from what rustc
// says, and an entry without a case cannot be added unnoticed.
#![deny(warnings)]

use std::fs;
use std::path::Path;

const MANIFEST_DIR: &str = env!("CARGO_MANIFEST_DIR");

// Entries whose text no compile-fail case here can give: a backtrace field
// on a stable compiler (the note then points at a line of the companion's
// own source, which moves with every edit of it).
const WITHOUT_CASE: &[&str] = &["no `MishapkitProvide` in `__private`"];

// The text of the section: the `//!` lines from its heading to the next
// top-level heading, without the comment markers.
fn section(source: &str, heading: &str) -> Vec<String> {
    source
        .lines()
        .filter_map(|line| line.strip_prefix("//!"))
        .map(|line| line.strip_prefix(' ').unwrap_or(line).to_string())
        .skip_while(|line| line != heading)
        .skip(1)
        .take_while(|line| !line.starts_with("# "))
        .collect()
}

// The code span an entry starts with, `- `text`` or `- `` text ``: the text
// between two runs of as many backticks, as Markdown reads it, without the
// spaces at its ends (which only keep inner backticks off the fence).
fn leading_quote(line: &str) -> Option<String> {
    let rest = line.strip_prefix("- ")?;
    let ticks = rest.len() - rest.trim_start_matches('`').len();
    if ticks == 0 {
        return None;
    }
    let fence = "`".repeat(ticks);
    let body = &rest[ticks..];
    let mut from = 0;
    while let Some(found) = body[from..].find(&fence) {
        let end = from + found;
        let run = body[end..].len() - body[end..].trim_start_matches('`').len();
        if run == ticks {
            return Some(body[..end].trim().to_string());
        }
        from = end + run;
    }
    None
}

// Whether `text` holds `quote`, where `...` in the quote stands for any
// text within one line.
fn shows(text: &str, quote: &str) -> bool {
    text.lines().any(|line| {
        let mut rest = line;
        quote.split("...").all(|piece| match rest.find(piece) {
            Some(at) => {
                rest = &rest[at + piece.len()..];
                true
            }
            None => false,
        })
    })
}

fn expected_outputs() -> Vec<(String, String)> {
    let mut outputs = Vec::new();
    for dir in ["ui", "ui-gen"] {
        let dir = Path::new(MANIFEST_DIR).join("tests").join(dir);
        for entry in fs::read_dir(&dir).unwrap().filter_map(Result::ok) {
            let path = entry.path();
            if path.extension().is_some_and(|ext| ext == "stderr") {
                let text = fs::read_to_string(&path).unwrap();
                outputs.push((path.display().to_string(), text));
            }
        }
    }
    outputs
}

#[test]
fn every_quoted_error_is_what_a_case_prints() {
    let guide = fs::read_to_string(Path::new(MANIFEST_DIR).join("src/lib.rs")).unwrap();
    let lines = section(&guide, "# Common compile errors");
    assert!(!lines.is_empty(), "no section \"Common compile errors\"");
    let quotes: Vec<String> = lines.iter().filter_map(|l| leading_quote(l)).collect();
    assert!(quotes.len() > 30, "only {} entries found", quotes.len());

    let outputs = expected_outputs();
    let missing: Vec<&String> = quotes
        .iter()
        .filter(|quote| !WITHOUT_CASE.contains(&quote.as_str()))
        .filter(|quote| !outputs.iter().any(|(_, text)| shows(text, quote)))
        .collect();
    assert!(
        missing.is_empty(),
        "quoted in the guide, printed by no case in tests/ui*: {missing:#?}"
    );
    for quote in WITHOUT_CASE {
        assert!(quotes.iter().any(|q| q == quote), "no entry {quote:?}");
    }
}

#[test]
fn quotes_are_read_as_markdown_reads_them() {
    let cases = [
        (
            "- `duplicate #[source] attribute`: two",
            Some("duplicate #[source] attribute"),
        ),
        (
            "- `` `?` couldn't convert `` (E0277)",
            Some("`?` couldn't convert"),
        ),
        ("- ``no `X` in `y` ``, with", Some("no `X` in `y`")),
        ("- ``` a `` b ```: c", Some("a `` b")),
        ("- Other `expected ...` errors", None),
        ("- `unclosed", None),
    ];
    for (line, quote) in cases {
        assert_eq!(leading_quote(line).as_deref(), quote, "{line}");
    }
    assert!(shows(
        "error[E0119]: conflicting From<io::Error> for X\n",
        "From<...> for ..."
    ));
    assert!(!shows("From<\n> for X", "From<...> for ..."));
}
