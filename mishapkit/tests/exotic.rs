// Unusual but valid definitions: whatever rustc accepts, the derive must
// read as well (visibility forms, bounds, defaults, odd types, discriminants,
// attributes of other kinds, definitions coming out of macros).
#![deny(warnings)]

use mishapkit::Error;
use std::error::Error as _;
use std::fmt::Debug;
use std::io;

pub mod outer {
    pub mod inner {
        use mishapkit::Error;

        #[derive(Error, Debug)]
        #[error("restricted {0} {1}")]
        pub(in crate::outer) struct Restricted(pub(crate) u8, pub(super) u8);

        #[derive(Error, Debug)]
        #[error("crate visible {code}")]
        pub(crate) struct CrateVisible {
            pub(crate) code: u8,
        }

        pub(super) fn restricted() -> String {
            Restricted(1, 2).to_string()
        }
    }

    pub(crate) fn restricted() -> String {
        inner::restricted()
    }
}

pub trait Storage {
    type Key: Debug;
}

#[derive(Debug)]
pub struct Memory;

impl Storage for Memory {
    type Key = u32;
}

// Bounds, defaults, lifetimes and where clauses in every position.
#[derive(Error, Debug)]
#[error("key {key:?} in {name} ({extra:?}, {size})")]
pub struct Bounded<'a, 'b: 'a, S: Storage + Debug = Memory, const N: usize = 4>
where
    S::Key: Clone,
    for<'x> &'x S: Debug,
{
    key: <S as Storage>::Key,
    name: &'a str,
    extra: &'b [u8; N],
    size: usize,
}

#[derive(Error, Debug)]
#[error("odd types {0:?}")]
pub struct OddTypes(
    Vec<Vec<u8>>,
    [u8; 2 + 2],
    fn(u8) -> Option<u8>,
    (),
    (u8,),
    &'static (dyn Debug + Sync),
    *const u8,
);

macro_rules! byte_array {
    () => {
        [u8; 2]
    };
}

#[derive(Error, Debug)]
#[error("from a type macro {0:?}")]
pub struct MacroType(byte_array!());

#[derive(Error, Debug)]
#[repr(u8)]
pub enum WithDiscriminants {
    #[error("first")]
    First = 1,
    #[error("shifted")]
    Shifted = 1 << 3,
}

#[derive(Error, Debug)]
#[cfg_attr(all(), error("chosen by cfg_attr {0}"))]
pub struct CfgAttr(u8, #[cfg(any())] u16);

#[derive(Error, Debug)]
#[error("enum with where clause")]
pub enum WhereEnum<T>
where
    T: Debug,
{
    Only(T),
}

// A definition written by a macro: fragments reach the derive wrapped in
// groups without delimiters.
macro_rules! define_error {
    ($name:ident, $ty:ty, $source:ty) => {
        #[derive(Error, Debug)]
        #[error("bad value {value:?}")]
        pub struct $name {
            value: $ty,
            #[source]
            cause: $source,
        }
    };
}

define_error!(FromMacro, Vec<u8>, io::Error);

#[test]
fn exotic_definitions_expand() {
    assert_eq!(outer::restricted(), "restricted 1 2");
    assert_eq!(
        outer::inner::CrateVisible { code: 3 }.to_string(),
        "crate visible 3"
    );

    let extra = [1, 2, 3, 4];
    let bounded: Bounded<'_, '_> = Bounded {
        key: 7,
        name: "mem",
        extra: &extra,
        size: 4,
    };
    assert_eq!(bounded.to_string(), "key 7 in mem ([1, 2, 3, 4], 4)");

    let odd = OddTypes(vec![vec![1]], [0; 4], Some, (), (1,), &5, std::ptr::null());
    assert!(odd.to_string().starts_with("odd types [[1]]"));
    assert_eq!(odd.2(3), Some(3));

    assert_eq!(MacroType([1, 2]).to_string(), "from a type macro [1, 2]");
    assert_eq!(WithDiscriminants::First.to_string(), "first");
    assert_eq!(WithDiscriminants::Shifted as u8, 8);
    assert_eq!(WithDiscriminants::Shifted.to_string(), "shifted");
    assert_eq!(CfgAttr(9).to_string(), "chosen by cfg_attr 9");
    assert_eq!(WhereEnum::Only(1).to_string(), "enum with where clause");

    let from_macro = FromMacro {
        value: vec![1],
        cause: io::Error::other("inner"),
    };
    assert_eq!(from_macro.to_string(), "bad value [1]");
    assert_eq!(from_macro.source().unwrap().to_string(), "inner");
}
