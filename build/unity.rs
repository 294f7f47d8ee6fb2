//! The core's sources, and the unity batches they are compiled in: a few
//! generated files that #include them, one per job cargo grants, balanced
//! by compile cost so that the batches finish together.

use crate::report::fail;
use crate::text::{cat, show};
use std::fmt::Write as _;
use std::fs;

/// What each core source adds to a unity batch, in tens of millions of
/// instructions of clang++ 14 at -O0 without -g (the compiler and flags a
/// dependent's build gets here): the instructions to compile all sources as
/// one file, less those to compile all but this one (so the headers and the
/// template instances every batch needs anyway, a quarter of the whole, are
/// left out). File size says little: a short file that instantiates
/// containers of syntax nodes costs more than a long one of plain functions.
/// g++ at -O0 -g1 weighs the files much alike, but syntax/parse.cpp more
/// (27% of the sum against 21%). Re-measure when a file changes much; a file
/// not listed is estimated from its size.
const UNITY_COST: &[(&str, u64)] = &[
    ("syntax/parse.cpp", 51),
    ("src/bridge.cpp", 21),
    ("src/fmt.cpp", 20),
    ("src/ast.cpp", 17),
    ("syntax/lexer.cpp", 16),
    ("src/attr.cpp", 16),
    ("syntax/literal.cpp", 14),
    ("src/expand_helpers.cpp", 13),
    ("src/expand_enum.cpp", 13),
    ("syntax/print.cpp", 12),
    // Constant tables: the size estimate would make it the second costliest.
    ("syntax/ident_chars.cpp", 8),
    ("src/valid.cpp", 7),
    ("src/generics.cpp", 7),
    ("src/expand_struct.cpp", 7),
    ("syntax/quote.cpp", 4),
    ("base/str.cpp", 4),
    ("src/expand.cpp", 3),
    ("src/prop.cpp", 2),
    ("syntax/impl_generics.cpp", 1),
    ("syntax/diagnostic.cpp", 1),
    ("src/lib.cpp", 1),
    ("src/span.cpp", 0),
];

/// The sources listed in `core-sources.txt`, one a line; `#` starts a comment line.
pub fn read_sources(root: &str) -> Vec<String> {
    let list = cat(&[root, "/core-sources.txt"]);
    match fs::read_to_string(&list) {
        Ok(text) => parse_sources(&text),
        Err(e) => fail(&cat(&[
            "cannot read ",
            &list,
            ": ",
            &show(&e),
            "; the package is incomplete, fetch it again",
        ])),
    }
}

pub fn parse_sources(text: &str) -> Vec<String> {
    let mut sources = Vec::new();
    for line in text.lines() {
        let line = line.trim_ascii();
        if !line.is_empty() && !line.starts_with('#') {
            sources.push(line.to_string());
        }
    }
    sources
}

/// What to watch: each folder that holds sources (cargo rescans a folder
/// named so, headers and new files included), and each source in no folder.
pub fn watched(sources: &[String]) -> Vec<&str> {
    let mut watched: Vec<&str> = Vec::new();
    for source in sources {
        let folder = source.split('/').next().unwrap_or(source);
        let mut seen = false;
        for earlier in &watched {
            seen |= *earlier == folder;
        }
        if !seen {
            watched.push(folder);
        }
    }
    watched
}

fn unity_cost(root: &str, source: &str) -> u64 {
    for (name, cost) in UNITY_COST {
        if *name == source {
            return *cost;
        }
    }
    match fs::metadata(cat(&[root, "/", source])) {
        Ok(metadata) => metadata.len() / 900,
        Err(_) => 0,
    }
}

/// Which sources go in which batch, by index: at most `jobs` batches, each
/// source, costliest first (ties in list order), to the batch with the
/// least so far.
///
/// Loops: a sort and iterator adaptors here added 4,000 lines of LLVM IR to
/// the script.
pub fn plan(costs: &[u64], jobs: usize) -> Vec<Vec<usize>> {
    let mut total = 0;
    let mut costliest = 1;
    for &cost in costs {
        total += cost;
        if cost > costliest {
            costliest = cost;
        }
    }
    // Past the point where the costliest source fills a batch on its own,
    // more batches no longer shorten the build, while each costs the
    // headers and template instances that every batch compiles again
    // (about what the costliest source adds). Rounded down: a fifth batch
    // where four reach that point took three times as much CPU as it
    // saved wall time.
    let useful = usize::try_from(total / costliest).unwrap_or(usize::MAX);
    let mut count = jobs;
    if useful < count {
        count = useful;
    }
    if costs.len() < count {
        count = costs.len();
    }
    if count == 0 {
        count = 1;
    }
    let mut batches: Vec<Vec<usize>> = Vec::new();
    let mut totals: Vec<u64> = Vec::new();
    for _ in 0..count {
        batches.push(Vec::new());
        totals.push(0);
    }
    // A placed source's cost is marked with u64::MAX.
    let mut left = costs.to_vec();
    for _ in 0..costs.len() {
        // The costliest source not placed yet, the first of equals.
        let mut next = usize::MAX;
        for index in 0..left.len() {
            if left[index] != u64::MAX && (next == usize::MAX || left[index] > left[next]) {
                next = index;
            }
        }
        let mut lightest = 0;
        for batch in 1..count {
            if totals[batch] < totals[lightest] {
                lightest = batch;
            }
        }
        left[next] = u64::MAX;
        totals[lightest] += costs[next];
        batches[lightest].push(next);
    }
    batches
}

/// Writes the batches for `jobs` jobs into `out_dir`; their paths.
pub fn write_batches(root: &str, sources: &[String], out_dir: &str, jobs: usize) -> Vec<String> {
    let mut costs = Vec::new();
    for source in sources {
        costs.push(unity_cost(root, source));
    }
    // Forward slashes: every compiler takes them in an #include, where a
    // Windows path's backslashes would depend on the compiler's goodwill.
    let include_root = crate::vars::replaced(root, '\\', '/');
    let mut units = Vec::new();
    let batches = plan(&costs, jobs);
    for i in 0..batches.len() {
        let mut text = String::from("// Generated by build.rs: one unity batch of the core.\n");
        for &index in &batches[i] {
            let _ = writeln!(text, "#include \"{include_root}/{}\"", sources[index]);
        }
        let path = cat(&[out_dir, "/unity_", &show(&i), ".cpp"]);
        // Rewritten only when it changes, so the compiler's inputs keep their times.
        let same = match fs::read_to_string(&path) {
            Ok(old) => old == text,
            Err(_) => false,
        };
        if !same {
            if let Err(e) = fs::write(&path, text) {
                fail(&cat(&["cannot write ", &path, ": ", &show(&e)]));
            }
        }
        units.push(path);
    }
    units
}

#[cfg(test)]
#[allow(clippy::type_complexity)]
mod tests {
    use super::*;

    #[test]
    fn batches_balance_costs_and_stop_where_more_would_not_help() {
        // costs | jobs | batches
        let cases: &[(&[u64], usize, &[&[usize]])] = &[
            (&[5, 3, 3, 2], 2, &[&[0, 3], &[1, 2]]),
            // The costliest fills one batch alone: no third is useful.
            (&[6, 3, 3, 2], 8, &[&[0, 3], &[1, 2]]),
            (&[9, 3, 3, 2], 8, &[&[0, 1, 2, 3]]),
            (&[1, 1, 1], 1, &[&[0, 1, 2]]),
            (&[0, 0], 4, &[&[0, 1]]),
            (&[4], 0, &[&[0]]),
            (&[], 4, &[&[]]),
        ];
        for (costs, jobs, expected) in cases {
            let expected: Vec<Vec<usize>> = expected.iter().map(|b| b.to_vec()).collect();
            assert_eq!(plan(costs, *jobs), expected, "{costs:?} over {jobs}");
        }
    }

    #[test]
    fn the_list_and_what_is_watched() {
        let sources =
            parse_sources("# core\nsyntax/a.cpp\r\n\n  src/b.cpp \nsyntax/c.cpp\nlone.cpp\n");
        assert_eq!(
            sources,
            ["syntax/a.cpp", "src/b.cpp", "syntax/c.cpp", "lone.cpp"]
        );
        assert_eq!(watched(&sources), ["syntax", "src", "lone.cpp"]);
    }

    #[test]
    fn every_listed_cost_names_a_listed_source() {
        let text = fs::read_to_string(concat!(env!("CARGO_MANIFEST_DIR"), "/core-sources.txt"));
        let sources = parse_sources(&text.unwrap());
        for (name, _) in UNITY_COST {
            assert!(
                sources.iter().any(|s| s == name),
                "{name} is not in core-sources.txt"
            );
        }
    }
}
