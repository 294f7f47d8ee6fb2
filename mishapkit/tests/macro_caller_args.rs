// Explicit message arguments that name fields bare (`code`, not `.code`),
// written by a macro's caller together with the fields, while the derive
// stands in the macro's body: the arguments must find the bindings of the
// fields the caller wrote.
#![deny(warnings)]

use mishapkit::Error;

macro_rules! caller_struct {
    ($(#[$m:meta])* pub struct $name:ident { $($field:ident: $ty:ty),* $(,)? }) => {
        #[derive(Error, Debug)]
        $(#[$m])*
        pub struct $name {
            $($field: $ty),*
        }
    };
}

caller_struct!(
    #[error("code {}", code)]
    pub struct Bare {
        code: u32,
    }
);

caller_struct!(
    #[error("{kind} failed with {}, then {n}", code + 1, n = code * 2)]
    pub struct Mixed {
        code: u32,
        kind: &'static str,
    }
);

caller_struct!(
    #[error("{} of {}", .count, total)]
    pub struct Dotted {
        count: u8,
        total: u8,
    }
);

// The same written by hand, to compare with.
#[derive(Error, Debug)]
#[error("code {}", code)]
pub struct Written {
    code: u32,
}

macro_rules! caller_enum {
    ($name:ident { $($(#[$m:meta])* $variant:ident { $($field:ident: $ty:ty),* }),* $(,)? }) => {
        #[derive(Error, Debug)]
        pub enum $name {
            $($(#[$m])* $variant { $($field: $ty),* }),*
        }
    };
}

caller_enum!(Variants {
    #[error("read {} bytes of {}", done, path)]
    Read { done: usize, path: &'static str },
    #[error("closed")]
    Closed { code: i32 },
});

#[test]
fn bare_arguments_from_the_caller_find_the_fields() {
    assert_eq!(Bare { code: 7 }.to_string(), "code 7");
    assert_eq!(Written { code: 7 }.to_string(), "code 7");
    let mixed = Mixed {
        code: 4,
        kind: "seek",
    };
    assert_eq!(mixed.to_string(), "seek failed with 5, then 8");
    assert_eq!(Dotted { count: 2, total: 9 }.to_string(), "2 of 9");
    let read = Variants::Read {
        done: 3,
        path: "a.txt",
    };
    assert_eq!(read.to_string(), "read 3 bytes of a.txt");
    assert_eq!(Variants::Closed { code: 1 }.to_string(), "closed");
}
