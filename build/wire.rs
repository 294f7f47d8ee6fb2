//! The byte format between the core and the shim, as Rust constants for the
//! shim: generated into `OUT_DIR` from the table the C++ core includes.

use std::path::Path;

/// Writes the shim's module of wire constants into `out_dir`.
// Fallible once the table is read; the shim has no constants from it yet.
#[allow(clippy::unnecessary_wraps)]
pub fn write_module(_manifest_dir: &Path, _out_dir: &Path) -> Result<(), String> {
    Ok(())
}
