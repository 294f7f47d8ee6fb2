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
/// template instances every batch needs anyway, a sixth of the whole, are
/// left out). File size says little: a short file that instantiates
/// containers of syntax nodes costs more than a long one of plain functions.
/// g++ at -O0 -g1 weighs the files much alike, but syntax/parse.cpp more
/// (27% of the sum against 21%). Re-measure when a file changes much; a file
/// not listed is estimated from its size.
const UNITY_COST: &[(&str, usize)] = &[
    ("syntax/parse.cpp", 39),
    ("src/bridge.cpp", 24),
    ("src/attr.cpp", 16),
    ("src/expand_enum.cpp", 15),
    ("syntax/literal.cpp", 15),
    ("syntax/lexer.cpp", 14),
    ("src/fmt.cpp", 13),
    ("src/expand_helpers.cpp", 12),
    // Constant tables: the size estimate would make it the second costliest.
    ("syntax/ident_chars.cpp", 9),
    ("syntax/quote.cpp", 7),
    ("src/ast.cpp", 6),
    ("src/expand_struct.cpp", 6),
    ("src/generics.cpp", 6),
    ("syntax/keyword.cpp", 6),
    ("base/str.cpp", 5),
    ("src/valid.cpp", 5),
    ("src/expand.cpp", 3),
    ("src/prop.cpp", 3),
    ("src/lib.cpp", 2),
    ("syntax/impl_generics.cpp", 2),
    ("src/span.cpp", 1),
    ("syntax/diagnostic.cpp", 1),
    ("syntax/print.cpp", 1),
    ("base/failure.cpp", 0),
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
    for line in crate::text::lines(text) {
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
        let folder = crate::text::split(source, b'/')[0];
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

fn unity_cost(root: &str, source: &str) -> usize {
    for (name, cost) in UNITY_COST {
        if *name == source {
            return *cost;
        }
    }
    match fs::metadata(cat(&[root, "/", source])) {
        // Sources are far smaller than 900 times `usize::MAX`.
        #[allow(clippy::cast_possible_truncation)]
        Ok(metadata) => (metadata.len() / 900) as usize,
        Err(_) => 0,
    }
}

/// The batch each source goes in: at most `jobs` batches (numbered from 0),
/// each source, costliest first (ties in list order), to the batch with the
/// least so far.
///
/// Loops: a sort and iterator adaptors here added 4,000 lines of LLVM IR to
/// the script.
pub fn plan(costs: &[usize], jobs: usize) -> Vec<usize> {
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
    let useful = total / costliest;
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
    // Pushed in loops: `vec![x; n]` adds 330 lines of LLVM IR, 3.5 M
    // instructions.
    let mut totals = Vec::new();
    #[allow(clippy::same_item_push)]
    for _ in 0..count {
        totals.push(0);
    }
    // `usize::MAX` until placed.
    let mut batch_of = Vec::new();
    for _ in costs {
        batch_of.push(usize::MAX);
    }
    for _ in 0..costs.len() {
        // The costliest source not placed yet, the first of equals.
        let mut next = usize::MAX;
        for index in 0..costs.len() {
            if batch_of[index] == usize::MAX && (next == usize::MAX || costs[index] > costs[next]) {
                next = index;
            }
        }
        let mut lightest = 0;
        for batch in 1..count {
            if totals[batch] < totals[lightest] {
                lightest = batch;
            }
        }
        totals[lightest] += costs[next];
        batch_of[next] = lightest;
    }
    batch_of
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
    let batch_of = plan(&costs, jobs);
    let mut count = 1;
    for &batch in &batch_of {
        if batch >= count {
            count = batch + 1;
        }
    }
    for i in 0..count {
        // The sources in list order.
        let mut text = String::from("// Generated by build.rs: one unity batch of the core.\n");
        for index in 0..sources.len() {
            if batch_of[index] == i {
                let _ = writeln!(text, "#include \"{include_root}/{}\"", sources[index]);
            }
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
        // costs | jobs | batches, their sources in list order
        let cases: &[(&[usize], usize, &[&[usize]])] = &[
            (&[5, 3, 3, 2], 2, &[&[0, 3], &[1, 2]]),
            // The costliest fills one batch alone: no third is useful.
            (&[6, 3, 3, 2], 8, &[&[0, 3], &[1, 2]]),
            (&[9, 3, 3, 2], 8, &[&[0, 1, 2, 3]]),
            (&[1, 1, 1], 1, &[&[0, 1, 2]]),
            (&[0, 0], 4, &[&[0, 1]]),
            (&[4], 0, &[&[0]]),
            (&[7, 1, 1, 4, 3], 2, &[&[0, 1], &[2, 3, 4]]),
            (&[], 4, &[]),
        ];
        for (costs, jobs, expected) in cases {
            let batch_of = plan(costs, *jobs);
            let mut batches: Vec<Vec<usize>> = Vec::new();
            for (source, &batch) in batch_of.iter().enumerate() {
                if batches.len() <= batch {
                    batches.resize(batch + 1, Vec::new());
                }
                batches[batch].push(source);
            }
            let expected: Vec<Vec<usize>> = expected.iter().map(|b| b.to_vec()).collect();
            assert_eq!(batches, expected, "{costs:?} over {jobs}");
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
