// `?` boxes into a `DynReport` only what converts into a
// `Box<dyn Error + Send + Sync>`: not a `Box<dyn Error>` without the two.
use mishapkit::DynReport;

fn legacy() -> Result<(), Box<dyn std::error::Error>> {
    Err("old".into())
}

fn main() -> Result<(), DynReport> {
    legacy()?;
    Ok(())
}
